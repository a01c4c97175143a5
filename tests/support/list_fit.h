#pragma once

#include "text_recorder.h"

#include <QAbstractItemDelegate>
#include <QAbstractScrollArea>
#include <QGraphicsEffect>
#include <QListView>
#include <QPainter>
#include <QRegularExpression>
#include <QScrollBar>
#include <QStringList>
#include <QStyleOptionViewItem>
#include <QWidget>

#include <algorithm>

// Whether a list fits its column as a user sees it: no horizontal scrollbar, shown or merely
// possible, every row as wide as the viewport, and every text the rows on screen paint within the
// viewport's width; and whether a whole screen shows every text it paints whole.
namespace ListFit {

// The texts that row `row` of `list` paints, where the list paints it now.
inline QList<TextRecorder::Piece> rowTexts(const QListView *list, int row)
{
    const QModelIndex index = list->model()->index(row, 0);
    TextRecorder recorder;
    {
        QPainter painter(&recorder);
        QStyleOptionViewItem option;
        option.rect = list->visualRect(index);
        option.palette = list->palette();
        option.font = list->font();
        option.widget = list;
        option.state = QStyle::State_Enabled;
        list->itemDelegateForIndex(index)->paint(&painter, option, index);
    }
    return recorder.pieces();
}

// The same, as the texts alone.
inline QStringList rowStrings(const QListView *list, int row)
{
    QStringList out;
    for (const TextRecorder::Piece &piece : rowTexts(list, row))
        out << piece.text;
    return out;
}

// What does not fit, or an empty text when all of it fits.
inline QString fault(const QListView *list)
{
    const QScrollBar *bar = list->horizontalScrollBar();
    if (bar->isVisible() || bar->maximum() != 0)
        return QStringLiteral("horizontal scrollbar: visible %1, maximum %2")
            .arg(bar->isVisible())
            .arg(bar->maximum());
    const QRect viewport = list->viewport()->rect();
    for (int row = 0; row < list->model()->rowCount(); ++row) {
        const QRect rect = list->visualRect(list->model()->index(row, 0));
        if (!rect.intersects(viewport))
            continue;
        if (rect.left() != 0 || rect.width() != viewport.width())
            return QStringLiteral("row %1 spans %2..%3 in a viewport %4 wide")
                .arg(row)
                .arg(rect.left())
                .arg(rect.right())
                .arg(viewport.width());
        for (const TextRecorder::Piece &piece : rowTexts(list, row)) {
            if (piece.box.left() < -0.5 || piece.box.right() > viewport.width() + 0.5)
                return QStringLiteral("row %1 paints \"%2\" over %3..%4 in a viewport %5 wide")
                    .arg(row)
                    .arg(piece.text)
                    .arg(piece.box.left())
                    .arg(piece.box.right())
                    .arg(viewport.width());
        }
    }
    return {};
}

// What a user would see cut on a whole screen, one line each, or nothing when all of it shows.
// Each widget on screen is painted alone: every text it paints must lie within the painter's clip
// (a text drawn into a rect too small for it), within the widget and within its column (each of
// its parents, up to the screen); an elided text counts as whole. The texts of a scrolled
// viewport (a list's rows) are held to its width only, and every list must fit as fault() says.
// Each text of `whole` must be among the texts painted, unshortened (or its lines, wrapped).
// `painted`, when given, receives every text painted, in the order painted.
inline QStringList screenFaults(QWidget *screen, const QStringList &whole = {},
                                QStringList *painted = nullptr)
{
    constexpr qreal slack = 0.5;
    const auto inside = [](const QRectF &box, const QRectF &room) {
        return box.left() >= room.left() - slack && box.right() <= room.right() + slack &&
               box.top() >= room.top() - slack && box.bottom() <= room.bottom() + slack;
    };
    const auto scrolled = [](const QWidget *widget) {
        const auto *area = qobject_cast<const QAbstractScrollArea *>(widget->parentWidget());
        return area && area->viewport() == widget;
    };
    QStringList faults;
    QStringList texts;
    QList<QWidget *> widgets{screen};
    widgets << screen->findChildren<QWidget *>();
    for (QWidget *widget : widgets) {
        // A dialog or menu of the screen is a window of its own, checked on its own.
        if (widget != screen &&
            (widget->window() != screen->window() || !widget->isVisibleTo(screen)))
            continue;
        const QPointF origin = widget->mapTo(screen, QPoint(0, 0));
        // The part of the screen the widget shows: its rect cut by each parent's.
        QRectF room(-1e6, -1e6, 2e6, 2e6);
        bool vertical = true;
        for (const QWidget *w = widget;; w = w->parentWidget()) {
            const QRectF rect(w->mapTo(screen, QPoint(0, 0)), w->size());
            vertical = vertical && !scrolled(w);
            room.setLeft(std::max(room.left(), rect.left()));
            room.setRight(std::min(room.right(), rect.right()));
            if (vertical) {
                room.setTop(std::max(room.top(), rect.top()));
                room.setBottom(std::min(room.bottom(), rect.bottom()));
            }
            if (w == screen)
                break;
        }
        // A shadow (a graphics effect) paints the widget through a pixmap: it is set aside while
        // the texts are read.
        QGraphicsEffect *effect = widget->graphicsEffect();
        const bool effective = effect && effect->isEnabled();
        if (effective)
            effect->setEnabled(false);
        TextRecorder recorder;
        widget->render(&recorder, QPoint(), QRegion(), {});
        if (effective)
            effect->setEnabled(true);
        for (const TextRecorder::Piece &piece : recorder.pieces()) {
            if (piece.text.trimmed().isEmpty())
                continue;
            texts << piece.text;
            const QRectF box = piece.box.translated(origin);
            QString where;
            if (piece.clip && !inside(piece.box, *piece.clip))
                where = QStringLiteral("clipped to %1,%2 %3x%4")
                            .arg(piece.clip->x() + origin.x())
                            .arg(piece.clip->y() + origin.y())
                            .arg(piece.clip->width())
                            .arg(piece.clip->height());
            else if (!inside(box, room))
                where = QStringLiteral("out of its column %1,%2 %3x%4")
                            .arg(room.x())
                            .arg(room.y())
                            .arg(room.width())
                            .arg(room.height());
            if (!where.isEmpty())
                faults << QStringLiteral("%1 %2 paints \"%3\" at %4,%5 %6x%7, %8")
                              .arg(QString::fromLatin1(widget->metaObject()->className()),
                                   widget->objectName(), piece.text)
                              .arg(box.x())
                              .arg(box.y())
                              .arg(box.width())
                              .arg(box.height())
                              .arg(where);
        }
        if (auto *list = qobject_cast<QListView *>(widget)) {
            const QString fault = ListFit::fault(list);
            if (!fault.isEmpty())
                faults << QStringLiteral("list %1: %2").arg(list->objectName(), fault);
        }
    }
    // A text wrapped over lines shows whole when its lines, painted one after another, make it
    // up (the blanks where it wraps aside).
    const auto bare = [](QString text) {
        return text.remove(QRegularExpression(QStringLiteral("\\s")));
    };
    const auto shown = [&](const QString &text) {
        const QString wanted = bare(text);
        for (qsizetype first = 0; first < texts.size(); ++first) {
            QString run;
            for (qsizetype i = first; i < texts.size() && wanted.startsWith(run); ++i) {
                run += bare(texts.at(i));
                if (run == wanted)
                    return true;
            }
        }
        return false;
    };
    for (const QString &text : whole) {
        if (!shown(text))
            faults << QStringLiteral("\"%1\" is not painted whole; painted: %2")
                          .arg(text, texts.join(QStringLiteral(" | ")));
    }
    if (painted)
        *painted = texts;
    return faults;
}

} // namespace ListFit
