#pragma once

#include <QListView>

// A list whose rows are exactly as wide as its column: it never scrolls sideways, and it lays its
// rows out again whenever the width they have changes (a resize, or the vertical scrollbar coming
// or going), so rows that wrap or elide their texts are measured at the width they are painted
// at. Rows scroll by pixels and may have any height. Delegates size a row with rowWidth(): the
// option of a size request carries no dependable width.
class ColumnList : public QListView
{
    Q_OBJECT
public:
    explicit ColumnList(QWidget *parent = nullptr);

    // The width every row is painted at.
    int rowWidth() const { return viewport()->width(); }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    int m_laidOutWidth = -1;
};
