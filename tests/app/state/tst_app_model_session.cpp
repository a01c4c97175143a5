// Session restore, SIP start, the token loop and sign-out, against the loopback HTTPS service.
#include "app_harness.h"
#include "fake_service.h"
#include "state/snapshots.h"
#include "store/keychain_store.h"

#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <QCoroSignal>

#include <atomic>

namespace {

const QString cachedServer = QStringLiteral("cached.example.test");

AccountProfile cachedAccount()
{
    AccountProfile account;
    account.id = 1042; // the account the service describes
    account.name = QStringLiteral("Cached Name");
    account.extensionNumber = QStringLiteral("201");
    account.smsEnabled = true;
    account.chatEnabled = true;
    return account;
}

// The state object over the loopback service, signed in with tokens "A1"/"R1" for an hour.
struct Session {
    explicit Session(bool signedIn = true) : rig(signedIn), h(nullptr, rig.client.get())
    {
        rig.client->setOnSessionExpired([this] { h.model.sessionExpired(); });
    }
    void storeCachedSession()
    {
        h.cache.save(cachedAccount(), QStringLiteral("profile"), h.clock.now());
        h.cache.save(SipPublic{cachedServer, 5062, QStringLiteral("u201")},
                     QStringLiteral("sip-public"), h.clock.now());
        h.secrets.set(QStringLiteral("cached-pw"), QString::fromLatin1(KeychainStore::sipPassword));
        h.secrets.set(QStringLiteral("1042"), QString::fromLatin1(KeychainStore::accountID));
    }
    int count(const char *method, const char *path) const
    {
        return rig.server.count(method, QByteArray(path));
    }
    QStringList sipCommands(const QString &prefix) const
    {
        return h.sip.commands.filter(QRegularExpression(QLatin1Char('^') + prefix));
    }
    // Moves both clocks (the client's and the state object's) on.
    void advance(double seconds)
    {
        rig.clock.advance(seconds);
        h.clock.advance(seconds);
    }
    void settle()
    {
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }
    // Runs the event loop until no request of the client is on its way and what its answers set
    // off has run.
    bool quiet()
    {
        const bool done = rig.waitUntilQuiet();
        settle();
        return done;
    }
    // The SIP instance the engine registers with: built on the installation's identifier, as
    // the secret store keeps it.
    QString instance() const
    {
        const QString id = h.secrets.values.value(QStringLiteral("device_id"));
        return id.isEmpty() ? QString() : QStringLiteral("<urn:uuid:%1>").arg(id.toLower());
    }
    // A "tel" link is opened: true when its number was dialled at once (the engine is started),
    // false when it waits for the engine.
    bool dialsTelAtOnce(const QString &number)
    {
        const qsizetype before = sipCommands(QStringLiteral("place ")).size();
        h.model.openURL(QStringLiteral("tel:") + number);
        settle();
        return sipCommands(QStringLiteral("place ")).size() > before;
    }
    // The restore does not try again: a retry a minute after the last one asks nothing.
    bool restoreSettled()
    {
        const int asked = count("GET", "/me");
        advance(60);
        h.model.retryRestore();
        settle();
        return quiet() && count("GET", "/me") == asked;
    }
    ServiceRig rig;
    AppHarness h;
};

// Tells when the trusted authorities are read.
class TrustGate : public QObject
{
    Q_OBJECT
Q_SIGNALS:
    void read();
};

QString fr(const char *key)
{
    return AppHarness::text(key);
}

} // namespace

class TestAppModelSession : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void noStoredSessionSendsNothing()
    {
        Session s(false);
        QCoro::waitFor(s.h.model.launch());
        QVERIFY(s.rig.server.requests().isEmpty());
        QVERIFY(!s.h.model.session().signedIn());
        QVERIFY(s.h.sip.commands.isEmpty());
    }

    // The copy shown at start is the one of the account the stored tokens belong to, from its
    // own folder; when the service says they are another account's (or the account was never
    // stored with them), nothing of a copy stays in the session it signs in.
    void storedSessionShowsOnlyItsAccountsCopy_data()
    {
        QTest::addColumn<QString>("storedAccount"); // empty: none stored
        QTest::addColumn<QStringList>("folders");   // opened ("open <id>") and closed, in order
        QTest::newRow("the service's account") << "1042" << QStringList{"open 1042"};
        QTest::newRow("another account") << "7" << QStringList{"open 7", "close", "open 1042"};
        QTest::newRow("none stored") << QString() << QStringList{"open 1042"};
    }
    void storedSessionShowsOnlyItsAccountsCopy()
    {
        QFETCH(QString, storedAccount);
        QFETCH(QStringList, folders);
        Session s;
        s.storeCachedSession();
        AccountProfile other = cachedAccount();
        other.id = 7;
        if (storedAccount == QLatin1String("7"))
            s.h.cache.save(other, QStringLiteral("profile"), s.h.clock.now());
        s.h.secrets.set(storedAccount.isEmpty() ? std::nullopt : std::optional(storedAccount),
                        QString::fromLatin1(KeychainStore::accountID));
        QCoro::Task<> launching = s.h.model.launch();
        QCOMPARE(s.h.model.session().signedIn(), !storedAccount.isEmpty());
        QCoro::waitFor(std::move(launching));
        s.settle();
        QCOMPARE(s.h.localData.accounts, folders);
        QCOMPARE(s.h.model.session().profile()->id, 1042);
        QCOMPARE(s.h.secrets.string(QString::fromLatin1(KeychainStore::accountID)),
                 std::optional(QStringLiteral("1042")));
    }

    void storedSessionRestoresAndStartsSIP()
    {
        Session s;
        s.storeCachedSession();
        // The snapshots of the restore are written on the cache's worker: the window never waits
        // for the disk.
        QStringList writtenOnMainThread;
        std::atomic<int> written = 0;
        s.h.cache.setWriteHook([&](const QString &key) {
            ++written;
            if (QThread::currentThread() == qApp->thread())
                writtenOnMainThread << key;
        });
        QSignalSpy signedIn(&s.h.model.session(), &SessionState::signedInChanged);
        QCoro::Task<> launching = s.h.model.launch();
        // The cached account shows before the service answers.
        QVERIFY(s.h.model.session().signedIn());
        QCOMPARE(s.h.model.session().profile()->name, QStringLiteral("Cached Name"));
        QCoro::waitFor(std::move(launching));
        s.settle();

        AppModel &m = s.h.model;
        QCOMPARE(m.session().profile()->name, QStringLiteral("Julie Tremblay"));
        QVERIFY(m.session().smsOn());
        QVERIFY(m.session().voicemailOn());
        QVERIFY(!m.session().chatOn());
        QCOMPARE(m.session().smsDID(), std::optional<QString>(QStringLiteral("+15145550100")));
        QCOMPARE(m.session().route(), WelcomeRoute::Welcome);
        QCOMPARE(m.session().banner(), std::nullopt);
        QCOMPARE(m.session().registration(), Registration::Connecting);
        QCOMPARE(m.settings().callerIDDraft(), QStringLiteral("BOULANGERIE DUP"));
        QCOMPARE(signedIn.count(), 1);

        // Secrets and snapshots of the fetched account; the password never in a snapshot.
        QCOMPARE(s.h.secrets.string(QStringLiteral("sip_password")),
                 std::optional<QString>(QStringLiteral("s3cret-test-value")));
        QCOMPARE(s.h.cache.load<AccountProfile>(QStringLiteral("profile"))->value,
                 *m.session().profile());
        const auto sipPublic = s.h.cache.load<SipPublic>(QStringLiteral("sip-public"));
        QVERIFY(sipPublic);
        QCOMPARE(sipPublic->value,
                 (SipPublic{QStringLiteral("sip.example.test"), 5061, QStringLiteral("u204")}));
        s.h.cache.waitForWorker();
        s.h.cache.setWriteHook({});
        QVERIFY(written > 0);
        QCOMPARE(writtenOnMainThread, QStringList());
        QFile snapshot(s.h.cache.fileName(QStringLiteral("sip-public")));
        QVERIFY(snapshot.open(QIODevice::ReadOnly));
        QVERIFY(!snapshot.readAll().contains("s3cret"));

        // First restore after installation: the device is registered with the host name.
        QCOMPARE(s.count("POST", "/devices"), 1);
        const auto device =
            std::find_if(s.rig.server.requests().begin(), s.rig.server.requests().end(),
                         [](const RecordedRequest &r) { return r.path.endsWith("/devices"); });
        QCOMPARE(device->json()[QLatin1String("device_name")].toString(),
                 QStringLiteral("Office-3"));
        QCOMPARE(s.h.defaults.value(QStringLiteral("devicePayload")).toString(),
                 QStringLiteral("Office-3|1.0.12"));

        const QString uuid = s.h.secrets.string(QStringLiteral("device_id")).value_or(QString());
        QCOMPARE(uuid.size(), 36);
        QCOMPARE(uuid, uuid.toUpper());
        // The stored account registers first; the service's, another one, replaces it.
        QCOMPARE(
            s.h.sip.commands.mid(0, 6),
            (QStringList{QStringLiteral("start /run/roots.pem"),
                         QStringLiteral("register cached.example.test 5062 u201 "
                                        "cached-pw [CACHED NAME] 3600 <urn:uuid:%1>")
                             .arg(uuid.toLower()),
                         QStringLiteral("list-devices"), QStringLiteral("start /run/roots.pem"),
                         QStringLiteral("register sip.example.test 5061 u204 "
                                        "s3cret-test-value [BOULANGERIE DUP] 3600 "
                                        "<urn:uuid:%1>")
                             .arg(uuid.toLower()),
                         QStringLiteral("list-devices")}));
        // The token loop and the inbox poll sleep; the token is renewed once it nears its end.
        QCOMPARE(s.h.clock.pendingSleeps(), 2);
        s.advance(55 * 60 + 1);
        QTRY_COMPARE(s.count("POST", "/auth/refresh"), 1);
        // The engine is ready: a number from a "tel" link is dialled at once.
        QVERIFY(s.dialsTelAtOnce(QStringLiteral("5145550111")));
    }

    void unauthorizedRestoreWipes_data()
    {
        QTest::addColumn<bool>("refreshRefused");
        // 401 on the account and on the renewal: the client ends the session.
        QTest::newRow("session ended") << true;
        // 401 on the account while the renewal works: the 401 itself reaches the restore.
        QTest::newRow("401 after renewal") << false;
    }
    void unauthorizedRestoreWipes()
    {
        QFETCH(bool, refreshRefused);
        Session s;
        s.storeCachedSession();
        s.rig.server.on(
            "GET", "/me",
            ScriptedReply::error(401, QStringLiteral("unauthorized"), QStringLiteral("no")));
        if (refreshRefused)
            s.rig.server.on(
                "POST", "/auth/refresh",
                ScriptedReply::error(401, QStringLiteral("invalid"), QStringLiteral("no")));
        QCoro::waitFor(s.h.model.launch());
        s.settle();
        QVERIFY(!s.h.model.session().signedIn());
        QCOMPARE(s.h.model.session().banner(),
                 std::optional<QString>(fr("errors.session_expired")));
        QVERIFY(s.h.localData.erased.contains(QStringLiteral("secrets")));
        // The stored account registered at launch; the expired session stopped the engine.
        QCOMPARE(s.sipCommands(QStringLiteral("register")).size(), 1);
        QCOMPARE(s.h.sip.commands.last(), QStringLiteral("stop"));
        // No engine to dial with, and no restore left to try again.
        QVERIFY(!s.dialsTelAtOnce(QStringLiteral("5145550111")));
        QVERIFY(s.restoreSettled());
    }

    // The start reads the authorities it trusts off the main thread: the stored session's
    // registration and its first request wait for that reading, then go at once.
    void startWaitsForTheTrustedAuthorities()
    {
        Session s;
        s.storeCachedSession();
        TrustGate gate;
        s.h.trustRead = [&gate]() -> QCoro::Task<> { co_await qCoro(&gate, &TrustGate::read); };
        AppModel &m = s.h.model;
        auto launching = m.launch();
        s.settle();
        QVERIFY(m.session().signedIn()); // the stored account shows meanwhile
        QCOMPARE(s.sipCommands(QStringLiteral("start")), QStringList());
        QCOMPARE(s.count("GET", "/me"), 0);
        Q_EMIT gate.read();
        // The stored session registers; the service is asked (its answer may register again).
        QTRY_VERIFY(!s.sipCommands(QStringLiteral("register")).isEmpty());
        QVERIFY(s.sipCommands(QStringLiteral("register"))
                    .first()
                    .startsWith(QStringLiteral("register cached.example.test 5062 u201 ")));
        QTRY_COMPARE(s.count("GET", "/me"), 1);
        QCoro::waitFor(std::move(launching));
    }

    void offlineRestoreStartsFromCacheAndRecovers()
    {
        Session s;
        s.storeCachedSession();
        s.rig.server.on(
            "GET", "/me",
            ScriptedReply::error(503, QStringLiteral("unavailable"), QStringLiteral("down")));
        AppModel &m = s.h.model;
        m.notePath(QStringLiteral("offline"), false);
        QCoro::waitFor(m.launch());
        s.settle();

        QVERIFY(m.session().signedIn());
        QCOMPARE(m.session().profile()->name, QStringLiteral("Cached Name"));
        QCOMPARE(m.session().banner(), std::optional<QString>(fr("errors.server")));
        QCOMPARE(s.sipCommands(QStringLiteral("register")),
                 QStringList{QStringLiteral("register cached.example.test 5062 u201 cached-pw "
                                            "[CACHED NAME] 3600 %1")
                                 .arg(s.instance())});
        // No token loop nor inbox poll: nothing sleeps.
        QCOMPARE(s.h.clock.pendingSleeps(), 0);
        QCOMPARE(s.count("POST", "/devices"), 0);

        // The path changes while the service is still down: the pending restore tries once
        // more, and fails.
        m.notePath(QStringLiteral("wifi"), true);
        s.settle();
        QTRY_COMPARE(s.count("GET", "/me"), 2);
        // Its failure has been taken in before anything else happens.
        QVERIFY(s.quiet());
        // Within the minute neither a path change nor the window coming up asks again.
        s.advance(59);
        m.notePath(QStringLiteral("wired"), false);
        m.retryRestore();
        s.settle();
        QCOMPARE(s.count("GET", "/me"), 2);

        // The service is back; a minute after the last try the next path change restores.
        s.rig.server.replace("GET", "/me", ScriptedReply::file(200, QStringLiteral("me.json")));
        s.advance(1);
        m.notePath(QStringLiteral("wifi"), true);
        // Restored to its end: the token loop and the inbox poll sleep.
        QTRY_COMPARE(s.h.clock.pendingSleeps(), 2);
        QCOMPARE(s.count("GET", "/me"), 3);
        QCOMPARE(m.session().banner(), std::nullopt);
        QCOMPARE(m.session().profile()->name, QStringLiteral("Julie Tremblay"));
        QCOMPARE(s.sipCommands(QStringLiteral("register")).size(), 2);
        QCOMPARE(s.count("POST", "/devices"), 1);
        QVERIFY(s.restoreSettled());
    }

    // A restore retried during a call never registers the running account again (which would
    // remove it under the call): the same account only gets its new display name, and a changed
    // one is registered once the last call has ended.
    void restoreRetryDuringACallKeepsTheAccount_data()
    {
        QTest::addColumn<QString>("cachedServer");
        QTest::addColumn<QString>("cachedPassword");
        QTest::addColumn<bool>("registersAfterTheCall");
        QTest::newRow("same account") << "sip.example.test"
                                      << "s3cret-test-value" << false;
        QTest::newRow("changed password") << "sip.example.test"
                                          << "old-password" << true;
        QTest::newRow("changed server") << "old.example.test"
                                        << "s3cret-test-value" << true;
    }
    void restoreRetryDuringACallKeepsTheAccount()
    {
        QFETCH(QString, cachedServer);
        QFETCH(QString, cachedPassword);
        QFETCH(bool, registersAfterTheCall);
        Session s;
        s.h.cache.save(cachedAccount(), QStringLiteral("profile"), s.h.clock.now());
        s.h.cache.save(SipPublic{cachedServer, 5061, QStringLiteral("u204")},
                       QStringLiteral("sip-public"), s.h.clock.now());
        s.h.secrets.set(cachedPassword, QString::fromLatin1(KeychainStore::sipPassword));
        s.h.secrets.set(QStringLiteral("1042"), QString::fromLatin1(KeychainStore::accountID));
        s.rig.server.on(
            "GET", "/me",
            ScriptedReply::error(503, QStringLiteral("unavailable"), QStringLiteral("down")));
        AppModel &m = s.h.model;
        m.notePath(QStringLiteral("offline"), false);
        QCoro::waitFor(m.launch());
        s.settle();
        // The stored account registered.
        QCOMPARE(s.sipCommands(QStringLiteral("register")).size(), 1);
        QCOMPARE(m.session().registration(), Registration::Connecting);

        m.callController().updateCall(QStringLiteral("c1"), CallPhase::Active, 200,
                                      QStringLiteral("1001"));
        s.h.sip.take();
        // The service is back and the network path changes during the call: the retry restores.
        s.rig.server.replace("GET", "/me", ScriptedReply::file(200, QStringLiteral("me.json")));
        s.advance(60);
        m.notePath(QStringLiteral("wifi"), true);
        // Restored to its end: the token loop and the inbox poll sleep.
        QTRY_COMPARE(s.h.clock.pendingSleeps(), 2);
        QCOMPARE(s.count("GET", "/me"), 2);
        const QRegularExpression account(QStringLiteral("^(start|register|unregister|stop)"));
        QCOMPARE(s.h.sip.commands.filter(account), QStringList{});
        // The same account gets its new display name at once; a changed one gets it with the
        // registration after the call.
        QCOMPARE(s.sipCommands(QStringLiteral("display")),
                 registersAfterTheCall ? QStringList{}
                                       : QStringList{QStringLiteral("display [BOULANGERIE DUP]")});
        QCOMPARE(m.session().registration(), Registration::Connecting);

        s.h.sip.take();
        m.callController().updateCall(QStringLiteral("c1"), CallPhase::Ended, 200, QString());
        const QStringList registered = s.sipCommands(QStringLiteral("register"));
        if (registersAfterTheCall) {
            QCOMPARE(registered.size(), 1);
            QVERIFY2(
                registered[0].startsWith(QLatin1String(
                    "register sip.example.test 5061 u204 s3cret-test-value [BOULANGERIE DUP]")),
                qPrintable(registered[0]));
        } else {
            QCOMPARE(registered, QStringList{});
        }
        // The change of network path seen during the call reaches the engine now too.
        QVERIFY(s.h.sip.commands.contains(QStringLiteral("network-change")));
        QVERIFY(s.restoreSettled());
    }

    void offlineWithoutCachedAccountStaysOnOnboarding()
    {
        Session s;
        s.rig.server.on(
            "GET", "/me",
            ScriptedReply::error(503, QStringLiteral("unavailable"), QStringLiteral("down")));
        QCoro::waitFor(s.h.model.launch());
        QVERIFY(!s.h.model.session().signedIn());
        QCOMPARE(s.h.model.session().banner(), std::optional<QString>(fr("errors.server")));
        QVERIFY(s.h.sip.commands.isEmpty());
        QVERIFY(s.rig.store.peek()); // the tokens stay for the next try
        // The window comes up: the pending restore is tried again.
        s.rig.server.replace("GET", "/me", ScriptedReply::file(200, QStringLiteral("me.json")));
        s.h.model.retryRestore();
        QTRY_VERIFY(s.h.model.session().signedIn());
    }

    void tokenLoopRefreshesNearExpiry()
    {
        Session s;
        QCoro::waitFor(s.h.model.launch());
        s.settle();
        // Only the token loop is watched here: the inbox poll, with SMS and chat off, asks for
        // nothing and only sleeps beside it.
        seed(s.h.model).setSmsOn(false);
        seed(s.h.model).setChatOn(false);
        QCOMPARE(s.h.clock.pendingSleeps(), 2);

        // A minute later the token still has 59 minutes: nothing is renewed.
        s.advance(60);
        s.settle();
        QCOMPARE(s.count("POST", "/auth/refresh"), 0);
        QTRY_COMPARE(s.h.clock.pendingSleeps(), 2);

        // 55 minutes in, the token expires within 300 s: renewed at the next wake.
        s.advance(54 * 60 + 1);
        QTRY_COMPARE(s.count("POST", "/auth/refresh"), 1);
        QTRY_COMPARE(s.rig.store.peek()->accessToken, QStringLiteral("A2"));
        QTRY_COMPARE(s.h.clock.pendingSleeps(), 2);

        // Restored again: its new loop replaces the old one, still one sleeper beside the poll's.
        QCoro::waitFor(s.h.model.launch());
        QVERIFY(s.quiet());
        seed(s.h.model).setSmsOn(false);
        seed(s.h.model).setChatOn(false);
        QCOMPARE(s.count("GET", "/me"), 2);
        QTRY_COMPARE(s.h.clock.pendingSleeps(), 2);

        // Signed out: the loop ends at its next wake.
        seed(s.h.model).setSignedIn(false);
        s.advance(60);
        s.settle();
        QCOMPARE(s.h.clock.pendingSleeps(), 0);
    }

    void signOutOrder_data()
    {
        QTest::addColumn<int>("logoutStatus");
        QTest::addColumn<int>("deviceDeletes");
        QTest::newRow("logout accepted") << 204 << 0;
        QTest::newRow("logout refused") << 500 << 1;
    }
    void signOutOrder()
    {
        QFETCH(int, logoutStatus);
        QFETCH(int, deviceDeletes);
        Session s;
        QCoro::waitFor(s.h.model.launch());
        s.settle();
        s.h.sip.commands.clear();
        if (logoutStatus != 204)
            s.rig.server.on(
                "POST", "/auth/logout",
                ScriptedReply::error(logoutStatus, QStringLiteral("server"), QStringLiteral("no")));
        seed(s.h.model).setBanner(QStringLiteral("old"));
        QCoro::Task<> signingOut = s.h.model.signOut();
        QTRY_COMPARE(s.h.sip.commands, QStringList{QStringLiteral("unregister")});
        QCOMPARE(s.count("POST", "/auth/logout"), 1);
        QCOMPARE(s.count("DELETE", "/devices"), deviceDeletes);
        // Still signed in during the 0.4 s grace.
        QVERIFY(s.h.model.session().signedIn());
        QVERIFY(s.h.localData.erased.isEmpty());
        s.h.clock.advance(0.4);
        QCoro::waitFor(std::move(signingOut));
        QVERIFY(!s.h.model.session().signedIn());
        QCOMPARE(s.h.sip.commands.last(), QStringLiteral("stop"));
        QCOMPARE(s.h.model.session().banner(), std::nullopt);
        QVERIFY(s.h.localData.erased.contains(QStringLiteral("secrets")));
    }

    void deviceRegistrationOncePerDay_data()
    {
        QTest::addColumn<double>("age");
        QTest::addColumn<QString>("storedPayload");
        QTest::addColumn<bool>("force");
        QTest::addColumn<int>("requests");
        const QString same = QStringLiteral("Office-3|1.0.12");
        QTest::newRow("86399 s") << 86399.0 << same << false << 0;
        QTest::newRow("86400 s") << 86400.0 << same << false << 1;
        QTest::newRow("other host") << 10.0 << QStringLiteral("Office-2|1.0.12") << false << 1;
        QTest::newRow("other version") << 10.0 << QStringLiteral("Office-3|1.0.11") << false << 1;
        QTest::newRow("forced") << 10.0 << same << true << 1;
        QTest::newRow("never") << -1.0 << QString() << false << 1;
    }
    void deviceRegistrationOncePerDay()
    {
        QFETCH(double, age);
        QFETCH(QString, storedPayload);
        QFETCH(bool, force);
        QFETCH(int, requests);
        // A sign-in registers the device whatever was stored; a restore of the stored session
        // only when the stored registration is a day old or was for another computer or version.
        Session s(!force);
        if (age >= 0) {
            s.h.defaults.setValue(QStringLiteral("devicePayload"), storedPayload);
            s.h.defaults.setValue(QStringLiteral("devicePayloadAt"),
                                  s.h.clock.now().addMSecs(qint64(-age * 1000)));
        }
        if (force)
            QCoro::waitFor(s.h.model.submitLogin(QStringLiteral("julie"), QStringLiteral("pw")));
        else
            QCoro::waitFor(s.h.model.launch());
        QVERIFY(s.h.model.session().signedIn());
        QCOMPARE(s.count("POST", "/devices"), requests);
        if (requests)
            QCOMPARE(s.h.defaults.value(QStringLiteral("devicePayloadAt")).toDateTime(),
                     s.h.clock.now());
    }

    void failedDeviceRegistrationStoresNothing()
    {
        Session s;
        s.rig.server.on("POST", "/devices",
                        ScriptedReply::error(500, QStringLiteral("server"), QStringLiteral("no")));
        QCoro::waitFor(s.h.model.launch());
        QCOMPARE(s.count("POST", "/devices"), 1);
        QVERIFY(!s.h.defaults.contains(QStringLiteral("devicePayload")));
        // The restore goes on: tried again next time.
        QVERIFY(s.h.model.session().signedIn());
    }

    void sipStart_data()
    {
        QTest::addColumn<QString>("server");
        QTest::addColumn<qint64>("port");
        QTest::addColumn<QString>("user");
        QTest::addColumn<bool>("rootsWritten");
        QTest::addColumn<bool>("engineStarts");
        QTest::addColumn<bool>("answeredLater");
        QTest::addColumn<QStringList>("commands");
        const QString reg = QStringLiteral("register sip.test %1 u1 pw [BOULANGERIE DUP] 3600 ");
        const QStringList started{"start /run/roots.pem", reg.arg(5061)};
        QTest::newRow("port 0") << "sip.test" << qint64(0) << "u1" << true << true << false
                                << started;
        QTest::newRow("port given") << "sip.test" << qint64(5070) << "u1" << true << true << false
                                    << QStringList{"start /run/roots.pem", reg.arg(5070)};
        QTest::newRow("no server")
            << "" << qint64(5061) << "u1" << true << true << false << QStringList{};
        QTest::newRow("no user") << "sip.test" << qint64(5061) << "" << true << true << false
                                 << QStringList{};
        QTest::newRow("no roots") << "sip.test" << qint64(5061) << "u1" << false << true << false
                                  << QStringList{};
        QTest::newRow("engine refuses") << "sip.test" << qint64(5061) << "u1" << true << false
                                        << false << QStringList{"start /run/roots.pem"};
        // The engine starts on its own thread: the registration is queued behind the start, and
        // the outcome comes later.
        QTest::newRow("engine starts later")
            << "sip.test" << qint64(5061) << "u1" << true << true << true << started;
        QTest::newRow("engine refuses later")
            << "sip.test" << qint64(5061) << "u1" << true << false << true << started;
    }
    void sipStart()
    {
        QFETCH(QString, server);
        QFETCH(qint64, port);
        QFETCH(QString, user);
        QFETCH(bool, rootsWritten);
        QFETCH(bool, engineStarts);
        QFETCH(bool, answeredLater);
        QFETCH(QStringList, commands);
        Session s;
        if (!rootsWritten)
            s.h.rootCertificates.reset();
        s.h.sip.startAnswer = engineStarts;
        s.h.sip.answerStartLater = answeredLater;
        // The service's answer at the restore gives the SIP account.
        s.rig.server.replace("GET", "/me", FakeService::me(server, port, user));
        QCoro::waitFor(s.h.model.launch());
        s.settle();
        QStringList sent = s.h.sip.commands;
        // The device list and the line-state subscriptions (the lists' load at the restore) are
        // not the account's start.
        sent.removeAll(QStringLiteral("list-devices"));
        sent.removeAll(QStringLiteral("unsubscribe"));
        for (QString &line : sent) {
            if (line.startsWith(QLatin1String("register")))
                line = line.section(QLatin1Char(' '), 0, -2) + QLatin1Char(' ');
        }
        QVERIFY2(sent == commands, qPrintable(sent.join(QStringLiteral(" | "))));
        if (answeredLater) {
            // Until the engine answers, the start looks as if it went well.
            QVERIFY(s.dialsTelAtOnce(QStringLiteral("5145550111")));
            QCOMPARE(s.h.model.session().registration(), Registration::Connecting);
            QCOMPARE(s.h.model.session().banner(), std::nullopt);
            QVERIFY(s.h.sip.answerStart());
        }
        const bool started = engineStarts && commands.size() == 2;
        QCOMPARE(s.dialsTelAtOnce(QStringLiteral("5145550122")), started);
        QCOMPARE(s.h.model.session().registration(),
                 started ? Registration::Connecting : Registration::Offline);
        QCOMPARE(s.h.model.session().banner(),
                 started ? std::nullopt : std::optional<QString>(fr("errors.sip_unavailable")));
    }

    // A start that fails after the session it belonged to has ended says nothing about the next.
    void staleStartAnswerIsIgnored()
    {
        Session s;
        s.h.sip.answerStartLater = true;
        s.h.sip.startAnswer = false;
        QCoro::waitFor(s.h.model.launch());
        QVERIFY(s.h.sip.heldStart);
        const std::function<void(bool)> first = s.h.sip.heldStart;
        s.h.model.sessionExpired();
        QTRY_VERIFY(s.h.sip.commands.contains(QStringLiteral("stop")));
        QCOMPARE(s.h.model.session().banner(),
                 std::optional<QString>(fr("errors.session_expired")));
        // The user signs in again; the engine's refusal of the first start comes meanwhile.
        s.h.sip.startAnswer = true;
        s.h.sip.heldStart = nullptr;
        QCoro::waitFor(s.h.model.submitLogin(QStringLiteral("julie"), QStringLiteral("pw")));
        QVERIFY(s.h.sip.heldStart);
        first(false);
        QVERIFY(s.dialsTelAtOnce(QStringLiteral("5145550111")));
        QCOMPARE(s.h.model.session().registration(), Registration::Connecting);
        QCOMPARE(s.h.model.session().banner(), std::nullopt);
        QVERIFY(s.h.sip.answerStart());
        QVERIFY(s.dialsTelAtOnce(QStringLiteral("5145550122")));
    }

    void deviceIdentifier_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("kept");
        QTest::newRow("eight characters") << QStringLiteral("abcdEFGH") << true;
        QTest::newRow("a uuid") << QStringLiteral("0F0E0D0C-1111-4222-8333-444455556666") << true;
        QTest::newRow("seven characters") << QStringLiteral("abcdefg") << false;
        QTest::newRow("absent") << QString() << false;
    }
    void deviceIdentifier()
    {
        QFETCH(QString, stored);
        QFETCH(bool, kept);
        Session s;
        if (!stored.isEmpty())
            s.h.secrets.set(stored, QStringLiteral("device_id"));
        // The stored account registers at launch, the service's after its answer.
        s.storeCachedSession();
        QCoro::waitFor(s.h.model.launch());
        s.settle();
        const QString uuid = s.h.secrets.string(QStringLiteral("device_id")).value_or(QString());
        if (kept) {
            QCOMPARE(uuid, stored);
        } else {
            QCOMPARE(uuid.size(), 36);
            QCOMPARE(uuid, uuid.toUpper());
            QVERIFY(!QUuid::fromString(uuid).isNull());
        }
        // Both registrations carry the one instance built on it.
        const QStringList registered = s.sipCommands(QStringLiteral("register"));
        QCOMPARE(registered.size(), 2);
        for (const QString &line : registered)
            QVERIFY2(line.endsWith(QStringLiteral(" <urn:uuid:%1>").arg(uuid.toLower())),
                     qPrintable(line));
    }

    // A blank host name: the device goes by the fallback name, in the sign-in and in the device
    // registration it remembers.
    void hostNameFallback()
    {
        Session s(false);
        s.h.hostName = QStringLiteral("  ");
        QCoro::waitFor(s.h.model.submitLogin(QStringLiteral("julie"), QStringLiteral("pw")));
        s.settle();
        QVERIFY(s.h.model.session().signedIn());
        const auto login =
            std::find_if(s.rig.server.requests().begin(), s.rig.server.requests().end(),
                         [](const RecordedRequest &r) { return r.path == "/auth/login"; });
        QVERIFY(login != s.rig.server.requests().end());
        QCOMPARE(login->json().toObject()[QLatin1String("device_name")].toString(),
                 QStringLiteral("Mac"));
        QCOMPARE(s.count("POST", "/devices"), 1);
        QCOMPARE(s.h.defaults.value(QStringLiteral("devicePayload")).toString(),
                 QStringLiteral("Mac|1.0.12"));
    }
};

QTEST_GUILESS_MAIN(TestAppModelSession)
#include "tst_app_model_session.moc"
