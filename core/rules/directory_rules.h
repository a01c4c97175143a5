#pragma once

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

namespace DirectorySearch {
// Folds case and accents (as French readers expect) and trims white space at both ends.
QString fold(const QString &text);
// Whether a directory entry matches a search: an empty query matches everything; otherwise
// the folded name holds the folded query, or each query word is part of some name word, or
// the query's digits occur as one run within the number's digits.
bool matches(const QString &query, const QString &name, const QString &number);

// An entry folded once, to be searched at every keystroke without folding it again.
struct FoldedEntry {
    QString name;          // fold(name)
    QStringList nameWords; // its blank-separated words
    QString numberDigits;  // the numeric characters of the number

    static FoldedEntry of(const QString &name, const QString &number);
};

// A query folded once, for matching against many entries.
struct FoldedQuery {
    QString folded;
    QStringList words;
    QString digits;

    static FoldedQuery of(const QString &query);
};

// The same verdict as matches(query, name, number) on their folded forms.
bool matches(const FoldedQuery &query, const FoldedEntry &entry);
} // namespace DirectorySearch

namespace AvatarText {
// The upper-cased first characters of the first two words; "#" when there is no word.
QString initials(const QString &text);
// The initials of a text that holds a letter; "?" otherwise.
QString mark(const QString &text);
} // namespace AvatarText

// The verdict on a set of files to attach to a chat message.
enum class AttachmentCheck { Ok, TooMany, TooLarge, TypeNotAllowed };

namespace AttachmentRules {
// Lower-case extensions offered and accepted for chat attachments.
const QSet<QString> &imageExtensions();
const QSet<QString> &documentExtensions();
// At most 10 files, each under 100 MiB, each with an accepted extension (compared in lower
// case; a file without extension is refused). The tests run in that order.
AttachmentCheck check(const QStringList &fileExtensions, const QList<qint64> &sizes);
// The string-table key that explains a refusal; empty for Ok.
QString refusalKey(AttachmentCheck check);
} // namespace AttachmentRules
