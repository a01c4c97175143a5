#pragma once

#include <QSet>
#include <QString>
#include <QUrl>

#include <optional>

// Rules about the numbers and names that the user types, pastes, opens from a link or sees.
// "Number characters" are characters with a Unicode numeric type (digits of any script
// included); lengths count user-perceived characters.

namespace PhoneFormat {
// Ten number characters give "(514) 555-0199"; eleven beginning with 1 give
// "1 (514) 555-0199"; anything else comes back unchanged.
QString display(const QString &number);
} // namespace PhoneFormat

namespace PhoneMatch {
// Whether two texts name the same phone: their number characters are equal, or both have at
// least ten and one ends with the other (the same phone with and without its country prefix).
// Counts and the comparison go by user-perceived characters; a text without number characters
// matches nothing.
bool same(const QString &a, const QString &b);
} // namespace PhoneMatch

namespace DialString {
// The text dialled over SIP: trimmed; when it begins with "+", only the number characters
// after it are kept, behind "011" unless they begin with 1. Other text is dialled as it stands.
QString forSIP(const QString &typed);

enum class Digits { AnyScript, Ascii };
// The characters of a number from outside (a link, pasted text) that are dialled, taken one code
// point at a time: number characters (`Ascii`: 0 to 9 only), "*", "#" and a leading "+".
// Everything else is dropped, invisible characters included (combining marks, joiners, tags,
// direction marks): they never ride along with the digit before them.
QString keptCharacters(QStringView text, Digits digits);
// The dial field's text from a paste: trimmed; a "tel:" prefix in any letter case dropped and
// the rest percent-decoded as in a link; cut before ";" or "?"; the kept characters with ASCII
// digits; at most 64 characters. Empty when nothing is kept.
QString pasted(const QString &text);
} // namespace DialString

namespace HideMyNumber {
// Whether an outgoing call hides the caller's number: only when enabled, never for feature
// codes (any "*"), and only for numbers of 7 or more number characters.
bool applies(const QString &dial, bool enabled);
} // namespace HideMyNumber

namespace CallerIDName {
// Names that are refused as caller-ID names.
const QSet<QString> &rejected();
// Rewrites the caller-ID field as the user types: accents folded, upper-cased, only A-Z,
// number characters, & ' . , - and single blanks, at most 15 characters.
QString sanitizeTyping(const QString &typed);
// The name to register with: the sanitized, trimmed name unless it is empty or refused, in
// which case `defaultName` unchanged.
QString saved(const QString &name, const QString &defaultName);
// The trimmed tenant name when it has any text, else the account name.
QString defaultName(const std::optional<QString> &tenant, const QString &account);
} // namespace CallerIDName

namespace TelLink {
// The number of a "tel" link as received (command line, another instance): the text after
// "tel:" (and "//"), percent-decoded escape by escape, cut before ";" or "?", its kept
// characters (`DialString::keptCharacters`, digits of any script), at most 64 characters;
// nothing for another scheme or a link without a number. A link is read as text, never through
// QUrl, which takes an all-digit authority (tel://911) for an IPv4 address and rewrites it.
std::optional<QString> number(const QString &link);
} // namespace TelLink

namespace PairingCode {
// Ten letters or number characters, once upper-cased and stripped of everything else, give
// "ABCDE-12345"; any other count gives nothing, and so does a text whose characters would join
// into another count once put together (the result is always a code that normalizes to itself).
std::optional<QString> normalize(const QString &text);
// The normalized "code" query item of a pairing link (scheme and host compared without
// regard to case); nothing for any other link.
std::optional<QString> fromURL(const QUrl &url);
} // namespace PairingCode
