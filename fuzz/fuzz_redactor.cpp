// Plants secrets after every keyword the redactor knows, in each of its spellings, casings and
// separators, glued to arbitrary text and to each other, and checks that the redacted line keeps
// none of them. Every other character of a secret is a marker ("Q", or "7" in a number) that
// neither the text around the secrets nor any keyword holds, so any two characters of a secret
// left in the line are found.
//
// The text around the secrets is anything at all (quotation marks, backslashes, line ends,
// keywords of its own). A planted keyword is only kept apart from the text before it where the
// keyword needs a boundary to be one: "Bearer", "inline:", "master key" and the service's tokens
// start where no ASCII letter, digit or "_" comes before them ("unbearer" is no keyword, but a
// letter of a script written without spaces or an accented one is no part of the word), a key
// starts where no ASCII letter or digit comes before it ("mytoken" is no secret). A header name
// is a keyword wherever it is ("X-Authorization:", "Set-Cookie:"). Headers come folded over
// lines too, quoted values take the next secret's key, parameter names and "=" come
// percent-encoded, and parameters follow "#", ";" and "&amp;" as well as "?" and "&". Values
// come broken by raw line breaks, on the line after their key, in typographic quotation marks,
// and enclosed in quotation marks or brackets after their fixed word.
#include "rules/redactor.h"

#include <QString>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr QChar marker = u'Q';
constexpr QChar digitMarker = u'7';

class Input
{
public:
    Input(const std::uint8_t *data, std::size_t size) : data(data), size(size) {}
    bool empty() const { return at >= size; }
    std::uint8_t byte() { return at < size ? data[at++] : 0; }

private:
    const std::uint8_t *data;
    std::size_t size;
    std::size_t at = 0;
};

template <std::size_t N> QString pick(Input &in, const char *const (&names)[N])
{
    return QString::fromLatin1(names[in.byte() % N]);
}

// Text around the secrets: any UTF-16 code unit but the markers.
QString context(Input &in)
{
    QString text;
    const int length = in.byte() % 48;
    for (int i = 0; i < length && !in.empty(); ++i) {
        char16_t c = in.byte();
        if (c == 0xFE) { // now and then beyond Latin-1: surrogates, marks, other scripts
            const char16_t high = in.byte();
            c = char16_t((high << 8) | in.byte());
        }
        if (c == marker || c == digitMarker)
            continue;
        text += QChar(c);
    }
    return text;
}

// A word in lower case, capitalised, in capitals, or with each letter's case chosen.
QString spell(Input &in, const char *word)
{
    QString text = QString::fromLatin1(word);
    if (text.isEmpty())
        return text;
    switch (in.byte() % 4) {
    case 0:
        return text;
    case 1:
        text[0] = text[0].toUpper();
        return text;
    case 2:
        return text.toUpper();
    default: {
        std::uint8_t bits = 0;
        for (qsizetype i = 0; i < text.size(); ++i) {
            if (i % 8 == 0)
                bits = in.byte();
            if (bits & (1u << (i % 8)))
                text[i] = text[i].toUpper();
        }
        return text;
    }
    }
}

// Characters that glue a keyword to what comes before it. None is a letter, a digit or "_".
const QString separators = QStringLiteral("{([;:=,/|.- \t\n\r\"'\\<>!?&#@*^%$+~`})]");

QString blanks(Input &in, bool atLeastOne)
{
    static const char *const forms[] = {"", " ", "\t", "  ", " \t"};
    const std::uint8_t b = in.byte();
    return QString::fromLatin1(forms[atLeastOne ? 1 + b % 4 : b % 5]);
}

// A secret of `alphabet`, with a marker at every other place. A long one now and then.
QString secret(Input &in, QStringView alphabet, QChar mark = marker)
{
    const std::uint8_t head = in.byte();
    int length = 1 + head % 24;
    if (head >= 250)
        length = 21000 + (head - 250) * 4000;
    QString text;
    for (int i = 0; i < length; ++i)
        text += (i % 2 == 0) ? mark : alphabet[in.byte() % alphabet.size()];
    return text;
}

const QString printable = [] {
    QString text;
    for (char16_t c = 0x20; c < 0x7F; ++c)
        text += QChar(c);
    return text + QStringLiteral("é€\t\u2028");
}();
// The characters of each kind of value, up to what ends that value.
const QString urlEncoded = QStringLiteral("abcXYZ0189%._~+-");
const QString b64token = QStringLiteral("abcXYZ0189-._~+/=");
const QString base64 = QStringLiteral("abcXYZ0189+/=");
const QString serviceToken = QStringLiteral("abcXYZ0189._-");
const QString digits = QStringLiteral("0123456789");

// The text of `value` inside a JSON string.
QString jsonEscaped(const QString &value)
{
    QString text;
    for (const QChar c : value) {
        if (c == u'"' || c == u'\\')
            text += u'\\';
        if (c.unicode() < 0x20) {
            text += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
            continue;
        }
        text += c;
    }
    return text;
}

// A secret key: a secret word, alone or as the last part of a longer key.
QString key(Input &in)
{
    static const char *const parts[] = {"",        "new_",  "sip_",     "x-auth-",
                                        "client.", "old.",  "refresh_", "access_",
                                        "voip_",   "push_", "my-"};
    static const char *const words[] = {"password", "passwd",        "token",  "ha1",
                                        "secret",   "authorization", "cookie", "apikey",
                                        "api_key",  "api-key",       "api.key"};
    const QString part = pick(in, parts);
    return spell(in, part.toLatin1().constData()) + spell(in, words[in.byte() % std::size(words)]);
}

QString colon(Input &in)
{
    return blanks(in, false) + u':' + blanks(in, false);
}

// Between a JSON key and its colon, serializers write spaces, never a tab: inside a JSON string
// that tab would be an escape ("\u0009") between the key and its colon.
QString jsonColon(Input &in)
{
    return QString::fromLatin1(in.byte() % 2 ? " " : "") + u':' + blanks(in, false);
}

enum class Boundary { None, Word, Key };

bool isAsciiLetterOrDigit(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9');
}

bool isWordChar(QChar c)
{
    return isAsciiLetterOrDigit(c) || c == u'_';
}

const char *const lineBreaks[] = {"\n", "\r\n"};

// What comes before a parameter, and its "=": as written, as HTML writes "&", percent-encoded.
const char *const parameterStarts[] = {"?", "&", "#", ";", "&amp;", "%3F", "%26", "%3f", "%23"};
const char *const assignments[] = {"=", "=", "%3D", "%3d"};

// A quotation mark of another kind than ASCII, with the mark that closes it.
struct Quotes {
    char16_t opening;
    char16_t closing;
};
const Quotes typographicQuotes[] = {
    {u'\u00AB', u'\u00BB'}, {u'\u00BB', u'\u00AB'}, {u'\u201C', u'\u201D'}, {u'\u201E', u'\u201C'},
    {u'\u201D', u'\u201D'}, {u'\u2018', u'\u2019'}, {u'\u2039', u'\u203A'}, {u'\u300C', u'\u300D'},
};

// Keeps a keyword that needs a boundary apart from the character before it.
void separate(Input &in, QString &line, Boundary boundary)
{
    if (line.isEmpty() || boundary == Boundary::None)
        return;
    const QChar last = line.back();
    if ((boundary == Boundary::Word && isWordChar(last)) ||
        (boundary == Boundary::Key && isAsciiLetterOrDigit(last)))
        line += separators[in.byte() % separators.size()];
}

// Appends one keyword and its secret.
void plant(Input &in, QString &line)
{
    switch (in.byte() % 25) {
    case 0:
        separate(in, line, Boundary::Word);
        line += spell(in, "bearer") + blanks(in, true) + secret(in, b64token);
        return;
    case 1:
        separate(in, line, Boundary::Word);
        line += Redactor::tokenPrefix() + secret(in, serviceToken);
        return;
    case 2:
        separate(in, line, Boundary::Word);
        line += spell(in, "inline") + u':' + secret(in, base64) +
                QString::fromLatin1(in.byte() % 2 ? "|2^20|1:4" : "");
        return;
    case 3:
        separate(in, line, Boundary::Word);
        line +=
            spell(in, "master") + u' ' + spell(in, "key") + blanks(in, true) + secret(in, base64);
        return;
    case 4: { // a header, whatever comes before its name
        static const char *const names[] = {"authorization", "proxy-authorization",
                                            "x-authorization", "cookie", "set-cookie"};
        static const char *const schemes[] = {"", "Bearer ", "Basic ", "bearer\t"};
        line += spell(in, names[in.byte() % std::size(names)]) + colon(in);
        if (in.byte() % 2)
            line += pick(in, schemes) + secret(in, printable);
        else
            line += "Digest username=\"201\", response=\"" + secret(in, printable) + u'"';
        return;
    }
    case 5: // key=value, key: value
        separate(in, line, Boundary::Key);
        if (in.byte() % 2) {
            line += key(in) + blanks(in, false) + u'=' + blanks(in, false) + secret(in, urlEncoded);
        } else {
            line += key(in) + colon(in) + secret(in, b64token);
        }
        return;
    case 6: // a JSON member
        line +=
            u'"' + key(in) + u'"' + colon(in) + u'"' + jsonEscaped(secret(in, printable)) + u'"';
        return;
    case 7: { // single quotation marks
        QString value = secret(in, printable);
        value.replace(u'\\', QStringLiteral("\\\\")).replace(u'\'', QStringLiteral("\\'"));
        line += u'\'' + key(in) + u'\'' + colon(in) + u'\'' + value + u'\'';
        return;
    }
    case 8: // a number
        line += u'"' + key(in) + u'"' + colon(in) + secret(in, digits, digitMarker);
        return;
    case 9: { // JSON, as is or inside one or two levels of JSON strings
        QString json = "{\"" + key(in) + u'"' + jsonColon(in) + u'"' +
                       jsonEscaped(secret(in, printable)) + "\",\"user\":\"jean\"}";
        for (int level = in.byte() % 3; level > 0; --level)
            json = "{\"body\":\"" + jsonEscaped(json) + "\"}";
        line += json;
        return;
    }
    case 10: // a value cut short: the rest of the line is the value's
        line += u'"' + key(in) + "\":\"" + jsonEscaped(secret(in, printable));
        return;
    case 11: // a value cut short, then the next key
        line += "{\"token\":\"abc (cut) \"" + key(in) + "\":\"" +
                jsonEscaped(secret(in, printable)) + "\"}";
        return;
    case 12: // a value cut before its key's closing quotation mark
        line += "{\"token\":\"abc (cut)" + key(in) + "\":\"" + jsonEscaped(secret(in, printable)) +
                "\"}";
        return;
    case 13: { // a query parameter
        static const char *const names[] = {"code",    "signature", "token",   "access_token",
                                            "mytoken", "x_token",   "password"};
        line += pick(in, parameterStarts) + spell(in, names[in.byte() % std::size(names)]) +
                pick(in, assignments) + secret(in, urlEncoded);
        return;
    }
    case 14: // a SIP message with a digest
        line += "REGISTER sip:pbx SIP/2.0\r\n" + spell(in, "authorization") +
                ": Digest username=\"201\", nonce=\"" + secret(in, b64token) +
                "\"\r\nVia: SIP/2.0/TLS 10.0.0.2\r\n";
        return;
    case 15: { // a keyword at the end of a line: the next keyword is on the next line
        static const char *const words[] = {"bearer", "inline:", "master key", "authorization:"};
        static const char *const ends[] = {"\n", "\r\n", " \n", "\t\r\n"};
        separate(in, line, Boundary::Word);
        line += spell(in, words[in.byte() % std::size(words)]) + pick(in, ends);
        plant(in, line);
        return;
    }
    case 16: { // a header folded over lines (a line break, then blanks: legal in SIP and HTTP)
        static const char *const names[] = {"authorization", "proxy-authorization", "cookie"};
        static const char *const folds[] = {"\r\n ", "\r\n\t", "\n ", "\r\n  "};
        line += spell(in, names[in.byte() % std::size(names)]) + u':';
        switch (in.byte() % 3) {
        case 0:
            line += pick(in, folds) + "Digest username=\"201\"," + pick(in, folds) + "response=\"" +
                    secret(in, printable) + u'"';
            return;
        case 1:
            line += " Digest username=\"201\"," + pick(in, folds) + "nonce=\"" +
                    secret(in, b64token) + u'"';
            return;
        default:
            line += pick(in, folds) + "Bearer " + secret(in, b64token);
            return;
        }
    }
    case 17: { // a quoted value that takes the next key, closed by a mark of that key's value
        static const char *const closers[] = {")", ",", ";", "]", "}", "&", ""};
        const QChar mark = in.byte() % 2 ? u'\'' : u'"';
        separate(in, line, Boundary::Key);
        line += key(in) + (in.byte() % 2 ? colon(in) : QStringLiteral("=")) + mark + "abc {\"" +
                key(in) + "\":\"it" + mark + pick(in, closers) + ", " + secret(in, b64token) +
                "\"}";
        return;
    }
    case 18: { // a parameter whose name has percent-encoded characters
        static const char *const names[] = {"code", "signature", "token", "access_token",
                                            "password"};
        const QByteArray name = names[in.byte() % std::size(names)];
        QString written;
        std::uint8_t bits = 0;
        for (qsizetype i = 0; i < name.size(); ++i) {
            if (i % 8 == 0)
                bits = in.byte();
            char c = name[i];
            // Names are read without regard to case: p to z go as P to Z. A code holding the
            // digit marker (g is %67) stays a letter.
            if (c >= 'p' && c <= 'z')
                c = char(c - 'a' + 'A');
            const QString escape =
                QStringLiteral("%%1").arg(int(std::uint8_t(c)), 2, 16, QLatin1Char('0'));
            if (!(bits & (1u << (i % 8))) || escape.contains(digitMarker)) {
                written += QLatin1Char(name[i]);
                continue;
            }
            written += in.byte() % 2 ? escape.toUpper() : escape;
        }
        line +=
            pick(in, parameterStarts) + written + pick(in, assignments) + secret(in, urlEncoded);
        return;
    }
    case 20: { // a value broken by a raw line break
        // Its second half ends at a blank: glued to a name and ":" ("Q\nQab: x") it would read
        // as a header line of its own after a header's value, which no reader can tell apart.
        const QString lineBreak = pick(in, lineBreaks);
        const QString end = QStringLiteral(" ");
        switch (in.byte() % 7) {
        case 0: { // quoted: the mark still open at the break closes on the next line
            const QChar mark = in.byte() % 2 ? u'\'' : u'"';
            separate(in, line, Boundary::Key);
            line += key(in) + (in.byte() % 2 ? colon(in) : QStringLiteral("=")) + mark +
                    secret(in, b64token) + lineBreak + secret(in, b64token) + mark;
            return;
        }
        case 1:
            separate(in, line, Boundary::Key);
            line +=
                key(in) + u'=' + secret(in, urlEncoded) + lineBreak + secret(in, urlEncoded) + end;
            return;
        case 2:
            separate(in, line, Boundary::Key);
            line +=
                key(in) + colon(in) + secret(in, b64token) + lineBreak + secret(in, b64token) + end;
            return;
        case 3:
            separate(in, line, Boundary::Word);
            line += spell(in, "bearer") + blanks(in, true) + secret(in, b64token) + lineBreak +
                    secret(in, b64token) + end;
            return;
        case 4:
            separate(in, line, Boundary::Word);
            line += spell(in, "inline") + u':' + secret(in, base64) + lineBreak +
                    secret(in, base64) + end;
            return;
        case 5:
            separate(in, line, Boundary::Word);
            line += spell(in, "master") + u' ' + spell(in, "key") + blanks(in, true) +
                    secret(in, base64) + lineBreak + secret(in, base64) + end;
            return;
        default:
            separate(in, line, Boundary::Word);
            line += Redactor::tokenPrefix() + secret(in, serviceToken) + lineBreak +
                    secret(in, serviceToken) + end;
            return;
        }
    }
    case 21: { // a keyword against a letter of a script written without spaces, or an accent
        static const char16_t letters[] = {u'\u4E2D', u'\u30F3', u'\u00E9', u'\u00DF',
                                           u'\u0434', u'\u0627', u'\uD55C', u'\u0301'};
        line += QChar(letters[in.byte() % std::size(letters)]);
        plant(in, line);
        return;
    }
    case 22: { // a token after its fixed word, a separator, quotation marks or brackets
        static const char *const separators[] = {" ", ": ", "=", ":", " = ", "\t", " :"};
        static const char16_t marks[] = {u'"',      u'\'',     u'(',      u'[',      u'{',
                                         u'<',      u'`',      u'\u00AB', u'\u201C', u'\u201E',
                                         u'\u2018', u'\u300C', u'\u00BB'};
        const QString separator = pick(in, separators);
        QString enclosure;
        for (int n = in.byte() % 3; n > 0; --n)
            enclosure += QChar(marks[in.byte() % std::size(marks)]) + blanks(in, false);
        separate(in, line, Boundary::Word);
        switch (in.byte() % 3) {
        case 0:
            line += spell(in, "bearer") + separator + enclosure + secret(in, b64token);
            return;
        case 1:
            line += spell(in, "master") + u' ' + spell(in, "key") + separator + enclosure +
                    secret(in, base64);
            return;
        default:
            line += spell(in, "inline") + u':' + blanks(in, false) + enclosure + secret(in, base64);
            return;
        }
    }
    case 23: { // a value in typographic quotation marks, blanks and words in it
        const Quotes quotes = typographicQuotes[in.byte() % std::size(typographicQuotes)];
        const bool quotedKey = in.byte() % 2;
        separate(in, line, Boundary::Key);
        const QString name = quotedKey ? u'"' + key(in) + u'"' : key(in);
        line += name + (in.byte() % 2 ? colon(in) : QStringLiteral("=")) + QChar(quotes.opening) +
                blanks(in, false) + secret(in, printable) + u' ' + secret(in, printable) +
                blanks(in, false) + QChar(quotes.closing);
        return;
    }
    case 24: // a value on the line after its key, not indented
        line += u'"' + key(in) + u'"' + jsonColon(in).trimmed() + pick(in, lineBreaks) +
                (in.byte() % 2 ? u'"' + jsonEscaped(secret(in, printable)) + u'"'
                               : secret(in, digits, digitMarker));
        return;
    default: // "Bearer Bearer token"
        separate(in, line, Boundary::Word);
        line += spell(in, "bearer") + blanks(in, true) + spell(in, "bearer") + blanks(in, true) +
                secret(in, b64token);
        return;
    }
}

// `text` as printable ASCII, for the report: others as \uXXXX.
QByteArray escaped(QStringView text)
{
    QByteArray bytes;
    for (const QChar c : text.left(3000)) {
        if (c.unicode() >= 0x20 && c.unicode() < 0x7F && c != u'\\')
            bytes += char(c.unicode());
        else
            bytes += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0')).toLatin1();
    }
    return bytes;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    Input in(data, size);
    QString line = context(in);
    for (int planted = 0; planted < 6 && !in.empty(); ++planted) {
        const std::uint8_t glue = in.byte();
        if (glue % 3 == 0)
            line += separators[(glue / 3) % separators.size()];
        plant(in, line);
        line += context(in);
    }
    const QString redacted = Redactor::redact(line);
    if (redacted.contains(marker) || redacted.contains(digitMarker)) {
        std::fprintf(stderr, "secret kept:\n%s\n->\n%s\n", escaped(line).constData(),
                     escaped(redacted).constData());
        std::abort();
    }
    return 0;
}
