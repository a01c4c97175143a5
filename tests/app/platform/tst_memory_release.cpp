// The heap's free memory goes back to the system once the program has been quiet for a while
// after a burst of work: once per quiet spell, never while work goes on, on a worker thread.
#include "platform/memory_release.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QThread>
#include <QThreadPool>

#include <atomic>

class TestMemoryRelease : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void releasedOnceQuietAfterWork()
    {
        std::atomic<int> released = 0;
        std::atomic<bool> onMainThread = false;
        QThread *main = QThread::currentThread();
        MemoryRelease release(std::chrono::milliseconds(200), [&] {
            onMainThread = QThread::currentThread() == main;
            ++released;
        });
        // Nothing done, nothing released.
        QTest::qWait(400);
        QCOMPARE(released.load(), 0);

        // Work goes on (a section shown every 50 ms): nothing released meanwhile; once quiet,
        // released once.
        QElapsedTimer busy;
        busy.start();
        while (busy.elapsed() < 600) {
            release.workDone();
            QTest::qWait(50);
            // A busy machine may stretch one of the waits past the quiet time: not while it
            // keeps up.
            if (busy.elapsed() < 150)
                QCOMPARE(released.load(), 0);
        }
        QTRY_COMPARE(released.load(), 1);
        QVERIFY(QThreadPool::globalInstance()->waitForDone(10000));
        QVERIFY(!onMainThread);
        QTest::qWait(400);
        QCOMPARE(released.load(), 1);

        // The next burst, the next release.
        release.workDone();
        QTRY_COMPARE(released.load(), 2);
    }

    // The program's own release runs (malloc_trim) without harm.
    void theHeapsReleaseRuns()
    {
        MemoryRelease release(std::chrono::milliseconds(10));
        release.workDone();
        QTest::qWait(100);
        QVERIFY(QThreadPool::globalInstance()->waitForDone(10000));
    }
};

QTEST_GUILESS_MAIN(TestMemoryRelease)
#include "tst_memory_release.moc"
