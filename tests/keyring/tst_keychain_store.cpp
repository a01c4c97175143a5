// Runs against a real gnome-keyring on a private D-Bus session (support/with-keyring.sh).
#include "store/keychain_store.h"

#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimeZone>
#include <QUuid>
#include <QWaitCondition>

#include <atomic>
#include <thread>

namespace {

// Each test uses its own service name, so that items of one test never meet another's.
QString freshService()
{
    return QStringLiteral("com.brivane.test.") + QUuid::createUuid().toString(QUuid::Id128);
}

// The Secret Service as the store reaches it, watched: how many times each key was looked up,
// which threads called, and a gate that holds every call while it is closed (a service that does
// not answer).
class WatchedItems final : public SecretItems
{
public:
    std::optional<QString> lookUp(const QString &service, const QString &key) override
    {
        pass(key);
        return m_inner->lookUp(service, key);
    }
    void store(const QString &service, const QString &key, const QString &value) override
    {
        pass({});
        m_inner->store(service, key, value);
    }
    void clear(const QString &service, const QString &key) override
    {
        pass({});
        m_inner->clear(service, key);
    }
    std::optional<QHash<QString, QString>> lookUpAll(const QString &service) override
    {
        pass({});
        {
            QMutexLocker locker(&m_lock);
            ++m_searches;
        }
        return m_inner->lookUpAll(service);
    }
    int searches() const
    {
        QMutexLocker locker(&m_lock);
        return m_searches;
    }

    void setOpen(bool open)
    {
        QMutexLocker locker(&m_lock);
        m_open = open;
        m_opened.wakeAll();
    }
    int lookUps(const QString &key) const
    {
        QMutexLocker locker(&m_lock);
        return m_lookUps.value(key);
    }
    // How many calls came from the thread.
    int callsFrom(QThread *thread) const
    {
        QMutexLocker locker(&m_lock);
        return m_threads.count(thread);
    }

private:
    void pass(const QString &lookedUp)
    {
        QMutexLocker locker(&m_lock);
        m_threads << QThread::currentThread();
        if (!lookedUp.isEmpty())
            ++m_lookUps[lookedUp];
        while (!m_open)
            m_opened.wait(&m_lock);
    }

    const std::shared_ptr<SecretItems> m_inner = secretServiceItems();
    mutable QMutex m_lock;
    QWaitCondition m_opened;
    bool m_open = true;
    QHash<QString, int> m_lookUps;
    int m_searches = 0;
    QList<QThread *> m_threads;
};

// Whether this process maps a library whose file name starts with `name`.
bool mapped(const QByteArray &name)
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray &line : maps.readAll().split('\n'))
        if (line.mid(line.lastIndexOf('/') + 1).startsWith(name))
            return true;
    return false;
}

const QStringList sessionKeys{QStringLiteral("access_token"), QStringLiteral("refresh_token"),
                              QStringLiteral("access_expires_at"), QStringLiteral("sip_password"),
                              QStringLiteral("device_id")};

} // namespace

class TestKeychainStore : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // Nothing of the Secret Service's client is loaded with the program: the store loads it
        // at its first call to the service.
        QVERIFY(!mapped("libsecret-1.so"));
        QVERIFY(!mapped("libgio-2.0.so"));
        // The wrapper must have given us a keyring: without one every test below would pass
        // vacuously or fail confusingly.
        KeychainStore probe(freshService(), m_root.path());
        probe.set(QStringLiteral("x"), QStringLiteral("probe"));
        probe.waitForWrites();
        QVERIFY(mapped("libsecret-1.so"));
        KeychainStore again(probe.service(), m_root.path());
        QVERIFY2(again.string(QStringLiteral("probe")) == QStringLiteral("x"),
                 "no Secret Service: run through tests/support/with-keyring.sh");
        probe.set(std::nullopt, QStringLiteral("probe"));
    }

    void storeReplaceRemove()
    {
        KeychainStore store(freshService(), m_root.path());
        QVERIFY(!store.string(QStringLiteral("sip_password")));
        store.set(QStringLiteral("s3cret é"), QStringLiteral("sip_password"));
        QCOMPARE(store.string(QStringLiteral("sip_password")), QStringLiteral("s3cret é"));
        store.set(QStringLiteral("other"), QStringLiteral("sip_password"));
        QCOMPARE(store.string(QStringLiteral("sip_password")), QStringLiteral("other"));
        // Another store instance on the same service sees it (it lives in the keyring).
        store.waitForWrites();
        KeychainStore again(store.service(), m_root.path());
        QCOMPARE(again.string(QStringLiteral("sip_password")), QStringLiteral("other"));
        store.set(std::nullopt, QStringLiteral("sip_password"));
        store.waitForWrites();
        QVERIFY(
            !KeychainStore(store.service(), m_root.path()).string(QStringLiteral("sip_password")));
        // Removing a missing key is no error.
        store.set(std::nullopt, QStringLiteral("sip_password"));
        // Nothing was written to the old file.
        QVERIFY(!QFileInfo::exists(store.fileName()));
    }

    void servicesAreSeparate()
    {
        KeychainStore a(freshService(), m_root.path());
        KeychainStore b(freshService(), m_root.path());
        a.set(QStringLiteral("1"), QStringLiteral("device_id"));
        QVERIFY(!b.string(QStringLiteral("device_id")));
    }

    void oldFileIsReadAndEmptied()
    {
        KeychainStore store(freshService(), m_root.path());
        QVERIFY(SecretsFile::write(store.fileName(),
                                   {{QStringLiteral("sip_password"), QStringLiteral("from-file")},
                                    {QStringLiteral("device_id"), QStringLiteral("dev-1")},
                                    {QStringLiteral("hide_my_number"), QStringLiteral("1")}}));
        QCOMPARE(store.string(QStringLiteral("sip_password")), QStringLiteral("from-file"));

        // The keyring wins over the file.
        store.set(QStringLiteral("from-keyring"), QStringLiteral("sip_password"));
        QCOMPARE(store.string(QStringLiteral("sip_password")), QStringLiteral("from-keyring"));
        // ... and the key left the file, so that a removal cannot bring the old value back.
        store.set(std::nullopt, QStringLiteral("sip_password"));
        QVERIFY(!store.string(QStringLiteral("sip_password")));
        const auto left = SecretsFile::read(store.fileName());
        QVERIFY(left);
        QCOMPARE(left->keys(),
                 (QStringList{QStringLiteral("device_id"), QStringLiteral("hide_my_number")}));
        QCOMPARE(QFile(store.fileName()).permissions(),
                 QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser |
                     QFileDevice::WriteUser);

        // After a sign-out wipe the device identifier stays, here from the file.
        store.removeAllSecrets();
        QCOMPARE(store.string(QStringLiteral("device_id")), QStringLiteral("dev-1"));
        QVERIFY(!store.string(QStringLiteral("hide_my_number")));

        // Taking out the last entry deletes the file.
        store.set(std::nullopt, QStringLiteral("device_id"));
        QVERIFY(!QFileInfo::exists(store.fileName()));
    }

    void removeAllSecretsKeepsDeviceID()
    {
        KeychainStore store(freshService(), m_root.path());
        for (const char *key :
             {KeychainStore::accessToken, KeychainStore::refreshToken,
              KeychainStore::accessExpiresAt, KeychainStore::sipPassword, KeychainStore::deviceID,
              KeychainStore::callerIDOverride, KeychainStore::hideMyNumber}) {
            store.set(QStringLiteral("v"), QString::fromLatin1(key));
        }
        store.removeAllSecrets();
        QCOMPARE(store.string(QStringLiteral("device_id")), QStringLiteral("v"));
        for (const char *key : {KeychainStore::accessToken, KeychainStore::refreshToken,
                                KeychainStore::accessExpiresAt, KeychainStore::sipPassword,
                                KeychainStore::callerIDOverride, KeychainStore::hideMyNumber}) {
            QVERIFY2(!store.string(QString::fromLatin1(key)), key);
        }
    }

    void tokenStoreRoundTrip()
    {
        KeychainStore store(freshService(), m_root.path());
        KeychainTokenStore tokens(&store);
        QVERIFY(!tokens.load());
        const StoredTokens saved{QStringLiteral("acc"), QStringLiteral("ref"),
                                 QDateTime::fromMSecsSinceEpoch(1700000000250, QTimeZone::utc())};
        tokens.save(saved);
        QCOMPARE(tokens.load(), saved);
        QCOMPARE(store.string(QStringLiteral("access_expires_at")),
                 QStringLiteral("1700000000.25"));
        tokens.clear();
        QVERIFY(!tokens.load());
        QVERIFY(!store.string(QStringLiteral("access_token")));
    }

    void halfWrittenSessionIsNoSession()
    {
        KeychainStore store(freshService(), m_root.path());
        QVERIFY(SecretsFile::write(store.fileName(),
                                   {{QStringLiteral("access_token"), QStringLiteral("a")},
                                    {QStringLiteral("refresh_token"), QStringLiteral("r")}}));
        KeychainTokenStore tokens(&store);
        QVERIFY(!tokens.load());
        store.set(QStringLiteral("1700000000"), QStringLiteral("access_expires_at"));
        QVERIFY(tokens.load());
        QCOMPARE(tokens.load()->accessToken, QStringLiteral("a"));
        store.set(QStringLiteral("1700000000x"), QStringLiteral("access_expires_at"));
        QVERIFY(!tokens.load());
    }

    // Once read, a secret is known: the token loads, SIP starts and restores of a session, and
    // the wipe at sign-out, ask the Secret Service for nothing more.
    void eachSecretIsLookedUpOnce()
    {
        const QString service = freshService();
        {
            KeychainStore writer(service, m_root.path());
            for (const QString &key : sessionKeys)
                writer.set(QStringLiteral("v-") + key, key);
            writer.set(QStringLiteral("1700000000"), QStringLiteral("access_expires_at"));
            writer.waitForWrites();
        }
        auto items = std::make_shared<WatchedItems>();
        KeychainStore store(service, m_root.path(), items);
        KeychainTokenStore tokens(&store);
        for (int round = 0; round < 3; ++round) {
            QVERIFY(tokens.load());
            QCOMPARE(store.string(QStringLiteral("sip_password")),
                     QStringLiteral("v-sip_password"));
            QCOMPARE(store.string(QStringLiteral("device_id")), QStringLiteral("v-device_id"));
        }
        store.set(QStringLiteral("new"), QStringLiteral("sip_password"));
        QCOMPARE(store.string(QStringLiteral("sip_password")), QStringLiteral("new"));
        store.removeAllSecrets();
        QVERIFY(!tokens.load());
        QVERIFY(!store.string(QStringLiteral("sip_password")));
        QCOMPARE(store.string(QStringLiteral("device_id")), QStringLiteral("v-device_id"));
        // One search of the whole service, with the real Secret Service.
        QCOMPARE(items->searches(), 1);
        for (const QString &key : sessionKeys)
            QVERIFY2(items->lookUps(key) == 0, qPrintable(key));
        // What reached the keyring is what the store says.
        store.waitForWrites();
        KeychainStore later(service, m_root.path());
        QVERIFY(!later.string(QStringLiteral("sip_password")));
        QVERIFY(!later.string(QStringLiteral("access_token")));
        QCOMPARE(later.string(QStringLiteral("device_id")), QStringLiteral("v-device_id"));
    }

    // After start, a Secret Service that does not answer holds no caller: reads come from memory
    // and writes reach the service from the store's own thread, in the order asked for.
    void callsDoNotWaitForTheService()
    {
        const QString service = freshService();
        auto items = std::make_shared<WatchedItems>();
        KeychainStore store(service, m_root.path(), items);
        KeychainTokenStore tokens(&store);
        // The start: the session's secrets are read once.
        QVERIFY(!tokens.load());
        QVERIFY(!store.string(QStringLiteral("sip_password")));
        QVERIFY(!store.string(QStringLiteral("device_id")));
        store.waitForWrites();

        items->setOpen(false);
        std::atomic<bool> done = false;
        bool read = false;
        bool wiped = false;
        QThread *caller = nullptr;
        std::thread window([&] {
            caller = QThread::currentThread();
            tokens.save({QStringLiteral("a"), QStringLiteral("r"),
                         QDateTime::fromSecsSinceEpoch(1700000000, QTimeZone::utc())});
            store.set(QStringLiteral("pw1"), QStringLiteral("sip_password"));
            store.set(QStringLiteral("pw2"), QStringLiteral("sip_password"));
            store.set(QStringLiteral("dev"), QStringLiteral("device_id"));
            read = store.string(QStringLiteral("sip_password")) == QStringLiteral("pw2") &&
                   tokens.load();
            store.removeAllSecrets();
            wiped = !store.string(QStringLiteral("sip_password")) && !tokens.load();
            done = true;
        });
        const bool answered = QTest::qWaitFor([&] { return done.load(); }, 10000);
        items->setOpen(true);
        window.join();
        QVERIFY2(answered, "a call waited for the Secret Service");
        QVERIFY(read);
        QVERIFY(wiped);
        QCOMPARE(items->callsFrom(caller), 0);
        store.waitForWrites();
        KeychainStore later(service, m_root.path());
        QVERIFY(!later.string(QStringLiteral("sip_password")));
        QVERIFY(!later.string(QStringLiteral("access_token")));
        QCOMPARE(later.string(QStringLiteral("device_id")), QStringLiteral("dev"));
    }

    void serviceWithSlash()
    {
        KeychainStore store(QStringLiteral("a/b/") + freshService(), m_root.path());
        QVERIFY(QFileInfo(store.fileName()).fileName().startsWith(QStringLiteral("a_b_")));
        QVERIFY(store.fileName().endsWith(QStringLiteral(".secrets")));
        QCOMPARE(QFileInfo(store.fileName()).absolutePath(),
                 QFileInfo(m_root.path()).absoluteFilePath());
    }

private:
    QTemporaryDir m_root;
};

QTEST_GUILESS_MAIN(TestKeychainStore)
#include "tst_keychain_store.moc"
