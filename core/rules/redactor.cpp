#include "redactor.h"

#include <bit>
#include <cstdint>

// The redactor is one forward scan of the line, without regular expressions: every rule looks
// ahead a bounded way from where it starts and either consumes what it redacts or lets the scan
// move on by one character, so the cost grows with the length of the line and nothing can make
// it give up half-way. A secret is found by its name (a key, a header, a fixed word), and its
// value runs to the value's own end: the closing quotation mark of its level of quoting (JSON
// logged inside a JSON string included), or the end of its unquoted token. When a value's end
// cannot be told (a quotation mark that never closes, a value that holds an object, a scheme
// name with its credentials after it), the rest of the line goes with it.

namespace {

const QString redacted = QStringLiteral("[redacted]");

bool isAsciiLetterOrDigit(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9');
}

// Characters of a word, for word boundaries (as \w with Unicode properties).
bool isWordChar(QChar c)
{
    return c.isLetterOrNumber() || c.isMark() || c == u'_';
}

// Characters of a key name: "new_password", "x-auth-token", "sip.password".
bool isKeyChar(QChar c)
{
    return isAsciiLetterOrDigit(c) || c == u'_' || c == u'-' || c == u'.';
}

bool isLineEnd(QChar c)
{
    return c == u'\r' || c == u'\n';
}

bool isBlank(QChar c)
{
    return c.isSpace() && !isLineEnd(c);
}

bool isQuote(QChar c)
{
    return c == u'"' || c == u'\'';
}

// A case-insensitive comparison with an ASCII word.
bool startsWithWord(QStringView text, qsizetype at, QLatin1String word)
{
    if (at + word.size() > text.size())
        return false;
    return text.sliced(at, word.size()).compare(word, Qt::CaseInsensitive) == 0;
}

// Names whose value is always secret, as the last part of a key ("sip_password", "x-auth-token").
bool isSecretWord(QStringView word)
{
    for (const char *name : {"password", "passwd", "token", "ha1", "secret", "authorization"}) {
        if (word.compare(QLatin1String(name), Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

bool isSecretKey(QStringView key)
{
    qsizetype start = key.size();
    while (start > 0 && key[start - 1] != u'_' && key[start - 1] != u'-' && key[start - 1] != u'.')
        --start;
    return isSecretWord(key.sliced(start));
}

// Query parameters whose value is secret: code, signature and every name ending in "token".
bool isSecretParameter(QStringView key)
{
    return key.compare(QLatin1String("code"), Qt::CaseInsensitive) == 0 ||
           key.compare(QLatin1String("signature"), Qt::CaseInsensitive) == 0 ||
           key.endsWith(QLatin1String("token"), Qt::CaseInsensitive);
}

class Scanner
{
public:
    explicit Scanner(QStringView text) : text(text) { out.reserve(text.size()); }

    QString run()
    {
        while (at < text.size()) {
            const bool wordStart = isWordChar(text[at]) && (at == 0 || !isWordChar(text[at - 1]));
            if (wordStart && fixedWord())
                continue;
            const bool keyStart = isKeyChar(text[at]) && (at == 0 || !isKeyChar(text[at - 1]));
            if (keyStart && keyValue())
                continue;
            out += text[at++];
        }
        return out;
    }

private:
    qsizetype lineEnd(qsizetype from) const
    {
        while (from < text.size() && !isLineEnd(text[from]))
            ++from;
        return from;
    }
    qsizetype skipBlanks(qsizetype from) const
    {
        while (from < text.size() && isBlank(text[from]))
            ++from;
        return from;
    }
    qsizetype skipSpaces(qsizetype from) const
    {
        while (from < text.size() && text[from].isSpace())
            ++from;
        return from;
    }
    // Copies the text up to `keptUntil`, then "[redacted]"; the scan goes on at `resume`.
    void redactUntil(qsizetype keptUntil, qsizetype resume)
    {
        out += text.sliced(at, keptUntil - at);
        out += redacted;
        at = resume;
    }
    void replaceWith(const QString &replacement, qsizetype resume)
    {
        out += replacement;
        at = resume;
    }

    // Rules that start at a word: "bearer", "inline:", "master key" and the service's tokens.
    bool fixedWord()
    {
        static const QString prefix = Redactor::tokenPrefix();
        if (text.sliced(at).startsWith(prefix)) {
            qsizetype end = at + prefix.size();
            while (end < text.size() && (isAsciiLetterOrDigit(text[end]) || text[end] == u'.' ||
                                         text[end] == u'_' || text[end] == u'-'))
                ++end;
            if (end > at + prefix.size()) {
                replaceWith(redacted, end);
                return true;
            }
        }
        if (startsWithWord(text, at, QLatin1String("bearer")))
            return bearer();
        if (startsWithWord(text, at, QLatin1String("inline:"))) {
            const qsizetype end = keyMaterialEnd(at + 7);
            if (end > at + 7) {
                replaceWith(QStringLiteral("inline:[redacted]"), end);
                return true;
            }
            return false;
        }
        if (startsWithWord(text, at, QLatin1String("master key"))) {
            const qsizetype start = skipSpaces(at + 10);
            const qsizetype end = start > at + 10 ? keyMaterialEnd(start) : start;
            if (end > start) {
                replaceWith(QStringLiteral("master key [redacted]"), end);
                return true;
            }
        }
        return false;
    }

    // An SDES key with its lifetime and index: up to a blank, ";", a quotation mark or "\".
    qsizetype keyMaterialEnd(qsizetype from) const
    {
        while (from < text.size() && !text[from].isSpace() && text[from] != u';' &&
               !isQuote(text[from]) && text[from] != u'\\')
            ++from;
        return from;
    }

    // A bearer token ends where its characters end (a quotation mark, a comma, a bracket...),
    // so that the key of a next secret stays readable to the scan. "Bearer Bearer x" is one.
    bool bearer()
    {
        qsizetype word = at;
        for (;;) {
            const qsizetype afterWord = word + 6;
            const qsizetype start = skipSpaces(afterWord);
            if (start == afterWord)
                return false;
            qsizetype end = start;
            while (end < text.size() && !isTokenStop(text[end]))
                ++end;
            if (end == start)
                return false;
            if (end - start == 6 && startsWithWord(text, start, QLatin1String("bearer"))) {
                const qsizetype next = skipSpaces(end);
                if (next > end && next < text.size() && !isTokenStop(text[next])) {
                    word = start;
                    continue;
                }
            }
            replaceWith(QStringLiteral("Bearer [redacted]"), end);
            return true;
        }
    }

    static bool isTokenStop(QChar c)
    {
        switch (c.unicode()) {
        case u'"':
        case u'\'':
        case u'\\':
        case u',':
        case u';':
        case u'&':
        case u'<':
        case u'>':
        case u'(':
        case u')':
        case u'[':
        case u']':
        case u'{':
        case u'}':
        case u'`':
            return true;
        default:
            return c.isSpace();
        }
    }

    // A key, then its closing quotation mark if any, ":" or "=", then its value.
    bool keyValue()
    {
        qsizetype keyEnd = at;
        while (keyEnd < text.size() && isKeyChar(text[keyEnd]))
            ++keyEnd;
        const QStringView key = text.sliced(at, keyEnd - at);

        // Authorization and Proxy-Authorization headers: the whole value to the end of the
        // line, since a digest's nonce and response allow the password to be guessed offline.
        if (key.endsWith(QLatin1String("authorization"), Qt::CaseInsensitive)) {
            const qsizetype colon = skipBlanks(keyEnd);
            if (colon < text.size() && text[colon] == u':') {
                const qsizetype value = skipBlanks(colon + 1);
                if (value < text.size() && !text[value].isSpace()) {
                    redactUntil(value, lineEnd(value));
                    return true;
                }
            }
        }

        qsizetype next = keyEnd;
        while (next < text.size() && text[next] == u'\\')
            ++next;
        if (next < text.size() && isQuote(text[next]))
            ++next;
        else
            next = keyEnd;
        next = skipBlanks(next);
        if (next >= text.size() || (text[next] != u':' && text[next] != u'='))
            return false;
        const bool assignment = text[next] == u'=';
        const bool parameter =
            assignment && at > 0 && (text[at - 1] == u'?' || text[at - 1] == u'&');
        if (!isSecretKey(key) && !(parameter && isSecretParameter(key)))
            return false;
        const qsizetype value = skipBlanks(next + 1);
        if (value >= text.size() || isLineEnd(text[value]))
            return false;

        qsizetype slashes = value;
        while (slashes < text.size() && text[slashes] == u'\\')
            ++slashes;
        if (slashes < text.size() && isQuote(text[slashes]))
            return quotedValue(slashes, slashes - value);
        if (slashes > value) {
            // An escape before the value (an escaped blank of JSON inside a string, "\t"):
            // where the value starts cannot be told.
            redactUntil(value, lineEnd(value));
            return true;
        }

        if (!assignment) {
            for (const char *literal : {"null", "true", "false"}) {
                const QLatin1String word(literal);
                if (startsWithWord(text, value, word) &&
                    (value + word.size() == text.size() || !isKeyChar(text[value + word.size()])))
                    return false;
            }
            if (text[value] == u'{' || text[value] == u'[') {
                redactUntil(value, lineEnd(value));
                return true;
            }
        }
        qsizetype end = value;
        while (end < text.size() && !valueStops(text[end], assignment))
            ++end;
        if (end == value)
            return false;
        // A scheme name ("Bearer", "Basic", "Digest") has its credentials after it.
        const QStringView word = text.sliced(value, end - value);
        for (const char *scheme : {"bearer", "basic", "digest"}) {
            if (word.compare(QLatin1String(scheme), Qt::CaseInsensitive) == 0) {
                redactUntil(value, lineEnd(value));
                return true;
            }
        }
        redactUntil(value, end);
        return true;
    }

    // Unquoted values: a query or form value up to "&", "#", a blank or a quotation mark; after
    // ":" (a JSON number, "key: value") also up to ",", ";" or a closing bracket.
    static bool valueStops(QChar c, bool assignment)
    {
        if (c.isSpace() || isQuote(c) || c == u'\\' || c == u'&')
            return true;
        if (assignment)
            return c == u'#';
        return c == u',' || c == u';' || c == u'}' || c == u']';
    }

    // A quoted value whose opening quotation mark, at `quote`, follows `slashes` backslashes:
    // 0 for JSON, 1 for JSON inside a JSON string, 3 one level further. A quotation mark after
    // m backslashes closes a string of the level given by the trailing one bits of m: it closes
    // this value when that level is this value's or an outer one; a deeper level is an escaped
    // quotation mark inside the value.
    bool quotedValue(qsizetype quote, qsizetype slashes)
    {
        const QChar mark = text[quote];
        const int level = std::countr_one(static_cast<std::uint64_t>(slashes));
        std::uint64_t run = 0;
        for (qsizetype i = quote + 1; i < text.size(); ++i) {
            const QChar c = text[i];
            if (isLineEnd(c))
                break;
            if (c == u'\\') {
                ++run;
                continue;
            }
            if (c == mark) {
                const int closes = std::countr_one(run);
                if (closes <= level) {
                    const qsizetype end = i - qsizetype((std::uint64_t(1) << closes) - 1);
                    // What follows a value of well-formed text: its list or object going on or
                    // ending, or the line ending. Anything else (the key of a next member, as
                    // when the value was cut short and took that key's opening quotation mark,
                    // or a string of an outer level closing) means the value's true end is not
                    // known.
                    if (closes < level || !endsValue(skipBlanks(i + 1), level)) {
                        redactUntil(quote + 1, lineEnd(i));
                        return true;
                    }
                    redactUntil(quote + 1, end);
                    return true;
                }
            }
            run = 0;
        }
        // No closing quotation mark on this line: the rest of the line is the value.
        redactUntil(quote + 1, lineEnd(quote + 1));
        return true;
    }

    bool endsValue(qsizetype next, int level) const
    {
        if (next >= text.size())
            return true;
        switch (text[next].unicode()) {
        case u'\r':
        case u'\n':
        case u',':
        case u'}':
        case u']':
        case u')':
        case u';':
        case u'&':
            return true;
        case u'\\':
            return level > 0;
        default:
            return false;
        }
    }

    QStringView text;
    qsizetype at = 0;
    QString out;
};

// Unpaired surrogates become U+FFFD, so that a line holding half of a surrogate pair is read
// (and written to the log) as valid text.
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
    const QString line = withPairedSurrogates(text);
    return Scanner(line).run();
}

} // namespace Redactor
