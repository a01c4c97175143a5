/*
 * Reduces the text and XML of SIP signalling to short values such as users, domains, caller names
 * and line states, with a few helpers that build SIP text or measure the loudness of samples. The
 * functions keep nothing between calls, so a result follows from the arguments alone. Dialog
 * documents take two steps, parsing into a list of dialogs and then reducing the list to one
 * state, so a caller can combine dialogs in between. Text that cannot be read gives an empty
 * value.
 */
#include "bx_text.h"

#include <QStringDecoder>
#include <QXmlStreamReader>

#include <algorithm>
#include <cmath>

QString BXString(const std::string &text)
{
    // Stateless makes a sequence cut off at the end an error instead of something kept for a next
    // call. One bad byte empties the whole result.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
    // The decoding runs in the conversion to QString, so the error flag can only be asked after
    // this line.
    QString result = decoder.decode(QByteArrayView(text.data(), qsizetype(text.size())));
    if (decoder.hasError())
        return {};
    return result;
}

QString BXTrim(const QString &text)
{
    // Line ends are trimmed from the tail only; at the head just spaces and tabs go, so a leading
    // newline stays.
    qsizetype end = text.size();
    while (end > 0) {
        const QChar c = text.at(end - 1);
        if (c == u' ' || c == u'\t' || c == u'\r' || c == u'\n')
            --end;
        else
            break;
    }
    qsizetype start = 0;
    while (start < end && (text.at(start) == u' ' || text.at(start) == u'\t'))
        ++start;
    return text.mid(start, end - start);
}

QString BXUser(const QString &uri)
{
    const qsizetype sip = uri.indexOf(QLatin1String("sip:"));
    const qsizetype start = sip < 0 ? 0 : sip + 4;
    qsizetype end = uri.size();
    // The nearest stop wins: sip:201@pbx;transport=tls ends at the @ and gives 201.
    for (QChar stop : {u'@', u'>', u';'}) {
        const qsizetype at = uri.indexOf(stop, start);
        if (at >= 0)
            end = std::min(end, at);
    }
    const QString user = uri.mid(start, end - start);
    // Without "sip:" the search began at the front of the text, where a quoted display name may
    // stand; that is no user.
    if (user.size() >= 2 && user.startsWith(u'"'))
        return {};
    return user;
}

namespace BXText {

QString registrarURI(const QString &host, int port)
{
    // A port below 1 counts as not set and gives 5061, the standard port of SIP over TLS.
    return QStringLiteral("sip:%1:%2;transport=tls").arg(host).arg(port < 1 ? 5061 : port);
}

QString domain(const QString &registrarURI)
{
    const qsizetype sip = registrarURI.indexOf(QLatin1String("sip:"));
    const qsizetype start = sip < 0 ? 0 : sip + 4;
    qsizetype end = registrarURI.size();
    // The scheme's own colon lies before start, so sip:pbx.example:5061;transport=tls gives
    // pbx.example.
    for (QChar stop : {u':', u';'}) {
        const qsizetype at = registrarURI.indexOf(stop, start);
        if (at >= 0)
            end = std::min(end, at);
    }
    return registrarURI.mid(start, end - start);
}

bool asksAutoAnswer(const QString &headers)
{
    const QString text = headers.toLower();
    if (text.contains(QLatin1String("alert-info:")) &&
        (text.contains(QLatin1String("autoanswer")) || text.contains(QLatin1String("auto-answer"))))
        return true;
    if (text.contains(QLatin1String("call-info:")) && text.contains(QLatin1String("answer-after")))
        return true;
    // RFC 5373: Answer-Mode / Priv-Answer-Mode: Auto.
    for (const QString &line : text.split(u'\n')) {
        // Trimming also drops the carriage return that splitting at the newline leaves. The value
        // only has to begin with auto, so "Answer-Mode: Auto;require" is accepted.
        const QString trimmed = BXTrim(line);
        if ((trimmed.startsWith(QLatin1String("answer-mode:")) ||
             trimmed.startsWith(QLatin1String("priv-answer-mode:"))) &&
            BXTrim(trimmed.mid(trimmed.indexOf(u':') + 1)).startsWith(QLatin1String("auto")))
            return true;
    }
    return false;
}

static bool acceptableName(const QString &candidate)
{
    if (candidate.isEmpty() || candidate.contains(QLatin1String("sip:"), Qt::CaseInsensitive) ||
        candidate.contains(u'@'))
        return false;
    // Digits and signs alone would only repeat a number, so a name needs at least one letter.
    return std::any_of(candidate.begin(), candidate.end(), [](QChar c) { return c.isLetter(); });
}

QString callerName(const QStringList &headerValues)
{
    for (const QString &raw : headerValues) {
        const QString value =
            BXTrim(raw.left(raw.indexOf(u'\n') < 0 ? raw.size() : raw.indexOf(u'\n')));
        QString candidate;
        const qsizetype open = value.indexOf(u'"');
        const qsizetype close = open < 0 ? -1 : value.indexOf(u'"', open + 1);
        // Empty quotes fail this test; the text before the angle bracket is then the quotes
        // themselves, which hold no letter, and the next header value gets its turn.
        if (open >= 0 && close > open + 1) {
            candidate = value.mid(open + 1, close - open - 1);
        } else {
            const qsizetype angle = value.indexOf(u'<');
            candidate = BXTrim(angle < 0 ? value : value.left(angle));
        }
        if (acceptableName(candidate))
            return candidate;
    }
    return {};
}

QString registrationState(RegReport report, int code, bool transportError)
{
    switch (report) {
    case RegReport::Ok:
        return QStringLiteral("online");
    case RegReport::Progress:
        return QStringLiteral("connecting");
    case RegReport::Cleared:
        return QStringLiteral("offline");
    case RegReport::None:
        return QStringLiteral("offline");
    case RegReport::Failed:
        break;
    }
    // A failure without a refusal from the other side, such as code 0, still reads as connecting;
    // 403 without a transport error gives failed.
    if (transportError || code < 300)
        return QStringLiteral("connecting");
    return QStringLiteral("failed");
}

DialogInfo dialogInfo(const QByteArray &dialogInfoXml)
{
    DialogInfo info;
    QXmlStreamReader xml(dialogInfoXml);
    bool inDialog = false;
    bool seenRoot = false;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            if (!seenRoot) {
                seenRoot = true;
                if (xml.name() != QLatin1String("dialog-info"))
                    return {};
                const auto attributes = xml.attributes();
                info.partial = attributes.value(QLatin1String("state")) == QLatin1String("partial");
                bool ok = false;
                const auto version = attributes.value(QLatin1String("version")).toULongLong(&ok);
                if (ok)
                    info.version = version;
            } else if (xml.name() == QLatin1String("dialog")) {
                inDialog = true;
                // The state stays empty until a state element follows; a dialog without one
                // remains in the list.
                info.dialogs.append({xml.attributes().value(QLatin1String("id")).toString(), {}});
            } else if (inDialog && xml.name() == QLatin1String("state")) {
                // This reads through the closing tag of the state. A child element inside it is an
                // XML error, which voids the document below.
                info.dialogs.last().state = xml.readElementText().trimmed();
            }
        } else if (xml.isEndElement() && xml.name() == QLatin1String("dialog")) {
            inDialog = false;
        }
    }
    // A document that breaks off late also loses the dialogs already read, so no half-read list
    // gets out.
    if (xml.hasError() || !seenRoot)
        return {};
    info.valid = true;
    return info;
}

namespace {

// How far into a call a dialog state is.
int progress(const QString &state)
{
    static const QLatin1String order[] = {QLatin1String("trying"), QLatin1String("proceeding"),
                                          QLatin1String("early"), QLatin1String("confirmed")};
    if (state.compare(QLatin1String("terminated"), Qt::CaseInsensitive) == 0)
        return 0; // over: the least of a line, the last of a dialog (see lineState)
    for (int i = 0; i < 4; ++i) {
        if (state.compare(order[i], Qt::CaseInsensitive) == 0)
            return 2 + i;
    }
    // An unknown or empty state ranks above terminated and below trying.
    return 1;
}

} // namespace

QString lineState(const QList<Dialog> &dialogs)
{
    // Each dialog's furthest state first (terminated ends it, whatever was listed beside it).
    QList<Dialog> furthest;
    for (const Dialog &dialog : dialogs) {
        auto same = std::find_if(furthest.begin(), furthest.end(),
                                 [&](const Dialog &d) { return d.id == dialog.id; });
        if (same == furthest.end()) {
            furthest.append(dialog);
            continue;
        }
        const int was = progress(same->state);
        const int now = progress(dialog.state);
        // Rank 0 is final for a dialog: early then confirmed gives confirmed, but confirmed,
        // terminated, early stays terminated.
        if (was != 0 && (now == 0 || now > was))
            same->state = dialog.state;
    }
    QString state;
    // Starting below 0 lets terminated be the answer when every dialog is over. On a tie the first
    // listed stays, and an empty list gives an empty string.
    int best = -1;
    for (const Dialog &dialog : std::as_const(furthest)) {
        const int p = progress(dialog.state);
        if (p > best) {
            best = p;
            state = dialog.state;
        }
    }
    return state;
}

QString dialogState(const QByteArray &dialogInfoXml)
{
    // An unreadable document has no dialogs, so it gives the same empty state as one that lists
    // none.
    return lineState(dialogInfo(dialogInfoXml).dialogs);
}

float level(const std::int16_t *samples, std::size_t count)
{
    if (count == 0)
        return 0.0F;
    double sum = 0.0;
    for (std::size_t i = 0; i < count; ++i) {
        const double s = samples[i] / 32768.0;
        sum += s * s;
    }
    // The root mean square times 14: 0.05 gives 0.7, and from about 0.071 (1/14) upwards the
    // result is held at 1.
    const float value = float(14.0 * std::sqrt(sum / double(count)));
    return std::min(value, 1.0F);
}

QString reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return QStringLiteral("OK");
    case 480:
        return QStringLiteral("Temporarily Unavailable");
    case 482:
        return QStringLiteral("Loop Detected");
    case 486:
        return QStringLiteral("Busy Here");
    case 487:
        return QStringLiteral("Request Terminated");
    case 488:
        return QStringLiteral("Not Acceptable Here");
    case 600:
        return QStringLiteral("Busy Everywhere");
    case 603:
        return QStringLiteral("Decline");
    default:
        return QStringLiteral("Decline");
    }
}

} // namespace BXText

QString BXText::contactInstance(const QString &instance)
{
    if (instance.isEmpty())
        return {};
    // These characters would end, escape or break the quoted string built below; one of them
    // refuses the whole value instead of altering it.
    for (const QChar c : instance) {
        if (c < u' ' || c == u'"' || c == u'\\' || c.unicode() == 0x7f)
            return {};
    }
    return QStringLiteral("+sip.instance=\"%1\";reg-id=1").arg(instance);
}
