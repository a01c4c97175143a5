// What the engine keeps of calls that ended: nothing, however many there were. The application
// keeps its own call history (from the service); the engine and the library keep none in memory.

#include "sip_harness.h"

#include <QTest>

class TestRetention : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void endedCallsLeaveNothing_data();
    void endedCallsLeaveNothing();

private:
    ThreeParties parties_;
};

void TestRetention::init()
{
    QVERIFY(parties_.start());
}

void TestRetention::cleanup()
{
    QVERIFY(parties_.stop());
}

void TestRetention::endedCallsLeaveNothing_data()
{
    QTest::addColumn<int>("status"); // 0: answered, then hung up; else declined with it
    QTest::newRow("answered") << 0;
    QTest::newRow("declined") << 603;
    QTest::newRow("busy") << 486;
}

void TestRetention::endedCallsLeaveNothing()
{
    QFETCH(int, status);
    FileParty &alice = *parties_.alice;
    ProcessParty &bob = *parties_.bob;
    for (int i = 0; i < 3; ++i) {
        QString id;
        if (status == 0) {
            id = connectCall(alice, bob);
            QVERIFY(!id.isEmpty());
            alice.core().hangupCall(id, 0, QString());
        } else {
            const qsizetype mark = bob.events.size();
            alice.core().placeCall(bob.user, false);
            QVERIFY(bob.waitForEvent(QStringLiteral("incoming "), 30000, mark));
            id = bob.incomingID(mark);
            bob.core().hangupCall(id, status, QString());
        }
        QVERIFY(alice.waitForEvent(QStringLiteral("call %1 ended").arg(id)));
        QVERIFY(bob.waitForEvent(QStringLiteral("call %1 ended").arg(id)));
    }
    QTRY_COMPARE(alice.core().retainedCalls(), 0);
    QTRY_COMPARE(bob.core().retainedCalls(), 0);
}

QTEST_GUILESS_MAIN(TestRetention)
#include "tst_retention.moc"
