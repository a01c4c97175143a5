// Links and codes from outside: "tel" links, pasted numbers, pairing links and typed pairing codes.
//
// A number is written as text (digits of several scripts, "*", "#", "+", separators, invisible
// characters, ";" and "?"), then put in a link with each character written as it is or
// percent-encoded, now and then with an undecodable byte or a stray "%" between two characters.
// However it was written, the link dials what the text says: the number from the text's own
// characters, or nothing. Any link at all dials only visible number characters, "*", "#" and a
// leading "+", at most 64 of them, and what it dials is a link that dials the same. A pairing
// code is a fixed point of its own normalizing, and a pairing link carries the code of the text
// it encodes.
#include "rules/phone_rules.h"
#include "rules/unicode_text.h"

#include <QString>
#include <QUrl>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>

namespace {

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

QByteArray escaped(QStringView text)
{
    QByteArray bytes;
    for (const char32_t c : text.toUcs4()) {
        if (c >= 0x20 && c < 0x7F && c != U'\\')
            bytes += char(c);
        else
            bytes += QStringLiteral("\\u{%1}").arg(uint(c), 0, 16).toLatin1();
    }
    return bytes;
}

[[noreturn]] void fail(const char *what, const QString &input, const QString &got,
                       const QString &expected = {})
{
    std::fprintf(stderr, "%s\n  input:    %s\n  got:      %s\n  expected: %s\n", what,
                 escaped(input).constData(), escaped(got).constData(),
                 escaped(expected).constData());
    std::abort();
}

QString shown(const std::optional<QString> &value)
{
    return value ? *value : QStringLiteral("<nothing>");
}

// Characters that a number text is made of: what is dialled, what separates, what ends the
// number, what hides, what joins, and what merges with its neighbours.
const char32_t alphabet[] = {
    U'0',   U'1',    U'5',    U'9',    U'*',    U'#',   U'+',   U' ',   U'-',    U'(',    U')',
    U'.',   U';',    U'?',    U'%',    U'/',    U'a',   U'F',   U'e',   0xE9,    0x0660,  0x0665,
    0xFF15, 0x1D7CF, 0x00B2,  0x00BD,  0x4E09,  0x2163, 0x0301, 0x20E3, 0x200D,  0x200C,  0x202E,
    0x200E, 0xFEFF,  0xE0041, 0xE007F, 0xFE0F,  0x00AD, 0x00A0, 0x2028, 0x0009,  0x1F600, 0x1100,
    0x1161, 0x11A8,  0x0D4E,  0x0600,  0x1F1E6, 0x0BCD, 0x093F, 0x0E40, 0x1F3FB, 0x0000};

char32_t codePoint(Input &in)
{
    const std::uint8_t b = in.byte();
    if (b < 0xF0)
        return alphabet[b % std::size(alphabet)];
    // Now and then any code point of the basic plane or the next one (no surrogate).
    const char32_t c = (char32_t(b & 1) << 16) | (char32_t(in.byte()) << 8) | in.byte();
    return (c >= 0xD800 && c <= 0xDFFF) ? U'x' : c;
}

QString text(Input &in)
{
    QString result;
    const int length = in.byte() % 90;
    for (int i = 0; i < length && !in.empty(); ++i) {
        const char32_t c = codePoint(in);
        result += QString::fromUcs4(&c, 1);
    }
    return result;
}

bool isNumberCharacter(char32_t c)
{
    return UnicodeText::isNumber(QString::fromUcs4(&c, 1));
}

// What a number text dials, read straight from its characters: those before the first ";" or
// "?" that are number characters (or 0 to 9 only), "*", "#", and "+" while nothing is kept yet.
QString dialled(const QString &text, bool asciiOnly)
{
    QString kept;
    qsizetype count = 0;
    for (const char32_t c : text.toUcs4()) {
        if (c == U';' || c == U'?')
            break;
        const bool number = asciiOnly ? (c >= U'0' && c <= U'9') : isNumberCharacter(c);
        if ((number || c == U'*' || c == U'#' || (c == U'+' && kept.isEmpty())) && count < 64) {
            kept += QString::fromUcs4(&c, 1);
            ++count;
        }
    }
    return kept;
}

QString percentEncoded(const QByteArray &bytes, Input &in)
{
    static const char upper[] = "0123456789ABCDEF";
    static const char lower[] = "0123456789abcdef";
    QString result;
    for (const char b : bytes) {
        const char *hex = in.byte() % 2 ? upper : lower;
        const auto u = static_cast<std::uint8_t>(b);
        result += QLatin1Char('%');
        result += QLatin1Char(hex[u >> 4]);
        result += QLatin1Char(hex[u & 0xF]);
    }
    return result;
}

// The text in a link: each character as it is or percent-encoded ("%" always encoded), with now
// and then an undecodable byte or a stray "%" followed by no hex digit between two characters.
QString linkForm(const QString &text, Input &in)
{
    QString result;
    for (const char32_t c : text.toUcs4()) {
        const std::uint8_t how = in.byte();
        if (how % 11 == 0)
            result += percentEncoded(QByteArray(1, char(0x80 + in.byte() % 0x80)), in);
        else if (how % 13 == 0)
            result += QLatin1String(in.byte() % 2 ? "%Z" : "%-");
        const QString one = QString::fromUcs4(&c, 1);
        if (c == U'%' || c == 0 || how % 2)
            result += percentEncoded(one.toUtf8(), in);
        else
            result += one;
    }
    return result;
}

// What any link dials: visible number characters, "*", "#", a leading "+", at most 64.
void checkDialString(const QString &link, const QString &number, bool asciiOnly)
{
    // A link with only "+" dials nothing; pasted, a "+" starts the number the user types on.
    if (number.isEmpty() || (!asciiOnly && number == QLatin1String("+")))
        fail("empty number", link, number);
    if (UnicodeText::characterCount(number) > 64)
        fail("more than 64 characters", link, number);
    qsizetype i = 0;
    for (const char32_t c : number.toUcs4()) {
        const bool number = asciiOnly ? (c >= U'0' && c <= U'9') : isNumberCharacter(c);
        const QChar::Category category = QChar::category(c);
        const bool invisible =
            category == QChar::Mark_NonSpacing || category == QChar::Mark_SpacingCombining ||
            category == QChar::Mark_Enclosing || category == QChar::Other_Format ||
            category == QChar::Other_Control || category == QChar::Separator_Space;
        if (invisible || !(number || c == U'*' || c == U'#' || (c == U'+' && i == 0)))
            fail("a character that is not dialled", link, QString::fromUcs4(&c, 1));
        ++i;
    }
}

void numberFromText(Input &in)
{
    static const char *const prefixes[] = {"tel:", "TEL:", "Tel:", "tel://", "tEl://"};
    const QString number = text(in);
    const QString link =
        QString::fromLatin1(prefixes[in.byte() % std::size(prefixes)]) + linkForm(number, in);

    const QString expected = dialled(number, false);
    const std::optional<QString> got = TelLink::number(link);
    const bool none = expected.isEmpty() || expected == QLatin1String("+");
    if (none ? got.has_value() : got != expected)
        fail("the link does not dial its text", link, shown(got), expected);

    // Pasted into the keypad, the same link dials the same, in ASCII digits.
    const QString expectedPaste = dialled(number, true);
    const QString pasted = DialString::pasted(link);
    if (pasted != expectedPaste)
        fail("the pasted link does not dial its text", link, pasted, expectedPaste);
}

void anyLink(Input &in)
{
    QString link = text(in);
    if (in.byte() % 4)
        link.prepend(QLatin1String("tel:"));
    const std::optional<QString> number = TelLink::number(link);
    if (number) {
        checkDialString(link, *number, false);
        // What a link dials is a link that dials the same, written as it is or encoded.
        const std::optional<QString> again = TelLink::number(QStringLiteral("tel:") + *number);
        if (again != number)
            fail("not a fixed point", link, shown(again), *number);
        const QString encoded = QString::fromLatin1(number->toUtf8().toPercentEncoding());
        const std::optional<QString> decoded = TelLink::number(QStringLiteral("tel:") + encoded);
        if (decoded != number)
            fail("not a fixed point once encoded", link, shown(decoded), *number);
    }
    const QString pasted = DialString::pasted(link);
    if (!pasted.isEmpty()) {
        checkDialString(link, pasted, true);
        if (DialString::pasted(pasted) != pasted)
            fail("pasting what a paste gave changes it", link, DialString::pasted(pasted), pasted);
    }
}

void pairingCode(Input &in)
{
    const QString typed = text(in);
    const std::optional<QString> code = PairingCode::normalize(typed);
    if (code) {
        const std::optional<QString> again = PairingCode::normalize(*code);
        if (again != code)
            fail("a code that does not normalize to itself", typed, shown(again), *code);
        const QStringList characters = UnicodeText::characters(*code);
        if (characters.size() != 11 || characters[5] != QLatin1String("-"))
            fail("not five characters, \"-\" and five", typed, *code);
        for (qsizetype i = 0; i < characters.size(); ++i) {
            if (i == 5)
                continue;
            for (const char32_t c : characters[i].toUcs4()) {
                const QString one = QString::fromUcs4(&c, 1);
                if (!UnicodeText::isLetter(one) && !UnicodeText::isNumber(one) && !QChar::isMark(c))
                    fail("a code holding what is no letter or number", typed, *code);
            }
        }
    }
    // A pairing link carries the code of the text it encodes.
    static const char *const prefixes[] = {
        "redevovavir://pair?code=", "REDEVOVAVIR://Pair?code=", "redevovavir://pair?x=1&code="};
    const QString link = QString::fromLatin1(prefixes[in.byte() % std::size(prefixes)]) +
                         QString::fromLatin1(typed.toUtf8().toPercentEncoding());
    const std::optional<QString> fromLink = PairingCode::fromURL(QUrl(link, QUrl::StrictMode));
    if (fromLink != code)
        fail("the link's code is not the text's", link, shown(fromLink), shown(code));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    Input in(data, size);
    switch (in.byte() % 3) {
    case 0:
        numberFromText(in);
        break;
    case 1:
        anyLink(in);
        break;
    default:
        pairingCode(in);
        break;
    }
    return 0;
}
