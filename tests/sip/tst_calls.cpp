// Calls between two parties built on the engine, through a real TLS proxy on loopback.

#include "sip_harness.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

// Places calls among Alice, Bob and Carol and judges them from three sides: the event strings each
// party records, callDiagnostics for the present state, and the SIP messages in the registrar's
// log. Both ends know a call by one id, which also follows "Call-ID: " on the wire, so an id read
// at the callee serves to query the caller and to pick out messages. Events pile up in a list, so
// tests note its size before an action and search from there to pass over older matches. Functions
// ending in _data supply the rows for the test they are named after.
class TestCalls : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void secureCallBothWays();
    void holdAndResume();
    void resumeWhileHolding();
    void rejectWithCode_data();
    void rejectWithCode();
    void hiddenNumberThenNormalCall();
    void blindTransfer();
    void attendedTransfer();
    void dtmfIsSent_data();
    void dtmfIsSent();
    void commandsForUnknownCallsDoNothing();
    void callThatCannotBePlacedIsFailed();
    void declineCarriesTheReasonGiven_data();
    void declineCarriesTheReasonGiven();
    void lineStateFollowsTheWatchedCalls();

private:
    // QtTest runs all tests on one object of this class, so this member is started and stopped
    // again around each test and each data row.
    ThreeParties parties_;
};

// If the check fails here, QtTest does not run the test function, so no test works with parties
// that did not start.
void TestCalls::init()
{
    QVERIFY(parties_.start());
}

void TestCalls::cleanup()
{
    QVERIFY(parties_.stop());
}

// Follows one call from dialling to hang-up: the events at both ends, then the offer on the wire,
// then the order of phases the caller saw.
void TestCalls::secureCallBothWays()
{
    FileParty &alice = *parties_.alice;
    ProcessParty &bob = *parties_.bob;
    QElapsedTimer timer;
    timer.start();
    alice.core().placeCall(QStringLiteral("bob"), false);
    QVERIFY(bob.waitForEvent(QStringLiteral("incoming ")));
    // The callee is the first to report an id the test can read; the caller's events are then
    // looked up by that same id.
    const QString id = bob.incomingID();
    QVERIFY(!id.isEmpty());
    QVERIFY2(bob.events.contains(QStringLiteral("incoming %1 alice [Alice Test] -").arg(id)),
             qPrintable(bob.events.join(u'\n')));
    QVERIFY(alice.waitForEvent(QStringLiteral("call %1 ringing 180 bob").arg(id)));
    // Both searches must give the same index, so the calling event is the first call event of all.
    // If it were missing, the left side would be -1 while the right side finds at least the
    // ringing event.
    QCOMPARE(alice.findEvent(QStringLiteral("call %1 calling 0 bob").arg(id)),
             alice.findEvent(QStringLiteral("call ")));
    bob.core().answerCall(id);
    QVERIFY(alice.waitForEvent(QStringLiteral("call %1 active").arg(id)));
    QVERIFY(alice.waitForEvent(QStringLiteral("media %1 secure").arg(id)));
    QVERIFY(bob.waitForEvent(QStringLiteral("media %1 secure").arg(id)));
    qInfo("dialling to confirmed: %lld ms", timer.elapsed());
    QCOMPARE(alice.core().callIDs(), QStringList{id});
    QCOMPARE(bob.core().callIDs(), QStringList{id});
    // The caller's ACK for the answer reaches the callee, which otherwise sends its answer again
    // and again and ends the call after 32 s.
    QTRY_VERIFY2_WITH_TIMEOUT(!parties_.registrar->sent()
                                   .filter(QRegularExpression(QStringLiteral("^ACK sip:")))
                                   .isEmpty(),
                              qPrintable(parties_.registrar->dump()), 10000);

    // On the wire: SRTP with SDES, PCMU only, telephone events for DTMF.
    const QStringList invites = parties_.registrar->receivedRequests(QStringLiteral("INVITE"), 1);
    QVERIFY(!invites.isEmpty());
    // An INVITE may be sent a second time with credentials, so the latest one is examined.
    const QString offer = invites.last();
    QVERIFY2(offer.contains(QStringLiteral("m=audio ")) &&
                 offer.contains(QStringLiteral("RTP/SAVP")),
             qPrintable(offer));
    // RTP/SAVP only names the secure profile; with SDES the keys themselves travel in the a=crypto
    // lines.
    QVERIFY(offer.contains(QStringLiteral("a=crypto:")));
    // Payload 0 (PCMU/8000, static) and telephone events only.
    const QRegularExpressionMatch mline =
        QRegularExpression(QStringLiteral("\nm=audio \\d+ RTP/SAVP ([0-9 ]+)\r")).match(offer);
    QVERIFY2(mline.hasMatch(), qPrintable(offer));
    // For "m=audio 4000 RTP/SAVP 0 101" the capture is "0 101", giving the formats 0 and 101. The
    // first is the preferred one and must be 0; 101 then needs its own a=rtpmap line naming
    // telephone-event/8000.
    const QStringList formats = mline.captured(1).split(u' ', Qt::SkipEmptyParts);
    QCOMPARE(formats.first(), QStringLiteral("0"));
    for (const QString &format : formats.mid(1))
        QVERIFY2(offer.contains(QStringLiteral("a=rtpmap:%1 telephone-event/8000").arg(format)),
                 qPrintable(offer));
    // An offer with format 0 alone would leave the loop above nothing to check, so the presence of
    // telephone events is asserted here.
    QVERIFY(formats.size() >= 2);

    // An answered call ends with a BYE, which carries no status code, hence 0 and an empty reason.
    bob.core().hangupCall(id, 0, QString());
    QVERIFY(alice.waitForEvent(QStringLiteral("call %1 ended").arg(id)));
    QVERIFY(bob.waitForEvent(QStringLiteral("call %1 ended").arg(id)));
    // Polled, so the test does not depend on the call leaving the list at the very moment its
    // ended event is recorded.
    QTRY_VERIFY_WITH_TIMEOUT(alice.core().callIDs().isEmpty(), 30000);
    QTRY_VERIFY_WITH_TIMEOUT(bob.core().callIDs().isEmpty(), 30000);
    // Phases in order on the caller's side.
    QStringList phases;
    for (const QString &e : alice.events) {
        // Splitting at spaces, "call X ringing 180 bob" has the phase in field 2, counted from 0.
        // The list is compared whole below, so a repeated or additional phase fails as well as a
        // missing one.
        if (e.startsWith(QStringLiteral("call ") + id))
            phases << e.section(u' ', 2, 2);
    }
    QCOMPARE(phases, (QStringList{"calling", "ringing", "active", "ended"}));
}

void TestCalls::holdAndResume()
{
    const QString id = connectCall(*parties_.alice, *parties_.bob);
    QVERIFY(!id.isEmpty());
    const qsizetype mark = parties_.alice->events.size();
    parties_.alice->core().setHeld(true, id);
    QVERIFY(parties_.alice->waitForEvent(QStringLiteral("held ") + id, 30000, mark));
    QVERIFY(parties_.registrar->waitForReceived([](const QString &m) {
        return m.startsWith(QLatin1String("INVITE ")) && m.contains(QLatin1String("a=sendonly"));
    }));
    // A "media ... secure" event can already be in the list from the start of the call. Without a
    // new starting point it would satisfy the wait before the resume had done anything.
    const qsizetype resumed = parties_.alice->events.size();
    parties_.alice->core().setHeld(false, id);
    QVERIFY(
        parties_.alice->waitForEvent(QStringLiteral("media %1 secure").arg(id), 30000, resumed));
    // The re-INVITE that follows the hold's offers secure audio in both directions again.
    const auto afterHold = [&] {
        // Gathers this call's INVITEs, finds the last one with a=sendonly and returns the newest
        // INVITE if any follows it. With first, hold and resume logged, hold is 1 and 2 < 3, so
        // the resume is returned; with only first and hold, 2 < 2 fails and the result is empty.
        QStringList ofCall;
        for (const QString &invite :
             parties_.registrar->receivedRequests(QStringLiteral("INVITE"))) {
            if (invite.contains(QStringLiteral("Call-ID: ") + id))
                ofCall << invite;
        }
        // With no INVITE of this call, hold starts at -1, the loop is skipped and the result is
        // empty, which the caller polls on.
        qsizetype hold = ofCall.size() - 1;
        while (hold >= 0 && !ofCall[hold].contains(QLatin1String("a=sendonly")))
            --hold;
        return hold >= 0 && hold + 1 < ofCall.size() ? ofCall.last() : QString();
    };
    // The registrar's log can lag behind the events, so the INVITE is polled for even though the
    // resume was already reported.
    QTRY_VERIFY(!afterHold().isEmpty());
    const QString last = afterHold();
    // SDP assumes sendrecv when no direction is given, so the check is that the one-way and
    // inactive attributes are absent, not that a=sendrecv is present.
    QVERIFY2(last.contains(QLatin1String("a=crypto")) &&
                 !last.contains(QLatin1String("a=sendonly")) &&
                 !last.contains(QLatin1String("a=inactive")),
             qPrintable(last));
    // The remote side saw the hold as the remote party's hold, still secure.
    QCOMPARE(parties_.bob->findEvent(QStringLiteral("media %1 insecure").arg(id)), -1);
}

void TestCalls::resumeWhileHolding()
{
    // Hold, then resume at once, before the hold has taken effect: the call ends up talking.
    const QString id = connectCall(*parties_.alice, *parties_.bob);
    QVERIFY(!id.isEmpty());
    parties_.alice->core().setHeld(true, id);
    parties_.alice->core().setHeld(false, id);
    // The sendonly offer must still have gone out. This shows that the resume met a hold already
    // under way and did not merely cancel one that was never sent.
    QVERIFY(parties_.registrar->waitForReceived([&](const QString &m) {
        return m.startsWith(QLatin1String("INVITE ")) &&
               m.contains(QStringLiteral("Call-ID: ") + id) &&
               m.contains(QLatin1String("a=sendonly"));
    }));
    QTRY_COMPARE_WITH_TIMEOUT(parties_.alice->core().callDiagnostics(id),
                              QStringLiteral("StreamsRunning"), 30000);
    // Bob must read StreamsRunning too; PausedByRemote here would mean that the resume never
    // reached him.
    QTRY_COMPARE_WITH_TIMEOUT(parties_.bob->core().callDiagnostics(id),
                              QStringLiteral("StreamsRunning"), 30000);
    // No hold is confirmed to the application: it asked for none in the end.
    QCOMPARE(parties_.alice->findEvent(QStringLiteral("held ") + id), -1);
}

void TestCalls::rejectWithCode_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("expected");
    QTest::newRow("decline") << 603 << 603;
    QTest::newRow("busy") << 486 << 486;
    QTest::newRow("loop") << 482 << 482;
    QTest::newRow("not acceptable") << 488 << 488;
    // hangupCall takes 0 as no code chosen, and the caller must then see 603. The other rows
    // expect the given code unchanged.
    QTest::newRow("status 0 sends 603") << 0 << 603;
}

// Bob hangs up without having answered, which turns the hang-up into a rejection with a final
// status. The code is checked both in Alice's event and in the response on the wire.
void TestCalls::rejectWithCode()
{
    QFETCH(int, status);
    QFETCH(int, expected);
    parties_.alice->core().placeCall(QStringLiteral("bob"), false);
    QVERIFY(parties_.bob->waitForEvent(QStringLiteral("incoming ")));
    const QString id = parties_.bob->incomingID();
    parties_.bob->core().hangupCall(id, status, QString());
    QVERIFY(parties_.alice->waitForEvent(QStringLiteral("call %1 ended %2").arg(id).arg(expected)));
    // Requiring the id as well as the status line ties the response to this call.
    QVERIFY(parties_.registrar->waitForReceived([&](const QString &m) {
        return m.startsWith(QStringLiteral("SIP/2.0 %1 ").arg(expected)) && m.contains(id);
    }));
    QVERIFY(parties_.bob->waitForEvent(QStringLiteral("call %1 ended").arg(id)));
}

void TestCalls::hiddenNumberThenNormalCall()
{
    const QString hidden = connectCall(*parties_.alice, *parties_.bob, true);
    QVERIFY(!hidden.isEmpty());
    // Either the exact event or one that only begins with the id and "anonymous" is accepted, so
    // the display name may differ while the caller's identity must stay hidden.
    QVERIFY2(parties_.bob->events.contains(
                 QStringLiteral("incoming %1 anonymous [Anonymous] -").arg(hidden)) ||
                 parties_.bob->find([&](const QString &e) {
                     return e.startsWith(QStringLiteral("incoming ") + hidden +
                                         QStringLiteral(" anonymous"));
                 }) >= 0,
             qPrintable(parties_.bob->events.join(u'\n')));
    // Hold it: the re-INVITE is anonymous too.
    parties_.alice->core().setHeld(true, hidden);
    QVERIFY(parties_.alice->waitForEvent(QStringLiteral("held ") + hidden));
    parties_.alice->core().hangupCall(hidden, 0, QString());
    QVERIFY(parties_.alice->waitForEvent(QStringLiteral("call %1 ended").arg(hidden)));

    // Placed by the same engine right after the hidden call, this call shows that anonymity
    // belongs to one call and does not carry over to the next.
    const QString normal = connectCall(*parties_.alice, *parties_.bob, false);
    QVERIFY(!normal.isEmpty());
    // The registrar writes what it relays to its dump on its own time: the hold and the second
    // call are in it once it shows them, not when the parties report them.
    QVERIFY(parties_.registrar->waitForReceived([&](const QString &m) {
        return m.startsWith(QLatin1String("INVITE ")) &&
               m.contains(QStringLiteral("Call-ID: ") + hidden) &&
               m.contains(QLatin1String("a=sendonly"));
    }));
    QVERIFY(parties_.registrar->waitForReceived([&](const QString &m) {
        return m.startsWith(QLatin1String("INVITE ")) &&
               m.contains(QStringLiteral("Call-ID: ") + normal);
    }));
    // Counted because the loop below only checks the INVITEs it finds; without the count it would
    // also pass if none belonged to the hidden call.
    int hiddenInvites = 0;
    for (const QString &invite : parties_.registrar->receivedRequests(QStringLiteral("INVITE"))) {
        // Cuts out the value of the From header: everything after "\nFrom: ", then only up to the
        // next carriage return.
        const QString from = invite.section(QStringLiteral("\nFrom: "), 1).section(u'\r', 0, 0);
        const int privacy = int(invite.count(QStringLiteral("\nPrivacy: ")));
        if (invite.contains(QStringLiteral("Call-ID: ") + hidden)) {
            ++hiddenInvites;
            QVERIFY2(
                from.startsWith(QStringLiteral("\"Anonymous\" <sip:anonymous@anonymous.invalid>")),
                qPrintable(from));
            QVERIFY2(invite.contains(QStringLiteral("\nPrivacy: id\r")), qPrintable(invite));
            // The contains check above would accept a repeated header, so the count makes sure
            // that each INVITE carries Privacy once.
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
    const QString id = connectCall(*parties_.alice, *parties_.bob);
    QVERIFY(!id.isEmpty());
    const qsizetype carolMark = parties_.carol->events.size();
    // Bob sends Alice on to Carol.
    parties_.bob->core().transferCall(id, QStringLiteral("carol"));
    QVERIFY(parties_.carol->waitForEvent(QStringLiteral("incoming "), 30000, carolMark));
    // The transfer creates a new call from Alice to Carol with an id of its own, so it has to be
    // read from Carol's events; the old id still names the call between Alice and Bob.
    const QString newID = parties_.carol->incomingID(carolMark);
    // The caller shown must be Alice, which proves that she placed the new call herself after
    // Bob's REFER.
    QVERIFY(parties_.carol->events.join(u'\n').contains(
        QStringLiteral("incoming %1 alice").arg(newID)));
    parties_.carol->core().answerCall(newID);
    QVERIFY(parties_.carol->waitForEvent(QStringLiteral("media %1 secure").arg(newID)));
    // Once Alice has reached Carol, the call with Bob is no longer needed and must end without a
    // hang-up from the test.
    QVERIFY(parties_.bob->waitForEvent(QStringLiteral("call %1 ended").arg(id)));
    QVERIFY(parties_.registrar->waitForReceived([&](const QString &m) {
        return m.startsWith(QLatin1String("REFER ")) && m.contains(QLatin1String("Refer-To: ")) &&
               m.contains(QLatin1String("carol@"));
    }));
}

void TestCalls::attendedTransfer()
{
    // Alice talks to Bob, consults Carol, then joins Bob and Carol.
    const QString first = connectCall(*parties_.alice, *parties_.bob);
    QVERIFY(!first.isEmpty());
    parties_.alice->core().setHeld(true, first);
    QVERIFY(parties_.alice->waitForEvent(QStringLiteral("held ") + first));
    const QString consult = connectCall(*parties_.alice, *parties_.carol);
    QVERIFY(!consult.isEmpty());
    // Taken once the consultation call is up, so the wait on Carol's side further down looks only
    // at what the transfer causes.
    const qsizetype carolMark = parties_.carol->events.size();
    // The order matters: the first id is the call whose far end is sent on, the second is the call
    // that gets replaced.
    parties_.alice->core().transferCallReplacing(first, consult);
    QVERIFY(parties_.registrar->waitForReceived([](const QString &m) {
        return m.startsWith(QLatin1String("REFER ")) && m.contains(QLatin1String("Replaces"));
    }));
    QVERIFY(parties_.alice->waitForEvent(QStringLiteral("call %1 ended").arg(first)));
    QVERIFY(parties_.alice->waitForEvent(QStringLiteral("call %1 ended").arg(consult)));
    // Carol's consultation call is replaced by a call from Bob.
    QVERIFY(parties_.carol->waitForEvent(QStringLiteral("call %1 ended").arg(consult), 30000,
                                         carolMark));
    // In the REFER, Replaces is part of the Refer-To address; in the INVITE that Bob sends as a
    // result it is a header of its own, hence the leading newline here and not above.
    QVERIFY(parties_.registrar->waitForReceived([](const QString &m) {
        return m.startsWith(QLatin1String("INVITE sip:carol")) &&
               m.contains(QLatin1String("\nReplaces: "));
    }));
}

void TestCalls::dtmfIsSent_data()
{
    // A muted microphone sends no audio between the digits: only the digits' own packets.
    QTest::addColumn<bool>("muted");
    QTest::newRow("talking") << false;
    QTest::newRow("muted") << true;
}

void TestCalls::dtmfIsSent()
{
    QFETCH(bool, muted);
    const QString id = connectCall(*parties_.alice, *parties_.bob);
    QVERIFY(!id.isEmpty());
    if (muted)
        parties_.alice->core().setMuted(true, {id}, {}, false);
    QStringList digits;
    parties_.bob->core().setDtmfObserver([&](const QString &callID, const QString &digit) {
        // Digits are kept only for this call, in the order in which Bob's side reports them.
        if (callID == id)
            digits << digit;
    });
    // Both media streams running before the digits go out.
    QTRY_VERIFY_WITH_TIMEOUT(
        parties_.bob->core().callDiagnostics(id).startsWith(QLatin1String("StreamsRunning")),
        30000);
    QTRY_VERIFY_WITH_TIMEOUT(
        parties_.alice->core().callDiagnostics(id).startsWith(QLatin1String("StreamsRunning")),
        30000);
    parties_.alice->core().sendDTMF(QStringLiteral("12#"), id);
    // One string of three keys must arrive as three digits. The exact match also fails if a digit
    // is reported twice, as could happen when a tone spans several packets.
    QTRY_COMPARE_WITH_TIMEOUT(digits.join(QString()), QStringLiteral("12#"), 30000);
    // Keys pressed one by one faster than the tones play: none is lost, the order is kept.
    for (const QString &key :
         {QStringLiteral("4"), QStringLiteral("5"), QStringLiteral("*"), QStringLiteral("6")})
        parties_.alice->core().sendDTMF(key, id);
    // digits is never cleared, so the expected text still begins with the first three.
    QTRY_COMPARE_WITH_TIMEOUT(digits.join(QString()), QStringLiteral("12#45*6"), 30000);
}

void TestCalls::commandsForUnknownCallsDoNothing()
{
    const QString id = connectCall(*parties_.alice, *parties_.bob);
    QVERIFY(!id.isEmpty());
    const qsizetype mark = parties_.alice->events.size();
    const qsizetype bobMark = parties_.bob->events.size();
    // The parameter is auto because Alice and Bob are parties of different types, and one list of
    // commands is to serve both.
    auto unknown = [&id](auto &core) {
        core.answerCall(QStringLiteral("nope"));
        core.hangupCall(QStringLiteral("nope"), 486, QString());
        core.setHeld(true, QStringLiteral("nope"));
        core.sendDTMF(QStringLiteral("1"), QStringLiteral("nope"));
        core.transferCall(QStringLiteral("nope"), QStringLiteral("carol"));
        // This pairs an unknown call with the live one, so the command has a valid id to act on
        // and must still leave that call alone.
        core.transferCallReplacing(QStringLiteral("nope"), id);
    };
    unknown(parties_.alice->core());
    unknown(parties_.bob->core());
    QCOMPARE(parties_.alice->core().callIDs(), QStringList{id});
    QCOMPARE(parties_.bob->core().callIDs(), QStringList{id});
    // Any new "call " event counts as a failure, whichever id it names, so neither the live call
    // nor an invented one may report a phase.
    QCOMPARE(parties_.alice->findEvent(QStringLiteral("call "), mark), -1);
    QCOMPARE(parties_.bob->findEvent(QStringLiteral("call "), bobMark), -1);
}

void TestCalls::callThatCannotBePlacedIsFailed()
{
    // The empty number is the failing input. The failure has to come back as an event, and no call
    // may be left in the list.
    parties_.alice->core().placeCall(QString(), false);
    QVERIFY2(parties_.alice->waitForEvent(QStringLiteral("not-placed ")),
             qPrintable(parties_.alice->events.join(u'\n')));
    QVERIFY(parties_.alice->core().callIDs().isEmpty());
}

void TestCalls::declineCarriesTheReasonGiven_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QString>("statusLine");
    QTest::newRow("busy") << 486 << "Busy Here"
                          << "SIP/2.0 486 Busy Here";
    // With no phrase given, the usual one for the code is expected, so 486 still yields "Busy
    // Here".
    QTest::newRow("busy, no phrase") << 486 << ""
                                     << "SIP/2.0 486 Busy Here";
    QTest::newRow("loop") << 482 << "Loop Detected"
                          << "SIP/2.0 482 Loop Detected";
    QTest::newRow("unavailable") << 480 << "Temporarily Unavailable"
                                 << "SIP/2.0 480 Temporarily Unavailable";
    QTest::newRow("decline") << 603 << "Decline"
                             << "SIP/2.0 603 Decline";
    // SIP leaves the phrase free, so a text of the caller's own must pass through unchanged while
    // the code stays 486.
    QTest::newRow("own phrase") << 486 << "On Another Call"
                                << "SIP/2.0 486 On Another Call";
}

void TestCalls::declineCarriesTheReasonGiven()
{
    QFETCH(int, status);
    QFETCH(QString, reason);
    QFETCH(QString, statusLine);
    parties_.alice->core().placeCall(QStringLiteral("bob"), false);
    QVERIFY(parties_.bob->waitForEvent(QStringLiteral("incoming ")));
    const QString id = parties_.bob->incomingID();
    parties_.bob->core().hangupCall(id, status, reason);
    QVERIFY(parties_.alice->waitForEvent(QStringLiteral("call %1 ended %2").arg(id).arg(status)));
    // The final response as Bob sent it, status line exactly.
    QString response;
    QVERIFY(parties_.registrar->waitForReceived([&](const QString &m) {
        // Returning false keeps the wait going past responses with another code or of another
        // call. The accepted message is stored because its text is needed after the wait.
        if (!m.startsWith(QStringLiteral("SIP/2.0 %1 ").arg(status)) || !m.contains(id))
            return false;
        response = m;
        return true;
    }));
    // Everything before the first line break is compared, so an addition to the phrase would fail
    // too.
    QCOMPARE(response.section(QLatin1String("\r\n"), 0, 0), statusLine);
}

void TestCalls::lineStateFollowsTheWatchedCalls()
{
    // Alice watches Bob's line while Bob calls Carol: ringing, then busy, then idle again.
    FileParty &alice = *parties_.alice;
    ProcessParty &bob = *parties_.bob;
    ProcessParty &carol = *parties_.carol;
    // Waits for one exact event, such as "blf bob [early] known", recorded at or after the given
    // position.
    const auto lineState = [&](const QString &state, qsizetype from) {
        return alice.waitFor(
            [&](const QString &e) { return e == QStringLiteral("blf bob [%1] known").arg(state); },
            30000, from);
    };
    qsizetype mark = alice.events.size();
    alice.core().subscribeBLF({QStringLiteral("bob")}, parties_.registrar->host());
    // A new subscription is answered with the line's present state, so an event must arrive before
    // Bob does anything.
    QVERIFY2(alice.waitForEvent(QStringLiteral("blf bob "), 30000, mark),
             qPrintable(alice.events.join(u'\n')));
    QCOMPARE(
        alice.find([](const QString &e) { return e.endsWith(QLatin1String(" unknown")); }, mark),
        -1);

    // Renewed before each step, so a state is only accepted if it was reported after the action
    // meant to cause it.
    mark = alice.events.size();
    const qsizetype carolMark = carol.events.size();
    bob.core().placeCall(QStringLiteral("carol"), false);
    QVERIFY(carol.waitForEvent(QStringLiteral("incoming "), 30000, carolMark));
    // The states are those of SIP's dialog event package: early while Carol's phone rings,
    // confirmed once she answers, terminated after the hang-up.
    QVERIFY2(lineState(QStringLiteral("early"), mark), qPrintable(alice.events.join(u'\n')));
    const QString id = carol.incomingID(carolMark);
    mark = alice.events.size();
    carol.core().answerCall(id);
    QVERIFY2(lineState(QStringLiteral("confirmed"), mark), qPrintable(alice.events.join(u'\n')));
    mark = alice.events.size();
    // Bob placed the call, yet the id read from Carol's event ends it, since both ends share it.
    bob.core().hangupCall(id, 0, QString());
    QVERIFY2(lineState(QStringLiteral("terminated"), mark), qPrintable(alice.events.join(u'\n')));
    // The notifications came from the proxy, over the watcher's own TLS connection.
    QVERIFY(parties_.registrar->waitForReceived([](const QString &m) {
        return m.startsWith(QLatin1String("SUBSCRIBE sip:bob@")) &&
               m.contains(QLatin1String("Event: dialog"));
    }));
}

// Builds a QCoreApplication without a GUI, so the tests run without a display. The moc file is
// included after it because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestCalls)
#include "tst_calls.moc"
