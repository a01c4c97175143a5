/*
 * Checks the three clocks and the main-thread queue through small coroutines that write their
 * outcome into a test's local variables. The tests start these coroutines without awaiting them,
 * then compare the variables at once or poll them while the event loop runs. The coroutines hold
 * references to those locals and to the clock, so a test has to see its sleeps end before it
 * returns.
 */
#include "fake_clock.h"
#include "stepped_clock.h"
#include "util/clock.h"
#include "util/main_thread.h"

#include <QElapsedTimer>
#include <QTest>

#include <qcoro/qcorotask.h>

#include <thread>

namespace {
// Starts a sleep and records its outcome in `result` (-1 while pending).
QCoro::Task<> sleepInto(Clock &clock, double seconds, CancelToken token, int &result)
{
    // The sleep yields true when its time ran out and false when the token was cancelled, which
    // become 1 and 0. Nothing is written before the sleep ends.
    result = co_await clock.sleep(seconds, std::move(token)) ? 1 : 0;
}

// Wakes every `period` seconds until cancelled, counting its wakes.
QCoro::Task<> tick(Clock &clock, double period, CancelToken token, int &wakes)
{
    for (;;) {
        // The token is copied here, not moved, because the next round needs it again.
        const bool completed = co_await clock.sleep(period, token);
        if (!completed)
            break;
        ++wakes;
    }
}
} // namespace

class TestClock : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void systemSleepCompletes()
    {
        int result = -1;
        QElapsedTimer timer;
        timer.start();
        sleepInto(SystemClock::shared(), 0.05, makeCancelToken(), result);
        // Still pending right after the call: the sleep has to suspend the coroutine instead of
        // blocking the thread.
        QCOMPARE(result, -1);
        QTRY_COMPARE(result, 1);
        // The bound is 5 ms below the 50 ms asked for, so a timer that fires slightly early still
        // passes.
        QVERIFY(timer.elapsed() >= 45);
    }

    void systemSleepWakesOnCancel()
    {
        int result = -1;
        auto token = makeCancelToken();
        sleepInto(SystemClock::shared(), 3600, token, result);
        QCOMPARE(result, -1);
        token->cancel();
        QTRY_COMPARE(result, 0);
    }

    void alreadyCancelledReturnsAtOnce()
    {
        int result = -1;
        auto token = makeCancelToken();
        token->cancel();
        sleepInto(SystemClock::shared(), 3600, token, result);
        // A plain compare, with no event loop run in between: the sleep has to finish within the
        // call itself.
        QCOMPARE(result, 0);
    }

    void fakeClockWakesInOrder()
    {
        FakeClock clock;
        const QDateTime start = clock.now();
        int a = -1, b = -1, c = -1;
        auto tokenC = makeCancelToken();
        sleepInto(clock, 30, {}, a);
        sleepInto(clock, 1.5, {}, b);
        sleepInto(clock, 10, tokenC, c);
        // The steps add up to each deadline: 1.4 + 0.1 reaches the 1.5 s sleep, and 1.5 + 28.4 +
        // 0.1 reaches the 30 s one. Sleeps that fall due are checked without polling, so they must
        // resume inside advance(), while a cancelled one may need the event loop.
        clock.advance(1.4);
        QCOMPARE(b, -1);
        clock.advance(0.1);
        QCOMPARE(b, 1);
        tokenC->cancel();
        QTRY_COMPARE(c, 0);
        clock.advance(28.4);
        QCOMPARE(a, -1);
        clock.advance(0.1);
        QCOMPARE(a, 1);
        QCOMPARE(clock.now(), start.addSecs(30));
        QCOMPARE(clock.pendingSleeps(), 0);
    }

    // A task that sleeps again after waking is woken again within the same advance.
    void fakeClockRepeatedSleeps()
    {
        FakeClock clock;
        int wakes = 0;
        auto token = makeCancelToken();
        tick(clock, 5, token, wakes);
        clock.advance(20);
        // Wakes at 5, 10, 15 and 20. The next is due at 25, which the following 4.9 s (24.9 in
        // all) must not reach.
        QCOMPARE(wakes, 4);
        clock.advance(4.9);
        QCOMPARE(wakes, 4);
        token->cancel();
        QTRY_COMPARE(clock.pendingSleeps(), 0);
    }

    // Real time, moved on by the test: a wait ends by either.
    void steppedClockFollowsRealTimeAndSteps()
    {
        SteppedClock clock;
        const QDateTime before = QDateTime::currentDateTimeUtc();
        QVERIFY(qAbs(clock.now().msecsTo(before)) < 1000);
        clock.advance(30);
        QVERIFY(clock.now() >= before.addSecs(30));

        int real = -1, stepped = -1, shortened = -1, cancelled = -1;
        auto token = makeCancelToken();
        sleepInto(clock, 0.02, {}, real);
        sleepInto(clock, 3600, {}, stepped);
        sleepInto(clock, 7200, {}, shortened);
        sleepInto(clock, 3600, token, cancelled);
        // The event loop has not run since the sleeps began, so even the 20 ms one is still
        // counted.
        QCOMPARE(clock.pendingSleeps(), 4);
        QTRY_COMPARE(real, 1);
        // Leaves the 3600 s sleeps with at most one second, so the check for -1 has to follow
        // promptly.
        clock.advance(3599);
        QCoreApplication::processEvents();
        QCOMPARE(stepped, -1);
        clock.advance(1);
        QTRY_COMPARE(stepped, 1);
        QTRY_COMPARE(cancelled, 1); // its time came before its cancel
        token->cancel();
        // What is left of a wait runs in real time from the new time: here almost nothing.
        QCOMPARE(shortened, -1);
        // 3600 + 3599.98 leaves at most 0.02 s of the 7200 s sleep, and that rest passes in real
        // time.
        clock.advance(3599.98);
        QTRY_COMPARE(shortened, 1);
        QCOMPARE(clock.pendingSleeps(), 0);

        int early = -1;
        auto other = makeCancelToken();
        sleepInto(clock, 10, other, early);
        other->cancel();
        QTRY_COMPARE(early, 0);
        QCOMPARE(clock.pendingSleeps(), 0);
    }

    void mainThreadRunsQueuedInOrder()
    {
        QStringList order;
        std::thread worker([&] {
            for (int i = 0; i < 3; ++i)
                runOnMainThread([&order, i] { order << QString::number(i); });
        });
        // Joining first fixes the order: the worker's three calls are queued before "main" is
        // added. They run only after the worker has ended, so each takes `i` by value, while
        // `order` outlives them all.
        worker.join();
        runOnMainThread([&order] { order << QStringLiteral("main"); });
        QVERIFY(order.isEmpty()); // never inline
        QTRY_COMPARE(order, (QStringList{"0", "1", "2", "main"}));
    }
};

// The guiless main creates a QCoreApplication, which gives the timers and queued calls an event
// loop without needing a display.
QTEST_GUILESS_MAIN(TestClock)
#include "tst_clock.moc"
