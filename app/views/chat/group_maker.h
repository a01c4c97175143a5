#pragma once

#include <QCoroTask>
#include <QDialog>
#include <QSet>

#include <cstdint>

class AppModel;
class DirectorySearchField;
class PeerListModel;
class PeerSearch;
class QLabel;
class QLineEdit;
class QListView;
class QProgressBar;
class QPushButton;

// The new group sheet (440 by 520): a title, a colleague search whose rows tick colleagues (a
// ticked colleague stays ticked when a new search hides them), the error line below the list,
// cancel and create. Create needs a title that is not only blanks and two ticked colleagues; while
// a creation runs it is disabled, so a second press cannot make a second group. Opened with
// open(); deletes itself when closed.
class GroupMaker final : public QDialog
{
    Q_OBJECT
public:
    explicit GroupMaker(AppModel &model, QWidget *parent = nullptr);

    PeerSearch &search() const { return *m_search; }
    QLineEdit *titleEdit() const { return m_title; }
    DirectorySearchField *searchField() const { return m_field; }
    QListView *list() const { return m_list; }
    PeerListModel *peers() const { return m_peers; }
    QLabel *errorLabel() const { return m_error; }
    QPushButton *cancelButton() const { return m_cancel; }
    QPushButton *createButton() const { return m_create; }
    const QSet<std::int64_t> &selected() const { return m_selected; }

    // Ticks or unticks a colleague.
    void toggle(std::int64_t id);
    // Whether the create button may be pressed now.
    bool canCreate() const;
    void create();

private:
    QCoro::Task<> createGroup(QString title, QList<std::int64_t> ids);
    void refresh();
    void refreshButton();

    AppModel &m_model;
    PeerSearch *m_search;
    QLineEdit *m_title;
    DirectorySearchField *m_field;
    QListView *m_list;
    PeerListModel *m_peers;
    QProgressBar *m_progress;
    QLabel *m_error;
    QPushButton *m_cancel;
    QPushButton *m_create;
    QSet<std::int64_t> m_selected;
    bool m_creating = false;
};
