#include "app_harness.h"
#include "deferred_sip.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

// The engine made at its first start: before it, the commands act as on an engine that is not
// running and nothing is made; the start makes it once and hands everything on to it.
class TestDeferredSip : public QObject
{
    Q_OBJECT

    // A factory that makes a recording engine (or none), and counts how often it is asked.
    struct Maker {
        int asked = 0;
        bool gives = true;
        RecordingSip *made = nullptr; // owned by the DeferredSip
        SipEvents *events = nullptr;
        DeferredSip::Factory factory()
        {
            return [this](SipEvents &to) -> std::unique_ptr<SipCommands> {
                ++asked;
                events = &to;
                if (!gives)
                    return nullptr;
                auto engine = std::make_unique<RecordingSip>();
                made = engine.get();
                return engine;
            };
        }
    };

private Q_SLOTS:
    void beforeTheStartNothingIsMade()
    {
        Maker maker;
        DeferredSip sip(maker.factory());
        sip.registerHost(QStringLiteral("pbx.example"), 5061, QStringLiteral("u204"),
                         QStringLiteral("pw"), QStringLiteral("Ana"), 3600, QStringLiteral("i"));
        sip.placeCall(QStringLiteral("204"), false);
        sip.hangupCall(QStringLiteral("c1"), 486, QStringLiteral("Busy Here"));
        sip.subscribeBLF({QStringLiteral("204")}, QStringLiteral("pbx.example"));
        sip.handleNetworkChange();
        sip.unregister();
        sip.stop();
        QVERIFY(!sip.startMicMonitor([](float) {}));
        QVERIFY(!sip.playTestTone());
        sip.stopAudioTest();
        // The device list comes later, as the engine's does, and is empty.
        std::optional<QList<BXAudioDevice>> listed;
        sip.audioDevices(true, [&listed](QList<BXAudioDevice> devices) { listed = devices; });
        QVERIFY(!listed);
        QTRY_VERIFY(listed);
        QVERIFY(listed->isEmpty());
        QCOMPARE(maker.asked, 0);
        QVERIFY(!sip.made());
    }

    void theStartMakesTheEngineOnceAndHandsEverythingOn()
    {
        Maker maker;
        DeferredSip sip(maker.factory());
        QStringList registrations;
        sip.events().onRegistration = [&registrations](const QString &state) {
            registrations << state;
        };
        std::optional<bool> started;
        sip.start(QStringLiteral("/ca.pem"), QStringLiteral("i"),
                  [&started](bool ok) { started = ok; });
        QCOMPARE(maker.asked, 1);
        QVERIFY(sip.made());
        QCOMPARE(started, std::optional<bool>(true));
        QCOMPARE(maker.events, &sip.events());
        sip.registerHost(QStringLiteral("pbx.example"), 5061, QStringLiteral("u204"),
                         QStringLiteral("pw"), QString(), 3600, QStringLiteral("i"));
        sip.placeCall(QStringLiteral("204"), true);
        QVERIFY(sip.playTestTone());
        sip.stop();
        sip.start(QStringLiteral("/ca.pem"), QStringLiteral("i"), {});
        QCOMPARE(maker.asked, 1);
        QCOMPARE(maker.made->take(),
                 (QStringList{QStringLiteral("start /ca.pem"),
                              QStringLiteral("register pbx.example 5061 u204 pw [] 3600 i"),
                              QStringLiteral("place 204 true"), QStringLiteral("test-tone"),
                              QStringLiteral("stop"), QStringLiteral("start /ca.pem")}));
        // The engine's events reach the handlers installed on the deferred engine.
        maker.events->onRegistration(QStringLiteral("online"));
        QCOMPARE(registrations, QStringList{QStringLiteral("online")});
    }

    // No engine can be made (the module is missing or broken): every start is answered "not
    // started", later, as a failed start is; it is not tried again.
    void anEngineThatCannotBeMadeNeverStarts()
    {
        Maker maker;
        maker.gives = false;
        DeferredSip sip(maker.factory());
        QList<bool> answers;
        for (int i = 0; i < 2; ++i) {
            sip.start(QStringLiteral("/ca.pem"), QStringLiteral("i"),
                      [&answers](bool ok) { answers << ok; });
            QVERIFY(answers.size() == i); // never inline
            QTRY_COMPARE(answers.size(), i + 1);
        }
        QCOMPARE(answers, (QList<bool>{false, false}));
        QCOMPARE(maker.asked, 1);
        QVERIFY(!sip.made());
    }

    // The program's folders hold no module here: nothing is made, and the log says so.
    void aFolderWithoutTheModuleGivesNoEngine()
    {
        QTemporaryDir empty;
        SipEvents events;
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("no SIP engine module")));
        QVERIFY(!SipModule::from({empty.path()})(events));
    }
};

QTEST_GUILESS_MAIN(TestDeferredSip)
#include "tst_deferred_sip.moc"
