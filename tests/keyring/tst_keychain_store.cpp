// Runs against a real gnome-keyring on a private D-Bus session (support/with-keyring.sh).
#include "store/keychain_store.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>
#include <QUuid>

namespace {

// Each test uses its own service name, so that items of one test never meet another's.
QString freshService()
{
    return QStringLiteral("com.brivane.test.") + QUuid::createUuid().toString(QUuid::Id128);
}

} // namespace

class TestKeychainStore : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // The wrapper must have given us a keyring: without one every test below would pass
        // vacuously or fail confusingly.
        KeychainStore probe(freshService(), m_root.path());
        probe.set(QStringLiteral("x"), QStringLiteral("probe"));
        QVERIFY2(probe.string(QStringLiteral("probe")) == QStringLiteral("x"),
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
        KeychainStore again(store.service(), m_root.path());
        QCOMPARE(again.string(QStringLiteral("sip_password")), QStringLiteral("other"));
        store.set(std::nullopt, QStringLiteral("sip_password"));
        QVERIFY(!again.string(QStringLiteral("sip_password")));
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
