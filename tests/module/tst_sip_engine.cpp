// The program's SIP engine module, loaded as the program loads it (this test links no part of the
// SIP stack): it registers on a real TLS registrar, hears a call and declines it with the phrase
// it was given, which needs its replacement of a function of the stack to be the one called.
#include "deferred_sip.h"
#include "sip_registrar.h"
#include "sipp_party.h"

#include <QTest>

#include <link.h>

class TestSipEngineModule : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void theProgramLinksNoPartOfTheStack()
    {
        bool stack = false;
        dl_iterate_phdr(
            [](dl_phdr_info *info, size_t, void *found) {
                if (QByteArray(info->dlpi_name).contains("liblinphone"))
                    *static_cast<bool *>(found) = true;
                return 0;
            },
            &stack);
        QVERIFY(!stack);
    }

    void registersHearsACallAndDeclinesItWithItsPhrase()
    {
        SipRegistrar registrar;
        registrar.addUser(QStringLiteral("bob"), QStringLiteral("pw-test"));
        QVERIFY(registrar.start());

        DeferredSip sip(SipModule::from({QStringLiteral(BRIVANE_SIP_MODULE_DIR)}));
        QStringList registrations;
        QStringList incoming;
        sip.events().onRegistration = [&registrations](const QString &state) {
            registrations << state;
        };
        sip.events().onIncoming = [&incoming](const QString &id, const QString &, const QString &,
                                              bool) { incoming << id; };
        std::optional<bool> started;
        const QString instance = QStringLiteral("<urn:uuid:6b1a4c1e-2f0d-4d4b-9a51-0c7e1f2a3b4c>");
        sip.start(registrar.caFile(), instance, [&started](bool ok) { started = ok; });
        QVERIFY(!sip.made()); // its libraries load on a worker; the commands wait for it
        sip.registerHost(registrar.host(), registrar.tlsPort(), QStringLiteral("bob"),
                         QStringLiteral("pw-test"), QStringLiteral("Bob"), 3600, instance);
        QTRY_VERIFY_WITH_TIMEOUT(started.has_value(), 30000);
        QVERIFY(*started);
        QTRY_VERIFY2_WITH_TIMEOUT(registrations.contains(QStringLiteral("online")),
                                  qPrintable(registrations.join(u' ')), 30000);

        SippParty caller(QStringLiteral("invite-headers.xml"), QStringLiteral("bob"));
        caller.setKey(QStringLiteral("from_name"), QStringLiteral("Alice"));
        caller.setKey(QStringLiteral("to_name"), QStringLiteral("Bob"));
        caller.setKey(QStringLiteral("contact_name"), QStringLiteral("Alice"));
        caller.setKey(QStringLiteral("extra"), QStringLiteral("X-Test: module"));
        QVERIFY2(caller.startCalling(registrar.udpPort()), qPrintable(caller.output()));
        QTRY_VERIFY_WITH_TIMEOUT(!incoming.isEmpty(), 30000);
        const QString phrase = QStringLiteral("Occupé ailleurs");
        sip.hangupCall(incoming.first(), 486, phrase);
        QVERIFY2(caller.finished(30000), qPrintable(caller.output()));
        QVERIFY(registrar.waitForReceived([&phrase](const QString &message) {
            return message.startsWith(QStringLiteral("SIP/2.0 486 ") + phrase);
        }));

        // Stopped without waiting; the end is told on the main thread.
        sip.unregister();
        bool stopped = false;
        sip.stop([&stopped] { stopped = true; });
        QVERIFY(!stopped);
        QTRY_VERIFY_WITH_TIMEOUT(stopped, 30000);
    }
};

QTEST_GUILESS_MAIN(TestSipEngineModule)
#include "tst_sip_engine.moc"
