// The hand-over between the main thread and the SIP thread: the queue and the event passes.

#include "bx_sip_queue.h"
#include "sip_engine.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTest>
#include <QThread>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <thread>
#include <vector>

namespace {
constexpr const char *exitCaseVariable = "BRIVANE_TEST_QUEUE_EXIT_CASE";

// Waits (off the main thread) until the condition holds, at most `bound`.
void waitUntil(const std::function<bool()> &condition,
               std::chrono::milliseconds bound = std::chrono::seconds(30))
{
    const auto limit = std::chrono::steady_clock::now() + bound;
    while (!condition() && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}
} // namespace

class TestHandover : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void workRunsInOrderOnTheQueueThread();
    void waitingWorkReturnsItsResult();
    void waitingOnTheQueueItselfRunsInline();
    void delayedWorkRunsLater();
    void pendingWorkRunsBeforeDestruction();
    void queuesAreCreatedAndDestroyedManyTimes();
    void theThreadIsGoneWithItsQueue();
    void workQueuedFromTheQueueDuringDestructionIsDropped();
    void tickRunsUntilStopped();
    void queueWorksWithoutTheApplication_data();
    void queueWorksWithoutTheApplication();
    void eventsReachHandlersInOrderOnTheMainThread();
    void eventsFromManyThreadsKeepEachThreadsOrder();
    void eventWithoutDelegateIsDropped();
    void defaultHandlersAcceptEvents();
    void handlerMayCallWaitingCommands();
    void failingMicMonitorLeavesNoHandler();
    void levelsAreDeliveredAtMostEveryFiftyMilliseconds();
};

void TestHandover::workRunsInOrderOnTheQueueThread()
{
    BXSipQueue queue(QStringLiteral("test.sip"));
    QCOMPARE(queue.thread()->objectName(), QStringLiteral("test.sip"));
    std::vector<int> seen;
    std::atomic<bool> offThread{true};
    for (int i = 0; i < 100; ++i) {
        queue.perform([&, i] {
            if (QThread::currentThread() == QCoreApplication::instance()->thread())
                offThread = false;
            seen.push_back(i);
        });
    }
    queue.performAndWait([] {});
    QCOMPARE(int(seen.size()), 100);
    for (int i = 0; i < 100; ++i)
        QCOMPARE(seen[std::size_t(i)], i);
    QVERIFY(offThread);
}

void TestHandover::waitingWorkReturnsItsResult()
{
    BXSipQueue queue(QStringLiteral("test.sip"));
    int value = 0;
    // The earlier work ends only once the waiting work is queued behind it (or after far longer
    // than that takes, when it never is).
    const std::uint64_t queued = queue.workQueued();
    queue.perform([&] {
        waitUntil([&] { return queue.workQueued() >= queued + 2; });
        value = 41;
    });
    // Waits for the earlier work too: the queue is serial.
    const int result = queue.performAndWait<int>([&] { return value + 1; });
    QCOMPARE(result, 42);
    QVERIFY(!queue.isCurrent());
    QVERIFY(queue.performAndWait<bool>([&] { return queue.isCurrent(); }));
}

void TestHandover::waitingOnTheQueueItselfRunsInline()
{
    BXSipQueue queue(QStringLiteral("test.sip"));
    const int result =
        queue.performAndWait<int>([&] { return queue.performAndWait<int>([] { return 7; }) * 2; });
    QCOMPARE(result, 14);
}

void TestHandover::delayedWorkRunsLater()
{
    BXSipQueue queue(QStringLiteral("test.sip"));
    std::atomic<int> step{0};
    std::vector<int> order;
    queue.performAfter(std::chrono::milliseconds(60), [&] {
        order.push_back(2);
        step = 2;
    });
    queue.performAfter(std::chrono::milliseconds(10), [&] { order.push_back(1); });
    queue.perform([&] { order.push_back(0); });
    QTRY_COMPARE_WITH_TIMEOUT(step.load(), 2, 2000);
    queue.performAndWait([] {});
    QCOMPARE(order, (std::vector<int>{0, 1, 2}));
}

void TestHandover::pendingWorkRunsBeforeDestruction()
{
    int count = 0;
    {
        BXSipQueue queue(QStringLiteral("test.sip"));
        for (int i = 0; i < 10; ++i)
            queue.perform([&] { ++count; });
    }
    QCOMPARE(count, 10);
}

void TestHandover::queuesAreCreatedAndDestroyedManyTimes()
{
    // Each queue ends while its thread is busy with work, a tick and delayed work: the owner ends
    // the thread, and nothing touches the thread after it is gone.
    std::atomic<int> ran{0};
    for (int i = 0; i < 3000; ++i) {
        BXSipQueue queue(QStringLiteral("test.sip"));
        if (i % 3 == 0)
            queue.setTick(std::chrono::milliseconds(1), [&] { ++ran; });
        queue.performAfter(std::chrono::milliseconds(1), [&] { ++ran; });
        // Busy with short work when the owner ends it.
        for (int j = 0; j < 20; ++j)
            queue.perform([&] { ++ran; });
    }
    QVERIFY(ran.load() >= 3000 * 20);
}

namespace {
std::atomic<bool> ownerReturned{false};
std::atomic<bool> threadDataGone{false};
// Thread-local data that takes a while to go, as the SIP library's own can: here until the
// queue's owner has gone on, or 2 s. Gone only when it went first.
struct SlowThreadData {
    ~SlowThreadData()
    {
        waitUntil([] { return ownerReturned.load(); }, std::chrono::seconds(2));
        threadDataGone = !ownerReturned.load();
    }
};
} // namespace

void TestHandover::theThreadIsGoneWithItsQueue()
{
    // The process may end right after the owner lets the queue go: by then the thread must have
    // torn down its thread-local data, or that tear-down would run under the end of the process.
    ownerReturned = false;
    threadDataGone = false;
    {
        BXSipQueue queue(QStringLiteral("test.sip"));
        queue.performAndWait([] {
            thread_local SlowThreadData data;
            (void)&data;
        });
    }
    ownerReturned = true;
    QVERIFY(threadDataGone.load());
}

void TestHandover::workQueuedFromTheQueueDuringDestructionIsDropped()
{
    std::atomic<int> late{0};
    std::atomic<int> delayed{0};
    {
        BXSipQueue queue(QStringLiteral("test.sip"));
        // The last work queues more work and delayed work once the queue is being destroyed.
        queue.perform([&] {
            waitUntil([&] { return queue.isClosed(); });
            queue.perform([&] { ++late; });
            queue.performAfter(std::chrono::milliseconds(1), [&] { ++delayed; });
        });
    }
    QCOMPARE(delayed.load(), 0);
    QCOMPARE(late.load(), 0);
}

void TestHandover::tickRunsUntilStopped()
{
    BXSipQueue queue(QStringLiteral("test.sip"));
    std::atomic<int> ticks{0};
    queue.setTick(std::chrono::milliseconds(5), [&] { ++ticks; });
    QTRY_VERIFY_WITH_TIMEOUT(ticks.load() >= 3, 2000);
    queue.stopTick();
    const int after = ticks.load();
    queue.performAndWait([] {});
    QCOMPARE(ticks.load(), after);
}

void TestHandover::queueWorksWithoutTheApplication_data()
{
    QTest::addColumn<QString>("situation");
    QTest::addColumn<QByteArray>("outcome");
    QTest::newRow("queue made before the application")
        << QStringLiteral("before") << QByteArray("all work ran");
    QTest::newRow("waiting after the application is gone")
        << QStringLiteral("after") << QByteArray("all work ran");
    QTest::newRow("queue ended by an exit handler")
        << QStringLiteral("exit-queue") << QByteArray("all work ran");
    QTest::newRow("started engine stopped by an exit handler")
        << QStringLiteral("exit-engine") << QByteArray("engine stopped");
}

void TestHandover::queueWorksWithoutTheApplication()
{
    // A process ends its engine when it can: after its application object is gone, from an exit
    // handler. The waiting commands still run their work there, and the process ends.
    QFETCH(QString, situation);
    QFETCH(QByteArray, outcome);
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(exitCaseVariable), situation);
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {});
    QVERIFY(child.waitForStarted(5000));
    // Bounded only so that a hang fails the test instead of stalling it.
    const bool ended = child.waitForFinished(90000);
    if (!ended) {
        child.kill();
        child.waitForFinished(5000);
    }
    const QByteArray output = child.readAllStandardOutput();
    QVERIFY2(ended, qPrintable(QStringLiteral("the process hangs at its end; it wrote: ") +
                               QString::fromUtf8(output)));
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), 0);
    QVERIFY2(output.contains(outcome), output.constData());
}

void TestHandover::eventsReachHandlersInOrderOnTheMainThread()
{
    SipEngine engine;
    QStringList seen;
    bool offMain = false;
    auto check = [&] {
        if (QThread::currentThread() != QCoreApplication::instance()->thread())
            offMain = true;
    };
    engine.onLog = [&](const QString &l) {
        check();
        seen << "log " + l;
    };
    engine.onRegistration = [&](const QString &s) {
        check();
        seen << "reg " + s;
    };
    engine.onIncoming = [&](const QString &id, const QString &n, const QString &name, bool a) {
        check();
        seen << QStringLiteral("in %1 %2 %3 %4").arg(id, n, name).arg(a);
    };
    engine.onCall = [&](const QString &id, const QString &p, int c, const QString &r) {
        check();
        seen << QStringLiteral("call %1 %2 %3 [%4]").arg(id, p).arg(c).arg(r);
    };
    engine.onMedia = [&](const QString &id, bool s) {
        check();
        seen << QStringLiteral("media %1 %2").arg(id).arg(s);
    };
    engine.onHeld = [&](const QString &id) {
        check();
        seen << "held " + id;
    };
    engine.onBLF = [&](const QString &e, const QString &s, bool k) {
        check();
        seen << QStringLiteral("blf %1 %2 %3").arg(e, s).arg(k);
    };
    BXSipCore &core = engine.core();
    std::thread emitter([&] {
        core.emitRegistration(QStringLiteral("connecting"));
        core.emitLog(QStringLiteral("hello"));
        core.emitIncoming(QStringLiteral("c1"), QStringLiteral("201"), QStringLiteral("Ann"),
                          false);
        core.emitCall(QStringLiteral("c1"), QStringLiteral("active"), 200, QString());
        core.emitMedia(QStringLiteral("c1"), true);
        core.emitHoldReady(QStringLiteral("c1"));
        core.emitBLF(QStringLiteral("202"), QStringLiteral("early"), true);
        core.emitRegistration(QStringLiteral("online"));
    });
    emitter.join();
    QVERIFY(seen.isEmpty()); // never delivered inline
    QTRY_COMPARE(seen.size(), 8);
    QCOMPARE(seen,
             (QStringList{"reg connecting", "log hello", "in c1 201 Ann 0", "call c1 active 200 []",
                          "media c1 1", "held c1", "blf 202 early 1", "reg online"}));
    QVERIFY(!offMain);
}

void TestHandover::eventsFromManyThreadsKeepEachThreadsOrder()
{
    SipEngine engine;
    QStringList seen;
    engine.onLog = [&](const QString &l) { seen << l; };
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i)
                engine.core().emitLog(QStringLiteral("%1:%2").arg(t).arg(i));
        });
    }
    for (auto &thread : threads)
        thread.join();
    QTRY_COMPARE(seen.size(), 800);
    for (int t = 0; t < 4; ++t) {
        int last = -1;
        for (const QString &line : seen) {
            if (line.section(u':', 0, 0).toInt() != t)
                continue;
            const int i = line.section(u':', 1).toInt();
            QCOMPARE(i, last + 1);
            last = i;
        }
    }
}

void TestHandover::eventWithoutDelegateIsDropped()
{
    BXSipCore core;
    core.emitLog(QStringLiteral("nobody listens"));
    core.emitCall(QStringLiteral("x"), QStringLiteral("ended"), 0, QString());
    QTest::qWait(20);

    // An engine destroyed with events in flight receives nothing and does not crash.
    auto *engine = new SipEngine;
    bool called = false;
    engine->onLog = [&](const QString &) { called = true; };
    engine->core().emitLog(QStringLiteral("late"));
    delete engine;
    QTest::qWait(20);
    QVERIFY(!called);
}

void TestHandover::defaultHandlersAcceptEvents()
{
    SipEngine engine;
    engine.core().emitRegistration(QStringLiteral("online"));
    engine.core().emitIncoming(QStringLiteral("c"), QStringLiteral("1"), QString(), true);
    engine.core().emitBLF(QStringLiteral("1"), QString(), false);
    QTest::qWait(20);
    QVERIFY(true);
}

void TestHandover::handlerMayCallWaitingCommands()
{
    SipEngine engine;
    int devices = -1;
    engine.onRegistration = [&](const QString &) {
        // Not started: the list is empty, and nothing blocks.
        devices = int(engine.core().audioDevices().size());
        engine.core().stopAudioTest();
    };
    engine.core().emitRegistration(QStringLiteral("online"));
    QTRY_COMPARE(devices, 0);
}

void TestHandover::failingMicMonitorLeavesNoHandler()
{
    SipEngine engine; // not started: the monitor cannot start
    int levels = 0;
    QVERIFY(!engine.startMicMonitor([&](float) { ++levels; }));
    engine.core().emitLevel(0.5F);
    QTest::qWait(20);
    QCOMPARE(levels, 0);
}

void TestHandover::levelsAreDeliveredAtMostEveryFiftyMilliseconds()
{
    BXSipCore core;
    QList<float> levels;
    bool offMain = false;
    core.setLevelHandler([&](float level) {
        offMain |= QThread::currentThread() != QCoreApplication::instance()->thread();
        levels << level;
    });
    std::chrono::steady_clock::duration between{};
    std::thread media([&] {
        const auto first = std::chrono::steady_clock::now();
        core.emitLevel(0.1F);
        core.emitLevel(0.2F); // too soon: dropped
        between = std::chrono::steady_clock::now() - first;
        // The whole period since the level let through, and more.
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        core.emitLevel(0.3F);
    });
    media.join();
    // Queued calls arrive in order: every level handed over is there once this marker is.
    const auto delivered = [] {
        bool arrived = false;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [&arrived] { arrived = true; }, Qt::QueuedConnection);
        return QTest::qWaitFor([&arrived] { return arrived; }, 30000);
    };
    QVERIFY(delivered());
    // A thread held up for the whole period between the first two levels lets the second through.
    if (between < std::chrono::milliseconds(50))
        QCOMPARE(levels, (QList<float>{0.1F, 0.3F}));
    else
        QVERIFY(levels == (QList<float>{0.1F, 0.3F}) || levels == (QList<float>{0.1F, 0.2F, 0.3F}));
    QVERIFY(!offMain);
    const qsizetype before = levels.size();
    core.setLevelHandler(nullptr);
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    core.emitLevel(0.4F);
    QVERIFY(delivered());
    QCOMPARE(levels.size(), before);
}

// The child mode of queueWorksWithoutTheApplication: one situation, then what came of it.
namespace {

std::unique_ptr<BXSipQueue> lateQueue;
std::unique_ptr<BXSipCore> lateEngine;
std::atomic<int> lateRan{0};

void reportAllRan()
{
    std::printf("%s\n", lateRan.load() == 3 ? "all work ran" : "some work was lost");
    std::fflush(stdout);
}

// Queued, waited for, and the queue destroyed with queued work pending: three items.
void useAndEnd(std::unique_ptr<BXSipQueue> &queue)
{
    queue->perform([] { ++lateRan; });
    queue->performAndWait([] { ++lateRan; });
    queue->perform([] { ++lateRan; });
    queue.reset();
    reportAllRan();
}

int runExitCase(const QString &situation, int argc, char **argv)
{
    if (situation == QLatin1String("before")) {
        lateQueue = std::make_unique<BXSipQueue>(QStringLiteral("test.sip"));
        QCoreApplication app(argc, argv);
        useAndEnd(lateQueue);
        return 0;
    }
    {
        QCoreApplication app(argc, argv);
        if (situation == QLatin1String("exit-engine")) {
            lateEngine = std::make_unique<BXSipCore>();
            if (!lateEngine->startWithCAFile(QString()))
                return 2;
        } else {
            lateQueue = std::make_unique<BXSipQueue>(QStringLiteral("test.sip"));
            lateQueue->performAndWait([] {});
        }
    }
    // The application object is gone.
    if (situation == QLatin1String("after")) {
        useAndEnd(lateQueue);
        return 0;
    }
    if (situation == QLatin1String("exit-queue")) {
        std::atexit([] { useAndEnd(lateQueue); });
        return 0;
    }
    std::atexit([] {
        // The engine's stop waits for the SIP thread; the engine ends its queue after that.
        lateEngine.reset();
        std::printf("engine stopped\n");
        std::fflush(stdout);
    });
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsSet(exitCaseVariable))
        return runExitCase(qEnvironmentVariable(exitCaseVariable), argc, argv);
    QCoreApplication app(argc, argv);
    TestHandover test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_handover.moc"
