#include "directory_rules.h"

#include "config.h"
#include "rules/unicode_text.h"

namespace {

QStringList blankSeparatedWords(const QString &text)
{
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
    const QString foldedQuery = fold(query);
    if (foldedQuery.isEmpty())
        return true;
    const QString foldedName = fold(name);
    if (foldedName.contains(foldedQuery))
        return true;

    const QStringList queryWords = blankSeparatedWords(foldedQuery);
    const QStringList nameWords = blankSeparatedWords(foldedName);
    const bool everyWordFound =
        std::all_of(queryWords.begin(), queryWords.end(), [&](const QString &word) {
            return std::any_of(nameWords.begin(), nameWords.end(),
                               [&](const QString &nameWord) { return nameWord.contains(word); });
        });
    if (!queryWords.isEmpty() && everyWordFound)
        return true;

    const QString queryDigits = UnicodeText::numberCharacters(query);
    return !queryDigits.isEmpty() && UnicodeText::numberCharacters(number).contains(queryDigits);
}

} // namespace DirectorySearch

namespace AvatarText {

QString initials(const QString &text)
{
    QString result;
    int words = 0;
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
    return UnicodeText::containsLetter(text) ? initials(text) : QStringLiteral("?");
}

} // namespace AvatarText

namespace AttachmentRules {

const QSet<QString> &imageExtensions()
{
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
    if (fileExtensions.size() > Config::chatFileMaxCount)
        return AttachmentCheck::TooMany;
    for (const qint64 size : sizes) {
        if (size >= Config::chatFileMaxBytes)
            return AttachmentCheck::TooLarge;
    }
    for (const QString &extension : fileExtensions) {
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
    return {};
}

} // namespace AttachmentRules
