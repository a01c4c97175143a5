// A stored session reaches "online" on a real TLS registrar, with the account from the loopback
// HTTPS service; then the caller-ID name and sign-out as the registrar sees them.
#include "app_harness.h"
#include "fake_service.h"
#include "sip/engine_commands.h"
#include "sip_harness.h"
#include "state/snapshots.h"
#include "store/keychain_store.h"

#include <QSemaphore>
#include <QTest>

#include <atomic>

namespace {

const QString user = QStringLiteral("u204");
const QString password = QStringLiteral("pw-session");

struct Phone {
    explicit Phone(SipRegistrar &registrar)
        : commands(engine.core()), h(nullptr, rig.client.get(), &commands)
    {
        h.rootCertificates = registrar.caFile();
        h.model.wireSIP(engine);
        // The account of the fake service, with the SIP parameters of this registrar.
        rig.server.on("GET", "/me",
                      FakeService::me(registrar.host(), registrar.tlsPort(), user, password));
    }
    ~Phone() { engine.core().stop(); }
    ServiceRig rig;
    SipEngine engine;
    EngineCommands commands;
    AppHarness h;
};

bool hasHeader(const QString &message, const QString &needle)
{
    return message.contains(needle, Qt::CaseInsensitive);
}

bool isRegister(const QString &message)
{
    return message.startsWith(QLatin1String("REGISTER "));
}

bool isUnregister(const QString &message)
{
    return isRegister(message) && (message.contains(QLatin1String("Expires: 0")) ||
                                   message.contains(QLatin1String("expires=0")));
}

// The stored session of `user` on this registrar: the cached account and SIP details, and the
// SIP password and the account the session belongs to in the keyring.
void storeSession(Phone &phone, const SipRegistrar &registrar)
{
    AccountProfile cached;
    cached.id = 1042; // the account the service describes
    cached.name = QStringLiteral("Julie Tremblay");
    cached.extensionNumber = QStringLiteral("204");
    phone.h.cache.save(cached, QStringLiteral("profile"), phone.h.clock.now());
    phone.h.cache.save(SipPublic{registrar.host(), registrar.tlsPort(), user},
                       QStringLiteral("sip-public"), phone.h.clock.now());
    phone.h.secrets.set(password, QString::fromLatin1(KeychainStore::sipPassword));
    phone.h.secrets.set(QStringLiteral("1042"), QString::fromLatin1(KeychainStore::accountID));
}

} // namespace

class TestSessionOnline : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void storedSessionGoesOnline()
    {
        SipRegistrar registrar;
        registrar.addUser(user, password);
        QVERIFY(registrar.start());
        Phone phone(registrar);
        AppModel &m = phone.h.model;

        QCoro::waitFor(m.launch());
        // The registrar may already have answered by the time the launch returns.
        QVERIFY2(m.session().registration() == Registration::Connecting ||
                     m.session().registration() == Registration::Online,
                 qPrintable(Registrations::rawValue(m.session().registration())));
        QTRY_COMPARE_WITH_TIMEOUT(m.session().registration(), Registration::Online, 15000);

        // The installation's own instance identifier (as the keyring keeps it), in lower case.
        const QString instance = QStringLiteral("+sip.instance=\"<urn:uuid:%1>\"")
                                     .arg(phone.h.secrets.string(QStringLiteral("device_id"))
                                              .value_or(QString())
                                              .toLower());
        QVERIFY(registrar.waitForReceived([&](const QString &message) {
            return isRegister(message) &&
                   hasHeader(message, QStringLiteral("\"BOULANGERIE DUP\" <sip:u204@")) &&
                   message.contains(instance);
        }));

        // A new caller-ID name renews the registration with it.
        m.settings().setCallerIDDraft(QStringLiteral("Julie T"));
        m.settingsController().saveCallerID();
        QVERIFY(registrar.waitForReceived([](const QString &message) {
            return isRegister(message) && message.contains(QLatin1String("\"JULIE T\" <sip:u204@"));
        }));

        // Sign-out: the un-registration reaches the registrar before the engine stops.
        QCoro::Task<> signingOut = m.signOut();
        QVERIFY(registrar.waitForReceived(isUnregister));
        QVERIFY(phone.engine.core().started());
        phone.h.clock.advance(0.4);
        QCoro::waitFor(std::move(signingOut));
        QVERIFY(!phone.engine.core().started());
        QVERIFY(!m.session().signedIn());
    }

    // The start of a stored session hands the engine's creation to the SIP thread and goes on:
    // the SIP thread is held before it makes the library's core until the start has returned,
    // and the registration given meanwhile still reaches the registrar once the core is up.
    void startDoesNotWaitForTheEngine()
    {
        SipRegistrar registrar;
        registrar.addUser(user, password);
        QVERIFY(registrar.start());
        Phone phone(registrar);
        AppModel &m = phone.h.model;
        auto gate = std::make_shared<QSemaphore>();
        auto gateTimedOut = std::make_shared<std::atomic<bool>>(false);
        BXSipCore::TestOptions options;
        options.beforeStart = [gate, gateTimedOut] {
            // A start that waited for the SIP thread would never open the gate.
            if (!gate->tryAcquire(1, 60000))
                *gateTimedOut = true;
        };
        phone.engine.core().setTestOptions(options);
        storeSession(phone, registrar);

        QCoro::Task<> launching = m.launch();
        gate->release();
        QVERIFY(!*gateTimedOut);
        QCOMPARE(m.session().registration(), Registration::Connecting);
        QTRY_COMPARE_WITH_TIMEOUT(m.session().registration(), Registration::Online, 15000);
        QVERIFY(!*gateTimedOut);
        QVERIFY(registrar.waitForReceived([](const QString &message) {
            return isRegister(message) && message.contains(QLatin1String(" <sip:u204@"));
        }));
        QCoro::waitFor(std::move(launching));
        QCOMPARE(m.session().banner(), std::nullopt);
    }

    // A stored session registers before the service has answered; the service's answer then
    // keeps the running engine (same account) or, when the session has expired, stops it and
    // un-registers.
    void storedSessionRegistersBeforeTheService_data()
    {
        QTest::addColumn<bool>("expired");
        QTest::newRow("account confirmed") << false;
        QTest::newRow("session expired") << true;
    }
    void storedSessionRegistersBeforeTheService()
    {
        QFETCH(bool, expired);
        SipRegistrar registrar;
        registrar.addUser(user, password);
        QVERIFY(registrar.start());
        Phone phone(registrar);
        AppModel &m = phone.h.model;
        phone.rig.client->setOnSessionExpired([&m] { m.sessionExpired(); });
        storeSession(phone, registrar);
        if (expired) {
            phone.rig.server.replace(
                "GET", "/me",
                ScriptedReply::error(401, QStringLiteral("unauthorized"), QStringLiteral("no")));
            phone.rig.server.on(
                "POST", "/auth/refresh",
                ScriptedReply::error(401, QStringLiteral("invalid"), QStringLiteral("no")));
        }
        phone.rig.server.hold("GET", "/me");

        QCoro::Task<> launching = m.launch();
        QTRY_COMPARE_WITH_TIMEOUT(m.session().registration(), Registration::Online, 15000);
        // The service has not answered: its request is held (it may reach the service after the
        // registrar's answer, since both leave at once).
        QTRY_COMPARE_WITH_TIMEOUT(phone.rig.server.heldCount(), 1, 15000);
        const int registers = registrar.receivedRequests(QStringLiteral("REGISTER")).size();
        QVERIFY(phone.engine.core().started());

        phone.rig.server.release();
        QCoro::waitFor(std::move(launching));
        if (!expired) {
            // The launch has applied the service's account (its caller-ID name renews the
            // registration): the same account, so the engine kept it; a replaced account would
            // have been un-registered first.
            QVERIFY(registrar.waitForReceived([](const QString &message) {
                return isRegister(message) &&
                       message.contains(QLatin1String("\"BOULANGERIE DUP\" <sip:u204@"));
            }));
            QTRY_COMPARE_WITH_TIMEOUT(m.session().registration(), Registration::Online, 15000);
            QVERIFY(phone.engine.core().started());
            const QStringList after = registrar.receivedRequests(QStringLiteral("REGISTER"));
            QVERIFY(after.size() > registers);
            for (const QString &message : after)
                QVERIFY2(!isUnregister(message), qPrintable(message));
            return;
        }
        QTRY_VERIFY(!m.session().signedIn());
        QTRY_VERIFY(!phone.engine.core().started());
        QVERIFY(registrar.waitForReceived(isUnregister));
        const QStringList after = registrar.receivedRequests(QStringLiteral("REGISTER"));
        QVERIFY(!after.isEmpty());
        QVERIFY2(isUnregister(after.last()), qPrintable(after.last()));
    }

    void offlineStartUsesTheCachedParameters()
    {
        SipRegistrar registrar;
        registrar.addUser(user, password);
        QVERIFY(registrar.start());
        Phone phone(registrar);
        AppModel &m = phone.h.model;
        storeSession(phone, registrar);
        phone.rig.server.replace(
            "GET", "/me",
            ScriptedReply::error(503, QStringLiteral("down"), QStringLiteral("down")));

        QCoro::waitFor(m.launch());
        QVERIFY(m.session().banner());
        QTRY_COMPARE_WITH_TIMEOUT(m.session().registration(), Registration::Online, 15000);
        QVERIFY(m.session().signedIn());
        // No token loop (nor inbox poll) sleeps.
        QCOMPARE(phone.h.clock.pendingSleeps(), 0);
    }
};

QTEST_GUILESS_MAIN(TestSessionOnline)
#include "tst_session_online.moc"
