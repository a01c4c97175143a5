// The audio wiring of talking, held and conference calls, through the library's own calls.

#include "sip_harness.h"

#include <QTemporaryDir>
#include <QTest>

class TestBridge : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void mergeThenSplit();
    void muteReachesNoCall();

private:
    QString connect(FileParty &a, FileParty &b);

    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<SipRegistrar> registrar_;
    std::unique_ptr<FileParty> alice_, bob_, carol_;
};

void TestBridge::init()
{
    dir_ = std::make_unique<QTemporaryDir>();
    registrar_ = std::make_unique<SipRegistrar>();
    alice_ = std::make_unique<FileParty>(QStringLiteral("alice"), dir_->path());
    bob_ = std::make_unique<FileParty>(QStringLiteral("bob"), dir_->path());
    carol_ = std::make_unique<FileParty>(QStringLiteral("carol"), dir_->path());
    for (auto *p : {alice_.get(), bob_.get(), carol_.get()})
        registrar_->addUser(p->user, p->password);
    QVERIFY(registrar_->start());
    for (auto *p : {alice_.get(), bob_.get(), carol_.get()})
        QVERIFY(p->startAndRegister(*registrar_));
}

void TestBridge::cleanup()
{
    alice_.reset();
    bob_.reset();
    carol_.reset();
    registrar_.reset();
    dir_.reset();
}

QString TestBridge::connect(FileParty &a, FileParty &b)
{
    const qsizetype aMark = a.events.size();
    const qsizetype bMark = b.events.size();
    a.core().placeCall(b.user, false);
    if (!b.waitForEvent(QStringLiteral("incoming "), 10000, bMark))
        return {};
    const QString id = b.incomingID(bMark);
    b.core().answerCall(id);
    if (!a.waitForEvent(QStringLiteral("media %1 secure").arg(id), 10000, aMark))
        return {};
    return id;
}

void TestBridge::mergeThenSplit()
{
    const QString withBob = connect(*alice_, *bob_);
    QVERIFY(!withBob.isEmpty());
    alice_->core().setHeld(true, withBob);
    QVERIFY(alice_->waitForEvent(QStringLiteral("held ") + withBob));
    const QString withCarol = connect(*alice_, *carol_);
    QVERIFY(!withCarol.isEmpty());

    // Merge: both calls talk, neither holds the other.
    alice_->core().setMuted(false, {withBob, withCarol}, {}, true);
    QTRY_VERIFY_WITH_TIMEOUT(
        alice_->core().callDiagnostics(withBob).startsWith(QLatin1String("StreamsRunning")), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(
        alice_->core().callDiagnostics(withCarol).startsWith(QLatin1String("StreamsRunning")),
        10000);
    QVERIFY(alice_->core().callDiagnostics(withBob).contains(QLatin1String("conference")));
    QVERIFY(alice_->core().callDiagnostics(withCarol).contains(QLatin1String("conference")));
    QTRY_VERIFY_WITH_TIMEOUT(
        bob_->core().callDiagnostics(withBob).startsWith(QLatin1String("StreamsRunning")), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(
        carol_->core().callDiagnostics(withCarol).startsWith(QLatin1String("StreamsRunning")),
        10000);
    // Sending the same wiring again changes nothing.
    alice_->core().setMuted(false, {withBob, withCarol}, {}, true);
    QTest::qWait(300);
    QVERIFY(alice_->core().callDiagnostics(withBob).startsWith(QLatin1String("StreamsRunning")));
    QVERIFY(alice_->core().callDiagnostics(withCarol).startsWith(QLatin1String("StreamsRunning")));

    // Split Bob off: he is held, Carol goes on.
    alice_->core().setMuted(false, {withCarol}, {withBob}, false);
    QTRY_COMPARE_WITH_TIMEOUT(alice_->core().callDiagnostics(withBob), QStringLiteral("Paused"),
                              10000);
    QTRY_VERIFY_WITH_TIMEOUT(
        alice_->core().callDiagnostics(withCarol).startsWith(QLatin1String("StreamsRunning")),
        10000);
    QTRY_VERIFY_WITH_TIMEOUT(
        bob_->core().callDiagnostics(withBob).startsWith(QLatin1String("PausedByRemote")), 10000);
}

void TestBridge::muteReachesNoCall()
{
    const QString id = connect(*alice_, *bob_);
    QVERIFY(!id.isEmpty());
    alice_->core().setMuted(true, {id}, {}, false);
    QTRY_COMPARE(alice_->core().callDiagnostics(id), QStringLiteral("StreamsRunning muted"));
    alice_->core().setMuted(false, {id}, {}, false);
    QTRY_COMPARE(alice_->core().callDiagnostics(id), QStringLiteral("StreamsRunning"));
    // An empty active list with the call held leaves it held.
    alice_->core().setMuted(false, {}, {id}, false);
    QTRY_COMPARE_WITH_TIMEOUT(alice_->core().callDiagnostics(id), QStringLiteral("Paused"), 10000);
}

QTEST_GUILESS_MAIN(TestBridge)
#include "tst_bridge.moc"
