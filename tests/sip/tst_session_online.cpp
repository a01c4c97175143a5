// A stored session reaches "online" on a real TLS registrar, with the account from the loopback
// HTTPS service; then the caller-ID name and sign-out as the registrar sees them.
#include "app_harness.h"
#include "fake_service.h"
#include "sip/engine_commands.h"
#include "sip_harness.h"
#include "state/snapshots.h"
#include "store/keychain_store.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

namespace {

const QString user = QStringLiteral("u204");
const QString password = QStringLiteral("pw-session");

// The account of the fake service, with the SIP parameters of this registrar.
QByteArray meReply(const SipRegistrar &registrar)
{
    QFile file(qEnvironmentVariable("BRIVANE_TEST_DATA") + QStringLiteral("/me.json"));
    file.open(QIODevice::ReadOnly);
    QJsonObject me = QJsonDocument::fromJson(file.readAll()).object();
    me[QLatin1String("sip")] = QJsonObject{{QStringLiteral("server"), registrar.host()},
                                           {QStringLiteral("port"), registrar.tlsPort()},
                                           {QStringLiteral("username"), user},
                                           {QStringLiteral("password"), password}};
    return QJsonDocument(me).toJson(QJsonDocument::Compact);
}

struct Phone {
    explicit Phone(SipRegistrar &registrar)
        : commands(engine.core()), h(nullptr, rig.client.get(), &commands)
    {
        h.rootCertificates = registrar.caFile();
        h.model.wireSIP(engine);
        rig.server.on("GET", "/me", ScriptedReply::json(200, meReply(registrar)));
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
        QVERIFY2(m.session().registration() == QStringLiteral("connecting") ||
                     m.session().registration() == QStringLiteral("online"),
                 qPrintable(m.session().registration()));
        QTRY_COMPARE_WITH_TIMEOUT(m.session().registration(), QStringLiteral("online"), 15000);

        // The installation's own instance identifier, in lower case.
        const QString instance = QStringLiteral("+sip.instance=\"%1\"").arg(m.sipInstance());
        QVERIFY(registrar.waitForReceived([&](const QString &message) {
            return message.startsWith(QLatin1String("REGISTER ")) &&
                   hasHeader(message, QStringLiteral("\"BOULANGERIE DUP\" <sip:u204@")) &&
                   message.contains(instance);
        }));

        // A new caller-ID name renews the registration with it.
        m.settings().setCallerIDDraft(QStringLiteral("Julie T"));
        m.saveCallerID();
        QVERIFY(registrar.waitForReceived([](const QString &message) {
            return message.startsWith(QLatin1String("REGISTER ")) &&
                   message.contains(QLatin1String("\"JULIE T\" <sip:u204@"));
        }));

        // Sign-out: the un-registration reaches the registrar before the engine stops.
        QCoro::Task<> signingOut = m.signOut();
        QVERIFY(registrar.waitForReceived([](const QString &message) {
            return message.startsWith(QLatin1String("REGISTER ")) &&
                   (message.contains(QLatin1String("Expires: 0")) ||
                    message.contains(QLatin1String("expires=0")));
        }));
        QVERIFY(phone.engine.core().started());
        phone.h.clock.advance(0.4);
        QCoro::waitFor(std::move(signingOut));
        QVERIFY(!phone.engine.core().started());
        QVERIFY(!m.session().signedIn());
    }

    void offlineStartUsesTheCachedParameters()
    {
        SipRegistrar registrar;
        registrar.addUser(user, password);
        QVERIFY(registrar.start());
        Phone phone(registrar);
        AppModel &m = phone.h.model;
        AccountProfile cached;
        cached.name = QStringLiteral("Julie Tremblay");
        cached.extensionNumber = QStringLiteral("204");
        phone.h.cache.save(cached, QStringLiteral("profile"), phone.h.clock.now());
        phone.h.cache.save(SipPublic{registrar.host(), registrar.tlsPort(), user},
                           QStringLiteral("sip-public"), phone.h.clock.now());
        phone.h.secrets.set(password, QString::fromLatin1(KeychainStore::sipPassword));
        phone.rig.server.replace(
            "GET", "/me",
            ScriptedReply::error(503, QStringLiteral("down"), QStringLiteral("down")));

        QCoro::waitFor(m.launch());
        QVERIFY(m.session().banner());
        QTRY_COMPARE_WITH_TIMEOUT(m.session().registration(), QStringLiteral("online"), 15000);
        QVERIFY(m.session().signedIn());
        QVERIFY(!seed(m).tokenTask());
    }
};

QTEST_GUILESS_MAIN(TestSessionOnline)
#include "tst_session_online.moc"
