#pragma once

#include "store/keychain_store.h"

#include <QHash>
#include <QMutex>
#include <QString>

#include <optional>

// A Secret Service holding these items, in memory; any thread may use it.
class StoredSecretItems final : public SecretItems
{
public:
    QHash<QString, QString> items;

    std::optional<QString> lookUp(const QString &, const QString &key) override
    {
        QMutexLocker locker(&m_lock);
        const auto it = items.constFind(key);
        return it == items.cend() ? std::nullopt : std::optional<QString>(*it);
    }
    std::optional<QHash<QString, QString>> lookUpAll(const QString &) override
    {
        QMutexLocker locker(&m_lock);
        return items;
    }
    void store(const QString &, const QString &key, const QString &value) override
    {
        QMutexLocker locker(&m_lock);
        items.insert(key, value);
    }
    void clear(const QString &, const QString &key) override
    {
        QMutexLocker locker(&m_lock);
        items.remove(key);
    }

private:
    QMutex m_lock;
};
