// Calls between two parties built on the engine, through a real TLS proxy on loopback.

#include "sip_harness.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

class TestCalls : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void secureCallBothWays();
    void holdAndResume();
    void rejectWithCode_data();
    void rejectWithCode();
    void hiddenNumberThenNormalCall();
    void blindTransfer();
    void attendedTransfer();
    void dtmfIsSent();
    void commandsForUnknownCallsDoNothing();
    void callThatCannotBePlacedIsFailed();

private:
    // Places a call from a to b and answers it; returns the Call-ID once both sides are active.
    QString connect(FileParty &a, FileParty &b, bool anonymous = false);

    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<SipRegistrar> registrar_;
    std::unique_ptr<FileParty> alice_;
    std::unique_ptr<FileParty> bob_;
    std::unique_ptr<FileParty> carol_;
};

void TestCalls::init()
{
    dir_ = std::make_unique<QTemporaryDir>();
    registrar_ = std::make_unique<SipRegistrar>();
    alice_ = std::make_unique<FileParty>(QStringLiteral("alice"), dir_->path());
    bob_ = std::make_unique<FileParty>(QStringLiteral("bob"), dir_->path());
    carol_ = std::make_unique<FileParty>(QStringLiteral("carol"), dir_->path());
    for (auto *p : {alice_.get(), bob_.get(), carol_.get()})
        registrar_->addUser(p->user, p->password);
    QVERIFY(registrar_->start());
    QVERIFY(alice_->startAndRegister(*registrar_));
    QVERIFY(bob_->startAndRegister(*registrar_));
    QVERIFY(carol_->startAndRegister(*registrar_));
}

void TestCalls::cleanup()
{
    alice_.reset();
    bob_.reset();
    carol_.reset();
    registrar_.reset();
    dir_.reset();
}

QString TestCalls::connect(FileParty &a, FileParty &b, bool anonymous)
{
    const qsizetype aMark = a.events.size();
    const qsizetype bMark = b.events.size();
    a.core().placeCall(b.user, anonymous);
    if (!b.waitForEvent(QStringLiteral("incoming "), 10000, bMark))
        return {};
    const QString id = b.incomingID(bMark);
    b.core().answerCall(id);
    if (!a.waitForEvent(QStringLiteral("media %1 secure").arg(id), 10000, aMark) ||
        !b.waitForEvent(QStringLiteral("media %1 secure").arg(id), 10000, bMark))
        return {};
    return id;
}

void TestCalls::secureCallBothWays()
{
    FileParty &alice = *alice_;
    FileParty &bob = *bob_;
    QElapsedTimer timer;
    timer.start();
    alice.core().placeCall(QStringLiteral("bob"), false);
    QVERIFY(bob.waitForEvent(QStringLiteral("incoming ")));
    const QString id = bob.incomingID();
    QVERIFY(!id.isEmpty());
    QVERIFY2(bob.events.contains(QStringLiteral("incoming %1 alice [Alice Test] -").arg(id)),
             qPrintable(bob.events.join(u'\n')));
    QVERIFY(alice.waitForEvent(QStringLiteral("call %1 ringing 180 bob").arg(id)));
    QCOMPARE(alice.findEvent(QStringLiteral("call %1 calling 0 bob").arg(id)),
             alice.findEvent(QStringLiteral("call ")));
    bob.core().answerCall(id);
    QVERIFY(alice.waitForEvent(QStringLiteral("call %1 active").arg(id)));
    QVERIFY(alice.waitForEvent(QStringLiteral("media %1 secure").arg(id)));
    QVERIFY(bob.waitForEvent(QStringLiteral("media %1 secure").arg(id)));
    qInfo("dialling to confirmed: %lld ms", timer.elapsed());
    QCOMPARE(alice.core().callIDs(), QStringList{id});
    QCOMPARE(bob.core().callIDs(), QStringList{id});

    // On the wire: SRTP with SDES, PCMU only, telephone events for DTMF.
    const QStringList invites = registrar_->receivedRequests(QStringLiteral("INVITE"));
    QVERIFY(!invites.isEmpty());
    const QString offer = invites.last();
    QVERIFY2(offer.contains(QStringLiteral("m=audio ")) &&
                 offer.contains(QStringLiteral("RTP/SAVP")),
             qPrintable(offer));
    QVERIFY(offer.contains(QStringLiteral("a=crypto:")));
    // Payload 0 (PCMU/8000, static) and telephone events only.
    const QRegularExpressionMatch mline =
        QRegularExpression(QStringLiteral("\nm=audio \\d+ RTP/SAVP ([0-9 ]+)\r")).match(offer);
    QVERIFY2(mline.hasMatch(), qPrintable(offer));
    const QStringList formats = mline.captured(1).split(u' ', Qt::SkipEmptyParts);
    QCOMPARE(formats.first(), QStringLiteral("0"));
    for (const QString &format : formats.mid(1))
        QVERIFY2(offer.contains(QStringLiteral("a=rtpmap:%1 telephone-event/8000").arg(format)),
                 qPrintable(offer));
    QVERIFY(formats.size() >= 2);

    bob.core().hangupCall(id, 0, QString());
    QVERIFY(alice.waitForEvent(QStringLiteral("call %1 ended").arg(id)));
    QVERIFY(bob.waitForEvent(QStringLiteral("call %1 ended").arg(id)));
    QTRY_VERIFY(alice.core().callIDs().isEmpty());
    QTRY_VERIFY(bob.core().callIDs().isEmpty());
    // Phases in order on the caller's side.
    QStringList phases;
    for (const QString &e : alice.events) {
        if (e.startsWith(QStringLiteral("call ") + id))
            phases << e.section(u' ', 2, 2);
    }
    QCOMPARE(phases, (QStringList{"calling", "ringing", "active", "ended"}));
}

void TestCalls::holdAndResume()
{
    const QString id = connect(*alice_, *bob_);
    QVERIFY(!id.isEmpty());
    const qsizetype mark = alice_->events.size();
    alice_->core().setHeld(true, id);
    QVERIFY(alice_->waitForEvent(QStringLiteral("held ") + id, 10000, mark));
    QVERIFY(registrar_->waitForReceived([](const QString &m) {
        return m.startsWith(QLatin1String("INVITE ")) && m.contains(QLatin1String("a=sendonly"));
    }));
    const qsizetype resumed = alice_->events.size();
    alice_->core().setHeld(false, id);
    QVERIFY(alice_->waitForEvent(QStringLiteral("media %1 secure").arg(id), 10000, resumed));
    // The last re-INVITE of the call offers secure audio in both directions again.
    QTRY_VERIFY(!registrar_->receivedRequests(QStringLiteral("INVITE")).isEmpty());
    QString last;
    for (const QString &invite : registrar_->receivedRequests(QStringLiteral("INVITE"))) {
        if (invite.contains(QStringLiteral("Call-ID: ") + id))
            last = invite;
    }
    QVERIFY2(last.contains(QLatin1String("a=crypto")) &&
                 !last.contains(QLatin1String("a=sendonly")) &&
                 !last.contains(QLatin1String("a=inactive")),
             qPrintable(last));
    // The remote side saw the hold as the remote party's hold, still secure.
    QCOMPARE(bob_->findEvent(QStringLiteral("media %1 insecure").arg(id)), -1);
}

void TestCalls::rejectWithCode_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("expected");
    QTest::newRow("decline") << 603 << 603;
    QTest::newRow("busy") << 486 << 486;
    QTest::newRow("loop") << 482 << 482;
    QTest::newRow("not acceptable") << 488 << 488;
    QTest::newRow("status 0 sends 603") << 0 << 603;
}

void TestCalls::rejectWithCode()
{
    QFETCH(int, status);
    QFETCH(int, expected);
    alice_->core().placeCall(QStringLiteral("bob"), false);
    QVERIFY(bob_->waitForEvent(QStringLiteral("incoming ")));
    const QString id = bob_->incomingID();
    bob_->core().hangupCall(id, status, QString());
    QVERIFY(alice_->waitForEvent(QStringLiteral("call %1 ended %2").arg(id).arg(expected)));
    QVERIFY(registrar_->waitForReceived([&](const QString &m) {
        return m.startsWith(QStringLiteral("SIP/2.0 %1 ").arg(expected)) && m.contains(id);
    }));
    QVERIFY(bob_->waitForEvent(QStringLiteral("call %1 ended").arg(id)));
}

void TestCalls::hiddenNumberThenNormalCall()
{
    const QString hidden = connect(*alice_, *bob_, true);
    QVERIFY(!hidden.isEmpty());
    QVERIFY2(
        bob_->events.contains(QStringLiteral("incoming %1 anonymous [Anonymous] -").arg(hidden)) ||
            bob_->find([&](const QString &e) {
                return e.startsWith(QStringLiteral("incoming ") + hidden +
                                    QStringLiteral(" anonymous"));
            }) >= 0,
        qPrintable(bob_->events.join(u'\n')));
    // Hold it: the re-INVITE is anonymous too.
    alice_->core().setHeld(true, hidden);
    QVERIFY(alice_->waitForEvent(QStringLiteral("held ") + hidden));
    alice_->core().hangupCall(hidden, 0, QString());
    QVERIFY(alice_->waitForEvent(QStringLiteral("call %1 ended").arg(hidden)));

    const QString normal = connect(*alice_, *bob_, false);
    QVERIFY(!normal.isEmpty());
    int hiddenInvites = 0;
    for (const QString &invite : registrar_->receivedRequests(QStringLiteral("INVITE"))) {
        const QString from = invite.section(QStringLiteral("\nFrom: "), 1).section(u'\r', 0, 0);
        const int privacy = int(invite.count(QStringLiteral("\nPrivacy: ")));
        if (invite.contains(QStringLiteral("Call-ID: ") + hidden)) {
            ++hiddenInvites;
            QVERIFY2(
                from.startsWith(QStringLiteral("\"Anonymous\" <sip:anonymous@anonymous.invalid>")),
                qPrintable(from));
            QVERIFY2(invite.contains(QStringLiteral("\nPrivacy: id\r")), qPrintable(invite));
            QCOMPARE(privacy, 1);
        } else if (invite.contains(QStringLiteral("Call-ID: ") + normal)) {
            QVERIFY2(from.contains(QStringLiteral("sip:alice@")), qPrintable(from));
            QCOMPARE(privacy, 0);
        }
    }
    QVERIFY(hiddenInvites >= 2); // the first INVITE (maybe twice with credentials) and the hold
}

void TestCalls::blindTransfer()
{
    const QString id = connect(*alice_, *bob_);
    QVERIFY(!id.isEmpty());
    const qsizetype carolMark = carol_->events.size();
    // Bob sends Alice on to Carol.
    bob_->core().transferCall(id, QStringLiteral("carol"));
    QVERIFY(carol_->waitForEvent(QStringLiteral("incoming "), 10000, carolMark));
    const QString newID = carol_->incomingID(carolMark);
    QVERIFY(carol_->events.join(u'\n').contains(QStringLiteral("incoming %1 alice").arg(newID)));
    carol_->core().answerCall(newID);
    QVERIFY(carol_->waitForEvent(QStringLiteral("media %1 secure").arg(newID)));
    QVERIFY(bob_->waitForEvent(QStringLiteral("call %1 ended").arg(id)));
    QVERIFY(registrar_->waitForReceived([&](const QString &m) {
        return m.startsWith(QLatin1String("REFER ")) && m.contains(QLatin1String("Refer-To: ")) &&
               m.contains(QLatin1String("carol@"));
    }));
}

void TestCalls::attendedTransfer()
{
    // Alice talks to Bob, consults Carol, then joins Bob and Carol.
    const QString first = connect(*alice_, *bob_);
    QVERIFY(!first.isEmpty());
    alice_->core().setHeld(true, first);
    QVERIFY(alice_->waitForEvent(QStringLiteral("held ") + first));
    const QString consult = connect(*alice_, *carol_);
    QVERIFY(!consult.isEmpty());
    const qsizetype carolMark = carol_->events.size();
    alice_->core().transferCallReplacing(first, consult);
    QVERIFY(registrar_->waitForReceived([](const QString &m) {
        return m.startsWith(QLatin1String("REFER ")) && m.contains(QLatin1String("Replaces"));
    }));
    QVERIFY(alice_->waitForEvent(QStringLiteral("call %1 ended").arg(first)));
    QVERIFY(alice_->waitForEvent(QStringLiteral("call %1 ended").arg(consult)));
    // Carol's consultation call is replaced by a call from Bob.
    QVERIFY(carol_->waitForEvent(QStringLiteral("call %1 ended").arg(consult), 10000, carolMark));
    QVERIFY(registrar_->waitForReceived([](const QString &m) {
        return m.startsWith(QLatin1String("INVITE sip:carol")) &&
               m.contains(QLatin1String("\nReplaces: "));
    }));
}

void TestCalls::dtmfIsSent()
{
    const QString id = connect(*alice_, *bob_);
    QVERIFY(!id.isEmpty());
    QStringList digits;
    bob_->core().setDtmfObserver([&](const QString &callID, const QString &digit) {
        if (callID == id)
            digits << digit;
    });
    // Both media streams running before the digits go out.
    QTRY_VERIFY_WITH_TIMEOUT(
        bob_->core().callDiagnostics(id).startsWith(QLatin1String("StreamsRunning")), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(
        alice_->core().callDiagnostics(id).startsWith(QLatin1String("StreamsRunning")), 10000);
    alice_->core().sendDTMF(QStringLiteral("12#"), id);
    QTRY_COMPARE_WITH_TIMEOUT(digits.join(QString()), QStringLiteral("12#"), 10000);
}

void TestCalls::commandsForUnknownCallsDoNothing()
{
    const QString id = connect(*alice_, *bob_);
    QVERIFY(!id.isEmpty());
    const qsizetype mark = alice_->events.size();
    for (auto *core : {&alice_->core(), &bob_->core()}) {
        core->answerCall(QStringLiteral("nope"));
        core->hangupCall(QStringLiteral("nope"), 486, QString());
        core->setHeld(true, QStringLiteral("nope"));
        core->sendDTMF(QStringLiteral("1"), QStringLiteral("nope"));
        core->transferCall(QStringLiteral("nope"), QStringLiteral("carol"));
        core->transferCallReplacing(QStringLiteral("nope"), id);
    }
    QCOMPARE(alice_->core().callIDs(), QStringList{id});
    QCOMPARE(alice_->findEvent(QStringLiteral("call "), mark), -1);
}

void TestCalls::callThatCannotBePlacedIsFailed()
{
    alice_->core().placeCall(QString(), false);
    QVERIFY2(alice_->waitForEvent(QStringLiteral("call failed ended")),
             qPrintable(alice_->events.join(u'\n')));
    QVERIFY(alice_->core().callIDs().isEmpty());
}

QTEST_GUILESS_MAIN(TestCalls)
#include "tst_calls.moc"
