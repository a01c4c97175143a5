#pragma once

#include "kit/row_list_model.h"
#include "records/chat.h"
#include "util/clock.h"

#include <QPointer>
#include <QSet>
#include <QStyledItemDelegate>
#include <QWidget>

#include <functional>
#include <memory>

class AppModel;
class PeerDirectory;
class QLineEdit;
class QListView;
class QToolButton;

// The colleague search of a chat sheet: owns the sheet's PeerDirectory and runs its search 0.3 s
// (on the state object's clock) after the last change of its text, the first one with the empty
// text when the sheet is shown. A change during the wait starts the wait over; a search already
// sent is judged by the directory (a newer search makes its reply stale). The directory lives on
// until its last request ends, so a reply arriving after the sheet closed touches nothing of
// the sheet. Main thread.
class PeerSearch final : public QObject
{
    Q_OBJECT
public:
    static constexpr double debounceSeconds = 0.3;

    explicit PeerSearch(AppModel &model, QObject *parent = nullptr);
    ~PeerSearch() override;

    PeerDirectory &directory() const { return *m_directory; }
    // The next page, when `peer` is the directory's last result (the paging trigger).
    void loadMoreAfter(const ChatPeer &peer);
    // The next page whatever row arrived (the directory still pages only when it has more and
    // nothing is loading).
    void loadMore();

private:
    void restart();
    AppModel &m_model;
    std::shared_ptr<PeerDirectory> m_directory;
    CancelToken m_wait;
};

// The search field of the chat sheets: a magnifier, a borderless field and, while the text is
// not empty, a clear button whose help text is the prompt; rounded 8, control background, outlined
// in the separator colour. Bound both ways to the directory's text.
class DirectorySearchField final : public QWidget
{
    Q_OBJECT
public:
    DirectorySearchField(PeerDirectory &directory, const QString &prompt,
                         QWidget *parent = nullptr);
    QLineEdit *edit() const { return m_edit; }
    QToolButton *clearButton() const { return m_clear; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void refresh();
    QPointer<PeerDirectory> m_directory;
    QLineEdit *m_edit;
    QToolButton *m_clear;
    QString m_prompt;
};

// The rows of a list of colleagues: the peer line (name, then the extension or "not on the
// app"), with a tick box in the group sheet; unreachable colleagues can be disabled.
using PeerRows = RowListModel<ChatPeer, &ChatPeer::id>;
class PeerListModel final : public PeerRows
{
    Q_OBJECT
public:
    enum Role { NameRole = Qt::UserRole + 1, DetailRole, CheckableRole, IdRole };
    explicit PeerListModel(AppModel &model, QObject *parent = nullptr);

    void setPeers(const QList<ChatPeer> &peers);
    const QList<ChatPeer> &peers() const { return rows(); }
    ChatPeer peer(int row) const { return rows().value(row); }
    // Rows with a tick box, ticked for the identifiers in `checked`.
    void setCheckable(bool checkable);
    void setChecked(const QSet<std::int64_t> &checked);
    // Unreachable colleagues drawn and treated as disabled.
    void setDisableUnreachable(bool disable) { m_disableUnreachable = disable; }

    QVariant data(const QModelIndex &index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

private:
    AppModel &m_model;
    QSet<std::int64_t> m_checked;
    bool m_checkable = false;
    bool m_disableUnreachable = false;
};

class PeerDelegate final : public QStyledItemDelegate
{
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    static constexpr int rowHeight = 36;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
};

// Announces the last row of a list each time it comes into view: once per arrival (a scroll that
// brings it in, or a new last row appended while the end is shown), not on every scroll while it
// stays in view.
class LastRowWatcher final : public QObject
{
    Q_OBJECT
public:
    LastRowWatcher(QListView *view, std::function<void(int row)> arrived);
    // Looks again (after the rows changed); queued checks call this too.
    void check();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void checkLater();
    QListView *m_view; // Not owned (the parent).
    std::function<void(int)> m_arrived;
    std::optional<QVariant> m_inView; // the identity of the last row while it is in view
    bool m_queued = false;
};
