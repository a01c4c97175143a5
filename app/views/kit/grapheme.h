#pragma once

#include <QString>

#include <optional>

class QLineEdit;

// User-perceived characters (grapheme clusters) for every length limit of the screens: a family
// emoji or a flag counts as one, and a cut never splits one. Never `QLineEdit::setMaxLength`,
// which counts UTF-16 units.
namespace Grapheme {

qsizetype count(const QString &text);
// The first `count` characters.
QString left(const QString &text, qsizetype count);

// One edit of a text: `removed` units from `start` of the text before it were replaced by
// `inserted`. Positions are in UTF-16 units and fall on character boundaries.
struct Edit {
    qsizetype start = 0;
    qsizetype removed = 0;
    QString inserted;
};
// The edit that turns `before` into `after`: the part between their common beginning and common
// end, widened to whole characters of `before`.
Edit difference(const QString &before, const QString &after);

// What a limited field keeps of an edit: the edit whole, the first characters of its inserted
// text that still fit, or nothing.
struct Limited {
    enum Verdict { Allowed, Cut, Refused } verdict = Allowed;
    // The inserted text to keep (the whole of it when allowed, empty when refused).
    QString inserted;
};
// Applies the limit of `maxLength` characters to an edit of `before`: an edit that leaves at most
// `maxLength` characters is allowed; otherwise the room left (the limit less the characters the
// edit keeps) takes that many characters of the inserted text, and no room refuses the edit. A
// text already over the limit (set by the program) thus refuses every edit that leaves it over
// the limit, deletions included. No limit allows everything.
Limited limit(const QString &before, const Edit &edit, std::optional<qsizetype> maxLength);

// The text after an edit.
QString applied(const QString &before, const Edit &edit);

// Keeps a line edit's typed text within `maxLength` characters by the rule of `limit`: a paste is
// cut to the room left, an edit past the limit is undone. Text set by the program is not cut.
void limitLineEdit(QLineEdit *edit, qsizetype maxLength);

} // namespace Grapheme
