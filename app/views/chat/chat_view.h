#pragma once

#include "kit/row_list_model.h"
#include "records/chat.h"

#include <QDialog>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QWidget>

class AppModel;
class Banner;
class FilePicker;
class ChatThreadView;
class EmptyState;

class QLabel;
class QListView;
class QPushButton;
class QStackedWidget;
class ReloadButton;

// A row of the chat thread list: the thread and whether it is the open one.
struct ChatThreadRow {
    ChatThread thread;
    bool selected = false;
    std::int64_t key() const { return thread.id; }
    bool operator==(const ChatThreadRow &) const = default;
};

// The rows of the chat thread list, from the state object's threads; the selected row is the
// open thread. Threads that come or go put in or take out their rows, other changes announce the
// rows that changed: the scroll position stays.
class ChatThreadListModel final : public RowListModel<ChatThreadRow>
{
    Q_OBJECT
public:
    enum Role { TitleRole = Qt::UserRole + 1, PreviewRole, TimeRole, UnreadRole, SelectedRole };
    explicit ChatThreadListModel(AppModel &model, QObject *parent = nullptr);
    QVariant data(const QModelIndex &index, int role) const override;
    ChatThread thread(int row) const
    {
        return row >= 0 && row < rowCount() ? at(row).thread : ChatThread();
    }

private:
    void refresh();
    void retranslate();
    AppModel &m_model;
};

class ColumnList;

// Paints a thread row as a conversation row, as wide as the list's column.
class ChatThreadDelegate final : public QStyledItemDelegate
{
    Q_OBJECT
public:
    explicit ChatThreadDelegate(ColumnList *list);
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    // A title cut to the column shows whole in its tooltip.
    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override;

private:
    ColumnList *m_list;
};

// The internal chat section: on the left a 280-wide column with the retention notice, the list
// error line and the threads; on the right the open thread or an empty state. Its toolbar reloads
// the threads and opens the new direct chat and new group sheets. It opens the first thread when
// none is open.
class UnsentList;
class ChatView final : public QWidget
{
    Q_OBJECT
public:
    // `model` and `picker` outlive the screen.
    ChatView(AppModel &model, FilePicker &picker, QWidget *parent = nullptr);
    // With the file dialogs the state object gives the screens.
    explicit ChatView(AppModel &model, QWidget *parent = nullptr);
    ~ChatView() override;

    QListView *threadList() const { return m_list; }
    ChatThreadView *threadView() const { return m_threadView; }
    ReloadButton *reloadButton() const { return m_reload; }
    QPushButton *newDirectButton() const { return m_newDirect; }
    QPushButton *newGroupButton() const { return m_newGroup; }
    QLabel *retentionLabel() const { return m_retention; }
    Banner *banner() const { return m_banner; }
    // The groups made here that the service has not confirmed, with Retry and Delete.
    UnsentList *unsentList() const { return m_unsent; }
    QWidget *progress() const { return m_progress; }
    EmptyState *columnEmptyState() const { return m_columnEmpty; }
    EmptyState *detailEmptyState() const { return m_detailEmpty; }
    // The sheet shown now, if any (Not owned: it deletes itself when closed).
    QDialog *peerSheet() const { return m_peerSheet; }
    QDialog *groupSheet() const { return m_groupSheet; }

    void showPeerSheet();
    void showGroupSheet();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void retext();
    void refresh();
    void openFirstIfNeeded();
    void openRow(int row);
    void showUnsent();

    AppModel &m_model;
    FilePicker &m_picker;
    ChatThreadListModel *m_threads;
    QLabel *m_retention;
    Banner *m_banner;
    UnsentList *m_unsent;
    QStackedWidget *m_columnStack;
    QWidget *m_progress;
    QListView *m_list;
    EmptyState *m_columnEmpty = nullptr;
    QStackedWidget *m_detailStack;
    EmptyState *m_detailEmpty = nullptr;
    ChatThreadView *m_threadView;
    ReloadButton *m_reload;
    QPushButton *m_newDirect;
    QPushButton *m_newGroup;
    QPointer<QDialog> m_peerSheet;
    QPointer<QDialog> m_groupSheet;
    QList<std::int64_t> m_threadIDs;
    bool m_shown = false;
};
