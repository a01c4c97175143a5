// The pace of the library's runs, with a rest that records how the thread is asked to sleep: while
// the library is busy the thread sleeps in the stack's loop between two runs, bounded by the next
// run (so that the stack handles a registrar's answer at once, not at that run); at rest it sleeps
// there unbounded; a command runs the library at once.

#include "bx_sip_pacer.h"

#include <QTest>

namespace {

class RecordingRest final : public BXSipRest
{
public:
    void enter(NextTimer nextTimer) override
    {
        ++entered;
        next = std::move(nextTimer);
    }
    void leave() override
    {
        ++left;
        next = nullptr;
    }
    void wake() override { ++woken; }
    bool inside() const override { return false; }

    // The bound the thread's next sleep in the stack's loop would have; none when unbounded or
    // when the thread does not sleep there.
    std::optional<std::chrono::milliseconds> bound() const { return next ? next() : std::nullopt; }

    int entered = 0;
    int left = 0;
    int woken = 0;
    NextTimer next;
};

} // namespace

class TestPacer : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void busyThreadSleepsInTheStackUntilTheNextRun()
    {
        auto owned = std::make_unique<RecordingRest>();
        RecordingRest &rest = *owned;
        int runs = 0;
        BXSipPacer pacer([&runs] { ++runs; }, [] { return true; }, std::move(owned));
        QVERIFY(pacer.restsInStack());
        QCOMPARE(rest.entered, 1);
        for (int round = 0; round < 3; ++round) {
            const std::optional<std::chrono::milliseconds> bound = rest.bound();
            QVERIFY(bound);
            QVERIFY2(bound->count() >= 1 && *bound <= BXSipPacer::busyInterval,
                     qPrintable(QString::number(bound->count())));
            const int before = runs;
            QTRY_VERIFY(runs > before);
        }
        QVERIFY(!pacer.resting());
        QCOMPARE(rest.left, 0);
    }

    void restingThreadSleepsUnboundedUntilACommand()
    {
        auto owned = std::make_unique<RecordingRest>();
        RecordingRest &rest = *owned;
        int runs = 0;
        BXSipPacer pacer([&runs] { ++runs; }, [] { return false; }, std::move(owned));
        QTRY_VERIFY_WITH_TIMEOUT(pacer.resting(), 20000);
        QCOMPARE(rest.bound(), std::nullopt);
        const int before = runs;
        const int woken = rest.woken;
        // A command: the sleep under way ends and the library runs in the thread's next turn,
        // then at the busy pace.
        pacer.runSoon();
        QCOMPARE(rest.woken, woken + 1);
        QVERIFY(!pacer.resting());
        QVERIFY(rest.bound());
        QCoreApplication::processEvents();
        QVERIFY(runs > before);
        QCOMPARE(rest.entered, 1);
        QCOMPARE(rest.left, 0);
    }

    // Once nothing is under way, the library runs a few times more and the thread rests: at the
    // start and after a command alike (each run costs the thread a wake-up and its work, about
    // 0.1 ms: a hundred runs after each registration were the most of an idle program's first
    // minute on that thread). A loaded machine only runs the library less often.
    void restsSoonAfterTheLastSignOfActivity()
    {
        int runs = 0;
        BXSipPacer pacer([&runs] { ++runs; }, [] { return false; },
                         std::make_unique<RecordingRest>());
        QTRY_VERIFY_WITH_TIMEOUT(pacer.resting(), 20000);
        // About 0.4 s at the busy pace.
        constexpr int maxRuns = 20;
        QVERIFY2(runs <= maxRuns,
                 qPrintable(QStringLiteral("%1 runs before the first rest").arg(runs)));
        const int before = runs;
        pacer.runSoon();
        QVERIFY(!pacer.resting());
        QTRY_VERIFY_WITH_TIMEOUT(pacer.resting(), 20000);
        QVERIFY2(runs - before <= maxRuns + 1,
                 qPrintable(QStringLiteral("%1 runs after a command").arg(runs - before)));
        QVERIFY(runs > before);
    }

    // A busy library asked to run again and again runs once per turn, not once per request.
    void commandsInOneTurnRunTheLibraryOnce()
    {
        int runs = 0;
        BXSipPacer pacer([&runs] { ++runs; }, [] { return true; },
                         std::make_unique<RecordingRest>());
        QCoreApplication::processEvents();
        const int before = runs;
        for (int i = 0; i < 5; ++i)
            pacer.runSoon();
        QCoreApplication::processEvents();
        QVERIFY2(runs - before == 1 || runs - before == 2, // a busy run may fall due as well
                 qPrintable(QString::number(runs - before)));
    }
};

QTEST_GUILESS_MAIN(TestPacer)
#include "tst_pacer.moc"
