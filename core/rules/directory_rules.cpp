/*
 * Matches directory entries against a typed search, derives avatar text from a name and checks
 * files to be attached. Search folds the query and the entry in the same way and then uses plain
 * substring tests, so text that skips fold would not compare correctly. Digits are taken from the
 * raw text on a separate path, which lets a number be found whatever its punctuation. A refused
 * attachment yields a verdict that refusalKey maps to a message key.
 */
#include "directory_rules.h"

#include "config.h"
#include "rules/unicode_text.h"

namespace {

QStringList blankSeparatedWords(const QString &text)
{
    // Skipping empty parts matters: a double blank would otherwise give an empty word, which is
    // contained in every name.
    return text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

} // namespace

namespace DirectorySearch {

QString fold(const QString &text)
{
    return UnicodeText::trimmed(UnicodeText::foldCaseAndDiacritics(text, "fr"));
}

bool matches(const QString &query, const QString &name, const QString &number)
{
    const FoldedQuery folded = FoldedQuery::of(query);
    // Decided before the entry is folded, which spares that work. A query of blanks alone is
    // trimmed to nothing and so matches as well.
    if (folded.folded.isEmpty())
        return true;
    return matches(folded, FoldedEntry::of(name, number));
}

FoldedEntry FoldedEntry::of(const QString &name, const QString &number)
{
    FoldedEntry entry;
    entry.name = fold(name);
    entry.nameWords = blankSeparatedWords(entry.name);
    entry.numberDigits = UnicodeText::numberCharacters(number);
    return entry;
}

FoldedQuery FoldedQuery::of(const QString &query)
{
    FoldedQuery folded;
    folded.folded = fold(query);
    folded.words = blankSeparatedWords(folded.folded);
    // Read from the query as typed: "555-12" gives "55512", which is found in the digits of "(514)
    // 555-1234".
    folded.digits = UnicodeText::numberCharacters(query);
    return folded;
}

bool matches(const FoldedQuery &query, const FoldedEntry &entry)
{
    if (query.folded.isEmpty())
        return true;
    if (entry.name.contains(query.folded))
        return true;
    // A word inside some name word is inside the name: the cheap test on the whole name rules
    // most entries out before the words are looked at.
    const bool everyWordFound =
        std::all_of(query.words.begin(), query.words.end(), [&](const QString &word) {
            return entry.name.contains(word) &&
                   std::any_of(entry.nameWords.begin(), entry.nameWords.end(),
                               [&](const QString &nameWord) { return nameWord.contains(word); });
        });
    // A single word is the whole folded query, which the first test has already settled. With
    // several, order is free: "dup mar" finds "marie dupont".
    if (query.words.size() > 1 && everyWordFound)
        return true;
    // Every string contains the empty one, so without the first condition a query with no digits
    // would match every entry.
    return !query.digits.isEmpty() && entry.numberDigits.contains(query.digits);
}

} // namespace DirectorySearch

namespace AvatarText {

QString initials(const QString &text)
{
    QString result;
    int words = 0;
    // True from a word's first character until the next blank, so a run of blanks starts no extra
    // word: "marie  anne dupont" gives "MA".
    bool inWord = false;
    for (const QString &c : UnicodeText::characters(text)) {
        const bool blank = UnicodeText::isWhiteSpace(c.at(0).unicode());
        if (blank) {
            inWord = false;
            continue;
        }
        if (!inWord) {
            inWord = true;
            result += c;
            if (++words == 2)
                break;
        }
    }
    if (result.isEmpty())
        return QStringLiteral("#");
    return UnicodeText::toUpper(result, "en");
}

QString mark(const QString &text)
{
    // A bare number has no letter and shows "?", where initials alone would turn "514 555" into
    // "55".
    return UnicodeText::containsLetter(text) ? initials(text) : QStringLiteral("?");
}

} // namespace AvatarText

namespace AttachmentRules {

const QSet<QString> &imageExtensions()
{
    // Built once, on the first call, and shared by reference afterwards.
    static const QSet<QString> extensions{QStringLiteral("jpg"),  QStringLiteral("jpeg"),
                                          QStringLiteral("png"),  QStringLiteral("gif"),
                                          QStringLiteral("webp"), QStringLiteral("heic"),
                                          QStringLiteral("heif"), QStringLiteral("bmp"),
                                          QStringLiteral("tif"),  QStringLiteral("tiff")};
    return extensions;
}

const QSet<QString> &documentExtensions()
{
    static const QSet<QString> extensions{
        QStringLiteral("mp4"),  QStringLiteral("mov"), QStringLiteral("mp3"),
        QStringLiteral("m4a"),  QStringLiteral("aac"), QStringLiteral("pdf"),
        QStringLiteral("txt"),  QStringLiteral("csv"), QStringLiteral("doc"),
        QStringLiteral("docx"), QStringLiteral("xls"), QStringLiteral("xlsx"),
        QStringLiteral("ppt"),  QStringLiteral("pptx")};
    return extensions;
}

AttachmentCheck check(const QStringList &fileExtensions, const QList<qint64> &sizes)
{
    // The count comes from the extensions alone; the sizes are a separate list and are not paired
    // with them.
    if (fileExtensions.size() > Config::chatFileMaxCount)
        return AttachmentCheck::TooMany;
    for (const qint64 size : sizes) {
        // The limit itself is already too large.
        if (size >= Config::chatFileMaxBytes)
            return AttachmentCheck::TooLarge;
    }
    for (const QString &extension : fileExtensions) {
        // Extensions are expected without their dot: "PDF" becomes "pdf" and passes, while ".pdf"
        // is in neither set.
        const QString lower = extension.toLower();
        if (!imageExtensions().contains(lower) && !documentExtensions().contains(lower))
            return AttachmentCheck::TypeNotAllowed;
    }
    return AttachmentCheck::Ok;
}

QString refusalKey(AttachmentCheck check)
{
    switch (check) {
    case AttachmentCheck::Ok:
        return {};
    case AttachmentCheck::TooMany:
        return QStringLiteral("chat.tooManyFiles");
    case AttachmentCheck::TooLarge:
        return QStringLiteral("chat.fileTooLarge");
    case AttachmentCheck::TypeNotAllowed:
        return QStringLiteral("chat.fileNotAllowed");
    }
    // Reached only by a value outside the enumerators. With no default case, compilers can warn
    // when a new verdict has no key.
    return {};
}

} // namespace AttachmentRules
