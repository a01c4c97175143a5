#pragma once

#include <QPersistentModelIndex>
#include <QRect>
#include <QStyledItemDelegate>

// The base of list delegates that paint a row's buttons themselves: each button is a hit zone
// (an id, a rect within the row, an optional tooltip). A click (press and release in the same
// zone of the same row) announces `zoneClicked` and goes no further; a click outside every zone
// announces `rowClicked`. Tooltips of zones are shown as plain text. Main thread.
class ZoneDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    struct Zone {
        int id = 0;
        QRect rect;
        QString toolTip;
        bool enabled = true;
    };

    using QStyledItemDelegate::QStyledItemDelegate;

    // The zones of the row at `option.rect`, in view coordinates. None by default.
    virtual QList<Zone> zones(const QStyleOptionViewItem &option, const QModelIndex &index) const;
    // The enabled zone under `point`, or -1.
    int zoneAt(const QStyleOptionViewItem &option, const QModelIndex &index, QPoint point) const;
    // The zone of this row being pressed now, or -1 (to paint it pressed).
    int pressedZone(const QModelIndex &index) const;

Q_SIGNALS:
    void zoneClicked(const QModelIndex &index, int zone);
    void rowClicked(const QModelIndex &index);

protected:
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;
    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override;

private:
    QPersistentModelIndex m_pressedIndex;
    int m_pressedZone = -1;
    bool m_pressedRow = false;
};
