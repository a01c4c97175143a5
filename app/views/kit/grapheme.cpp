/*
 * Limits text by whole characters while Qt's strings and cursors count UTF-16 units. An edit is
 * first recovered by comparing the texts before and after it, then judged by limit(), and
 * applied() rebuilds the text to keep. limitLineEdit() runs this chain on each user edit and
 * remembers the last accepted text in a string shared by its two handlers.
 */
#include "grapheme.h"

#include "rules/unicode_text.h"

#include <QLineEdit>
#include <QPointer>

namespace {

// The character boundary at or before `position`.
qsizetype boundaryAtOrBefore(const QString &text, qsizetype position)
{
    // Both ends of the text are boundaries, and positions outside it are pulled in. Inside, a
    // letter followed by a flag of four units has ends 1 and 5, so position 3 goes back to 1 here
    // and forward to 5 in boundaryAtOrAfter().
    if (position <= 0 || position >= text.size())
        return std::clamp<qsizetype>(position, 0, text.size());
    qsizetype boundary = 0;
    for (const qsizetype end : UnicodeText::characterEnds(text)) {
        if (end > position)
            break;
        boundary = end;
    }
    return boundary;
}

// The character boundary at or after `position`.
qsizetype boundaryAtOrAfter(const QString &text, qsizetype position)
{
    if (position <= 0 || position >= text.size())
        return std::clamp<qsizetype>(position, 0, text.size());
    for (const qsizetype end : UnicodeText::characterEnds(text)) {
        if (end >= position)
            return end;
    }
    return text.size();
}

} // namespace

namespace Grapheme {

qsizetype count(const QString &text)
{
    return UnicodeText::characterCount(text);
}

QString left(const QString &text, qsizetype count)
{
    return UnicodeText::leftCharacters(text, count);
}

Edit difference(const QString &before, const QString &after)
{
    const qsizetype shorter = std::min(before.size(), after.size());
    qsizetype prefix = 0;
    while (prefix < shorter && before.at(prefix) == after.at(prefix))
        ++prefix;
    qsizetype suffix = 0;
    // The suffix may not reach into the prefix, or repeated letters would count twice: from "aaa"
    // to "aaaa" the prefix is 3, the suffix 0, and one "a" is inserted at 3.
    while (suffix < shorter - prefix &&
           before.at(before.size() - 1 - suffix) == after.at(after.size() - 1 - suffix))
        ++suffix;
    const qsizetype start = boundaryAtOrBefore(before, prefix);
    const qsizetype end = boundaryAtOrAfter(before, before.size() - suffix);
    // Widening the end shortens the common suffix, so it is taken again before `inserted` is cut
    // out of `after`.
    suffix = before.size() - end;
    Edit edit;
    edit.start = start;
    edit.removed = end - start;
    edit.inserted = after.mid(start, after.size() - suffix - start);
    return edit;
}

QString applied(const QString &before, const Edit &edit)
{
    QString result = before;
    result.replace(edit.start, edit.removed, edit.inserted);
    return result;
}

Limited limit(const QString &before, const Edit &edit, std::optional<qsizetype> maxLength)
{
    // The whole result is counted, not the parts added up, because inserted text can join its
    // neighbour: a combining accent after a letter adds no character.
    if (!maxLength || count(applied(before, edit)) <= *maxLength)
        return {Limited::Allowed, edit.inserted};
    // With "abcd", a limit of 5 and "xyz" pasted at 2, four characters are kept, the room is 1 and
    // only "x" goes in.
    const qsizetype kept = count(before) - count(before.mid(edit.start, edit.removed));
    const qsizetype room = *maxLength - kept;
    if (room <= 0)
        return {Limited::Refused, {}};
    return {Limited::Cut, left(edit.inserted, room)};
}

void limitLineEdit(QLineEdit *edit, qsizetype maxLength)
{
    // The text as the user last left it; a change by the program is taken as it is.
    auto last = std::make_shared<QString>(edit->text());
    // Edits are announced before the change: the widget's own text (not the signal's, which may
    // be the refused one) is what stays.
    QObject::connect(edit, &QLineEdit::textChanged, edit,
                     [edit, last](const QString &) { *last = edit->text(); });
    QObject::connect(
        edit, &QLineEdit::textEdited, edit, [edit, last, maxLength](const QString &text) {
            const QString before = *last;
            const Edit change = difference(before, text);
            const Limited kept = limit(before, change, maxLength);
            if (kept.verdict == Limited::Allowed)
                return;
            Edit cut = change;
            cut.inserted = kept.verdict == Limited::Cut ? kept.inserted : QString();
            const QString result = kept.verdict == Limited::Refused ? before : applied(before, cut);
            // After a cut the cursor stands behind the inserted part, and after a refusal behind
            // the text that the edit had tried to replace.
            const qsizetype cursor = kept.verdict == Limited::Refused
                                         ? change.start + change.removed
                                         : cut.start + cut.inserted.size();
            // setText() emits textChanged but not textEdited, so `last` is updated and this
            // handler does not run again. It also moves the cursor to the end, so the position is
            // set afterwards.
            edit->setText(result);
            edit->setCursorPosition(int(cursor));
        });
}

} // namespace Grapheme
