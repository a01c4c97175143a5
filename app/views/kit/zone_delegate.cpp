/*
 * Turns mouse events on a painted row into zone or row clicks. A press records the row and the
 * zone under it; the release takes that record, clears it, and emits a signal only when row and
 * zone still agree. Hit testing and tooltips both ask zones() afresh, so an override has to give
 * the same rects as it paints for the same option.
 */
#include "zone_delegate.h"

#include "kit/text_layout.h"

#include <QAbstractItemView>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QToolTip>

QList<ZoneDelegate::Zone> ZoneDelegate::zones(const QStyleOptionViewItem &,
                                              const QModelIndex &) const
{
    return {};
}

int ZoneDelegate::zoneAt(const QStyleOptionViewItem &option, const QModelIndex &index,
                         QPoint point) const
{
    for (const Zone &zone : zones(option, index)) {
        // A disabled zone is passed over, so a click on it counts as a click on the row; its
        // tooltip still shows.
        if (zone.enabled && zone.rect.contains(point))
            return zone.id;
    }
    return -1;
}

int ZoneDelegate::pressedZone(const QModelIndex &index) const
{
    // The persistent index turns invalid when its row is removed, so no other row inherits the
    // pressed look.
    return m_pressedIndex.isValid() && m_pressedIndex == index ? m_pressedZone : -1;
}

bool ZoneDelegate::editorEvent(QEvent *event, QAbstractItemModel *model,
                               const QStyleOptionViewItem &option, const QModelIndex &index)
{
    const auto repaint = [&option] {
        if (auto *view = qobject_cast<const QAbstractItemView *>(option.widget))
            view->viewport()->update(option.rect);
    };
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() != Qt::LeftButton)
            break;
        const int zone = zoneAt(option, index, mouse->position().toPoint());
        m_pressedIndex = index;
        m_pressedZone = zone;
        m_pressedRow = zone < 0;
        repaint();
        if (zone >= 0)
            return true;
        break;
    }
    case QEvent::MouseButtonRelease: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() != Qt::LeftButton)
            break;
        const bool sameRow = m_pressedIndex.isValid() && m_pressedIndex == index;
        const int pressed = m_pressedZone;
        const bool pressedRow = m_pressedRow;
        // Cleared before any signal goes out, so a slot that changes the model finds no press
        // pending.
        m_pressedIndex = QPersistentModelIndex();
        m_pressedZone = -1;
        m_pressedRow = false;
        repaint();
        if (!sameRow)
            break;
        const int zone = zoneAt(option, index, mouse->position().toPoint());
        // A press begun in a zone is consumed wherever it ends: pressed in zone 1 and released in
        // zone 2, it emits nothing.
        if (pressed >= 0) {
            if (zone == pressed)
                Q_EMIT zoneClicked(index, zone);
            return true;
        }
        if (pressedRow && zone < 0)
            Q_EMIT rowClicked(index);
        break;
    }
    default:
        break;
    }
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}

bool ZoneDelegate::helpEvent(QHelpEvent *event, QAbstractItemView *view,
                             const QStyleOptionViewItem &option, const QModelIndex &index)
{
    if (event->type() == QEvent::ToolTip) {
        for (const Zone &zone : zones(option, index)) {
            if (zone.rect.contains(event->pos()) && !zone.toolTip.isEmpty()) {
                QToolTip::showText(event->globalPos(), TextLayout::toolTip(zone.toolTip), view,
                                   zone.rect);
                return true;
            }
        }
    }
    return QStyledItemDelegate::helpEvent(event, view, option, index);
}
