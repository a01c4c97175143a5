// The audio wiring of talking, held and conference calls, through the library's own calls.

#include "sip_harness.h"

#include <QTemporaryDir>
#include <QTest>

// Starts three parties before each test, connects Alice to one or both of the others, and then
// changes from her side which calls talk, are held or share a conference. setMuted hands over the
// whole wiring at once (mute flag, talking calls, held calls, join or not), while setHeld acts on
// one call. Results are read from the events a party records and from callDiagnostics, whose text
// starts with the call's state. Changes need an exchange with the other end, so most state checks
// poll with a time limit.
class TestBridge : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void mergeThenSplit();
    void muteReachesNoCall();
    void resumingNeverHoldsAnotherCall();

private:
    ThreeParties parties_;
};

void TestBridge::init()
{
    QVERIFY(parties_.start());
}

// QtTest calls this after a failed test too, so the parties are stopped even when a check returned
// early.
void TestBridge::cleanup()
{
    QVERIFY(parties_.stop());
}

void TestBridge::mergeThenSplit()
{
    const QString withBob = connectCall(*parties_.alice, *parties_.bob);
    QVERIFY(!withBob.isEmpty());
    // The hold is confirmed before Carol is dialled, so the merge starts from one held and one
    // talking call.
    parties_.alice->core().setHeld(true, withBob);
    QVERIFY(parties_.alice->waitForEvent(QStringLiteral("held ") + withBob));
    const QString withCarol = connectCall(*parties_.alice, *parties_.carol);
    QVERIFY(!withCarol.isEmpty());

    // Merge: both calls talk, neither holds the other.
    parties_.alice->core().setMuted(false, {withBob, withCarol}, {}, true);
    QTRY_VERIFY_WITH_TIMEOUT(
        parties_.alice->core().callDiagnostics(withBob).startsWith(QLatin1String("StreamsRunning")),
        30000);
    QTRY_VERIFY_WITH_TIMEOUT(parties_.alice->core().callDiagnostics(withCarol).startsWith(
                                 QLatin1String("StreamsRunning")),
                             30000);
    // Running streams alone would not prove a merge, since two separate calls can show that too.
    QVERIFY(parties_.alice->core().callDiagnostics(withBob).contains(QLatin1String("conference")));
    QVERIFY(
        parties_.alice->core().callDiagnostics(withCarol).contains(QLatin1String("conference")));
    QTRY_VERIFY_WITH_TIMEOUT(
        parties_.bob->core().callDiagnostics(withBob).startsWith(QLatin1String("StreamsRunning")),
        30000);
    QTRY_VERIFY_WITH_TIMEOUT(parties_.carol->core().callDiagnostics(withCarol).startsWith(
                                 QLatin1String("StreamsRunning")),
                             30000);
    // Sending the same wiring again changes nothing.
    parties_.alice->core().setMuted(false, {withBob, withCarol}, {}, true);
    // Gives an unwanted hold or pause time to show before the states are read again.
    QTest::qWait(300);
    QVERIFY(parties_.alice->core().callDiagnostics(withBob).startsWith(
        QLatin1String("StreamsRunning")));
    QVERIFY(parties_.alice->core().callDiagnostics(withCarol).startsWith(
        QLatin1String("StreamsRunning")));

    // Split Bob off: he is held, Carol goes on.
    parties_.alice->core().setMuted(false, {withCarol}, {withBob}, false);
    // An exact match: the held call may keep no conference mark after its state.
    QTRY_COMPARE_WITH_TIMEOUT(parties_.alice->core().callDiagnostics(withBob),
                              QStringLiteral("Paused"), 30000);
    QTRY_VERIFY_WITH_TIMEOUT(parties_.alice->core().callDiagnostics(withCarol).startsWith(
                                 QLatin1String("StreamsRunning")),
                             30000);
    // The held end reports the same call as PausedByRemote where the holder reports Paused.
    QTRY_VERIFY_WITH_TIMEOUT(
        parties_.bob->core().callDiagnostics(withBob).startsWith(QLatin1String("PausedByRemote")),
        30000);
}

void TestBridge::muteReachesNoCall()
{
    const QString id = connectCall(*parties_.alice, *parties_.bob);
    QVERIFY(!id.isEmpty());
    parties_.alice->core().setMuted(true, {id}, {}, false);
    // The state must stay StreamsRunning with the mark added; a mute done by holding the call
    // would read Paused.
    QTRY_COMPARE(parties_.alice->core().callDiagnostics(id),
                 QStringLiteral("StreamsRunning muted"));
    parties_.alice->core().setMuted(false, {id}, {}, false);
    QTRY_COMPARE(parties_.alice->core().callDiagnostics(id), QStringLiteral("StreamsRunning"));
    // An empty active list with the call held leaves it held.
    parties_.alice->core().setMuted(false, {}, {id}, false);
    QTRY_COMPARE_WITH_TIMEOUT(parties_.alice->core().callDiagnostics(id), QStringLiteral("Paused"),
                              30000);
}

void TestBridge::resumingNeverHoldsAnotherCall()
{
    FileParty &alice = *parties_.alice;
    const QString withBob = connectCall(alice, *parties_.bob);
    QVERIFY(!withBob.isEmpty());
    alice.core().setHeld(true, withBob);
    QVERIFY(alice.waitForEvent(QStringLiteral("held ") + withBob));
    const QString withCarol = connectCall(alice, *parties_.carol);
    QVERIFY(!withCarol.isEmpty());

    // A swap that resumes Bob before holding Carol: resuming Bob holds nobody, and Bob talks
    // again once Carol is held.
    const qsizetype mark = alice.events.size();
    alice.core().setHeld(false, withBob);
    // A hold that must not happen has no event to wait for, so the test allows it a fixed time to
    // appear.
    QTest::qWait(300);
    QVERIFY(alice.core().callDiagnostics(withCarol).startsWith(QLatin1String("StreamsRunning")));
    QCOMPARE(alice.findEvent(QStringLiteral("held ") + withCarol, mark), -1);
    alice.core().setHeld(true, withCarol);
    QVERIFY(alice.waitForEvent(QStringLiteral("held ") + withCarol, 30000, mark));
    QTRY_VERIFY_WITH_TIMEOUT(
        alice.core().callDiagnostics(withBob).startsWith(QLatin1String("StreamsRunning")), 30000);
    QCOMPARE(alice.core().callDiagnostics(withCarol), QStringLiteral("Paused"));
    // Bob's first hold did record this event, but before mark; searching from mark proves he was
    // not held again during the swap.
    QCOMPARE(alice.findEvent(QStringLiteral("held ") + withBob, mark), -1);
    // Only the hold asked for went out as a send-only offer after the swap began.
    QTRY_VERIFY_WITH_TIMEOUT(
        parties_.bob->core().callDiagnostics(withBob).startsWith(QLatin1String("StreamsRunning")),
        30000);
}

QTEST_GUILESS_MAIN(TestBridge)
#include "tst_bridge.moc"
