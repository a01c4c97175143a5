#include "redactor.h"

#include <QRegularExpression>

#include <array>

namespace {

struct Replacement {
    QRegularExpression pattern;
    QString replacement;
};

QRegularExpression compiled(const QString &pattern)
{
    return QRegularExpression(pattern, QRegularExpression::UseUnicodePropertiesOption);
}

std::array<Replacement, 7> makeReplacements()
{
    return {{
        // Authorization and Proxy-Authorization headers: the whole value to the end of the
        // line, since a digest's nonce and response allow the password to be guessed offline.
        {compiled(QStringLiteral("(?i)(authorization\\s*:\\s*)\\S[^\\r\\n]*")),
         QStringLiteral("\\1[redacted]")},
        // Bearer tokens anywhere else.
        {compiled(QStringLiteral("(?i)\\bbearer\\s+\\S+")), QStringLiteral("Bearer [redacted]")},
        // The service's own tokens, recognised by their prefix (case-sensitive).
        {compiled(QStringLiteral("\\b") + QRegularExpression::escape(Redactor::tokenPrefix()) +
                  QStringLiteral("[A-Za-z0-9._\\-]+")),
         QStringLiteral("[redacted]")},
        // String values of secret JSON fields, up to the closing quotation mark (an escaped
        // quotation mark inside the value does not end it).
        {compiled(QStringLiteral(
             "(?i)(\"(?:password|token|refresh_token|access_token|voip_token|push_token|"
             "sip_password)\"\\s*:\\s*\")(?:(?:[^\"\\\\]|\\\\.)*|[^\"]*)(\")")),
         QStringLiteral("\\1[redacted]\\2")},
        // SDES keys of SDP crypto attributes, with their lifetime and key index.
        {compiled(QStringLiteral("(?i)\\binline:[^\\s;\"'\\\\]+")),
         QStringLiteral("inline:[redacted]")},
        // The same SDES keys as the SIP library reports them when it picks the SRTP suite
        // ("... master key <key>"): anyone holding the log and a capture of the call's packets
        // could otherwise decrypt the call.
        {compiled(QStringLiteral("(?i)\\bmaster key\\s+[^\\s;\"'\\\\]+")),
         QStringLiteral("master key [redacted]")},
        // Query parameters: code, signature, token and every name ending in token.
        {compiled(QStringLiteral("(?i)([?&](?:code|signature|[A-Za-z0-9_.\\-]*token)=)"
                                 "[^&\\s\"'#]+")),
         QStringLiteral("\\1[redacted]")},
    }};
}

// A regular expression matches nothing in text that is not valid UTF-16, so a line holding half
// of a surrogate pair would keep every secret: each unpaired surrogate becomes U+FFFD first.
QString withPairedSurrogates(const QString &text)
{
    QString result = text;
    const qsizetype size = result.size();
    for (qsizetype i = 0; i < size; ++i) {
        const QChar c = result.at(i);
        if (c.isHighSurrogate() && i + 1 < size && result.at(i + 1).isLowSurrogate()) {
            ++i;
        } else if (c.isSurrogate()) {
            result[i] = QChar::ReplacementCharacter;
        }
    }
    return result;
}

} // namespace

namespace Redactor {

QString tokenPrefix()
{
    return QStringLiteral(BRIVANE_TOKEN_PREFIX);
}

QString redact(const QString &text)
{
    // Each thread keeps its own compiled patterns, so that lines from the SIP library's
    // threads and the main thread never share matcher state.
    thread_local const std::array<Replacement, 7> replacements = makeReplacements();
    QString result = withPairedSurrogates(text);
    for (const Replacement &step : replacements)
        result.replace(step.pattern, step.replacement);
    return result;
}

} // namespace Redactor
