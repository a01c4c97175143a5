#pragma once

#include "records/chat.h"
#include "state/list_status.h"
#include "state/outbox.h"
#include "state/published.h"

#include <QList>
#include <QObject>

#include <optional>

class ChatController;

// What of the chat slice belongs to the signed-in account: all of it.
struct ChatAccount {
    QList<ChatThread> m_chatThreads;
    std::optional<ChatRetention> m_chatRetention{std::nullopt};
    QList<ChatMessage> m_chatMessages;
    qint64 m_chatOffset{0};
    qint64 m_chatTotal{0};
    std::optional<ChatThread> m_openChat{std::nullopt};
    QList<ChatPeer> m_chatMembers;
    std::optional<qint64> m_chatUnreadAnchor{std::nullopt};
    qint64 m_unreadChat{0};
    QList<OutboxItem> m_chatOutbox;
    QList<OutboxItem> m_unsentGroups;
};

// Internal chat: the thread list, the open thread with its page and members, and the unread count.
// Published state only: read by the screens, written by ChatController. Main thread only.
class ChatState final : public QObject, public AccountPart, private ChatAccount
{
    Q_OBJECT
    Q_PROPERTY(QList<ChatThread> chatThreads READ chatThreads NOTIFY chatThreadsChanged)
    Q_PROPERTY(
        std::optional<ChatRetention> chatRetention READ chatRetention NOTIFY chatRetentionChanged)
    Q_PROPERTY(QList<ChatMessage> chatMessages READ chatMessages NOTIFY chatMessagesChanged)
    Q_PROPERTY(qint64 chatOffset READ chatOffset NOTIFY chatMessagesChanged)
    Q_PROPERTY(qint64 chatTotal READ chatTotal NOTIFY chatMessagesChanged)
    Q_PROPERTY(std::optional<ChatThread> openChat READ openChat NOTIFY openChatChanged)
    Q_PROPERTY(QList<ChatPeer> chatMembers READ chatMembers NOTIFY chatMembersChanged)
    Q_PROPERTY(
        std::optional<qint64> chatUnreadAnchor READ chatUnreadAnchor NOTIFY chatUnreadAnchorChanged)
    Q_PROPERTY(qint64 unreadChat READ unreadChat NOTIFY unreadChatChanged)
    Q_PROPERTY(QList<OutboxItem> chatOutbox READ chatOutbox NOTIFY chatOutboxChanged)
    // The new groups the service has not confirmed.
    Q_PROPERTY(QList<OutboxItem> unsentGroups READ unsentGroups NOTIFY unsentGroupsChanged)

public:
    const QList<ChatThread> &chatThreads() const { return m_chatThreads; }
    const std::optional<ChatRetention> &chatRetention() const { return m_chatRetention; }
    const QList<ChatMessage> &chatMessages() const { return m_chatMessages; }
    qint64 chatOffset() const { return m_chatOffset; }
    qint64 chatTotal() const { return m_chatTotal; }
    const std::optional<ChatThread> &openChat() const { return m_openChat; }
    const QList<ChatPeer> &chatMembers() const { return m_chatMembers; }
    const std::optional<qint64> &chatUnreadAnchor() const { return m_chatUnreadAnchor; }
    qint64 unreadChat() const { return m_unreadChat; }
    // The open thread's messages the service has not confirmed: on their way, sent without a
    // readable answer (not confirmed) or refused on a retry (failed), oldest first.
    const QList<OutboxItem> &chatOutbox() const { return m_chatOutbox; }
    const QList<OutboxItem> &unsentGroups() const { return m_unsentGroups; }
    // The loads of the thread list and of the open thread's newest page.
    const ListStatus &chatThreadsStatus() const { return m_chatThreadsStatus; }
    const ListStatus &chatStatus() const { return m_chatStatus; }

    void endAccount() override
    {
        resetPart<ChatAccount>(*this, *this);
        m_chatThreadsStatus.endAccount();
        m_chatStatus.endAccount();
    }

Q_SIGNALS:
    void chatThreadsChanged();
    void chatRetentionChanged();
    // The open chat thread's page changed: its messages, offset or total, once per page.
    void chatMessagesChanged();
    void openChatChanged();
    void chatMembersChanged();
    void chatUnreadAnchorChanged();
    void unreadChatChanged();
    void chatOutboxChanged();
    void unsentGroupsChanged();

private:
    friend class ChatController;
    friend class StateSeed;

    ChatState() = default;

    void setChatThreads(const QList<ChatThread> &value)
    {
        publish(this, m_chatThreads, value, &ChatState::chatThreadsChanged);
    }
    void setChatRetention(const std::optional<ChatRetention> &value)
    {
        publish(this, m_chatRetention, value, &ChatState::chatRetentionChanged);
    }
    // A page as one update: one notice when any of its parts changed.
    void setChatPage(const QList<ChatMessage> &messages, qint64 offset, qint64 total)
    {
        if (m_chatMessages == messages && m_chatOffset == offset && m_chatTotal == total)
            return;
        m_chatMessages = messages;
        m_chatOffset = offset;
        m_chatTotal = total;
        Q_EMIT chatMessagesChanged();
    }
    void setOpenChat(const std::optional<ChatThread> &value)
    {
        publish(this, m_openChat, value, &ChatState::openChatChanged);
    }
    void setChatMembers(const QList<ChatPeer> &value)
    {
        publish(this, m_chatMembers, value, &ChatState::chatMembersChanged);
    }
    void setChatUnreadAnchor(const std::optional<qint64> &value)
    {
        publish(this, m_chatUnreadAnchor, value, &ChatState::chatUnreadAnchorChanged);
    }
    void setUnreadChat(qint64 value)
    {
        publish(this, m_unreadChat, value, &ChatState::unreadChatChanged);
    }
    void setChatOutbox(const QList<OutboxItem> &value)
    {
        publish(this, m_chatOutbox, value, &ChatState::chatOutboxChanged);
    }
    void setUnsentGroups(const QList<OutboxItem> &value)
    {
        publish(this, m_unsentGroups, value, &ChatState::unsentGroupsChanged);
    }

    OwnedListStatus<ChatController> m_chatThreadsStatus;
    OwnedListStatus<ChatController> m_chatStatus;
};
