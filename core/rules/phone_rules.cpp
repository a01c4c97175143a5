#include "phone_rules.h"

#include "config.h"
#include "rules/unicode_text.h"

#include <QStringDecoder>

namespace {

// Decodes each %XX escape to its byte, then the bytes as UTF-8. A "%" that is not followed by two
// hex digits stays as it is, and a byte that is no part of a UTF-8 sequence becomes U+FFFD: an
// escape is either read whole or not at all, so its hex digits never join the text.
QString percentDecoded(QStringView text)
{
    const auto hexValue = [](char h) -> int {
        if (h >= '0' && h <= '9')
            return h - '0';
        if (h >= 'a' && h <= 'f')
            return h - 'a' + 10;
        if (h >= 'A' && h <= 'F')
            return h - 'A' + 10;
        return -1;
    };
    const QByteArray bytes = text.toUtf8();
    QByteArray decoded;
    decoded.reserve(bytes.size());
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const char c = bytes.at(i);
        const int high = c == '%' && i + 2 < bytes.size() ? hexValue(bytes.at(i + 1)) : -1;
        const int low = high >= 0 ? hexValue(bytes.at(i + 2)) : -1;
        if (low < 0) {
            decoded.append(c);
            continue;
        }
        decoded.append(static_cast<char>(high * 16 + low));
        i += 2;
    }
    return QString::fromUtf8(decoded);
}

bool isAsciiDigit(char32_t c)
{
    return c >= U'0' && c <= U'9';
}

// The part of a number text before its parameters or query.
QStringView beforeParameters(QStringView text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i) == QLatin1Char(';') || text.at(i) == QLatin1Char('?'))
            return text.left(i);
    }
    return text;
}

} // namespace

namespace PhoneFormat {

QString display(const QString &number)
{
    const QStringList digits = [&] {
        QStringList kept;
        for (const QString &c : UnicodeText::characters(number)) {
            if (UnicodeText::isNumber(c))
                kept.append(c);
        }
        return kept;
    }();
    const auto run = [&](qsizetype from, qsizetype count) {
        return digits.mid(from, count).join(QString());
    };
    if (digits.size() == 10)
        return QStringLiteral("(") + run(0, 3) + QStringLiteral(") ") + run(3, 3) +
               QStringLiteral("-") + run(6, 4);
    if (digits.size() == 11 && digits.first() == QLatin1String("1"))
        return QStringLiteral("1 (") + run(1, 3) + QStringLiteral(") ") + run(4, 3) +
               QStringLiteral("-") + run(7, 4);
    return number;
}

} // namespace PhoneFormat

namespace PhoneMatch {

bool same(const QString &a, const QString &b)
{
    const auto numberList = [](const QString &text) {
        QStringList kept;
        for (const QString &c : UnicodeText::characters(text)) {
            if (UnicodeText::isNumber(c))
                kept.append(c);
        }
        return kept;
    };
    const QStringList left = numberList(a);
    const QStringList right = numberList(b);
    if (left.isEmpty() || right.isEmpty())
        return false;
    if (left == right)
        return true;
    const QStringList &shorter = left.size() < right.size() ? left : right;
    const QStringList &longer = left.size() < right.size() ? right : left;
    constexpr qsizetype nationalLength = 10;
    if (shorter.size() < nationalLength)
        return false;
    return longer.mid(longer.size() - shorter.size()) == shorter;
}

} // namespace PhoneMatch

namespace DialString {

QString forSIP(const QString &typed)
{
    const QString text = UnicodeText::trimmed(typed);
    if (!text.startsWith(QLatin1Char('+')))
        return text;
    const QString digits = UnicodeText::numberCharacters(text.mid(1));
    if (UnicodeText::characters(digits).value(0) == QLatin1String("1"))
        return digits;
    return QStringLiteral("011") + digits;
}

QString keptCharacters(QStringView text, Digits digits)
{
    QString kept;
    for (const char32_t c : text.toUcs4()) {
        const bool number = digits == Digits::Ascii
                                ? isAsciiDigit(c)
                                : UnicodeText::isNumber(QString::fromUcs4(&c, 1));
        if (number || c == U'*' || c == U'#' || (c == U'+' && kept.isEmpty()))
            kept += QString::fromUcs4(&c, 1);
    }
    return kept;
}

QString pasted(const QString &text)
{
    QString rest = UnicodeText::trimmed(text);
    // A pasted link is read as a link: its escapes decoded, never dialled as hex digits.
    if (rest.startsWith(QLatin1String("tel:"), Qt::CaseInsensitive))
        rest = percentDecoded(QStringView(rest).mid(4));
    return UnicodeText::leftCharacters(keptCharacters(beforeParameters(rest), Digits::Ascii),
                                       Config::maxDialDigits);
}

} // namespace DialString

namespace HideMyNumber {

bool applies(const QString &dial, bool enabled)
{
    if (!enabled || dial.contains(QLatin1Char('*')))
        return false;
    return UnicodeText::characterCount(UnicodeText::numberCharacters(dial)) > 6;
}

} // namespace HideMyNumber

namespace CallerIDName {

const QSet<QString> &rejected()
{
    static const QSet<QString> names{QStringLiteral("UNKNOWN"), QStringLiteral("ANONYMOUS")};
    return names;
}

QString sanitizeTyping(const QString &typed)
{
    const qsizetype limit = Config::callerIDMaxLength;
    const QString folded = UnicodeText::toUpper(UnicodeText::foldDiacritics(typed), "en");
    static const QString punctuation = QStringLiteral("&'.,-");
    QString result;
    qsizetype kept = 0;
    bool lastWasBlank = false;
    for (const QString &c : UnicodeText::characters(folded)) {
        if (c == QLatin1String(" ")) {
            if (kept > 0 && !lastWasBlank) {
                result += c;
                ++kept;
                lastWasBlank = true;
            }
            continue;
        }
        const bool plainLetter =
            c.size() == 1 && c.at(0) >= QLatin1Char('A') && c.at(0) <= QLatin1Char('Z');
        const bool allowedMark = c.size() == 1 && punctuation.contains(c.at(0));
        lastWasBlank = false;
        if (UnicodeText::isNumber(c) || plainLetter || allowedMark) {
            result += c;
            if (++kept >= limit)
                break;
        }
    }
    return UnicodeText::leftCharacters(result, limit);
}

QString saved(const QString &name, const QString &defaultName)
{
    const QString cleaned = UnicodeText::trimmed(sanitizeTyping(name));
    if (!cleaned.isEmpty() && !rejected().contains(cleaned))
        return cleaned;
    return defaultName;
}

QString defaultName(const std::optional<QString> &tenant, const QString &account)
{
    if (tenant) {
        const QString name = UnicodeText::trimmed(*tenant);
        if (!name.isEmpty())
            return name;
    }
    return account;
}

} // namespace CallerIDName

namespace TelLink {

std::optional<QString> number(const QString &link)
{
    // The scheme is what precedes the first colon.
    if (!link.startsWith(QLatin1String("tel:"), Qt::CaseInsensitive))
        return std::nullopt;
    QStringView rest = QStringView(link).mid(4);
    if (rest.startsWith(QLatin1String("//")))
        rest = rest.mid(2);
    const QString decoded = percentDecoded(rest);
    const QString collected =
        DialString::keptCharacters(beforeParameters(decoded), DialString::Digits::AnyScript);
    if (collected.isEmpty() || collected == QLatin1String("+"))
        return std::nullopt;
    return UnicodeText::leftCharacters(collected, Config::maxDialDigits);
}

} // namespace TelLink

namespace PairingCode {

namespace {

std::optional<QString> normalizedOnce(const QString &text)
{
    QStringList kept;
    for (const QString &c : UnicodeText::characters(UnicodeText::toUpper(text, "en"))) {
        if (!UnicodeText::isLetter(c) && !UnicodeText::isNumber(c))
            continue;
        // A letter's own marks go with it; what else a character holds (the blank or "-" that a
        // prepended letter takes) is dropped like any other separator.
        QString letter;
        for (const char32_t u : c.toUcs4()) {
            const QString one = QString::fromUcs4(&u, 1);
            if (UnicodeText::isLetter(one) || UnicodeText::isNumber(one) || QChar::isMark(u))
                letter += one;
        }
        kept.append(letter);
    }
    if (kept.size() != 10)
        return std::nullopt;
    return kept.mid(0, 5).join(QString()) + QStringLiteral("-") + kept.mid(5).join(QString());
}

} // namespace

std::optional<QString> normalize(const QString &text)
{
    // Characters that stand apart in the text may join once the separators between them are
    // gone (Hangul jamo, a prepended letter that takes the "-"), and then the result would hold
    // another count of characters than it shows. Only a code that reads as itself, five
    // characters, "-" and five, is one.
    std::optional<QString> code = normalizedOnce(text);
    if (!code || normalizedOnce(*code) != code)
        return std::nullopt;
    // A "-" taken into the character before it (a prepended letter) separates nothing.
    const QStringList characters = UnicodeText::characters(*code);
    if (characters.size() != 11 || characters.at(5) != QLatin1String("-"))
        return std::nullopt;
    return code;
}

std::optional<QString> fromURL(const QUrl &url)
{
    static const QUrl prefix(QString::fromLatin1(Config::pairingURLPrefix));
    if (url.scheme().toLower() != prefix.scheme())
        return std::nullopt;
    if (url.host().isEmpty() || url.host().toLower() != prefix.host())
        return std::nullopt;
    if (!url.isValid() || !url.hasQuery())
        return std::nullopt;
    // Query items are split at "&" and "=" and percent-decoded; "+" stays a plus sign.
    for (const QString &item : url.query(QUrl::FullyEncoded).split(QLatin1Char('&'))) {
        const qsizetype equals = item.indexOf(QLatin1Char('='));
        const QString name = QUrl::fromPercentEncoding(item.left(equals).toUtf8());
        if (name != QLatin1String("code"))
            continue;
        if (equals < 0)
            return std::nullopt;
        return normalize(QUrl::fromPercentEncoding(item.mid(equals + 1).toUtf8()));
    }
    return std::nullopt;
}

} // namespace PairingCode
