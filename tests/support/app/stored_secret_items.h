/*
 * Keeps secrets in one hash, with a mutex held by each of the four overridden operations. They
 * ignore their first argument, so every caller shares a single set of keys. signedIn() fills the
 * hash before anyone else can hold the object, and so needs no lock.
 */
#pragma once

#include "store/keychain_store.h"

#include <QDateTime>
#include <QHash>
#include <QMutex>
#include <QString>

#include <memory>
#include <optional>

// A Secret Service holding these items, in memory; any thread may use it.
class StoredSecretItems final : public SecretItems
{
public:
    // Direct access bypasses the lock, so use it only while no other thread is calling the
    // operations.
    QHash<QString, QString> items;

    // A session signed in for another hour: its tokens, and its account's id unless `account`
    // is 0.
    static std::shared_ptr<StoredSecretItems> signedIn(qint64 account)
    {
        auto stored = std::make_shared<StoredSecretItems>();
        stored->items = {
            {QStringLiteral("access_token"), QStringLiteral("A1")},
            {QStringLiteral("refresh_token"), QStringLiteral("R1")},
            {QStringLiteral("access_expires_at"),
             KeychainTokenStore::expiryText(QDateTime::currentDateTimeUtc().addSecs(3600))}};
        // An account of 42 is stored as the text "42"; for 0 the key is absent, not empty.
        if (account != 0)
            stored->items.insert(QStringLiteral("account_id"), QString::number(account));
        return stored;
    }

    std::optional<QString> lookUp(const QString &, const QString &key) override
    {
        QMutexLocker locker(&m_lock);
        const auto it = items.constFind(key);
        return it == items.cend() ? std::nullopt : std::optional<QString>(*it);
    }
    std::optional<QHash<QString, QString>> lookUpAll(const QString &) override
    {
        QMutexLocker locker(&m_lock);
        // The copy is made while the lock is held. With nothing stored it is an empty hash, not
        // std::nullopt.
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
