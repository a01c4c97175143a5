#pragma once

#include "text_recorder.h"

#include <QAbstractScrollArea>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QWidget>

// Whether a screen shows its texts as a user reads them: every text that a visible widget paints
// lies within that widget and within what its ancestors show of it, so nothing is cut at an edge
// or painted under a neighbour. Each widget is painted on its own (without its children) on a
// text recorder, which keeps the whole text a widget draws even where the widget clips it.
// Texts a user scrolls to are exempt where they scroll: a text field's typed text, a text
// editor's lines, and content beyond the top or bottom of a scrolled view (a read-only text view
// shows all its lines).
namespace ScreenFit {

// The texts `widget` itself paints, in its own coordinates.
inline QList<TextRecorder::Piece> ownTexts(QWidget *widget)
{
    TextRecorder recorder;
    widget->render(&recorder, QPoint(), QRegion(), QWidget::RenderFlags());
    return recorder.pieces();
}

// Whether `widget` is the viewport of a scrolled view (what it shows scrolls).
inline bool isViewport(const QWidget *widget)
{
    const auto *area = qobject_cast<const QAbstractScrollArea *>(widget->parentWidget());
    return area && area->viewport() == widget;
}

// Whether `widget` is the viewport of a read-only text view: it shows all its lines and does not
// scroll.
inline bool isReadOnlyText(const QWidget *widget)
{
    if (!isViewport(widget))
        return false;
    if (const auto *edit = qobject_cast<const QTextEdit *>(widget->parentWidget()))
        return edit->isReadOnly();
    if (const auto *edit = qobject_cast<const QPlainTextEdit *>(widget->parentWidget()))
        return edit->isReadOnly();
    return false;
}

// Whether the texts of `widget` are edited text that scrolls within it.
inline bool scrollsItsText(const QWidget *widget)
{
    if (const auto *edit = qobject_cast<const QLineEdit *>(widget))
        return !edit->text().isEmpty();
    const QWidget *parent = widget->parentWidget();
    return isViewport(widget) && !isReadOnlyText(widget) &&
           (qobject_cast<const QPlainTextEdit *>(parent) ||
            qobject_cast<const QTextEdit *>(parent));
}

// The texts of `root` and the visible widgets in it that are cut, one line each: the text, the
// widget that paints it, and the edge it crosses.
inline QStringList faults(QWidget *root)
{
    constexpr qreal slack = 1.0;
    QStringList out;
    QList<QWidget *> widgets{root};
    widgets << root->findChildren<QWidget *>();
    for (QWidget *widget : std::as_const(widgets)) {
        if (!widget->isVisibleTo(root) && widget != root)
            continue;
        if (widget->isWindow() && widget != root)
            continue;
        if (scrollsItsText(widget))
            continue;
        for (const TextRecorder::Piece &piece : ownTexts(widget)) {
            if (piece.text.trimmed().isEmpty())
                continue;
            const auto fault = [&](const QWidget *within, const QRectF &box, const char *edge) {
                out << QStringLiteral("%1 \"%2\" (%3 chars) painted at %4,%5 %6x%7 crosses the %8 "
                                      "edge of %9 %10x%11")
                           .arg(QString::fromLatin1(widget->metaObject()->className()),
                                piece.text.left(40))
                           .arg(piece.text.size())
                           .arg(box.x())
                           .arg(box.y())
                           .arg(box.width())
                           .arg(box.height())
                           .arg(QString::fromLatin1(edge),
                                QString::fromLatin1(within->metaObject()->className()))
                           .arg(within->width())
                           .arg(within->height());
            };
            // Within the widget itself, and within each ancestor up to the root: across, always;
            // up and down, until a scrolled view (its content moves up and down).
            const QWidget *within = widget;
            QRectF box = piece.box;
            bool vertical = !isViewport(widget) || isReadOnlyText(widget);
            for (;;) {
                const QRectF room = QRectF(within->rect()).adjusted(-slack, -slack, slack, slack);
                if (box.left() < room.left())
                    fault(within, box, "left");
                else if (box.right() > room.right())
                    fault(within, box, "right");
                else if (vertical && box.top() < room.top())
                    fault(within, box, "top");
                else if (vertical && box.bottom() > room.bottom())
                    fault(within, box, "bottom");
                else if (within != root && within->parentWidget()) {
                    box.translate(within->pos());
                    within = within->parentWidget();
                    if (isViewport(within))
                        vertical = false;
                    continue;
                }
                break;
            }
        }
    }
    return out;
}

} // namespace ScreenFit
