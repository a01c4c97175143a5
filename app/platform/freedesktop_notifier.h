#pragma once

#include "notifier.h"

#include <QDBusConnection>
#include <QHash>
#include <QObject>
#include <QSet>

#include <functional>

// Notifications through the desktop's notification server (org.freedesktop.Notifications on
// the session bus). Our identifiers ("call-…", "sms-…", "chat-…") map to the server's numbers,
// so a second post replaces the first and `remove` closes it. Texts are sent escaped: servers
// read the body as markup. Calls never block: a missing server loses the notification only.
class FreedesktopNotifier : public QObject, public Notifier
{
    Q_OBJECT
public:
    explicit FreedesktopNotifier(QDBusConnection bus = QDBusConnection::sessionBus(),
                                 QObject *parent = nullptr);

    void post(const QString &identifier, const QString &title, const QString &subtitle,
              const QString &body, const QHash<QString, QString> &payload = {}) override;
    void remove(const QString &identifier) override;

    // Called on the main thread when the user clicks a notification, with the payload it was
    // posted with.
    std::function<void(const QHash<QString, QString> &payload)> onActivated;

    static QString escapeMarkup(const QString &text);

private Q_SLOTS:
    void actionInvoked(uint id, const QString &action);
    void notificationClosed(uint id, uint reason);

private:
    void close(uint id);

    QDBusConnection m_bus;
    QHash<QString, uint> m_ids;                      // our identifier -> the server's number
    QHash<uint, QHash<QString, QString>> m_payloads; // the server's number -> payload
    QHash<QString, int> m_pending;                   // posts whose number has not come back
    QSet<QString> m_removedWhilePending;
};
