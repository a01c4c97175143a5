#pragma once

#include "kit/row_list_model.h"
#include "kit/zone_delegate.h"
#include "records/chat.h"
#include <QCoroTask>

#include <QDialog>
#include <QPointer>

class AppModel;
class DirectorySearchField;
class PeerListModel;
class PeerSearch;
class QLabel;
class QLineEdit;
class QListView;
class QProgressBar;
class QPushButton;

// The members of the open thread, in the service's order, with the signed-in user's own row
// marked (it has no remove button).
struct MemberRow {
    ChatPeer peer;
    bool removable = true;
    std::int64_t key() const { return peer.id; }
    bool operator==(const MemberRow &) const = default;
};

class MemberListModel final : public RowListModel<MemberRow>
{
    Q_OBJECT
public:
    enum Role { NameRole = Qt::UserRole + 1, ExtensionRole, RemovableRole };
    explicit MemberListModel(AppModel &model, QObject *parent = nullptr);
    QVariant data(const QModelIndex &index, int role) const override;
    ChatPeer member(int row) const
    {
        return row >= 0 && row < rowCount() ? at(row).peer : ChatPeer();
    }

private:
    void refresh();
    AppModel &m_model;
};

// A member row: a 32 avatar with the initials, the name over the extension (when neither empty
// nor "0"), and the red remove button (zone 1) on every row but the user's own.
class MemberDelegate final : public ZoneDelegate
{
    Q_OBJECT
public:
    using ZoneDelegate::ZoneDelegate;
    enum { RemoveZone = 1 };
    static constexpr int rowHeight = 48;
    QString removeHelp;
    QList<Zone> zones(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
};

// The group members sheet (460 by 560): rename the open group, see and remove members, add
// colleagues found by the search (current members are never offered), leave the group. Every
// change takes effect when made; cancel and done only close. Opened with open(); deletes itself
// when closed.
class MemberSheet final : public QDialog
{
    Q_OBJECT
public:
    explicit MemberSheet(AppModel &model, QWidget *parent = nullptr);

    PeerSearch &search() const { return *m_search; }
    QLineEdit *titleEdit() const { return m_title; }
    QPushButton *saveButton() const { return m_save; }
    QListView *memberList() const { return m_members; }
    MemberListModel *members() const { return m_memberModel; }
    DirectorySearchField *searchField() const { return m_field; }
    QListView *candidateList() const { return m_candidates; }
    PeerListModel *candidates() const { return m_candidateModel; }
    QPushButton *leaveButton() const { return m_leave; }
    QPushButton *cancelButton() const { return m_cancel; }
    QPushButton *doneButton() const { return m_done; }
    QLabel *errorLabel() const { return m_error; }
    // The confirmation shown now, if any (Not owned).
    QDialog *confirmation() const { return m_confirmation; }
    const std::optional<ChatPeer> &removePeer() const { return m_removePeer; }

    void askRemove(const ChatPeer &member);
    void askLeave();
    void add(const ChatPeer &peer);
    void rename();

private:
    QCoro::Task<> runAdd(ChatPeer peer);
    QCoro::Task<> runRemove(ChatPeer peer);
    QCoro::Task<> runLeave();
    QCoro::Task<> runRename(QString title);
    void refreshCandidates();
    void showResult(const std::optional<QString> &error);

    AppModel &m_model;
    PeerSearch *m_search;
    QLineEdit *m_title;
    QPushButton *m_save;
    QListView *m_members;
    MemberListModel *m_memberModel;
    DirectorySearchField *m_field;
    QListView *m_candidates;
    PeerListModel *m_candidateModel;
    QProgressBar *m_progress;
    QPushButton *m_leave;
    QPushButton *m_cancel;
    QPushButton *m_done;
    QLabel *m_error;
    QPointer<QDialog> m_confirmation;
    std::optional<ChatPeer> m_removePeer;
};
