// The engine against scripted parties (SIPp over UDP to the proxy, which relays over TLS).

#include "sip_harness.h"
#include "sipp_party.h"

#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

// Bob, registered on a registrar of his own, waiting for the scripted party's calls.
struct BobOnline {
    bool start()
    {
        registrar.addUser(bob.user, bob.password);
        return registrar.start() && bob.startAndRegister(registrar);
    }
    QTemporaryDir dir;
    SipRegistrar registrar;
    FileParty bob{QStringLiteral("bob"), dir.path()};
};

class TestScripted : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void autoAnswerInviteIsDeclined();
    void oversizedHeadersAreRefused_data();
    void oversizedHeadersAreRefused();
    void oversizedHeadersInRepliesAreTaken_data();
    void oversizedHeadersInRepliesAreTaken();
    void aLateCalleeTakesTheRetransmittedInvite();
    void inviteWithoutSrtpIsRefused();
    void secondInviteWithLiveCallIDIsRefused();
    void lineStateFromDialogNotify();
    void lineStateFollowsTheNotifications_data();
    void lineStateFollowsTheNotifications();
    void withoutAccountNothingIsSent();
};

void TestScripted::autoAnswerInviteIsDeclined()
{
    BobOnline line;
    QVERIFY(line.start());
    SipRegistrar &registrar = line.registrar;
    FileParty &bob = line.bob;
    SippParty pager(QStringLiteral("invite-auto-answer.xml"), QStringLiteral("bob"));
    QVERIFY(pager.startCalling(registrar.udpPort()));
    QVERIFY2(pager.finished(), qPrintable(pager.output()));
    QVERIFY(bob.waitFor([](const QString &e) {
        return e.startsWith(QLatin1String("incoming ")) &&
               e.contains(QLatin1String(" pager [Paging System] auto"));
    }));
    QVERIFY(registrar.waitForReceived(
        [](const QString &m) { return m.startsWith(QLatin1String("SIP/2.0 603 ")); }));
}

// Plays an INVITE from a SIPp caller at Bob with these names and this extra header line. A call
// that rings is declined with 486. False when Bob did not end the call as expected (`rings`: the
// application heard of it; otherwise Bob refused it 400).
// What the registrar saw, one line a message (request or status line, with its Call-ID, CSeq,
// Expires and Contact), and what Bob reported: printed when a call did not go as expected.
static void explain(const BobOnline &line)
{
    const QStringList keep = {QStringLiteral("Call-ID:"), QStringLiteral("CSeq:"),
                              QStringLiteral("Expires:"), QStringLiteral("Contact:")};
    QStringList seen;
    for (const QString &tag : {QStringLiteral("rcv"), QStringLiteral("snd")}) {
        const QStringList messages =
            tag == QLatin1String("rcv") ? line.registrar.received() : line.registrar.sent();
        for (const QString &message : messages) {
            const QStringList lines = message.split(QStringLiteral("\r\n"));
            QString summary = tag + QStringLiteral(": ") + lines.value(0).left(80);
            for (const QString &header : lines) {
                if (std::any_of(keep.begin(), keep.end(), [&](const QString &k) {
                        return header.startsWith(k, Qt::CaseInsensitive);
                    }))
                    summary += QStringLiteral(" | ") + header.left(120);
            }
            seen << summary;
        }
    }
    const QStringList &logs = line.bob.logs;
    qWarning("registrar:\n%s\n%s\nbob: %s\n%s", qPrintable(seen.join(u'\n')),
             qPrintable(line.registrar.health()),
             qPrintable(line.bob.events.join(QStringLiteral("; "))),
             qPrintable(logs.mid(std::max<qsizetype>(0, logs.size() - 30)).join(u'\n')));
}

// The long names shortened, so that the messages stay readable.
static QString shortened(QString output)
{
    return output.replace(QRegularExpression(QStringLiteral("N{100,}")), QStringLiteral("[N...]"));
}

static bool callBob(BobOnline &line, const QString &fromName, const QString &toName,
                    const QString &contactName, const QString &extra, bool rings)
{
    SippParty caller(QStringLiteral("invite-headers.xml"), QStringLiteral("bob"));
    caller.setKey(QStringLiteral("from_name"), fromName);
    caller.setKey(QStringLiteral("to_name"), toName);
    caller.setKey(QStringLiteral("contact_name"), contactName);
    caller.setKey(QStringLiteral("extra"), extra);
    const qsizetype mark = line.bob.events.size();
    if (!caller.startCalling(line.registrar.udpPort())) {
        qWarning("caller did not start: %s", qPrintable(caller.output()));
        return false;
    }
    if (rings) {
        if (!line.bob.waitForEvent(QStringLiteral("incoming "), 30000, mark)) {
            qWarning("no incoming call: %s\ncaller: %s", qPrintable(line.bob.events.join(u'\n')),
                     qPrintable(shortened(caller.output())));
            explain(line);
            return false;
        }
        line.bob.core().hangupCall(line.bob.incomingID(mark), 486, QString());
    }
    if (!caller.finished()) {
        qWarning("caller: %s", qPrintable(shortened(caller.output())));
        explain(line);
        return false;
    }
    if (rings)
        return true;
    // Refused by Bob himself (the registrar writes what it relayed a little later), never shown.
    const bool refused = line.registrar.waitForReceived([](const QString &m) {
        return m.startsWith(QLatin1String("SIP/2.0 400 Header Too Long\r"));
    });
    const bool shown = line.bob.findEvent(QStringLiteral("incoming "), mark) >= 0;
    if (!refused || shown) {
        qWarning("refused by Bob: %s, shown: %s; caller: %s", refused ? "yes" : "no",
                 shown ? "yes" : "no", qPrintable(shortened(caller.output())));
        explain(line);
    }
    return refused && !shown;
}

void TestScripted::oversizedHeadersAreRefused_data()
{
    QTest::addColumn<QString>("fromName");
    QTest::addColumn<QString>("toName");
    QTest::addColumn<QString>("contactName");
    QTest::addColumn<QString>("extra");
    QTest::addColumn<bool>("rings");
    const QString caller = QStringLiteral("Caller");
    const QString bob = QStringLiteral("Bob");
    const QString subject = QStringLiteral("Subject: call");
    auto name = [](int length) { return QString(length, u'N'); };
    auto identity = [&](int length) {
        return QStringLiteral("P-Asserted-Identity: \"%1\" <sip:caller@localhost>")
            .arg(name(length));
    };
    QTest::newRow("From name 200") << name(200) << bob << caller << subject << true;
    QTest::newRow("From name 1000") << name(1000) << bob << caller << subject << false;
    QTest::newRow("From name 1100") << name(1100) << bob << caller << subject << false;
    QTest::newRow("From name 8000") << name(8000) << bob << caller << subject << false;
    QTest::newRow("To name 1100") << caller << name(1100) << caller << subject << false;
    QTest::newRow("To name 8000") << caller << name(8000) << caller << subject << false;
    QTest::newRow("Contact name 8000") << caller << bob << name(8000) << subject << false;
    QTest::newRow("P-Asserted-Identity 200") << caller << bob << caller << identity(200) << true;
    QTest::newRow("P-Asserted-Identity 8000") << caller << bob << caller << identity(8000) << false;
    QTest::newRow("Call-Info 1000")
        << caller << bob << caller
        << QStringLiteral("Call-Info: <http://localhost/%1>;purpose=icon").arg(name(1000)) << true;
    QTest::newRow("Call-Info 8000")
        << caller << bob << caller
        << QStringLiteral("Call-Info: <http://localhost/%1>;purpose=icon").arg(name(8000)) << false;
    QTest::newRow("Alert-Info 8000")
        << caller << bob << caller
        << QStringLiteral("Alert-Info: <http://localhost/%1>").arg(name(8000)) << false;
}

void TestScripted::oversizedHeadersAreRefused()
{
    QFETCH(QString, fromName);
    QFETCH(QString, toName);
    QFETCH(QString, contactName);
    QFETCH(QString, extra);
    QFETCH(bool, rings);
    BobOnline line;
    QVERIFY(line.start());
    const qsizetype mark = line.bob.events.size();
    QVERIFY(callBob(line, fromName, toName, contactName, extra, rings));
    // Still up, registered and reachable through the registrar: an ordinary call rings.
    QVERIFY(callBob(line, QStringLiteral("Caller"), QStringLiteral("Bob"), QStringLiteral("Caller"),
                    QStringLiteral("Subject: call"), true));
    // Never signed in again meanwhile; when it was, what each side saw says why.
    const qsizetype registration =
        line.bob.find([](const QString &e) { return e.startsWith(QLatin1String("reg ")); }, mark);
    if (registration >= 0)
        explain(line);
    QVERIFY2(registration < 0, qPrintable(line.bob.events.mid(mark).join(QStringLiteral("; "))));
}

// Waits for the call placed after `mark` to be answered; when it is not, fails the test with what
// each side saw: the program's events, the callee's own account and what the registrar relayed.
static bool answeredBy(FileParty &alice, qsizetype mark, SippParty &callee, SipRegistrar &registrar)
{
    const bool answered = alice.waitFor(
        [](const QString &e) {
            return e.startsWith(QLatin1String("call ")) &&
                   e.contains(QLatin1String(" active 200 "));
        },
        30000, mark);
    if (!answered) {
        callee.finished(0);
        QTest::qFail(qPrintable(alice.events.mid(mark).join(u'\n') +
                                QStringLiteral("\n--- callee\n") + callee.output() +
                                QStringLiteral("\n--- registrar\n") +
                                registrar.dump().right(20000)),
                     __FILE__, __LINE__);
    }
    return answered;
}

void TestScripted::oversizedHeadersInRepliesAreTaken_data()
{
    QTest::addColumn<QString>("toName");
    QTest::addColumn<QString>("contactName");
    QTest::addColumn<QString>("extra");
    const QString callee = QStringLiteral("Callee");
    const QString subject = QStringLiteral("Subject: call");
    auto name = [](int length) { return QString(length, u'N'); };
    QTest::newRow("To name 1100") << name(1100) << callee << subject;
    QTest::newRow("To name 8000") << name(8000) << callee << subject;
    QTest::newRow("Contact name 1100") << callee << name(1100) << subject;
    QTest::newRow("Contact name 8000") << callee << name(8000) << subject;
    QTest::newRow("P-Asserted-Identity 8000")
        << callee << callee
        << QStringLiteral("P-Asserted-Identity: \"%1\" <sip:201@localhost>").arg(name(8000));
    QTest::newRow("Call-Info 8000")
        << callee << callee
        << QStringLiteral("Call-Info: <http://localhost/%1>;purpose=icon").arg(name(8000));
}

// Replies to the program's own INVITE are not held to the guard's limits: the library takes
// oversized names and headers in them safely. The call is answered and ends, and the program
// stays registered.
void TestScripted::oversizedHeadersInRepliesAreTaken()
{
    QFETCH(QString, toName);
    QFETCH(QString, contactName);
    QFETCH(QString, extra);
    SipRegistrar registrar;
    QTemporaryDir dir;
    FileParty alice(QStringLiteral("alice"), dir.path());
    SippParty callee(QStringLiteral("answer-headers.xml"), QStringLiteral("201"));
    callee.setKey(QStringLiteral("to_name"), toName);
    callee.setKey(QStringLiteral("contact_name"), contactName);
    callee.setKey(QStringLiteral("extra"), extra);
    registrar.addRoute(QStringLiteral("201"), callee.port());
    registrar.addUser(alice.user, alice.password);
    QVERIFY2(callee.startAnswering(), qPrintable(callee.output()));
    QVERIFY(registrar.start());
    QVERIFY(alice.startAndRegister(registrar));
    const qsizetype mark = alice.events.size();
    alice.core().placeCall(QStringLiteral("201"), false);
    if (!answeredBy(alice, mark, callee, registrar))
        return;
    // The reply reached the program whole.
    const QString longest =
        std::max({toName, contactName, extra},
                 [](const QString &a, const QString &b) { return a.size() < b.size(); });
    QVERIFY(registrar.waitForReceived([&](const QString &m) {
        return m.startsWith(QLatin1String("SIP/2.0 200 OK\r")) && m.contains(longest);
    }));
    const QStringList ids = alice.core().callIDs();
    QCOMPARE(ids.size(), 1);
    alice.core().hangupCall(ids.first(), 0, QString());
    QVERIFY(alice.waitForEvent(QStringLiteral("call %1 ended").arg(ids.first()), 30000, mark));
    QTRY_VERIFY_WITH_TIMEOUT(alice.core().callIDs().isEmpty(), 30000);
    // The callee had the ACK for its answer and the BYE, relayed to its own address.
    QVERIFY2(callee.finished(), qPrintable(callee.output()));
    QVERIFY(alice.core().started());
    QCOMPARE(alice.find([](const QString &e) { return e.startsWith(QLatin1String("reg ")); }, mark),
             -1);
}

// On a loaded machine the callee answers late, and the proxy sends the program's INVITE to it again
// meanwhile: the scripted callee takes the retransmissions as a real one does (its answer stands),
// and the call is answered and ends. The callee is held until the proxy has sent the INVITE three
// times.
void TestScripted::aLateCalleeTakesTheRetransmittedInvite()
{
    SipRegistrar registrar;
    QTemporaryDir dir;
    FileParty alice(QStringLiteral("alice"), dir.path());
    SippParty callee(QStringLiteral("answer-headers.xml"), QStringLiteral("201"));
    callee.setKey(QStringLiteral("to_name"), QStringLiteral("Callee"));
    callee.setKey(QStringLiteral("contact_name"), QStringLiteral("Callee"));
    callee.setKey(QStringLiteral("extra"), QStringLiteral("Subject: call"));
    registrar.addRoute(QStringLiteral("201"), callee.port());
    registrar.addUser(alice.user, alice.password);
    QVERIFY2(callee.startAnswering(), qPrintable(callee.output()));
    QVERIFY(registrar.start());
    QVERIFY(alice.startAndRegister(registrar));
    const qsizetype mark = alice.events.size();
    callee.hold();
    auto release = qScopeGuard([&] { callee.release(); });
    alice.core().placeCall(QStringLiteral("201"), false);
    // The proxy's INVITE and two retransmissions: the first is taken for the INVITE's own by SIPp
    // itself, which sends its last reply again.
    const auto invitesSent = [&] {
        const QStringList sent = registrar.sent();
        return std::count_if(sent.begin(), sent.end(), [](const QString &m) {
            return m.startsWith(QLatin1String("INVITE "));
        });
    };
    QTRY_VERIFY_WITH_TIMEOUT(invitesSent() >= 3, 30000);
    release.dismiss();
    callee.release();
    if (!answeredBy(alice, mark, callee, registrar))
        return;
    const QStringList ids = alice.core().callIDs();
    QCOMPARE(ids.size(), 1);
    alice.core().hangupCall(ids.first(), 0, QString());
    QVERIFY(alice.waitForEvent(QStringLiteral("call %1 ended").arg(ids.first()), 30000, mark));
    QVERIFY2(callee.finished(), qPrintable(callee.output()));
}

void TestScripted::inviteWithoutSrtpIsRefused()
{
    BobOnline line;
    QVERIFY(line.start());
    SipRegistrar &registrar = line.registrar;
    FileParty &bob = line.bob;
    SippParty plain(QStringLiteral("invite-plain-rtp.xml"), QStringLiteral("bob"));
    QVERIFY(plain.startCalling(registrar.udpPort()));
    QVERIFY2(plain.finished(), qPrintable(plain.output()));
    // Never became an active call.
    QCOMPARE(bob.find([](const QString &e) { return e.contains(QLatin1String(" active ")); }), -1);
    QCOMPARE(bob.find([](const QString &e) { return e.contains(QLatin1String(" secure")); }), -1);
}

void TestScripted::secondInviteWithLiveCallIDIsRefused()
{
    BobOnline line;
    QVERIFY(line.start());
    SipRegistrar &registrar = line.registrar;
    FileParty &bob = line.bob;
    SippParty looper(QStringLiteral("invite-same-call-id.xml"), QStringLiteral("bob"));
    QVERIFY(looper.startCalling(registrar.udpPort()));
    QVERIFY(bob.waitForEvent(QStringLiteral("incoming ")));
    const QString id = bob.incomingID();
    bob.core().answerCall(id);
    QVERIFY2(looper.finished(), qPrintable(looper.output()));
    // One call announced; it stayed up until the caller's BYE, then ended normally.
    QCOMPARE(bob.events.filter(QStringLiteral("incoming ")).size(), 1);
    QVERIFY(bob.waitForEvent(QStringLiteral("call %1 ended").arg(id)));
    QTRY_VERIFY_WITH_TIMEOUT(bob.core().callIDs().isEmpty(), 30000);
}

void TestScripted::lineStateFromDialogNotify()
{
    SipRegistrar registrar;
    QTemporaryDir dir;
    FileParty alice(QStringLiteral("alice"), dir.path());
    SippParty watched(QStringLiteral("dialog-notify.xml"), QStringLiteral("201"));
    registrar.addRoute(QStringLiteral("201"), watched.port());
    registrar.addUser(alice.user, alice.password);
    QVERIFY(watched.startAnswering());
    QVERIFY(registrar.start());
    QVERIFY(alice.startAndRegister(registrar));
    alice.core().subscribeBLF({QStringLiteral("201")}, registrar.host());
    QVERIFY2(alice.waitForEvent(QStringLiteral("blf 201 [early] known")),
             qPrintable(alice.events.join(u'\n')));
    QVERIFY2(watched.finished(), qPrintable(watched.output()));
    const QStringList subscribes = registrar.receivedRequests(QStringLiteral("SUBSCRIBE"), 1);
    QVERIFY(!subscribes.isEmpty());
    QVERIFY(subscribes.last().startsWith(QLatin1String("SUBSCRIBE sip:201@localhost")));
    QVERIFY(subscribes.last().contains(QLatin1String("\nEvent: dialog\r")));
    QVERIFY(subscribes.last().contains(QLatin1String("\nAccept: application/dialog-info+xml\r")));
    // Unsubscribing ends the subscription (SUBSCRIBE with Expires 0).
    alice.core().unsubscribeBLF();
    QVERIFY(registrar.waitForReceived([](const QString &m) {
        return m.startsWith(QLatin1String("SUBSCRIBE ")) &&
               m.contains(QLatin1String("\nExpires: 0\r"));
    }));
}

namespace {

// A dialog-info document on one line: "full" or "partial", its version, and its dialogs as
// "id:state" texts in document order.
QString dialogDocument(const QString &kind, int version, const QStringList &dialogs)
{
    QString text = QStringLiteral("<?xml version=\"1.0\"?><dialog-info "
                                  "xmlns=\"urn:ietf:params:xml:ns:dialog-info\" version=\"%1\" "
                                  "state=\"%2\" entity=\"sip:201@localhost\">")
                       .arg(version)
                       .arg(kind);
    for (const QString &dialog : dialogs)
        text += QStringLiteral("<dialog id=\"%1\" call-id=\"c-%1\" direction=\"initiator\">"
                               "<state>%2</state></dialog>")
                    .arg(dialog.section(u':', 0, 0), dialog.section(u':', 1));
    return text + QStringLiteral("</dialog-info>");
}

} // namespace

void TestScripted::lineStateFollowsTheNotifications_data()
{
    // Three notifications in a row, and the line states reported (a repeated state once) before
    // those of the fourth, which reports another line whole.
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    QTest::addColumn<QString>("third");
    QTest::addColumn<QStringList>("states");
    const QString full = QStringLiteral("full");
    const QString partial = QStringLiteral("partial");
    QTest::newRow("one dialog a document")
        << dialogDocument(full, 1, {"a:Trying"}) << dialogDocument(full, 2, {"a:early"})
        << dialogDocument(full, 3, {"a:confirmed"}) << QStringList{"Trying", "early", "confirmed"};
    // A registrar that holds two reports of one call (its publisher re-published it) lists both.
    QTest::newRow("a call listed twice")
        << dialogDocument(full, 1, {"a:Trying"}) << dialogDocument(full, 2, {"a:Trying", "a:early"})
        << dialogDocument(full, 3, {"a:Trying", "a:confirmed"})
        << QStringList{"Trying", "early", "confirmed"};
    QTest::newRow("an ended call listed before the live one")
        << dialogDocument(full, 1, {"a:terminated"})
        << dialogDocument(full, 2, {"a:terminated", "b:early"})
        << dialogDocument(full, 3, {"a:terminated", "b:confirmed"})
        << QStringList{"terminated", "early", "confirmed"};
    QTest::newRow("a call that ended beside an older report of it")
        << dialogDocument(full, 1, {"a:confirmed"})
        << dialogDocument(full, 2, {"a:Trying", "a:terminated"})
        << dialogDocument(full, 3, {"a:Trying", "a:terminated", "b:early"})
        << QStringList{"confirmed", "terminated", "early"};
    QTest::newRow("an older document after a newer one")
        << dialogDocument(full, 5, {"a:early"}) << dialogDocument(full, 4, {"a:Trying"})
        << dialogDocument(full, 6, {"a:confirmed"}) << QStringList{"early", "confirmed"};
    QTest::newRow("partial documents change the dialogs they name")
        << dialogDocument(full, 1, {"a:confirmed"}) << dialogDocument(partial, 2, {"b:early"})
        << dialogDocument(partial, 3, {"a:terminated"}) << QStringList{"confirmed", "early"};
}

void TestScripted::lineStateFollowsTheNotifications()
{
    QFETCH(QString, first);
    QFETCH(QString, second);
    QFETCH(QString, third);
    QFETCH(QStringList, states);
    SipRegistrar registrar;
    QTemporaryDir dir;
    FileParty alice(QStringLiteral("alice"), dir.path());
    SippParty watched(QStringLiteral("dialog-notify-sequence.xml"), QStringLiteral("201"));
    watched.setKey(QStringLiteral("first"), first);
    watched.setKey(QStringLiteral("second"), second);
    watched.setKey(QStringLiteral("third"), third);
    // Then a whole new line, reported after the three whatever they reported.
    watched.setKey(QStringLiteral("closing"),
                   dialogDocument(QStringLiteral("full"), 1000, {"z:proceeding"}));
    states << QStringLiteral("proceeding");
    registrar.addRoute(QStringLiteral("201"), watched.port());
    registrar.addUser(alice.user, alice.password);
    QVERIFY(watched.startAnswering());
    QVERIFY(registrar.start());
    QVERIFY(alice.startAndRegister(registrar));
    const qsizetype mark = alice.events.size();
    alice.core().subscribeBLF({QStringLiteral("201")}, registrar.host());
    QVERIFY2(
        alice.waitForEvent(QStringLiteral("blf 201 [%1] known").arg(states.last()), 30000, mark),
        qPrintable(alice.events.join(u'\n')));
    QVERIFY2(watched.finished(), qPrintable(watched.output()));
    // Every state reported from the subscription on, a state repeated in a row once.
    QStringList reported;
    for (const QString &event : alice.events.mid(mark)) {
        const QString state = event.section(u'[', 1).section(u']', 0, 0);
        if (!event.startsWith(QLatin1String("blf 201 [")) || state.isEmpty())
            continue;
        if (reported.isEmpty() || reported.last() != state)
            reported << state;
    }
    QCOMPARE(reported, states);
}

void TestScripted::withoutAccountNothingIsSent()
{
    SipRegistrar registrar;
    QVERIFY(registrar.start());
    QTemporaryDir dir;
    FileParty alice(QStringLiteral("alice"), dir.path());
    QVERIFY(alice.core().startWithCAFile(registrar.caFile()));
    alice.core().subscribeBLF({QStringLiteral("201")}, registrar.host());
    alice.core().placeCall(QStringLiteral("201"), false);
    alice.core().callIDs(); // waits for the queue to run the commands
    QTest::qWait(200);
    QVERIFY(registrar.receivedRequests(QStringLiteral("SUBSCRIBE")).isEmpty());
    QVERIFY(registrar.receivedRequests(QStringLiteral("INVITE")).isEmpty());
    QVERIFY(alice.events.isEmpty());
}

QTEST_GUILESS_MAIN(TestScripted)
#include "tst_scripted.moc"
