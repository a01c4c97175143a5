#pragma once

#include "records/chat.h"
#include <QCoroTask>

#include <QDialog>

class AppModel;
class DirectorySearchField;
class PeerListModel;
class PeerSearch;
class QLabel;
class QListView;
class QProgressBar;
class QPushButton;

// The new direct chat sheet (420 by 480): a colleague search, its results (colleagues not on the
// app are listed but cannot be chosen) and a cancel button. Choosing a colleague opens or creates
// the direct thread through the state object and closes the sheet; a failure stays open with its
// error line. Opened with open(); deletes itself when closed.
class PeerPicker final : public QDialog
{
    Q_OBJECT
public:
    explicit PeerPicker(AppModel &model, QWidget *parent = nullptr);

    PeerSearch &search() const { return *m_search; }
    DirectorySearchField *searchField() const { return m_field; }
    QListView *list() const { return m_list; }
    PeerListModel *peers() const { return m_peers; }
    QLabel *errorLabel() const { return m_error; }
    QProgressBar *progress() const { return m_progress; }
    QPushButton *cancelButton() const { return m_cancel; }

    // Chooses a colleague (a press on an enabled row).
    void choose(const ChatPeer &peer);

private:
    QCoro::Task<> openDirect(ChatPeer peer);
    void refresh();

    AppModel &m_model;
    PeerSearch *m_search;
    DirectorySearchField *m_field;
    QListView *m_list;
    PeerListModel *m_peers;
    QLabel *m_error;
    QProgressBar *m_progress;
    QPushButton *m_cancel;
};
