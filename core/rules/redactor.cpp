#include "redactor.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <optional>

#include <QUrl>

// The redactor is one forward scan of the line, without regular expressions: at each place it
// asks whether a secret's name starts there (a key, a header, a fixed word), and if so consumes
// the name and the value; otherwise it moves on by one character. A value runs to its own end:
// the closing quotation mark of its level of quoting (JSON logged inside a JSON string included),
// or the end of its unquoted token; an unquoted value also ends where the name of a next secret
// starts, glued to it or not, so that no value takes the next secret's name and leaves that
// secret in clear. When a value's end cannot be told (a quotation mark that never closes, a value
// that holds an object, a scheme name with its credentials after it), the rest of the line goes
// with it. A line break followed by a blank folds the line (a SIP or HTTP header goes on; the
// log joins the lines), so a value or the rest of a line runs over it. A line break inside a value
// does not end it either: a quotation mark still open at the break closes on a later line, and an
// unquoted value whose characters go on right after the break goes on there (the log joins the
// lines, which would show the second half of the secret). Every look-ahead is bounded by the run
// it reads (a key, its blanks, a fixed word, a value), so the cost grows with the length of the
// line and nothing can make the scan give up half-way.

namespace {

const QString redacted = QStringLiteral("[redacted]");

bool isAsciiLetterOrDigit(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9');
}

// Characters of a word, for the boundary before a fixed word. The fixed words are ASCII, so a
// letter of another script against one ("認証トークンBearer", "éBearer") is a change of script, as
// a blank is, not the same word: scripts written without spaces glue words that way.
bool isWordChar(QChar c)
{
    return isAsciiLetterOrDigit(c) || c == u'_';
}

// Characters of a key name: "new_password", "x-auth-token", "sip.password".
bool isKeyChar(QChar c)
{
    return isAsciiLetterOrDigit(c) || c == u'_' || c == u'-' || c == u'.';
}

// What separates the parts of a key: "sip_password" ends with the part "password".
bool isKeyPartSeparator(QChar c)
{
    return c == u'_' || c == u'-' || c == u'.';
}

// Characters of the service's tokens after their prefix.
bool isServiceTokenChar(QChar c)
{
    return isAsciiLetterOrDigit(c) || c == u'.' || c == u'_' || c == u'-';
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

// Whether `c` closes a value opened by the quotation mark `opening`: ASCII marks close with
// themselves; typographic ones with their pair, in each language's use ("«x»", "»x«", "“x”",
// "„x“", "”x”", "「x」").
bool closesQuote(QChar opening, QChar c)
{
    switch (opening.unicode()) {
    case u'\u00AB': // «
        return c == u'\u00BB';
    case u'\u00BB': // »
        return c == u'\u00AB' || c == u'\u00BB';
    case u'\u201C': // “
        return c == u'\u201D';
    case u'\u201E': // „
    case u'\u201F':
        return c == u'\u201C' || c == u'\u201D';
    case u'\u2018': // ‘
        return c == u'\u2019';
    case u'\u201A': // ‚
        return c == u'\u2018' || c == u'\u2019';
    case u'\u2039': // ‹
        return c == u'\u203A';
    case u'\u203A': // ›
        return c == u'\u2039' || c == u'\u203A';
    case u'\u300C': // 「
        return c == u'\u300D';
    case u'\u300E': // 『
        return c == u'\u300F';
    default: // " ' ” ’
        return c == opening;
    }
}

// A quotation mark that opens a quoted value, ASCII or typographic.
bool isOpeningQuote(QChar c)
{
    switch (c.unicode()) {
    case u'"':
    case u'\'':
    case u'\u00AB':
    case u'\u00BB':
    case u'\u201C':
    case u'\u201D':
    case u'\u201E':
    case u'\u201F':
    case u'\u2018':
    case u'\u2019':
    case u'\u201A':
    case u'\u2039':
    case u'\u203A':
    case u'\u300C':
    case u'\u300E':
        return true;
    default:
        return false;
    }
}

// What may enclose a token after its fixed word: any quotation mark or opening bracket.
bool isEnclosingMark(QChar c)
{
    switch (c.category()) {
    case QChar::Punctuation_Open:
    case QChar::Punctuation_InitialQuote:
    case QChar::Punctuation_FinalQuote:
        return true;
    default:
        return isQuote(c) || c == u'`' || c == u'<';
    }
}

bool isHexDigit(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'f') || (u >= u'A' && u <= u'F');
}

// A case-insensitive comparison with an ASCII word written in lower case, in the Unicode sense
// (the Kelvin sign is a "k"), without the cost of a general comparison for each place of a line.
bool startsWithWord(QStringView text, qsizetype at, QLatin1String word)
{
    if (at + word.size() > text.size())
        return false;
    for (qsizetype i = 0; i < word.size(); ++i) {
        char16_t c = text[at + i].unicode();
        if (c >= u'A' && c <= u'Z')
            c += u'a' - u'A';
        else if (c >= 0x80)
            c = char16_t(QChar::toCaseFolded(char32_t(c)));
        if (c != char16_t(word[i].unicode()))
            return false;
    }
    return true;
}

// Names whose value is always secret, as the last parts of a key ("sip_password", "x-auth-token",
// "x-api-key").
constexpr QLatin1String secretWords[] = {
    QLatin1String("password"), QLatin1String("passwd"), QLatin1String("token"),
    QLatin1String("ha1"),      QLatin1String("secret"), QLatin1String("authorization"),
    QLatin1String("cookie"),   QLatin1String("apikey"), QLatin1String("api_key"),
    QLatin1String("api-key"),  QLatin1String("api.key")};

bool isSecretKey(QStringView key)
{
    for (const QLatin1String word : secretWords) {
        if (key.endsWith(word, Qt::CaseInsensitive) &&
            (key.size() == word.size() || isKeyPartSeparator(key[key.size() - word.size() - 1])))
            return true;
    }
    return false;
}

// Headers whose whole value is secret, wherever their name is ("Proxy-Authorization",
// "Set-Cookie").
constexpr QLatin1String headerWords[] = {QLatin1String("authorization"), QLatin1String("cookie")};

// What comes before a query or form parameter: "?", "&", "#" (a fragment's parameters), ";"
// (matrix parameters, and "&amp;" of a URL written in HTML), or one of them percent-encoded
// (a URL inside a parameter).
// Inside a value (`inValue`) only "?" and "&" count: a value may hold ";" and "%", and what comes
// before the last part of a key glued to it may be the value's end.
bool isParameterStart(QStringView text, qsizetype p, bool inValue)
{
    if (p == 0)
        return false;
    switch (text[p - 1].unicode()) {
    case u'?':
    case u'&':
        return true;
    case u'#':
    case u';':
        return !inValue;
    default:
        break;
    }
    if (inValue || p < 3 || text[p - 3] != u'%')
        return false;
    const char16_t high = text[p - 2].unicode();
    const char16_t low = text[p - 1].unicode() | 0x20; // in lower case
    return (high == u'3' && (low == u'f' || low == u'b')) ||
           (high == u'2' && (low == u'6' || low == u'3'));
}

// The length of the "=" of a key at `p`: 1, 3 when it is percent-encoded ("%3D"), or 0.
qsizetype assignmentAt(QStringView text, qsizetype p)
{
    if (p < text.size() && text[p] == u'=')
        return 1;
    if (p < text.size() && text[p] == u'%' && startsWithWord(text, p + 1, QLatin1String("3d")))
        return 3;
    return 0;
}

// Query parameters whose value is secret: code, signature and every name ending in "token".
bool isSecretParameter(QStringView key)
{
    return key.compare(QLatin1String("code"), Qt::CaseInsensitive) == 0 ||
           key.compare(QLatin1String("signature"), Qt::CaseInsensitive) == 0 ||
           key.endsWith(QLatin1String("token"), Qt::CaseInsensitive);
}

// What ends a bearer token: a quotation mark, a comma, a bracket..., so that the key of a next
// secret stays readable to the scan.
bool isTokenStop(QChar c)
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

// An SDES key with its lifetime and index ends at a blank, ";", a quotation mark or "\".
bool isKeyMaterialStop(QChar c)
{
    return c.isSpace() || c == u';' || isQuote(c) || c == u'\\';
}

// Unquoted values: a query or form value up to "&", "#", a blank or a quotation mark; after ":"
// (a JSON number, "key: value") also up to ",", ";" or a closing bracket.
bool isValueStop(QChar c, bool assignment)
{
    if (c.isSpace() || isQuote(c) || c == u'\\' || c == u'&')
        return true;
    if (assignment)
        return c == u'#';
    return c == u',' || c == u';' || c == u'}' || c == u']';
}

// What ends each kind of unquoted value.
enum class Stops { ServiceToken, BearerToken, KeyMaterial, Assignment, Colon };

bool isStop(Stops stops, QChar c)
{
    switch (stops) {
    case Stops::ServiceToken:
        return !isServiceTokenChar(c);
    case Stops::BearerToken:
        return isTokenStop(c);
    case Stops::KeyMaterial:
        return isKeyMaterialStop(c);
    case Stops::Assignment:
        return isValueStop(c, true);
    case Stops::Colon:
        return isValueStop(c, false);
    }
    return true;
}

// A secret found where its name starts. What lies between that place and `value` is its name.
struct Secret {
    enum Kind {
        ServiceToken, // the service's prefix and its token, both redacted
        BearerToken,  // "bearer", a separator, the token
        SdesKey,      // "inline:" and the key
        MasterKey,    // "master key", a separator, the key
        Header,       // an authorization or cookie header: its whole value to the line's end
        Field,        // a key, ":" or "=", the value
    };
    Kind kind;
    qsizetype value;
    bool assignment = false; // Field: the value follows "=" (a query or form) rather than ":"
};

// The fixed word that names a secret of `kind`, in lower case.
QLatin1String fixedWordName(Secret::Kind kind)
{
    switch (kind) {
    case Secret::BearerToken:
        return QLatin1String("bearer");
    case Secret::SdesKey:
        return QLatin1String("inline:");
    case Secret::MasterKey:
        return QLatin1String("master key");
    default:
        return QLatin1String();
    }
}

class Scanner
{
public:
    explicit Scanner(QStringView text) : text(text) { out.reserve(text.size()); }

    QString run()
    {
        while (at < text.size()) {
            const bool hidden = at < hiddenUntil;
            if (const std::optional<Secret> secret = secretAt(at, hidden)) {
                consume(*secret);
            } else if (hidden) {
                // The rest of a value that stopped at the name of a next secret, up to where
                // the value itself ends: hidden, but for the names of secrets in it.
                qsizetype end = at + 1;
                while (end < hiddenUntil && !secretStartsAt(end))
                    ++end;
                if (!out.endsWith(redacted))
                    out += redacted;
                at = end;
            } else {
                out += text[at++];
            }
        }
        return out;
    }

private:
    bool isWordStart(qsizetype p) const
    {
        return isWordChar(text[p]) && (p == 0 || !isWordChar(text[p - 1]));
    }
    bool isKeyStart(qsizetype p) const
    {
        return isKeyChar(text[p]) && (p == 0 || !isKeyChar(text[p - 1]));
    }
    qsizetype keyEnd(qsizetype from) const
    {
        while (from < text.size() && isKeyChar(text[from]))
            ++from;
        return from;
    }
    // The line break at `p` folds the line (SIP and HTTP headers, a value on the next line of
    // a pretty-printed body): blanks follow it. The log joins the lines, so a folded line is
    // one line.
    qsizetype foldEnd(qsizetype p) const
    {
        qsizetype next = p;
        if (next < text.size() && text[next] == u'\r')
            ++next;
        if (next < text.size() && text[next] == u'\n')
            ++next;
        if (next == p || next >= text.size() || !isBlank(text[next]))
            return p;
        return next;
    }
    // The end of the line from `from`, folded lines included.
    qsizetype lineEnd(qsizetype from) const
    {
        while (from < text.size()) {
            if (!isLineEnd(text[from])) {
                ++from;
                continue;
            }
            const qsizetype next = foldEnd(from);
            if (next == from)
                break;
            from = next;
        }
        return from;
    }
    // Blanks, and line breaks that fold the line.
    qsizetype skipFolded(qsizetype from) const
    {
        while (from < text.size()) {
            if (isBlank(text[from]))
                ++from;
            else if (const qsizetype next = foldEnd(from); next > from)
                from = next;
            else
                break;
        }
        return from;
    }
    qsizetype skipBlanks(qsizetype from) const
    {
        while (from < text.size() && isBlank(text[from]))
            ++from;
        return from;
    }
    // Blanks and line breaks of any kind: after a key's ":" its value may be on a next line,
    // indented or not.
    qsizetype skipSpace(qsizetype from) const
    {
        while (from < text.size() && text[from].isSpace())
            ++from;
        return from;
    }
    // Where the value of a fixed word ending at `wordEnd` starts: after blanks, ":" or "=" (with
    // blanks around), and any quotation marks or brackets that enclose it ("Bearer \"t\"",
    // "Bearer (t)", "master key: k"), on the word's line, folded lines included. -1 when the
    // word is followed by none of these (`separated`: the word holds its own separator) and so
    // is part of a longer word or of a string that it closes ("\"bearer\"").
    qsizetype fixedValueStart(qsizetype wordEnd, bool separated) const
    {
        qsizetype value = skipFolded(wordEnd);
        if (!separated && value < text.size() && (text[value] == u':' || text[value] == u'='))
            value = skipFolded(value + 1);
        else if (!separated && value == wordEnd)
            return -1;
        while (value < text.size() && isEnclosingMark(text[value]))
            value = skipFolded(value + 1);
        return value;
    }
    // Where an unquoted value that reached the line break at `p` goes on: right after the break
    // when the value's characters go on there (a value broken by a raw line break), unless a
    // next secret starts there. `p` itself otherwise.
    qsizetype brokenValueGoesOn(qsizetype p, Stops stops) const
    {
        qsizetype next = p;
        if (next < text.size() && text[next] == u'\r')
            ++next;
        if (next < text.size() && text[next] == u'\n')
            ++next;
        if (next == p || next >= text.size() || isStop(stops, text[next]) ||
            isLineEnd(text[next]) || secretStartsAt(next))
            return p;
        return next;
    }

    // The secret whose name starts at `p`, if any. Inside a value (`inValue`) a key counts from
    // its last part only ("password" of "sip_password"): where a key glued to a value starts
    // cannot be told, and what comes before that part may be the end of the value. The scan
    // itself looks for both, so that it goes on at every place where a value stopped.
    std::optional<Secret> secretAt(qsizetype p, bool inValue) const
    {
        // Every name of a secret starts with a character of a key, or "%" of an encoded one.
        if (!isKeyChar(text[p]) && text[p] != u'%')
            return std::nullopt;
        if (isWordStart(p)) {
            if (std::optional<Secret> secret = fixedWord(p))
                return secret;
        }
        // At a key's start, the whole key holds every part that keyPart() would find there,
        // unless it is written with percent-encoded characters.
        if (!inValue && isKeyStart(p)) {
            if (std::optional<Secret> secret = field(p, keyEnd(p)))
                return secret;
            return encodedKey(p);
        }
        return keyPart(p, !inValue);
    }

    bool secretStartsAt(qsizetype p) const { return secretAt(p, true).has_value(); }

    // Rules that start at a word: the service's tokens, "bearer", "inline:" and "master key".
    // A fixed word's value is on its own line, folded lines included: a "Bearer" at the end of
    // a line has no token, unless the next line folds onto it.
    std::optional<Secret> fixedWord(qsizetype p) const
    {
        static const QString prefix = Redactor::tokenPrefix();
        if (text.sliced(p).startsWith(prefix)) {
            const qsizetype value = p + prefix.size();
            if (value < text.size() && isServiceTokenChar(text[value]))
                return Secret{Secret::ServiceToken, value};
        }
        for (const Secret::Kind kind : {Secret::BearerToken, Secret::SdesKey, Secret::MasterKey}) {
            const QLatin1String word = fixedWordName(kind);
            if (!startsWithWord(text, p, word))
                continue;
            const qsizetype value = fixedValueStart(p + word.size(), kind == Secret::SdesKey);
            const Stops stops =
                kind == Secret::BearerToken ? Stops::BearerToken : Stops::KeyMaterial;
            if (value >= 0 && value < text.size() && !isStop(stops, text[value]))
                return Secret{kind, value};
        }
        return std::nullopt;
    }

    // A key's last part where no key was seen to start: "authorization" wherever it is, a
    // query parameter after "?" or "&", a secret word after a separator or at a key's start.
    // A key with percent-encoded characters counts only outside a value (`encoded`): inside one,
    // "abc%ac" of "token=abc%access_token=" is the value's end, not the start of a key, and
    // only the last part ("token") names the next secret, as for any key glued to a value.
    std::optional<Secret> keyPart(qsizetype p, bool encoded) const
    {
        if (encoded) {
            if (std::optional<Secret> secret = encodedKey(p))
                return secret;
        }
        char16_t first = text[p].unicode();
        if (first >= u'A' && first <= u'Z')
            first += u'a' - u'A';
        for (const QLatin1String word : headerWords) {
            if (first == word[0] && startsWithWord(text, p, word)) {
                if (std::optional<Secret> secret = header(p + word.size()))
                    return secret;
            }
        }
        if (isParameterStart(text, p, !encoded) && isKeyChar(text[p])) {
            if (std::optional<Secret> secret = field(p, keyEnd(p), !encoded))
                return secret;
        }
        if (first != u'p' && first != u't' && first != u'h' && first != u's' && first != u'a' &&
            first != u'c')
            return std::nullopt;
        if (p > 0 && isKeyChar(text[p - 1]) && !isKeyPartSeparator(text[p - 1]))
            return std::nullopt;
        for (const QLatin1String word : secretWords) {
            const qsizetype end = p + word.size();
            if (first == word[0] && startsWithWord(text, p, word) &&
                (end == text.size() || !isKeyChar(text[end])))
                return field(p, end, !encoded);
        }
        return std::nullopt;
    }

    // A key with percent-encoded characters before "=" or "%3D" ("c%6Fde=", "pass%77ord="), as
    // a query or a form holds it: its name is what a reader of the query decodes.
    std::optional<Secret> encodedKey(qsizetype p) const
    {
        if (p > 0 && (isKeyChar(text[p - 1]) || text[p - 1] == u'%') &&
            !isParameterStart(text, p, false))
            return std::nullopt;
        qsizetype end = p;
        bool escaped = false;
        while (end < text.size()) {
            if (isKeyChar(text[end])) {
                ++end;
            } else if (text[end] == u'%' && end + 2 < text.size() && isHexDigit(text[end + 1]) &&
                       isHexDigit(text[end + 2]) && assignmentAt(text, end) == 0) {
                end += 3;
                escaped = true;
            } else {
                break;
            }
        }
        const qsizetype sign = assignmentAt(text, end);
        if (!escaped || sign == 0)
            return std::nullopt;
        const QString key = QUrl::fromPercentEncoding(text.sliced(p, end - p).toUtf8());
        if (!isSecretKey(key) && !(isParameterStart(text, p, false) && isSecretParameter(key)))
            return std::nullopt;
        const qsizetype value = end + sign;
        if (value >= text.size() ||
            (!isQuote(text[value]) && text[value] != u'\\' && isValueStop(text[value], true)))
            return std::nullopt;
        return Secret{Secret::Field, value, true};
    }

    // The rest of the line from `from`, for a value whose end cannot be told: to the end of its
    // line, folded lines included, and on over a raw line break that may have broken a value in
    // it: a token's characters go on on both sides of the break, and the next line is no header
    // of its own ("Via: ...") nor a next secret; or a key's ":" ends the line, and its value
    // may be the next line.
    qsizetype restOfLine(qsizetype from) const
    {
        qsizetype end = lineEnd(from);
        while (end > from) {
            qsizetype last = end;
            while (last > from && isBlank(text[last - 1]))
                --last;
            qsizetype next = end;
            if (last > from && text[last - 1] == u':') {
                next = skipSpace(end);
                if (next == end || next >= text.size() || secretStartsAt(next))
                    break;
            } else {
                if (isTokenStop(text[end - 1]))
                    break;
                next = brokenValueGoesOn(end, Stops::BearerToken);
                if (next == end || isHeaderLine(next))
                    break;
            }
            end = lineEnd(next);
        }
        return end;
    }
    // A header's name is followed by its colon at once ("Via:"): a token, a blank and a colon
    // may be the second half of a broken value.
    bool isHeaderLine(qsizetype p) const
    {
        const qsizetype nameEnd = keyEnd(p);
        return nameEnd > p && nameEnd < text.size() && text[nameEnd] == u':';
    }

    // Authorization and Proxy-Authorization headers, and cookies, from the end of their name: the
    // whole value to the end of the line, since a digest's nonce and response allow the password
    // to be guessed offline.
    std::optional<Secret> header(qsizetype nameEnd) const
    {
        const qsizetype colon = skipBlanks(nameEnd);
        if (colon >= text.size() || text[colon] != u':')
            return std::nullopt;
        const qsizetype value = skipSpace(colon + 1);
        if (value >= text.size() || text[value].isSpace())
            return std::nullopt;
        return Secret{Secret::Header, value};
    }

    // A key, then its closing quotation mark if any, ":" or "=", then its value. A key that
    // holds the start of a secret ("x-bvt_abc-token", a service token glued into it) is no
    // name to keep: the scan goes on to that secret. `inValue`: the key is glued to a value.
    std::optional<Secret> field(qsizetype p, qsizetype keyEnd, bool inValue = false) const
    {
        for (qsizetype q = p + 1; q < keyEnd; ++q) {
            if (isWordStart(q) && fixedWord(q))
                return std::nullopt;
        }
        const QStringView key = text.sliced(p, keyEnd - p);
        for (const QLatin1String word : headerWords) {
            if (key.endsWith(word, Qt::CaseInsensitive)) {
                if (std::optional<Secret> secret = header(keyEnd))
                    return secret;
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
        const qsizetype sign = assignmentAt(text, next);
        if (next >= text.size() || (text[next] != u':' && sign == 0))
            return std::nullopt;
        const bool assignment = sign > 0;
        const bool parameter = assignment && isParameterStart(text, p, inValue);
        if (!isSecretKey(key) && !(parameter && isSecretParameter(key)))
            return std::nullopt;
        // After ":" the value may be on a next line; after "=" it follows, folded lines apart.
        const qsizetype value = assignment ? skipFolded(next + sign) : skipSpace(next + 1);
        if (value >= text.size() || isLineEnd(text[value]))
            return std::nullopt;
        const Secret secret{Secret::Field, value, assignment};
        if (text[value] == u'\\' || isOpeningQuote(text[value]))
            return secret;
        if (!assignment) {
            for (const char *literal : {"null", "true", "false"}) {
                const QLatin1String word(literal);
                if (startsWithWord(text, value, word) &&
                    (value + word.size() == text.size() || !isKeyChar(text[value + word.size()])))
                    return std::nullopt;
            }
            if (text[value] == u'{' || text[value] == u'[')
                return secret;
        }
        if (isValueStop(text[value], assignment))
            return std::nullopt;
        return secret;
    }

    // The end of an unquoted value that starts at `value`: its first stop, or where the name of
    // a next secret starts (`value` itself when the value starts with such a name). In that
    // case what lies between that name and the value's first stop stays hidden, so that nothing
    // of the value shows where the next secret's own value ends before it.
    qsizetype unquotedEnd(qsizetype value, Stops stops)
    {
        qsizetype end = value;
        if (!secretStartsAt(value)) {
            ++end;
            while (end < text.size() && !secretStartsAt(end)) {
                if (!isStop(stops, text[end]))
                    ++end;
                else if (const qsizetype next = brokenValueGoesOn(end, stops); next > end)
                    end = next;
                else
                    break;
            }
        }
        if (end < text.size() && !isStop(stops, text[end]))
            hiddenUntil = std::max(hiddenUntil, stopAfter(end, stops));
        return end;
    }

    // The first stop of `stops` from `from` on. The places asked for only grow along the line,
    // so the last answer for each kind of stop saves reading the same run twice.
    qsizetype stopAfter(qsizetype from, Stops stops)
    {
        Run &run = stopRuns[static_cast<int>(stops)];
        if (from >= run.from && from <= run.stop)
            return run.stop;
        qsizetype stop = from;
        while (stop < text.size()) {
            if (!isStop(stops, text[stop]))
                ++stop;
            else if (const qsizetype next = brokenValueGoesOn(stop, stops); next > stop)
                stop = next;
            else
                break;
        }
        run = {from, stop};
        return stop;
    }

    // Copies the text up to `keptUntil`, then "[redacted]"; the scan goes on at `resume`.
    void redactUntil(qsizetype keptUntil, qsizetype resume)
    {
        out += text.sliced(at, keptUntil - at);
        out += redacted;
        at = resume;
    }
    // Writes the fixed word of `kind` as the log spells it, what lies between it and its value
    // (separators and enclosing marks, each run of blanks as one blank), "[redacted]" unless the
    // value is empty (it starts with the name of a next secret), and goes on at `end`.
    void writeNamed(Secret::Kind kind, qsizetype value, qsizetype end)
    {
        const QLatin1String word = fixedWordName(kind);
        out += kind == Secret::BearerToken ? QLatin1String("Bearer") : word;
        for (qsizetype i = at + word.size(); i < value; ++i) {
            if (!text[i].isSpace())
                out += text[i];
            else if (!out.endsWith(u' '))
                out += u' ';
        }
        if (end > value)
            out += redacted;
        at = end;
    }

    void consume(const Secret &secret)
    {
        const qsizetype value = secret.value;
        switch (secret.kind) {
        case Secret::ServiceToken: {
            const qsizetype end = unquotedEnd(value, Stops::ServiceToken);
            if (end == value)
                out += text.sliced(at, value - at);
            else
                out += redacted;
            at = end;
            return;
        }
        case Secret::BearerToken: {
            const qsizetype end = unquotedEnd(value, Stops::BearerToken);
            // "Bearer Bearer x" is one.
            if (end == value && secretAt(value, true)->kind == Secret::BearerToken)
                at = value;
            else
                writeNamed(secret.kind, value, end);
            return;
        }
        case Secret::SdesKey:
        case Secret::MasterKey:
            writeNamed(secret.kind, value, unquotedEnd(value, Stops::KeyMaterial));
            return;
        case Secret::Header:
            redactUntil(value, restOfLine(value));
            return;
        case Secret::Field:
            fieldValue(value, secret.assignment);
            return;
        }
    }

    void fieldValue(qsizetype value, bool assignment)
    {
        qsizetype slashes = value;
        while (slashes < text.size() && text[slashes] == u'\\')
            ++slashes;
        if (slashes < text.size() && isQuote(text[slashes])) {
            quotedValue(slashes, slashes - value);
            return;
        }
        if (slashes == value && isOpeningQuote(text[value])) {
            quotedValue(value, 0);
            return;
        }
        if (slashes > value) {
            // An escape before the value (an escaped blank of JSON inside a string, "\t"):
            // where the value starts cannot be told.
            redactUntil(value, restOfLine(value));
            return;
        }
        if (!assignment && (text[value] == u'{' || text[value] == u'[')) {
            redactUntil(value, restOfLine(value));
            return;
        }
        const Stops stops = assignment ? Stops::Assignment : Stops::Colon;
        // A scheme name ("Bearer", "Basic", "Digest") has its credentials after it.
        for (const char *scheme : {"bearer", "basic", "digest"}) {
            const QLatin1String word(scheme);
            const qsizetype end = value + word.size();
            if (startsWithWord(text, value, word) &&
                (end == text.size() || isStop(stops, text[end]))) {
                redactUntil(value, restOfLine(value));
                return;
            }
        }
        const qsizetype end = unquotedEnd(value, stops);
        if (end == value) {
            out += text.sliced(at, value - at);
            at = value;
            return;
        }
        redactUntil(value, end);
    }

    // A quoted value whose opening quotation mark, at `quote`, follows `slashes` backslashes:
    // 0 for JSON, 1 for JSON inside a JSON string, 3 one level further. A quotation mark after
    // m backslashes closes a string of the level given by the trailing one bits of m: it closes
    // this value when that level is this value's or an outer one; a deeper level is an escaped
    // quotation mark inside the value. A line break does not close it: the value goes on to its
    // closing mark on a later line. Only a mark that never comes leaves the value's end unknown.
    void quotedValue(qsizetype quote, qsizetype slashes)
    {
        const QChar mark = text[quote];
        const int level = std::countr_one(static_cast<std::uint64_t>(slashes));
        std::uint64_t run = 0;
        // Where the key of a next secret starts inside the value, if it does.
        qsizetype inner = -1;
        for (qsizetype i = quote + 1; i < text.size(); ++i) {
            const QChar c = text[i];
            if (inner < 0) {
                const std::optional<Secret> secret = secretAt(i, true);
                if (secret && (secret->kind == Secret::Field || secret->kind == Secret::Header))
                    inner = i;
            }
            if (c == u'\\') {
                ++run;
                continue;
            }
            if (closesQuote(mark, c)) {
                const int closes = std::countr_one(run);
                if (closes <= level) {
                    const qsizetype end = i - qsizetype((std::uint64_t(1) << closes) - 1);
                    // What follows a value of well-formed text: its list or object going on or
                    // ending, or the line ending. Anything else (the key of a next member, as
                    // when the value was cut short and took that key's opening quotation mark,
                    // or a string of an outer level closing) means the value's true end is not
                    // known.
                    if (closes < level || !endsValue(skipBlanks(i + 1), level)) {
                        redactUntil(quote + 1, restOfLine(i));
                        return;
                    }
                    // A value that holds the name of a next secret may have taken that
                    // secret's opening quotation mark and be closed by a mark of the secret's
                    // own value: the value stops at that name, as an unquoted one does, and its
                    // rest up to this mark stays hidden.
                    if (inner >= 0) {
                        hiddenUntil = std::max(hiddenUntil, end);
                        redactUntil(quote + 1, inner);
                        return;
                    }
                    redactUntil(quote + 1, end);
                    return;
                }
            }
            run = 0;
        }
        // No closing quotation mark: the value was cut short, and the rest of its line is the
        // value's; the next line is a line of its own.
        redactUntil(quote + 1, restOfLine(quote + 1));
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

    struct Run {
        qsizetype from = -1;
        qsizetype stop = -1;
    };

    QStringView text;
    qsizetype at = 0;
    QString out;
    // Where the rest of a value that stopped at a next secret's name ends.
    qsizetype hiddenUntil = 0;
    Run stopRuns[5];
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
