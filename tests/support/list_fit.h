#pragma once

#include "text_recorder.h"

#include <QAbstractItemDelegate>
#include <QListView>
#include <QPainter>
#include <QScrollBar>
#include <QStyleOptionViewItem>

// Whether a list fits its column as a user sees it: no horizontal scrollbar, shown or merely
// possible, every row as wide as the viewport, and every text the rows on screen paint within the
// viewport's width.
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

} // namespace ListFit
