// What the SIP library's log leaves in the diagnostics log: one line per SIP message.

#include "bx_sip_log.h"
#include "diagnostic_log.h"
#include "sip_harness.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

namespace {
// The heading gives direction, address and size, and the message follows from the second line. The
// size is only quoted text: the expected line repeats 512 although the string is shorter. The
// Authorization header is there so that the whole-list comparison fails if a credential gets into
// the output.
const QString registerDump = QStringLiteral(
    "channel [0x55d0c0a1b2c0]: message sent to [tls://127.0.0.1:5061], size: [512] bytes\n"
    "REGISTER sip:127.0.0.1 SIP/2.0\r\n"
    "Via: SIP/2.0/TLS 127.0.0.1:40000;branch=z9hG4bK.abc;rport\r\n"
    "From: <sip:alice@127.0.0.1>;tag=x1\r\n"
    "To: sip:alice@127.0.0.1\r\n"
    "CSeq: 21 REGISTER\r\n"
    "Call-ID: Zx8yQ2\r\n"
    "Authorization: Digest username=\"alice\", response=\"0123456789abcdef\"\r\n"
    "Content-Length: 0\r\n"
    "\r\n");
// Two things differ from the REGISTER: the Call-ID comes in its compact form "i:", and a body with
// a media key follows the blank line. The expected line must show call-9 and nothing of the body.
const QString inviteDump =
    QStringLiteral("channel [0x1]: message sent to [tls://192.0.2.7:5061], size: [900] bytes\n"
                   "INVITE sip:212@192.0.2.7 SIP/2.0\r\n"
                   "i: call-9\r\n"
                   "CSeq: 20 INVITE\r\n"
                   "Content-Type: application/sdp\r\n"
                   "\r\n"
                   "v=0\r\n"
                   "a=crypto:1 AES_CM_128_HMAC_SHA1_80 inline:c2VjcmV0a2V5c2VjcmV0a2V5\r\n");
// One read holding a response and a request (TLS may hand over both at once).
const QString twoReceived =
    QStringLiteral("channel [0x2]: received [700] new bytes from [tls://192.0.2.7:5061]:\n"
                   "SIP/2.0 200 OK\r\n"
                   "CSeq: 5 REGISTER\r\n"
                   "Call-ID: reg-1\r\n"
                   "\r\n"
                   "INVITE sip:alice@192.0.2.1 SIP/2.0\r\n"
                   "CSeq: 6 INVITE\r\n"
                   "Call-ID: call-2\r\n"
                   "Content-Type: application/sdp\r\n"
                   "\r\n"
                   "v=0\r\n");
// An exchange of the line-state subscriptions (a visit to the extensions makes hundreds).
QString lineState(const char *startLine, const char *method)
{
    // The method is passed apart from the start line because a response names it only in CSeq:
    // "SIP/2.0 202 Accepted" shows that it belongs to a SUBSCRIBE only through "CSeq: 7
    // SUBSCRIBE". Both values go into one arg() call, so a percent sign in the first is never
    // taken for a placeholder.
    return QStringLiteral("channel [0x2]: received [400] new bytes from [tls://192.0.2.7:5061]:\n"
                          "%1\r\nCSeq: 7 %2\r\nCall-ID: sub-1\r\n\r\n")
        .arg(QLatin1String(startLine), QLatin1String(method));
}
// A read holding a single message, so its 320 bytes can be credited to that message, unlike the
// 700 of the read above.
const QString oneReceived =
    QStringLiteral("channel [0x2]: received [320] new bytes from [tls://192.0.2.7:5061]:\n"
                   "SIP/2.0 401 Unauthorized\r\n"
                   "CSeq: 21 REGISTER\r\n"
                   "Call-ID: Zx8yQ2\r\n"
                   "WWW-Authenticate: Digest realm=\"x\", nonce=\"abcdef\"\r\n"
                   "\r\n");
// Multi-line text without a channel heading or a SIP start line.
const QString statistics =
    QStringLiteral("===========================================================\n"
                   "               AUDIO SESSION'S RTP STATISTICS               \n"
                   "-----------------------------------------------------------\n"
                   "sent                                 1234 packets\n");
} // namespace

// Checks the log at two depths. The table-driven test feeds single library messages to
// bxSipLogLines and compares the lines it returns, while the registration test runs a real
// exchange with a registrar and reads the log file afterwards. The first pins the exact wording,
// the second that the engine's log hook delivers such lines and no header text.
class TestLog : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Each row holds a level, the library's text and the exact lines expected from it; an empty
    // list means that the text must leave no trace.
    void libraryLines_data()
    {
        // The level travels as a plain int, which Qt Test can store without the enum being
        // registered as a meta-type; libraryLines() casts it back.
        QTest::addColumn<int>("level");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QStringList>("lines");
        const int message = int(BXSipLogLevel::Message);
        QTest::newRow("request sent")
            << message << registerDump
            << QStringList{QStringLiteral("sip: > tls://127.0.0.1:5061 REGISTER "
                                          "sip:127.0.0.1 SIP/2.0 (CSeq 21 REGISTER, Call-ID "
                                          "Zx8yQ2, 512 bytes)")};
        QTest::newRow("compact Call-ID, body left out")
            << message << inviteDump
            << QStringList{QStringLiteral("sip: > tls://192.0.2.7:5061 INVITE sip:212@192.0.2.7 "
                                          "SIP/2.0 (CSeq 20 INVITE, Call-ID call-9, 900 bytes)")};
        QTest::newRow("response received")
            << message << oneReceived
            << QStringList{QStringLiteral("sip: < tls://192.0.2.7:5061 SIP/2.0 401 Unauthorized "
                                          "(CSeq 21 REGISTER, Call-ID Zx8yQ2, 320 bytes)")};
        // Both lines take the address from the one heading, but neither has a byte count: 700 is
        // the size of the whole read and can't be split between them.
        QTest::newRow("two messages in one read")
            << message << twoReceived
            << QStringList{QStringLiteral("sip: < tls://192.0.2.7:5061 SIP/2.0 200 OK (CSeq 5 "
                                          "REGISTER, Call-ID reg-1)"),
                           QStringLiteral("sip: < tls://192.0.2.7:5061 INVITE sip:alice@192.0.2.1 "
                                          "SIP/2.0 (CSeq 6 INVITE, Call-ID call-2)")};
        // This row and the next two set the rule for line-state traffic: the NOTIFY and the
        // accepted SUBSCRIBE are dropped, while the 403 keeps its line, so a refusal stays
        // visible.
        QTest::newRow("line-state NOTIFY")
            << message << lineState("NOTIFY sip:alice@h SIP/2.0", "NOTIFY") << QStringList{};
        QTest::newRow("line-state subscription accepted")
            << message << lineState("SIP/2.0 202 Accepted", "SUBSCRIBE") << QStringList{};
        QTest::newRow("line-state subscription refused")
            << message << lineState("SIP/2.0 403 Forbidden", "SUBSCRIBE")
            << QStringList{QStringLiteral("sip: < tls://192.0.2.7:5061 SIP/2.0 403 Forbidden "
                                          "(CSeq 7 SUBSCRIBE, Call-ID sub-1, 400 bytes)")};
        // The heading is valid but no SIP start line follows, so there is nothing to summarize and
        // the fragment must not be copied into the log.
        QTest::newRow("rest of a message read before")
            << message
            << QStringLiteral(
                   "channel [0x2]: received [90] new bytes from [tls://192.0.2.7:5061]:\n"
                   "<tuple id=\"x\"></tuple>\n</presence>\n")
            << QStringList{};
        QTest::newRow("media statistics") << message << statistics << QStringList{};
        QTest::newRow("other chatter")
            << message << QStringLiteral("Call [0x1] moving from state Idle to OutgoingInit")
            << QStringList{};
        // Kept word for word although it is at the same level as the chatter above, so the choice
        // depends on the text.
        QTest::newRow("registration retry")
            << message
            << QStringLiteral("Refresher [0x1]: next timer in 30000 ms for purpose [retry]")
            << QStringList{
                   QStringLiteral("Refresher [0x1]: next timer in 30000 ms for purpose [retry]")};
        QTest::newRow("audio thread's priority")
            << message
            << QStringLiteral("realtime: the media thread (4242) runs at real time 20 by rtkit")
            << QStringList{QStringLiteral(
                   "realtime: the media thread (4242) runs at real time 20 by rtkit")};
        // The trailing newline of the input is gone from the expected line.
        QTest::newRow("warning") << int(BXSipLogLevel::Warning)
                                 << QStringLiteral("Could not resolve host\n")
                                 << QStringList{QStringLiteral("Could not resolve host")};
        QTest::newRow("echo canceller short of speaker audio")
            << int(BXSipLogLevel::Warning) << QStringLiteral("Not enough ref samples, using zeroes")
            << QStringList{};
        QTest::newRow("echo canceller without echo")
            << int(BXSipLogLevel::Warning)
            << QStringLiteral("Getting reference signal but no echo to synchronize on.")
            << QStringList{};
        QTest::newRow("echo canceller's count of the speaker's audio")
            << int(BXSipLogLevel::Warning)
            << QStringLiteral("Flow controlled bufferizer owned by [MSSpeexEC] of max 0 ms was "
                              "filled with at least 6 ms in the last 5000 ms, need to drop 6 ms")
            << QStringList{};
        // Opens with the same words as the dropped message above; only the owner and the figures
        // differ. A filter matching just "Flow controlled bufferizer" would lose this one.
        QTest::newRow("a trim of another buffer")
            << int(BXSipLogLevel::Warning)
            << QStringLiteral("Flow controlled bufferizer owned by [MSResample] of max 100 ms is "
                              "filled with 900 ms at the end of the 5000 ms interval, asking to "
                              "drop 400 ms")
            << QStringList{QStringLiteral(
                   "Flow controlled bufferizer owned by [MSResample] of max 100 ms is filled with "
                   "900 ms at the end of the 5000 ms interval, asking to drop 400 ms")};
        // Mentioning the echo canceller is not enough to be dropped: this warning reports a
        // lasting change and must stay.
        QTest::newRow("echo canceller disabled")
            << int(BXSipLogLevel::Warning)
            << QStringLiteral("Echo canceller does not support sampling rate 48000Hz, so it has "
                              "been disabled")
            << QStringList{QStringLiteral("Echo canceller does not support sampling rate 48000Hz, "
                                          "so it has been disabled")};
        // The same dump yields one line at Message level in the first row, so here the level alone
        // silences it.
        QTest::newRow("debug") << int(BXSipLogLevel::Debug) << registerDump << QStringList{};
    }
    void libraryLines()
    {
        QFETCH(int, level);
        QFETCH(QString, message);
        QFETCH(QStringList, lines);
        // Comparing whole lists also catches an extra line, a missing one or a wrong order.
        QCOMPARE(bxSipLogLines(BXSipLogLevel(level), message), lines);
    }

    // A real registration (a challenge, then the answer) leaves one line per SIP message in the
    // diagnostics log: the REGISTERs and the registrar's answers, without headers or bodies.
    void registrationLogsOneLinePerMessage()
    {
        SipRegistrar registrar;
        registrar.addUser(QStringLiteral("alice"), QStringLiteral("pw-test"));
        QVERIFY(registrar.start());
        QTemporaryDir dir;
        DiagnosticLog log(dir.path());
        SipParty alice(QStringLiteral("alice"));
        // The hook is set before startOnline() so that the first REGISTER is caught. It holds a
        // reference to log, which is declared before alice and therefore outlives her.
        alice.engine.onLog = [&log](const QString &line) { log.write(line); };
        QVERIFY(alice.startOnline(registrar));
        // Reads the file afresh on every call. A file that can't be opened counts as empty, so the
        // polling below simply tries again.
        const auto lines = [&] {
            QFile file(log.path());
            return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).split(u'\n')
                                                  : QStringList();
        };
        // The registrar's port ties the match to requests sent to this registrar, and it is asked
        // for after start().
        const QRegularExpression sent(
            QStringLiteral(" sip: > tls://[^ ]+:%1 REGISTER sip:").arg(registrar.tlsPort()),
            QRegularExpression::CaseInsensitiveOption);
        // The 200 OK ends the exchange, so waiting for it lets the counts below look at a finished
        // registration.
        QTRY_VERIFY2_WITH_TIMEOUT(lines().filter(QStringLiteral(" SIP/2.0 200 OK (CSeq ")).size() >=
                                      1,
                                  qPrintable(lines().join(u'\n')), 30000);
        // One snapshot serves all the checks, even if the log goes on growing.
        const QStringList all = lines();
        QVERIFY2(all.filter(sent).size() >= 2,
                 qPrintable(all.join(u'\n'))); // challenged, then answered
        QVERIFY2(all.filter(QStringLiteral(" SIP/2.0 401 ")).size() >= 1,
                 qPrintable(all.join(u'\n')));
        // Goes through the whole file, not just the SIP lines. "Authorization" also matches
        // Proxy-Authorization, and "nonce" also matches cnonce.
        for (const QString &line : all) {
            // Nothing of the messages beyond their start lines.
            for (const char *header : {"Via:", "From:", "Contact:", "Authorization", "nonce"})
                QVERIFY2(!line.contains(QLatin1String(header)), qPrintable(line));
            // The length limit catches what the header names can't, such as a body run together
            // into one long line.
            QVERIFY2(line.size() < 300, qPrintable(line));
        }
    }
};

QTEST_GUILESS_MAIN(TestLog)
#include "tst_log.moc"
