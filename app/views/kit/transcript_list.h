#pragma once

#include <QListView>
#include <QPersistentModelIndex>

// The list of a transcript: it opens at its end and keeps to the end as rows arrive while the
// user is at the bottom; once the user scrolls up it stays where it is, also when older rows are
// put in above (the rows on screen do not move). A new model or a model reset opens at the end
// again. Scrolls by pixels; rows may have any height.
class TranscriptList : public QListView
{
    Q_OBJECT
public:
    explicit TranscriptList(QWidget *parent = nullptr);

    void setModel(QAbstractItemModel *model) override;
    // Whether the list keeps to its end (the user is at the bottom).
    bool followsEnd() const { return m_follow; }
    bool isAtEnd() const;
    void scrollToEnd();
    // The width a row has to lay its content out in (delegates size rows with it: the option of
    // a size request carries no width). Rows are laid out again when it changes.
    int rowWidth() const { return viewport()->width(); }

protected:
    void updateGeometries() override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void keepPosition();
    void setValue(int value);

    bool m_follow = true;
    bool m_adjusting = false;
    // The first row on screen and its top, kept across an insertion above it.
    QPersistentModelIndex m_anchor;
    int m_anchorTop = 0;
    int m_laidOutWidth = -1;
};
