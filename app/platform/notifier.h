#pragma once

#include <QHash>
#include <QString>

// Desktop notifications. Texts are plain (never markup); a notification is known by the
// identifier the caller gives it, so a later one replaces it and `remove` withdraws it.
class Notifier
{
public:
    virtual ~Notifier() = default;
    virtual void post(const QString &identifier, const QString &title, const QString &subtitle,
                      const QString &body, const QHash<QString, QString> &payload = {}) = 0;
    virtual void remove(const QString &identifier) = 0;
};
