// The SMS part of the inbox poll: every poll fetches the conversation list through its loader; a
// count of unread messages above the one already accounted for is news, posted as a desktop
// notification, or, for the conversation the user is looking at, reloaded and marked read
// instead.
//
// A conversation counts as looked at only while the messages section is in front of the user
// (the main window shown, not minimised, active): messages arriving in a conversation left open
// behind a closed or minimised window are announced like any other.
#include "state/sms/sms_controller.h"

#include "rules/phone_rules.h"

#include <QSet>

namespace {

QString contactOf(const Conversation &conversation)
{
    return conversation.contact;
}

} // namespace

void SmsController::watchInbox()
{
    // What is unread when the watch starts is never announced; without a list of this session
    // the first list that comes is taken as that start.
    part().inbox.start(m_sms.m_conversations, contactOf);
}

void SmsController::noteListed()
{
    part().inbox.noteListed(m_sms.m_conversations, contactOf);
}

void SmsController::postNotice(const Conversation &conversation)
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

QCoro::Task<> SmsController::pollInbox()
{
    if (!canLoad())
        co_return;
    const ReplyGuard guard = replyGuard();
    // Counts seeded from no list: the answer seeds them, and nothing in it is news.
    const bool announce = part().inbox.seededFromList();
    const QHash<QString, qint64> seen = part().inbox.seen();
    const ListLoad load = co_await part().conversations->refresh();
    if (guard.lost())
        co_return;
    // A failure changes nothing (a disabled SMS was turned off by the loader); a newer load
    // answered first leaves its list shown, which is then the news.
    if (load == ListLoad::Failed)
        logLine(QStringLiteral("sms refresh failed"));
    if (load != ListLoad::Loaded && load != ListLoad::Superseded)
        co_return;
    const QList<Conversation> answer = m_sms.m_conversations;
    // Whether a conversation is on screen is judged now that the answer is here.
    const bool onScreen = m_services.inSight && m_services.inSight();
    QStringList shown;
    for (const Conversation &conversation : answer) {
        if (!announce ||
            !InboxWatch<QString>::isNews(seen, conversation.contact, conversation.unreadCount))
            continue;
        if (onScreen && showsThread(conversation.contact))
            shown << conversation.contact;
        else
            postNotice(conversation);
    }
    part().inbox.accountFor(answer, contactOf);

    // Sends whose outcome is unknown are looked for at every poll.
    co_await reconcileOutbox();
    if (guard.lost())
        co_return;

    for (const QString &contact : std::as_const(shown)) {
        co_await reloadThread(contact, true);
        if (guard.lost())
            co_return;
        co_await markThreadRead(contact);
        if (guard.lost())
            co_return;
    }

    if (m_sms.m_threadContact) {
        const QString contact = *m_sms.m_threadContact;
        // The conversation in sight is read again too: what else reached it (a copy sent from
        // another device) shows without a refresh.
        if (onScreen && !shown.contains(contact) && showsThread(contact)) {
            co_await reloadThread(contact, true);
            if (guard.lost())
                co_return;
        }
        const auto idsOf = [](const QList<SMSScheduledJob> &jobs) {
            QSet<QString> ids;
            for (const SMSScheduledJob &job : jobs)
                ids.insert(job.id.raw);
            return ids;
        };
        const QSet<QString> before = idsOf(scheduledInThread());
        co_await refreshPendingScheduled();
        if (guard.lost())
            co_return;
        if (idsOf(scheduledInThread()) != before)
            co_await reloadThread(contact, true);
    }
}
