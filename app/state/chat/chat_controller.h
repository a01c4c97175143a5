#pragma once

#include "api/api_error.h"
#include "api/multipart_body.h"
#include "state/chat_state.h"
#include "state/inbox_watch.h"
#include "state/list_controller.h"
#include "state/snapshots.h"
#include "util/clock.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class APIClient;
class PeerDirectory;
class SessionState;

// Internal chat: the thread list, the open thread with its pages, members and unread marker, the
// actions that change threads and the colleague search of the chat sheets. Owns the chat slice;
// what it needs of the rest of the state object is given at construction. Main thread only.
class ChatController final : public ListController
{
    Q_OBJECT

public:
    // What the controller works with besides the lists' services. Every pointer is Not owned and
    // outlives the controller.
    struct Services {
        // The session slice, read for the signed-in user (own messages and membership).
        const SessionState *session = nullptr;
        // Publishes that chat is off for this account.
        std::function<void()> showChatOff;
    };

    // `lists`: the thread list's failures stay its own (a disabled chat turns chat off).
    // `account`: the state object's handle on the signed-in account's session.
    ChatController(ListServices lists, Services services,
                   const std::unique_ptr<AccountSession> &account, QObject *parent = nullptr);

    const ChatState &chat() const { return m_chat; }
    ChatState &chat() { return m_chat; }
    // Makes the thread list's loader of a new account session (nothing without the REST client
    // and the snapshot cache).
    void makeLists(AccountSession &session);

    // The thread list and the open thread.
    QCoro::Task<> reloadChatThreads(bool force);
    void disableChat();
    QCoro::Task<> openChatThread(ChatThread thread);
    // Whether the thread's page is known now: read from the service, or stored and fresh.
    QCoro::Task<bool> reloadChat(std::int64_t id, bool force);
    std::optional<std::int64_t> unreadChatAnchor(std::int64_t unread) const;
    QCoro::Task<> refreshOpenChat();
    void acknowledgeChat();
    QCoro::Task<> loadOlderChat();
    QString systemLine(const ChatMessage &message) const;
    // Internal-chat actions: nothing on success, else the text to show.
    // A send goes through the outbox: unless the service took it, it shows in its own thread
    // (not confirmed, or failed with its reason) and nothing is returned, so the composer lets
    // it go. Only files refused here give a text, and the composer keeps them.
    QCoro::Task<std::optional<QString>> sendChat(QString text, QList<MultipartFile> files);
    // Sends again a message of the outbox (named by its item): a refused one at once; any other
    // only when its thread, read first, does not hold it.
    QCoro::Task<std::optional<QString>> retryChat(QString saveID);
    // Takes a message that has not gone (or is not confirmed) out of the outbox.
    void deleteUnsent(const QString &saveID);
    QCoro::Task<std::optional<QString>> createGroup(QString title, QList<std::int64_t> memberIDs);
    QCoro::Task<std::optional<QString>> openDirect(ChatPeer peer);
    QCoro::Task<std::optional<QString>> renameChat(QString title);
    QCoro::Task<std::optional<QString>> addMember(ChatPeer peer);
    QCoro::Task<std::optional<QString>> removeMember(ChatPeer peer);
    QCoro::Task<std::optional<QString>> leaveChat();
    // A chat sheet's colleague search: a new search from the directory's text, and its next page.
    // The directory is kept until its request ends.
    QCoro::Task<> searchPeers(std::shared_ptr<PeerDirectory> directory);
    QCoro::Task<> loadMorePeers(std::shared_ptr<PeerDirectory> directory);

    // The inbox poll, which the state object schedules. `watchInbox` starts this session's watch:
    // what is unread then is no news (without a thread list yet, the first list that comes is
    // taken as that start). `pollInbox` fetches the thread list through its loader and announces
    // the news in it: a notification for a thread not open, or open behind a window out of
    // sight; the open thread in the chat section is reloaded and marked read, and one open out
    // of that section is reloaded and shows its unread marker.
    void watchInbox();
    QCoro::Task<> pollInbox();

Q_SIGNALS:
    // The chat unread count may have changed: the launcher badge is to follow.
    void badgeChanged();
    // Chat was turned off and its lists emptied: the chat section is no place to stay.
    void turnedOff();

private:
    friend class StateSeed;

    // The chat part of the account session.
    struct Part final : SessionPart {
        std::optional<ListLoader<ChatThreadPageBox, ChatThreadPage>> chatThreads;
        // The inbox watch: the unread count accounted for per thread.
        InboxWatch<qint64> inbox;
    };
    Part &part() const { return m_account->part<Part>(); }
    void noteListed();
    void postNotice(const ChatThread &thread);
    // A thread the poll found news in while the user looks at it: marked read on the service
    // (a refusal changes nothing here), its unread count and notification cleared.
    QCoro::Task<> readPolled(std::int64_t id);
    // A thread the poll found news in while open out of sight: its unread marker, unless one is
    // shown.
    void anchorPolled(std::int64_t id);

    bool isOpenChat(std::int64_t id) const
    {
        return m_chat.m_openChat && m_chat.m_openChat->id == id;
    }
    // The threads without those whose last message is older than what is kept here.
    QList<ChatThread> dropOldThreads(const QList<ChatThread> &threads) const;

    // The signed-in user's identifier, when known.
    std::optional<std::int64_t> ownID() const;

    ChatSnapshot trimChat(const ChatSnapshot &snapshot) const;
    // The outbox adapters of chat messages and new groups, in a new account session.
    void makeOutbox(AccountSession &session);
    // The account's own messages (the groups), as the outbox compares them with its items.
    QList<OutboxCopy> copiesOf(const QList<ChatMessage> &messages) const;
    static QList<OutboxCopy> groupCopies(const QList<ChatThread> &threads);
    QCoro::Task<OutboxReply> sendItem(OutboxItem item);
    QCoro::Task<OutboxReply> createGroupItem(OutboxItem item);
    // Puts a thread just made at the top of the list (and of its stored copy) when missing.
    void listNewThread(const ChatThread &thread);
    // Changes the thread list and its stored copy alike; the unread count and the launcher
    // badge follow.
    void changeListedThreads(const std::function<void(QList<ChatThread> &)> &change);
    QCoro::Task<> markChatRead(std::int64_t id);
    // Publishes the open thread's sends the service has not confirmed.
    void publishChatOutbox();
    // Sends one change of the open chat; once the service took it, `applied` runs and the chat
    // reloads. Returns the text of a refusal; nothing when no chat is open or the session ended.
    QCoro::Task<std::optional<QString>>
    changeOpenChat(std::function<QCoro::Task<APIResult<void>>(APIClient &, std::int64_t)> send,
                   std::function<void(std::int64_t)> applied);

    Services m_services;
    ChatState m_chat;
    // The sends from the composer on their way (named by their items): the composer shows them.
    QSet<QString> m_composerSends;
};
