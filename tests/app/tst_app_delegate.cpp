// The program's life-cycle events: launch order, opened links, activation, notification taps,
// termination and the termination signals.
#include "app_delegate.h"
#include "app_harness.h"
#include "config.h"
#include "fake_service.h"
#include "platform/desktop_entry.h"
#include "platform/termination_signals.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/wait.h>

namespace {
// Whether this process has a child, ended or not (an ended one is left as it is).
bool hasChild()
{
    siginfo_t info{};
    return ::waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) == 0;
}

struct Program {
    Program() : rig(true), h(nullptr, rig.client.get()), delegate(h.model, h.sip, h.clock)
    {
        delegate.makeDefaultTelHandler = [this] { ++handlerRequests; };
        delegate.quit = [this] { ++quits; };
    }
    void settle()
    {
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }
    ServiceRig rig;
    AppHarness h;
    AppDelegate delegate;
    int handlerRequests = 0;
    int quits = 0;
};
} // namespace

class TestAppDelegate : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void launchWaitsForTheMicrophoneQuestion()
    {
        Program p;
        p.h.microphone.authorization = MicAuthorization::NotDetermined;
        p.delegate.didFinishLaunching();
        QCOMPARE(p.handlerRequests, 1);
        QTRY_VERIFY(p.h.model.session().signedIn());
        QCOMPARE(p.h.microphone.requests, 1);
        // The question came first: no request left before it was answered.
        QVERIFY(p.rig.server.count("GET", "/me") == 1);
    }

    void linksInTheirOrder()
    {
        Program p;
        p.delegate.openURLs({QStringLiteral("redevovavir://pair?code=aaaaa11111"),
                             QStringLiteral("tel:5145550199"),
                             QStringLiteral("redevovavir://pair?code=bbbbb22222")});
        // Nothing happens inline: one task later on the main thread.
        QCOMPARE(p.h.model.session().prefilledCode(), QString());
        p.settle();
        QCOMPARE(p.h.model.session().prefilledCode(), QStringLiteral("BBBBB-22222"));
        QCOMPARE(p.h.model.call().dial(), QStringLiteral("5145550199"));
        QCOMPARE(p.h.model.session().route(), WelcomeRoute::Code);
    }

    void notificationTaps_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("ended");
        QTest::addColumn<int>("activations");
        QTest::newRow("chat") << "chat" << false << 1;
        QTest::newRow("sms") << "sms" << false << 1;
        QTest::newRow("no kind (incoming call)") << "" << false << 0;
        // Posted by the session of an account signed out since.
        QTest::newRow("sms of an ended session") << "sms" << true << 0;
    }
    void notificationTaps()
    {
        QFETCH(QString, kind);
        QFETCH(bool, ended);
        QFETCH(int, activations);
        Program p;
        FakeService::Inbox inbox(p.rig.server);
        QHash<QString, QString> payload;
        if (!kind.isEmpty()) {
            // A text comes in once the stored session has started: the inbox poll announces it,
            // and the row's kind and target go in that notification's payload.
            QCoro::waitFor(p.h.model.launch());
            inbox.receiveSMS(QStringLiteral("+15145550111"), QStringLiteral("Salut"));
            p.h.clock.advance(30);
            QTRY_COMPARE(p.h.notifier.posted.size(), 1);
            payload = p.h.notifier.posted[0].payload;
            payload.insert(QStringLiteral("kind"), kind);
            payload.insert(QStringLiteral("target"), QStringLiteral("42"));
        }
        if (ended)
            QVERIFY(p.h.signOut());
        p.delegate.notificationTapped(payload);
        p.settle();
        QCOMPARE(p.h.activations, activations);
    }

    void becomingActiveRetriesAFailedRestore()
    {
        Program p;
        p.rig.server.on("GET", "/me",
                        ScriptedReply::error(503, QStringLiteral("down"), QStringLiteral("down")));
        QCoro::waitFor(p.h.model.launch());
        QVERIFY(!p.h.model.session().signedIn());
        p.rig.server.replace("GET", "/me", ScriptedReply::file(200, QStringLiteral("me.json")));
        p.delegate.becameActive();
        QTRY_VERIFY(p.h.model.session().signedIn());
        QCOMPARE(p.rig.server.count("GET", "/me"), 2);
        // Restored: coming back a minute later tries nothing again.
        p.h.clock.advance(60);
        p.delegate.becameActive();
        p.settle();
        QVERIFY(p.rig.waitUntilQuiet());
        QCOMPARE(p.rig.server.count("GET", "/me"), 2);
    }

    // Back in front over the extensions list, their line state is watched at once, while the
    // list's own reload is still on its way.
    void becomingActiveWatchesTheExtensionsAtOnce()
    {
        Program p;
        ExtensionRow colleague;
        colleague.type = ExtensionType::Station;
        colleague.number = QStringLiteral("201");
        colleague.name = QStringLiteral("Marc Roy");
        colleague.blf = true;
        seed(p.h.model).setExtensions({colleague});
        p.h.cache.save(SipPublic{QStringLiteral("sip.example.test"), 5061, QStringLiteral("2001")},
                       QStringLiteral("sip-public"), p.h.clock.now());
        p.h.model.session().setSection(SidebarItem::Extensions);
        seed(p.h.model).setRegistration(Registration::Online);
        p.h.active = false;
        p.h.model.directoryController().updateBLF();
        QCOMPARE(p.h.sip.take(), QStringList{QStringLiteral("unsubscribe")});

        ScriptedReply held = ScriptedReply::file(200, QStringLiteral("extensions.json"));
        held.delayMs = 60000;
        p.rig.server.replace("GET", "/extensions", held);
        p.h.active = true;
        p.delegate.becameActive();
        p.settle();
        QCOMPARE(p.h.sip.take(), QStringList{QStringLiteral("subscribe [201] sip.example.test")});
    }

    void terminationUnregistersStopsAndQuitsLater()
    {
        Program p;
        p.delegate.terminate();
        p.delegate.terminate(); // a second request adds nothing
        QCOMPARE(p.h.sip.commands,
                 (QStringList{QStringLiteral("unregister"), QStringLiteral("stop")}));
        QCOMPARE(p.quits, 0);
        p.h.clock.advance(0.39);
        QCOMPARE(p.quits, 0);
        p.h.clock.advance(0.01);
        QTRY_COMPARE(p.quits, 1);
    }

    // The engine's teardown goes on without the main thread: the program ends once the grace
    // period is over and the engine is down, whichever comes last.
    void terminationWaitsForTheEngineWithoutHoldingTheMainThread_data()
    {
        QTest::addColumn<bool>("downFirst");
        QTest::newRow("the engine down within the grace period") << true;
        QTest::newRow("the engine down after it") << false;
    }
    void terminationWaitsForTheEngineWithoutHoldingTheMainThread()
    {
        QFETCH(bool, downFirst);
        Program p;
        p.h.sip.answerStopLater = true;
        p.delegate.terminate();
        QCOMPARE(p.h.sip.commands,
                 (QStringList{QStringLiteral("unregister"), QStringLiteral("stop")}));
        if (downFirst) {
            QVERIFY(p.h.sip.answerStop());
            p.settle();
            QCOMPARE(p.quits, 0);
            p.h.clock.advance(0.4);
            QTRY_COMPARE(p.quits, 1);
        } else {
            p.h.clock.advance(0.4);
            p.settle();
            QCOMPARE(p.quits, 0);
            QVERIFY(p.h.sip.answerStop());
            QCOMPARE(p.quits, 1);
        }
        p.h.clock.advance(1);
        p.settle();
        QCOMPARE(p.quits, 1);
    }

    void terminationSignalReachesTheMainThread()
    {
        TerminationSignals signals;
        QVERIFY(signals.installed());
        QSignalSpy requested(&signals, &TerminationSignals::requested);
        ::raise(SIGTERM);
        QTRY_COMPARE(requested.count(), 1);
        QCOMPARE(requested.first().first().toInt(), int(SIGTERM));
    }

    void telHandlerCommandIsFixed()
    {
        QCOMPARE(DesktopEntry::telHandlerCommand(),
                 (QStringList{QStringLiteral("xdg-mime"), QStringLiteral("default"),
                              Config::bundleIdentifier() + QStringLiteral(".desktop"),
                              QStringLiteral("x-scheme-handler/tel")}));
    }

    void startCommandRunsItAndCollectsItsEnd_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<bool>("started");
        QTest::newRow("found in PATH") << QStringLiteral("sh") << true;
        QTest::newRow("missing") << QStringLiteral("brivane-no-such-program") << false;
        QTest::newRow("empty") << QString() << false;
    }

    // The command gets its arguments as they are, and once it has ended it leaves no child
    // behind: its status is collected by the main thread's loop.
    void startCommandRunsItAndCollectsItsEnd()
    {
        QFETCH(QString, program);
        QFETCH(bool, started);
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QString written = folder.filePath(QStringLiteral("written"));
        const QString text = QStringLiteral("two words; \"quoted\" $HOME");
        QCOMPARE(DesktopEntry::startCommand({program, QStringLiteral("-c"),
                                             QStringLiteral("printf %s \"$1\" > \"$2\""),
                                             QStringLiteral("sh"), text, written}),
                 started);
        if (started) {
            QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(written) && !hasChild(), 20000);
            QFile file(written);
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(QString::fromLocal8Bit(file.readAll()), text);
        } else {
            QVERIFY(!QFile::exists(written));
            QVERIFY(!hasChild());
        }
    }
};

QTEST_GUILESS_MAIN(TestAppDelegate)
#include "tst_app_delegate.moc"
