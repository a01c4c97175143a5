#include "bx_sip_log.h"

#include <QRegularExpression>

namespace {

// "channel [0x..]: message sent to [tls://192.0.2.1:5061], size: [612] bytes" followed by the
// message, and "channel [0x..]: received [612] new bytes from [tls://192.0.2.1:5061]:" followed
// by what was read (one message, several, or part of one).
const QRegularExpression &sentDump()
{
    static const QRegularExpression re(QStringLiteral(
        R"(^channel \[[^\]]*\]: message \w+ to \[([^\]]*)\], size: \[(\d+)\] bytes\s*\n)"));
    return re;
}

const QRegularExpression &receivedDump()
{
    static const QRegularExpression re(QStringLiteral(
        R"(^channel \[[^\]]*\]: received \[(\d+)\] new bytes from \[([^\]]*)\]:\s*\n)"));
    return re;
}

// A request line ("INVITE sip:201@host SIP/2.0") or a status line ("SIP/2.0 200 OK").
bool isStartLine(QStringView line)
{
    static const QRegularExpression re(
        QStringLiteral(R"(^(SIP/2\.0 \d{3}( .*)?|[A-Z]+ \S+ SIP/2\.0)$)"));
    return re.match(line).hasMatch();
}

QString headerValue(QStringView line, QLatin1StringView name, QLatin1StringView compact)
{
    const qsizetype colon = line.indexOf(QLatin1Char(':'));
    if (colon < 0)
        return {};
    const QStringView field = line.first(colon).trimmed();
    if (field.compare(name, Qt::CaseInsensitive) != 0 &&
        (compact.isEmpty() || field.compare(compact, Qt::CaseInsensitive) != 0))
        return {};
    return line.sliced(colon + 1).trimmed().toString();
}

// The line-state subscriptions (a SUBSCRIBE per colleague at every visit to the extensions, their
// NOTIFYs and refreshes) are most of the signalling: those that succeed are left out, a refusal
// (a final response other than 2xx) is logged like any other message.
bool isRoutineLineState(const QString &start, const QString &cseq)
{
    const bool lineState = cseq.endsWith(QLatin1StringView(" SUBSCRIBE")) ||
                           cseq.endsWith(QLatin1StringView(" NOTIFY"));
    if (!lineState)
        return false;
    if (!start.startsWith(QLatin1StringView("SIP/2.0 ")))
        return true; // the request itself
    return start.size() > 8 && (start[8] == QLatin1Char('1') || start[8] == QLatin1Char('2'));
}

// One line per SIP message found in `text`: `arrow` and `peer`, its start line, CSeq and Call-ID.
QStringList summarize(const QString &text, const QString &arrow, const QString &peer,
                      const QString &bytes)
{
    QStringList out;
    QString start, cseq, callID;
    const auto flush = [&] {
        if (start.isEmpty())
            return;
        if (isRoutineLineState(start, cseq)) {
            start.clear();
            cseq.clear();
            callID.clear();
            return;
        }
        QString line = QStringLiteral("sip: %1 %2 %3").arg(arrow, peer, start);
        QStringList details;
        if (!cseq.isEmpty())
            details << QStringLiteral("CSeq ") + cseq;
        if (!callID.isEmpty())
            details << QStringLiteral("Call-ID ") + callID;
        if (!bytes.isEmpty())
            details << bytes + QStringLiteral(" bytes");
        if (!details.isEmpty())
            line += QStringLiteral(" (") + details.join(QStringLiteral(", ")) + QLatin1Char(')');
        out << line;
        start.clear();
        cseq.clear();
        callID.clear();
    };
    bool inHeaders = false;
    for (QStringView raw : QStringView(text).split(QLatin1Char('\n'))) {
        const QStringView line = raw.endsWith(QLatin1Char('\r')) ? raw.chopped(1) : raw;
        if (isStartLine(line)) {
            flush();
            start = line.toString();
            inHeaders = true;
            continue;
        }
        if (!inHeaders)
            continue;
        if (line.isEmpty()) { // the end of the headers: the body is not logged
            inHeaders = false;
            continue;
        }
        if (cseq.isEmpty())
            cseq = headerValue(line, QLatin1StringView("CSeq"), {});
        if (callID.isEmpty())
            callID = headerValue(line, QLatin1StringView("Call-ID"), QLatin1StringView("i"));
    }
    flush();
    return out;
}

// The echo canceller's routine complaints: it says so whenever the speaker's and the microphone's
// audio do not arrive in step (hundreds of times a call), which is its ordinary work, not a fault.
// The library's canceller also counts what it holds of the speaker's audio every 5 s: inside the
// engine's canceller, which hands it the speaker's audio in step with the microphone, that is the
// few ms between two of its blocks, and nothing is trimmed.
bool isRoutineEchoCanceller(const QString &message)
{
    return message.startsWith(QLatin1StringView("Not enough ref samples")) ||
           message.startsWith(QLatin1StringView("Getting reference signal but no echo to "
                                                "synchronize on")) ||
           message.startsWith(QLatin1StringView("Flow controlled bufferizer owned by [MSSpeexEC]"));
}

} // namespace

QStringList bxSipLogLines(BXSipLogLevel level, const QString &message)
{
    if (level == BXSipLogLevel::Debug)
        return {};
    if (const auto sent = sentDump().match(message); sent.hasMatch())
        return summarize(message.sliced(sent.capturedEnd()), QStringLiteral(">"), sent.captured(1),
                         sent.captured(2));
    if (const auto received = receivedDump().match(message); received.hasMatch()) {
        // The size is that of the read, which may hold more than one message: given only when
        // it holds one.
        QStringList lines = summarize(message.sliced(received.capturedEnd()), QStringLiteral("<"),
                                      received.captured(2), QString());
        if (lines.size() == 1)
            lines[0] = summarize(message.sliced(received.capturedEnd()), QStringLiteral("<"),
                                 received.captured(2), received.captured(1))
                           .value(0);
        return lines;
    }
    if (level == BXSipLogLevel::Warning || level == BXSipLogLevel::Error) {
        if (isRoutineEchoCanceller(message))
            return {};
        return {message.trimmed()};
    }
    // At the message level only the library's registration retries are kept: they say why the
    // line is not registered; and the priority each audio thread of a call was granted, a line or
    // two a call, which says why its audio may come late on a busy desktop.
    if (message.contains(QLatin1StringView("for purpose [retry]")) ||
        message.startsWith(QLatin1StringView("realtime: ")))
        return {message.trimmed()};
    return {};
}
