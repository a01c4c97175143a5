// The chat part of the inbox poll: every poll fetches the thread list through its loader; a
// count of unread messages above the one already accounted for is news. A thread that is not
// open is announced in a desktop notification; the open one is brought up to date: marked read
// while the user looks at it in the chat section, given its unread marker when it is open out of
// that section, and announced as well when the window is out of sight.
#include "state/chat/chat_controller.h"

#include "endpoints/chat_endpoints.h"
#include "state/session_state.h"

#include <algorithm>

namespace {

qint64 idOf(const ChatThread &thread)
{
    return qint64(thread.id);
}

} // namespace

void ChatController::watchInbox()
{
    // What is unread when the watch starts is never announced; without a list of this session
    // the first list that comes is taken as that start.
    part().inbox.start(m_chat.m_chatThreads, idOf);
}

void ChatController::noteListed()
{
    part().inbox.noteListed(m_chat.m_chatThreads, idOf);
}

void ChatController::postNotice(const ChatThread &thread)
{
    QString title;
    if (thread.title)
        title = *thread.title; // an empty title stays empty
    else if (thread.peer)
        title = thread.peer->name;
    else
        title = text("tabs.chat");
    const QString id = QString::number(qint64(thread.id));
    m_account->post(
        QStringLiteral("chat-") + id, title, QString(), inboxPreview(thread.lastMessage),
        {{QStringLiteral("kind"), QStringLiteral("chat")}, {QStringLiteral("target"), id}});
}

QCoro::Task<> ChatController::pollInbox()
{
    if (!canLoad())
        co_return;
    const ReplyGuard guard = replyGuard();
    // Counts seeded from no list: the answer seeds them, and nothing in it is news.
    const bool announce = part().inbox.seededFromList();
    const QHash<qint64, qint64> seen = part().inbox.seen();
    const ListLoad load = co_await part().chatThreads->refresh();
    if (guard.lost())
        co_return;
    // A failure changes nothing (a disabled chat was turned off by the loader); a newer load
    // answered first leaves its list shown, which is then the news.
    if (load == ListLoad::Failed)
        logLine(QStringLiteral("chat refresh failed"));
    if (load != ListLoad::Loaded && load != ListLoad::Superseded)
        co_return;
    const QList<ChatThread> threads = m_chat.m_chatThreads;
    const bool showing = windowShowing();
    const bool inChat = m_services.session && m_services.session->section() == SidebarItem::Chat;
    QList<std::int64_t> visible;
    QList<std::int64_t> openElsewhere;
    for (const ChatThread &thread : threads) {
        if (!announce || !InboxWatch<qint64>::isNews(seen, qint64(thread.id), thread.unreadCount))
            continue;
        if (!isOpenChat(thread.id)) {
            postNotice(thread);
        } else if (!showing) {
            // Open behind a closed or minimised window: announced, and brought up to date for
            // the user's return without being marked read.
            postNotice(thread);
            openElsewhere << thread.id;
        } else if (inChat) {
            visible << thread.id;
        } else {
            openElsewhere << thread.id;
        }
    }
    part().inbox.accountFor(threads, idOf);

    for (const std::int64_t id : std::as_const(visible)) {
        co_await reloadChat(id, true);
        if (guard.lost())
            co_return;
        co_await readPolled(id);
        if (guard.lost())
            co_return;
    }

    for (const std::int64_t id : std::as_const(openElsewhere)) {
        if (!isOpenChat(id))
            continue; // the user opened another thread meanwhile
        co_await reloadChat(id, true);
        if (guard.lost())
            co_return;
        anchorPolled(id);
    }
    m_chat.setUnreadChat(unreadTotal(m_chat.m_chatThreads));
}

QCoro::Task<> ChatController::readPolled(std::int64_t id)
{
    const ReplyGuard guard = replyGuard();
    // A refused read marker changes nothing here: the thread counts as read.
    auto marked = co_await Endpoints::markChatRead(*client(), id);
    Q_UNUSED(marked);
    if (guard.lost())
        co_return;
    QList<ChatThread> list = m_chat.m_chatThreads;
    const auto entry = std::find_if(list.begin(), list.end(),
                                    [id](const ChatThread &thread) { return thread.id == id; });
    if (entry != list.end()) {
        entry->unreadCount = 0;
        m_chat.setChatThreads(list);
    }
    part().inbox.markRead(id);
    m_account->withdraw(QStringLiteral("chat-") + QString::number(qint64(id)));
}

void ChatController::anchorPolled(std::int64_t id)
{
    if (m_chat.m_chatUnreadAnchor)
        return;
    const auto entry = std::find_if(m_chat.m_chatThreads.cbegin(), m_chat.m_chatThreads.cend(),
                                    [id](const ChatThread &thread) { return thread.id == id; });
    m_chat.setChatUnreadAnchor(
        unreadChatAnchor(entry != m_chat.m_chatThreads.cend() ? entry->unreadCount : 0));
}
