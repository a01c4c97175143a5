#include "phone_rules.h"

#include "config.h"
#include "rules/unicode_text.h"

#include <QStringDecoder>

namespace {

// Decodes %XX escapes as UTF-8. Nothing when an escape is malformed or the bytes are not UTF-8.
std::optional<QString> percentDecoded(const QString &text)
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
        if (c != '%') {
            decoded.append(c);
            continue;
        }
        if (i + 2 >= bytes.size())
            return std::nullopt;
        const int high = hexValue(bytes.at(i + 1));
        const int low = hexValue(bytes.at(i + 2));
        if (high < 0 || low < 0)
            return std::nullopt;
        decoded.append(static_cast<char>(high * 16 + low));
        i += 2;
    }
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString result = decoder.decode(decoded);
    if (decoder.hasError())
        return std::nullopt;
    return result;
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

std::optional<QString> number(const QUrl &url)
{
    if (!url.isValid() || url.scheme().toLower() != QLatin1String("tel"))
        return std::nullopt;
    return number(url.toString(QUrl::FullyEncoded));
}

std::optional<QString> number(const QString &link)
{
    // The scheme is what precedes the first colon.
    if (!link.startsWith(QLatin1String("tel:"), Qt::CaseInsensitive))
        return std::nullopt;
    QString rest = link.mid(4);
    if (rest.startsWith(QLatin1String("//")))
        rest = rest.mid(2);
    rest = percentDecoded(rest).value_or(rest);
    for (qsizetype i = 0; i < rest.size(); ++i) {
        if (rest.at(i) == QLatin1Char(';') || rest.at(i) == QLatin1Char('?')) {
            rest.truncate(i);
            break;
        }
    }
    QString collected;
    for (const QString &c : UnicodeText::characters(rest)) {
        if (UnicodeText::isNumber(c) || c == QLatin1String("*") || c == QLatin1String("#") ||
            (c == QLatin1String("+") && collected.isEmpty()))
            collected += c;
    }
    if (collected.isEmpty() || collected == QLatin1String("+"))
        return std::nullopt;
    return UnicodeText::leftCharacters(collected, Config::maxDialDigits);
}

} // namespace TelLink

namespace PairingCode {

std::optional<QString> normalize(const QString &text)
{
    QStringList kept;
    for (const QString &c : UnicodeText::characters(UnicodeText::toUpper(text, "en"))) {
        if (UnicodeText::isLetter(c) || UnicodeText::isNumber(c))
            kept.append(c);
    }
    if (kept.size() != 10)
        return std::nullopt;
    return kept.mid(0, 5).join(QString()) + QStringLiteral("-") + kept.mid(5).join(QString());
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
