#include "app_harness.h"
#include "deferred_sip.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <atomic>
#include <future>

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
        // Without a preparation unless one is given.
        DeferredSip::Source source(std::function<void()> prepare = {})
        {
            return {factory(), std::move(prepare)};
        }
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
        DeferredSip sip(maker.source());
        sip.registerHost(QStringLiteral("pbx.example"), 5061, QStringLiteral("u204"),
                         QStringLiteral("pw"), QStringLiteral("Ana"), 3600, QStringLiteral("i"));
        sip.placeCall(QStringLiteral("204"), false);
        sip.hangupCall(QStringLiteral("c1"), 486, QStringLiteral("Busy Here"));
        sip.subscribeBLF({QStringLiteral("204")}, QStringLiteral("pbx.example"));
        sip.handleNetworkChange();
        sip.unregister();
        // A stop is answered later, as a stopped engine answers.
        bool stopped = false;
        sip.stop([&stopped] { stopped = true; });
        QVERIFY(!stopped);
        // The audio test is refused, later.
        std::optional<bool> monitor;
        std::optional<bool> tone;
        sip.startMicMonitor([](float) {}, [&monitor](bool ok) { monitor = ok; });
        sip.playTestTone([&tone](bool ok) { tone = ok; });
        QVERIFY(!monitor && !tone);
        sip.stopAudioTest();
        QTRY_COMPARE(monitor, std::optional<bool>(false));
        QTRY_COMPARE(tone, std::optional<bool>(false));
        // The device list comes later, as the engine's does, and is empty.
        std::optional<QList<BXAudioDevice>> listed;
        sip.audioDevices(true, [&listed](QList<BXAudioDevice> devices) { listed = devices; });
        QVERIFY(!listed);
        QTRY_VERIFY(listed);
        QVERIFY(listed->isEmpty());
        QTRY_VERIFY(stopped);
        QCOMPARE(maker.asked, 0);
        QVERIFY(!sip.made());
    }

    void theStartMakesTheEngineOnceAndHandsEverythingOn()
    {
        Maker maker;
        DeferredSip sip(maker.source());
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
        std::optional<bool> tone;
        sip.playTestTone([&tone](bool ok) { tone = ok; });
        QTRY_COMPARE(tone, std::optional<bool>(true));
        sip.stop({});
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

    // The preparation (the loading of the engine's libraries) runs on a worker: the start returns
    // at once, and every command given until the engine is made reaches it afterwards, in order.
    void commandsWaitForThePreparationInOrder()
    {
        Maker maker;
        std::promise<void> release;
        std::shared_future<void> released = release.get_future().share();
        std::atomic<bool> onWorker = false;
        const Qt::HANDLE mainThread = QThread::currentThreadId();
        DeferredSip sip(maker.source([released, &onWorker, mainThread] {
            onWorker = QThread::currentThreadId() != mainThread;
            released.wait();
        }));
        std::optional<bool> started;
        sip.start(QStringLiteral("/ca.pem"), QStringLiteral("i"),
                  [&started](bool ok) { started = ok; });
        sip.registerHost(QStringLiteral("pbx.example"), 5061, QStringLiteral("u204"),
                         QStringLiteral("pw"), QString(), 3600, QStringLiteral("i"));
        std::optional<QList<BXAudioDevice>> listed;
        sip.audioDevices(false, [&listed](QList<BXAudioDevice> devices) { listed = devices; });
        std::optional<bool> tone;
        sip.playTestTone([&tone](bool ok) { tone = ok; }); // refused: not started yet
        sip.unregister();
        QCOMPARE(maker.asked, 0);
        QVERIFY(!started);
        release.set_value();
        QTRY_VERIFY(sip.made());
        QVERIFY(onWorker);
        QCOMPARE(maker.asked, 1);
        QCOMPARE(started, std::optional<bool>(true));
        QVERIFY(listed);
        QTRY_COMPARE(tone, std::optional<bool>(false));
        QCOMPARE(maker.made->take(),
                 (QStringList{QStringLiteral("start /ca.pem"),
                              QStringLiteral("register pbx.example 5061 u204 pw [] 3600 i"),
                              QStringLiteral("list-devices"), QStringLiteral("unregister")}));
    }

    // The libraries loaded ahead of the first start (a stored session's, as the first window
    // comes up): loaded once, on the worker, and nothing made; the start, whether it comes while
    // they load or after, makes the engine once without loading them again, and every command
    // reaches it in order.
    void loadingAheadMakesNothingBeforeTheStart_data()
    {
        QTest::addColumn<bool>("startWhileLoading");
        QTest::newRow("start while loading") << true;
        QTest::newRow("start once loaded") << false;
    }
    void loadingAheadMakesNothingBeforeTheStart()
    {
        QFETCH(bool, startWhileLoading);
        Maker maker;
        std::promise<void> release;
        std::shared_future<void> released = release.get_future().share();
        std::atomic<int> loads = 0;
        std::atomic<bool> onWorker = false;
        const Qt::HANDLE mainThread = QThread::currentThreadId();
        DeferredSip sip(maker.source([released, &loads, &onWorker, mainThread] {
            ++loads;
            onWorker = QThread::currentThreadId() != mainThread;
            released.wait();
        }));
        sip.loadAhead();
        sip.loadAhead();
        QTRY_COMPARE(loads.load(), 1);
        QVERIFY(onWorker);
        QVERIFY(sip.loading());
        if (!startWhileLoading) {
            release.set_value();
            QTRY_VERIFY(!sip.loading());
            QCOMPARE(maker.asked, 0);
            QVERIFY(!sip.made());
        }
        std::optional<bool> started;
        sip.start(QStringLiteral("/ca.pem"), QStringLiteral("i"),
                  [&started](bool ok) { started = ok; });
        sip.registerHost(QStringLiteral("pbx.example"), 5061, QStringLiteral("u204"),
                         QStringLiteral("pw"), QString(), 3600, QStringLiteral("i"));
        sip.loadAhead();
        if (startWhileLoading) {
            QVERIFY(!sip.made());
            release.set_value();
        }
        QTRY_VERIFY(sip.made());
        QCOMPARE(started, std::optional<bool>(true));
        QCOMPARE(maker.asked, 1);
        QCOMPARE(loads.load(), 1);
        QCOMPARE(maker.made->take(),
                 (QStringList{QStringLiteral("start /ca.pem"),
                              QStringLiteral("register pbx.example 5061 u204 pw [] 3600 i")}));
    }

    // What must not load a library while the engine's are loading (the network watch's plugin
    // would wait for them on the window's thread) runs once they are in, after the engine a start
    // waited for is made; at once when nothing is loading, before a load and after it.
    void whatWaitsForTheLibrariesRunsOnceTheyAreIn_data()
    {
        QTest::addColumn<bool>("startWhileLoading");
        QTest::newRow("loaded ahead") << false;
        QTest::newRow("a start waits for them") << true;
    }
    void whatWaitsForTheLibrariesRunsOnceTheyAreIn()
    {
        QFETCH(bool, startWhileLoading);
        Maker maker;
        std::promise<void> release;
        std::shared_future<void> released = release.get_future().share();
        std::atomic<bool> preparing = false;
        DeferredSip sip(maker.source([released, &preparing] {
            preparing = true;
            released.wait();
        }));
        int before = 0;
        sip.whenLoaded([&before] { ++before; });
        QCOMPARE(before, 1);

        sip.loadAhead();
        QTRY_VERIFY(preparing.load());
        if (startWhileLoading)
            sip.start(QStringLiteral("/ca.pem"), QStringLiteral("i"), {});
        QList<bool> ran; // whether the engine was made, at each run
        sip.whenLoaded([&] { ran.append(sip.made()); });
        sip.whenLoaded([&] { ran.append(sip.made()); });
        QCoreApplication::processEvents();
        QVERIFY(ran.isEmpty());
        release.set_value();
        QTRY_COMPARE(ran, (QList<bool>{startWhileLoading, startWhileLoading}));

        int after = 0;
        sip.whenLoaded([&after] { ++after; });
        QCOMPARE(after, 1);
        QCoreApplication::processEvents();
        QCOMPARE(ran.size(), 2);
    }

    // Prepared, but no engine could be made: the kept start is answered "not started" and the
    // kept device list comes empty; the rest is dropped.
    void keptCommandsOfAnEngineNeverMadeAreRefused()
    {
        Maker maker;
        maker.gives = false;
        DeferredSip sip(maker.source([] {}));
        std::optional<bool> started;
        sip.start(QStringLiteral("/ca.pem"), QStringLiteral("i"),
                  [&started](bool ok) { started = ok; });
        std::optional<QList<BXAudioDevice>> listed;
        sip.audioDevices(true, [&listed](QList<BXAudioDevice> devices) { listed = devices; });
        sip.placeCall(QStringLiteral("204"), false);
        QTRY_VERIFY(started);
        QCOMPARE(*started, false);
        QVERIFY(listed && listed->isEmpty());
        QCOMPARE(maker.asked, 1);
        QVERIFY(!sip.made());
    }

    // The deferred engine goes while its preparation runs: the end of the preparation finds
    // nothing to hand on to.
    void goneWhilePreparing()
    {
        Maker maker;
        std::promise<void> release;
        std::shared_future<void> released = release.get_future().share();
        std::atomic<bool> done = false;
        {
            DeferredSip sip(maker.source([released, &done] {
                released.wait();
                done = true;
            }));
            sip.start(QStringLiteral("/ca.pem"), QStringLiteral("i"), [](bool) {});
        }
        release.set_value();
        QTRY_VERIFY(done);
        QCoreApplication::processEvents();
        QCOMPARE(maker.asked, 0);
    }

    // No engine can be made (the module is missing or broken): every start is answered "not
    // started", later, as a failed start is; it is not tried again.
    void anEngineThatCannotBeMadeNeverStarts()
    {
        Maker maker;
        maker.gives = false;
        DeferredSip sip(maker.source());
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

    // A module of another build (an older installation's, or one made before modules carried
    // their version) is refused as a missing one is, without making its engine (which would
    // end this process) and without any answer but "not started".
    void aModuleOfAnotherVersionIsRefused_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("reason");
        QTest::newRow("another version") << "old_version"
                                         << "is version 0.9.0\\+stale, this program needs ";
        QTest::newRow("no version") << "unversioned"
                                    << "names no version, this program needs ";
    }
    void aModuleOfAnotherVersionIsRefused()
    {
        QFETCH(QString, folder);
        QFETCH(QString, reason);
        const QString modules = QStringLiteral(BRIVANE_STALE_SIP_MODULES);
        QTest::ignoreMessage(
            QtWarningMsg, QRegularExpression(QStringLiteral("SIP engine module \\S+ ") + reason));
        DeferredSip sip(SipModule::from({modules + QLatin1Char('/') + folder}));
        std::optional<bool> started;
        sip.start(QStringLiteral("/ca.pem"), QStringLiteral("i"),
                  [&started](bool ok) { started = ok; });
        QTRY_VERIFY(started);
        QCOMPARE(*started, false);
        QVERIFY(!sip.made());
    }

    // The module is looked for only where the program's own build or installation put it: beside
    // the program in its build folder, else in the installation's library folder fixed at build
    // time; never in a folder found from where the program happens to be.
    void theModuleIsLookedForWhereTheBuildOrInstallationPutIt_data()
    {
        const QString build = QStringLiteral(BRIVANE_PROGRAM_DIR);
        const QString installed = QStringLiteral(BRIVANE_INSTALLED_SIP_MODULE_DIR);
        QTest::addColumn<QString>("programFolder");
        QTest::addColumn<QStringList>("folders");
        QTest::newRow("the build's program") << build << QStringList{build};
        QTest::newRow("the build's program, by another path")
            << build + QStringLiteral("/../app") << QStringList{build};
        QTest::newRow("installed") << QStringLiteral("/usr/bin") << QStringList{installed};
        QTest::newRow("a copy elsewhere") << QStringLiteral("/tmp/x/bin") << QStringList{installed};
        QTest::newRow("beside the build folder")
            << build + QStringLiteral("/../other") << QStringList{installed};
    }
    void theModuleIsLookedForWhereTheBuildOrInstallationPutIt()
    {
        QFETCH(QString, programFolder);
        QFETCH(QStringList, folders);
        QCOMPARE(SipModule::folders(programFolder), folders);
        QCOMPARE(SipModule::programFolders(),
                 QStringList{QStringLiteral(BRIVANE_INSTALLED_SIP_MODULE_DIR)});
    }

    // The program's folders hold no module here: nothing is made, and the log says so.
    void aFolderWithoutTheModuleGivesNoEngine()
    {
        QTemporaryDir empty;
        SipEvents events;
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("no SIP engine module")));
        const DeferredSip::Source source = SipModule::from({empty.path()});
        QVERIFY(!source.prepare);
        QVERIFY(!source.make(events));
    }
};

QTEST_GUILESS_MAIN(TestDeferredSip)
#include "tst_deferred_sip.moc"
