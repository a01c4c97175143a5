#include "column_list.h"

ColumnList::ColumnList(QWidget *parent) : QListView(parent)
{
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setResizeMode(QListView::Adjust);
    setUniformItemSizes(false);
    setFrameShape(QFrame::NoFrame);
}

void ColumnList::resizeEvent(QResizeEvent *event)
{
    QListView::resizeEvent(event);
    // The list view itself lays rows out again only when its height changes; a narrower
    // viewport would leave rows wider than the column.
    if (rowWidth() != m_laidOutWidth) {
        m_laidOutWidth = rowWidth();
        scheduleDelayedItemsLayout();
    }
}
