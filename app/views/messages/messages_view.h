#pragma once

#include "messages/message_thread_view.h"

#include <QPointer>
#include <QWidget>

class AppModel;
class Banner;
class EmptyState;
class FilePicker;
class QLabel;
class QLineEdit;
class QListView;
class QPushButton;
class QStackedWidget;
class ConversationListModel;
class SearchHitModel;

// The SMS section: the conversation column (or the results of a message search) at the left,
// 320 wide, and the open conversation or the new message at the right. A pure view of the state
// object; with SMS off it is a single notice.
class MessagesView : public QWidget
{
    Q_OBJECT
public:
    // `model` and `picker`: Not owned; outlive the view.
    MessagesView(AppModel &model, FilePicker &picker, QWidget *parent = nullptr);
    // With the file dialogs the state object gives the screens.
    explicit MessagesView(AppModel &model, QWidget *parent = nullptr);
    ~MessagesView() override;

    // Opens the first conversation when SMS is on, nothing is open and nothing is composed.
    void openFirstIfNeeded();

    // The pieces, for tests.
    QWidget *disabledNotice() const { return m_disabled; }
    QWidget *column() const { return m_column; }
    QLineEdit *searchField() const { return m_search; }
    QPushButton *newMessageButton() const { return m_newMessage; }
    QLabel *sharedNumber() const { return m_sharedNumber; }
    Banner *banner() const { return m_banner; }
    QStackedWidget *columnStack() const { return m_stack; }
    QListView *conversationList() const { return m_list; }
    QListView *searchList() const { return m_searchList; }
    QWidget *progress() const { return m_progress; }
    QWidget *emptyList() const { return m_emptyList; }
    QWidget *noResults() const { return m_noResults; }
    QWidget *emptyDetail() const { return m_emptyDetail; }
    MessageThreadView *threadView() const { return m_thread; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void build();
    void retext();
    void refreshColumn();
    void refreshBanner();
    void refreshDetail();
    QString text(const char *key) const;

    AppModel &m_model;
    FilePicker &m_picker;
    QWidget *m_disabled = nullptr;
    QWidget *m_main = nullptr;
    QWidget *m_column = nullptr;
    QLineEdit *m_search = nullptr;
    QPushButton *m_newMessage = nullptr;
    QLabel *m_sharedNumber = nullptr;
    Banner *m_banner = nullptr;
    QStackedWidget *m_stack = nullptr;
    QListView *m_list = nullptr;
    QListView *m_searchList = nullptr;
    QWidget *m_progress = nullptr;
    QWidget *m_emptyList = nullptr;
    QWidget *m_noResults = nullptr;
    QWidget *m_detail = nullptr;
    QWidget *m_emptyDetail = nullptr;
    QPointer<MessageThreadView> m_thread;
    ConversationListModel *m_listModel = nullptr;
    SearchHitModel *m_hitModel = nullptr;
    QStringList m_contacts;
};
