/*
 * Keeps a scrolling list either at its end or still on the rows being read. Scroll bar moves
 * decide which of the two holds, in m_follow; model signals record an anchor row before rows
 * change, and updateGeometries() applies the result once the new layout is known. Moves made by
 * the code itself go through setValue(), so they don't count as a choice of the user.
 */
#include "transcript_list.h"

#include <QScrollBar>

namespace {
// Within this many pixels of the end counts as at the end.
constexpr int endSlack = 4;
} // namespace

TranscriptList::TranscriptList(QWidget *parent) : QListView(parent)
{
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setResizeMode(QListView::Adjust);
    setSelectionMode(QAbstractItemView::NoSelection);
    setUniformItemSizes(false);
    setFrameShape(QFrame::NoFrame);
    setMouseTracking(true);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        // With a maximum of 1000, a value of 996 turns following on and 995 turns it off.
        if (!m_adjusting)
            m_follow = value >= verticalScrollBar()->maximum() - endSlack;
    });
    connect(verticalScrollBar(), &QScrollBar::rangeChanged, this, [this](int, int maximum) {
        if (m_follow)
            setValue(maximum);
    });
}

void TranscriptList::setModel(QAbstractItemModel *model)
{
    if (this->model())
        disconnect(this->model(), nullptr, this, nullptr);
    QListView::setModel(model);
    m_follow = true;
    if (!model)
        return;
    connect(model, &QAbstractItemModel::modelReset, this, [this] { m_follow = true; });
    // Both signals come before the change, while the rows still have their old places on screen.
    connect(model, &QAbstractItemModel::rowsAboutToBeInserted, this, [this] { keepPosition(); });
    connect(model, &QAbstractItemModel::rowsAboutToBeRemoved, this, [this] { keepPosition(); });
}

bool TranscriptList::isAtEnd() const
{
    return verticalScrollBar()->value() >= verticalScrollBar()->maximum() - endSlack;
}

void TranscriptList::scrollToEnd()
{
    m_follow = true;
    setValue(verticalScrollBar()->maximum());
}

void TranscriptList::keepPosition()
{
    if (m_follow)
        return;
    // The persistent index moves with its row, so it still names the same row after an insertion
    // above. The top may be negative when the row is partly scrolled off.
    m_anchor = indexAt(QPoint(1, 1));
    m_anchorTop = m_anchor.isValid() ? visualRect(m_anchor).top() : 0;
}

void TranscriptList::setValue(int value)
{
    m_adjusting = true;
    // valueChanged is emitted within this call, so the flag covers it.
    verticalScrollBar()->setValue(value);
    m_adjusting = false;
}

void TranscriptList::resizeEvent(QResizeEvent *event)
{
    QListView::resizeEvent(event);
    if (rowWidth() != m_laidOutWidth) {
        m_laidOutWidth = rowWidth();
        // Rows wrap their text to the new width: ask every row for its height again.
        scheduleDelayedItemsLayout();
    }
}

void TranscriptList::updateGeometries()
{
    QListView::updateGeometries();
    if (m_follow) {
        setValue(verticalScrollBar()->maximum());
        m_anchor = QPersistentModelIndex();
        return;
    }
    if (m_anchor.isValid()) {
        // If the anchor's top was -30 and 200 pixels of rows came in above, it is now 170, and
        // scrolling on by 200 puts it back. An anchor row that was itself removed is invalid and
        // moves nothing.
        const int moved = visualRect(m_anchor).top() - m_anchorTop;
        // Used once: a later layout must not be compared with this old top.
        m_anchor = QPersistentModelIndex();
        if (moved != 0)
            setValue(verticalScrollBar()->value() + moved);
    }
}
