#pragma once

#include <QString>
#include <QStringList>

// Unicode text helpers shared by the text rules. "Characters" here are user-perceived characters
// (grapheme clusters), never UTF-16 units. Folding and case mapping use ICU, which applies the
// full Unicode mappings (a sharp s folds to "ss" and upper-cases to "SS").
namespace UnicodeText {

// The ends of the user-perceived characters of a text, in UTF-16 units, in order (the last is the
// text's length; an empty text has none). Extended grapheme clusters by ICU's rules: a family
// emoji, a flag or a letter with its accents is one character.
QList<qsizetype> characterEnds(const QString &text);
// The user-perceived characters of a text, in order.
QStringList characters(const QString &text);
// The number of user-perceived characters.
qsizetype characterCount(const QString &text);
// The first `count` user-perceived characters.
QString leftCharacters(const QString &text, qsizetype count);

// A character is numeric when its first code point has a numeric type (decimal digits of any
// script, and other numeric characters such as fractions or circled numbers).
bool isNumber(const QString &character);
// A character is a letter when its first code point is in a letter category.
bool isLetter(const QString &character);
// Whether the text holds at least one letter.
bool containsLetter(const QString &text);
// The numeric characters of a text, in order, joined.
QString numberCharacters(const QString &text);

// Case and diacritic folding: full case folding, then the combining marks of the canonical
// decomposition are removed, then the text is recomposed. `locale` is accepted for the rules
// that name one; the default folding applies to fr and en alike.
QString foldCaseAndDiacritics(const QString &text, const char *locale);
// Diacritic folding only: the letter case is kept.
QString foldDiacritics(const QString &text);
// Full Unicode upper- and lower-casing for a locale.
QString toUpper(const QString &text, const char *locale = "en");
QString toLower(const QString &text, const char *locale = "en");

// Removes white space and line breaks (the Unicode White_Space property) from both ends.
QString trimmed(const QString &text);
bool isWhiteSpace(char32_t codePoint);

} // namespace UnicodeText
