// The inbox poll: every 30 s while a session is open, the SMS conversations and the chat threads
// are fetched; a count of unread messages above the one already accounted for is news, posted
// as a desktop notification, or, for the conversation the user is looking at, reloaded (and
// marked read) instead. Also the reaction to a tapped message notification.
//
// A conversation counts as looked at only while the main window is in front of the user
// (shown, not minimised, active): messages arriving in a conversation left open behind a closed
// or minimised window are announced like any other.
#include "state/app_model.h"

#include "config.h"
#include "diagnostic_log.h"
#include "endpoints/chat_endpoints.h"
#include "endpoints/sms_endpoints.h"
#include "platform/notifier.h"
#include "rules/phone_rules.h"
#include "rules/unicode_text.h"
#include "store/disk_cache.h"

#include <QRegularExpression>

#include <algorithm>

namespace {

constexpr double inboxPollSeconds = 30;
constexpr qsizetype previewCharacters = 140;

template <typename List> qint64 unreadSum(const List &list)
{
    qint64 sum = 0;
    for (const auto &entry : list)
        sum += entry.unreadCount;
    return sum;
}

// News: more unread than already accounted for (any unread when nothing was).
template <typename Key> bool isNews(const QHash<Key, qint64> &seen, const Key &key, qint64 unread)
{
    const auto found = seen.constFind(key);
    return found == seen.cend() ? unread > 0 : unread > *found;
}

// A thread identifier as a notification carries it: optional sign, ASCII digits, 64-bit range.
std::optional<std::int64_t> threadID(const QString &text)
{
    static const QRegularExpression decimal(QStringLiteral("^[+-]?[0-9]+$"));
    if (!decimal.match(text).hasMatch())
        return std::nullopt;
    bool ok = false;
    const qlonglong value = text.toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    return value;
}

} // namespace

bool AppModel::mainWindowShowing() const
{
    return !m_services.mainWindowShowing || m_services.mainWindowShowing();
}

QString AppModel::inboxPreview(const std::optional<QString> &text) const
{
    const QString trimmed = UnicodeText::trimmed(text.value_or(QString()));
    if (trimmed.isEmpty())
        return this->text("inbox.newMessage");
    if (UnicodeText::characterCount(trimmed) <= previewCharacters)
        return trimmed;
    return UnicodeText::leftCharacters(trimmed, previewCharacters);
}

void AppModel::postNotice(const Conversation &conversation)
{
    const QString title = conversation.contactName && !conversation.contactName->isEmpty()
                              ? *conversation.contactName
                              : PhoneFormat::display(conversation.contact);
    const QString body = conversation.lastMessageType != 0 ? inboxPreview(conversation.lastMessage)
                                                           : text("inbox.newMessage");
    m_account->post(QStringLiteral("sms-") + conversation.contact, title, QString(), body,
                    {{QStringLiteral("kind"), QStringLiteral("sms")},
                     {QStringLiteral("target"), conversation.contact}});
}

void AppModel::postNotice(const ChatThread &thread)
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

void AppModel::scheduleInbox()
{
    AccountSession::Inbox &inbox = m_account->inbox;
    if (inbox.task) {
        updateDockBadge();
        return;
    }
    // What is unread when the loop starts is never announced; without a list of this session
    // the first list that comes is taken as that start.
    inbox.seenSMS.clear();
    const QList<Conversation> &conversations = m_smsController->sms().conversations();
    for (const Conversation &conversation : conversations)
        inbox.seenSMS.insert(conversation.contact, conversation.unreadCount);
    inbox.seenSMSListed = inbox.smsListed || !conversations.isEmpty();
    inbox.seenChat.clear();
    const QList<ChatThread> &threads = m_chatController->chat().chatThreads();
    for (const ChatThread &thread : threads)
        inbox.seenChat.insert(thread.id, thread.unreadCount);
    inbox.seenChatListed = inbox.chatListed || !threads.isEmpty();
    updateDockBadge();
    inbox.task = m_account->task();
    inboxLoop(QPointer<AppModel>(this), inbox.task);
}

void AppModel::listedConversations()
{
    AccountSession::Inbox &inbox = m_account->inbox;
    inbox.smsListed = true;
    if (!inbox.task || inbox.seenSMSListed)
        return;
    inbox.seenSMS.clear();
    for (const Conversation &conversation : m_smsController->sms().conversations())
        inbox.seenSMS.insert(conversation.contact, conversation.unreadCount);
    inbox.seenSMSListed = true;
}

void AppModel::listedChatThreads()
{
    AccountSession::Inbox &inbox = m_account->inbox;
    inbox.chatListed = true;
    if (!inbox.task || inbox.seenChatListed)
        return;
    inbox.seenChat.clear();
    for (const ChatThread &thread : m_chatController->chat().chatThreads())
        inbox.seenChat.insert(thread.id, thread.unreadCount);
    inbox.seenChatListed = true;
}

QCoro::Task<> AppModel::inboxLoop(QPointer<AppModel> model, CancelToken token)
{
    Clock *clock = model->m_services.clock;
    for (;;) {
        if (token->isCancelled())
            co_return;
        const bool waited = co_await clock->sleep(inboxPollSeconds, token);
        Q_UNUSED(waited); // a wait cut short goes on as if it had ended
        if (!model || token->isCancelled())
            co_return;
        if (!model->m_session.m_signedIn) {
            if (model->m_account->inbox.task == token)
                model->m_account->inbox.task.reset();
            co_return;
        }
        if (model->m_session.m_smsOn && model->m_services.client) {
            co_await model->pollSMS();
            if (!model || token->isCancelled())
                co_return;
        }
        if (model->m_session.m_chatOn && model->m_services.client) {
            co_await model->pollChat();
            if (!model || token->isCancelled())
                co_return;
        }
        model->updateDockBadge();
    }
}

QCoro::Task<> AppModel::pollSMS()
{
    const ReplyGuard guard = replyGuard();
    auto result = co_await Endpoints::conversations(*m_services.client);
    if (guard.lost())
        co_return;
    if (!result) {
        if (APIErrorText::isSMSDisabled(result.failure()))
            m_smsController->applySMS(false, std::nullopt);
        else if (m_services.log)
            m_services.log->write(QStringLiteral("sms refresh failed"));
        co_return;
    }
    const QList<Conversation> answer = *result;
    SmsController &sms = *m_smsController;
    // Whether a conversation is on screen is judged now that the answer is here.
    const bool onScreen = m_session.m_section == SidebarItem::Messages && mainWindowShowing();
    QStringList shown;
    // Counts seeded from no list: this answer seeds them, and nothing in it is news.
    AccountSession::Inbox &inbox = m_account->inbox;
    const bool announce = inbox.seenSMSListed;
    for (const Conversation &conversation : answer) {
        if (!announce || !isNews(inbox.seenSMS, conversation.contact, conversation.unreadCount))
            continue;
        if (onScreen && sms.sms().threadContact() == conversation.contact)
            shown << conversation.contact;
        else
            postNotice(conversation);
    }
    sms.showPolled(answer);
    inbox.seenSMS.clear();
    for (const Conversation &conversation : answer)
        inbox.seenSMS.insert(conversation.contact, conversation.unreadCount);
    inbox.seenSMSListed = true;
    inbox.smsListed = true;

    // Sends whose outcome is unknown are looked for at every poll.
    co_await sms.reconcileOutbox();
    if (guard.lost())
        co_return;

    for (const QString &contact : std::as_const(shown)) {
        co_await sms.reloadThread(contact, true);
        if (guard.lost())
            co_return;
        co_await sms.markThreadRead(contact);
        if (guard.lost())
            co_return;
    }

    if (sms.sms().threadContact()) {
        const QString contact = *sms.sms().threadContact();
        const auto idsOf = [](const QList<SMSScheduledJob> &jobs) {
            QSet<QString> ids;
            for (const SMSScheduledJob &job : jobs)
                ids.insert(job.id.raw);
            return ids;
        };
        const QSet<QString> before = idsOf(sms.scheduledInThread());
        co_await sms.refreshPendingScheduled();
        if (guard.lost())
            co_return;
        if (idsOf(sms.scheduledInThread()) != before)
            co_await sms.reloadThread(contact, true);
    }
}

QCoro::Task<> AppModel::pollChat()
{
    const ReplyGuard guard = replyGuard();
    ChatController &chat = *m_chatController;
    auto result = co_await Endpoints::chatThreads(*m_services.client);
    if (guard.lost())
        co_return;
    if (!result) {
        if (APIErrorText::isChatDisabled(result.failure()))
            chat.disableChat();
        else if (m_services.log)
            m_services.log->write(QStringLiteral("chat refresh failed"));
        co_return;
    }
    const QList<ChatThread> threads = chat.dropOldThreads(result->threads);
    const bool windowShowing = mainWindowShowing();
    QList<std::int64_t> visible;
    QList<std::int64_t> openElsewhere;
    // Counts seeded from no list: this answer seeds them, and nothing in it is news.
    AccountSession::Inbox &inbox = m_account->inbox;
    const bool announce = inbox.seenChatListed;
    for (const ChatThread &thread : threads) {
        if (!announce || !isNews(inbox.seenChat, qint64(thread.id), thread.unreadCount))
            continue;
        if (!chat.isOpenChat(thread.id)) {
            postNotice(thread);
        } else if (!windowShowing) {
            // Open behind a closed or minimised window: announced, and brought up to date for
            // the user's return without being marked read.
            postNotice(thread);
            openElsewhere << thread.id;
        } else if (m_session.m_section == SidebarItem::Chat) {
            visible << thread.id;
        } else {
            openElsewhere << thread.id;
        }
    }
    chat.showPolled(threads, result->retention);
    inbox.seenChat.clear();
    for (const ChatThread &thread : threads)
        inbox.seenChat.insert(thread.id, thread.unreadCount);
    inbox.seenChatListed = true;
    inbox.chatListed = true;

    for (const std::int64_t id : std::as_const(visible)) {
        co_await chat.reloadChat(id, true);
        if (guard.lost())
            co_return;
        co_await chat.readPolled(id);
        if (guard.lost())
            co_return;
    }

    for (const std::int64_t id : std::as_const(openElsewhere)) {
        if (!chat.isOpenChat(id))
            continue; // the user opened another thread meanwhile
        co_await chat.reloadChat(id, true);
        if (guard.lost())
            co_return;
        chat.anchorPolled(id);
    }
    chat.recountUnread();
}

QCoro::Task<> AppModel::openInbox(QHash<QString, QString> payload)
{
    // A notification of an account signed out since names nothing of the one signed in now.
    if (payload.value(QStringLiteral("session")) != m_account->name())
        co_return;
    const QString kind = payload.value(QStringLiteral("kind"));
    const QString target = payload.value(QStringLiteral("target"));
    // The main window comes forward, never the call window.
    if (m_services.activate)
        m_services.activate();
    if (kind == QLatin1String("sms")) {
        m_session.setSection(SidebarItem::Messages);
        if (!target.isEmpty())
            co_await m_smsController->openThread(target);
    } else if (kind == QLatin1String("chat")) {
        m_session.setSection(SidebarItem::Chat);
        const std::optional<std::int64_t> id = threadID(target);
        if (!id)
            co_return;
        const QList<ChatThread> &threads = m_chatController->chat().chatThreads();
        const auto found =
            std::find_if(threads.cbegin(), threads.cend(),
                         [&id](const ChatThread &thread) { return thread.id == *id; });
        if (found != threads.cend()) {
            const ChatThread thread = *found;
            co_await m_chatController->openChatThread(thread);
        }
    }
}
