// The SMS controller: the SMS status and the conversation list, the composer's attachment, and
// the conversation: opening and loading with its snapshot, older pages, the unread marker,
// marking read, search, and the recipient number rules.
//
// Every reply is checked after its await: nothing is written once the session it belongs to has
// ended, and a reply for a conversation that is no longer the one shown
// (another one opened, or the new-message form) publishes nothing into the one shown now. A
// thread's own snapshot may still be written.
#include "state/sms/sms_controller.h"

#include "config.h"
#include "endpoints/sms_canned_endpoints.h"
#include "endpoints/sms_endpoints.h"
#include "localizer.h"
#include "rules/date_rules.h"
#include "rules/unicode_text.h"
#include "store/disk_cache.h"
#include "util/main_thread.h"

#include <QSet>

namespace {

// The search text without the blanks at its ends (spaces and tabs); line breaks are kept.
QString searchQuery(const QString &typed)
{
    const auto blank = [](QChar c) {
        return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space;
    };
    qsizetype start = 0;
    qsizetype end = typed.size();
    while (start < end && blank(typed.at(start)))
        ++start;
    while (end > start && blank(typed.at(end - 1)))
        --end;
    return typed.mid(start, end - start);
}

const QString conversationsStoreKey = QStringLiteral("sms-conversations");

} // namespace

SmsController::SmsController(ListServices lists, Services services,
                             const std::unique_ptr<AccountSession> &account, QObject *parent)
    : ListController(std::move(lists), account, parent), m_services(std::move(services))
{}

void SmsController::makeLists(AccountSession &session)
{
    APIClient *client = this->client();
    Part &part = session.part<Part>();
    if (canLoad())
        makeOutbox(session);
    // Its failures show nowhere: a disabled SMS turns SMS off, any other is dropped.
    makeList(session, part.smsFlag, m_sms.m_smsFlagStatus,
             ListLoader<SMSFlag, SMSStatus>::Source{
                 .key = SnapshotKeys::smsStatus,
                 .freshFor = CacheAge::smsStatus,
                 .spinner = ListSpinner::Never,
                 .empty = {},
                 .fetch = [client] { return Endpoints::smsStatus(*client); },
                 .accept =
                     [](SMSStatus status) {
                         return SMSFlag{status.enabled, status.did};
                     },
                 .show =
                     [this](const SMSFlag &flag, bool fetched) {
                         if (fetched) {
                             applySMS(flag.enabled, flag.did);
                             return;
                         }
                         m_services.showAvailability(flag.enabled, flag.did);
                     },
                 .shows = [](const Failure &) { return false; },
                 .failed =
                     [this](const Failure &failure) {
                         if (APIErrorText::isSMSDisabled(failure))
                             applySMS(false, std::nullopt);
                     },
                 .large = std::nullopt,
             });

    makeList(session, part.conversations, m_sms.m_conversationsStatus,
             ListLoader<QList<Conversation>>::Source{
                 .key = conversationsStoreKey,
                 .freshFor = CacheAge::messages,
                 .spinner = ListSpinner::WhenNothingHeld,
                 .empty = [this] { return m_sms.m_conversations.isEmpty(); },
                 .fetch = [client] { return Endpoints::conversations(*client); },
                 .accept = {},
                 .show =
                     [this](const QList<Conversation> &rows, bool) {
                         m_sms.setConversations(rows);
                         m_sms.setUnreadSMS(unreadTotal(m_sms.m_conversations));
                         noteListed();
                     },
                 .shows = {},
                 .failed = listFailed(),
                 .large = std::nullopt,
             });
}

QCoro::Task<> SmsController::refreshSMSStatus(bool force)
{
    co_await reloadList(part().smsFlag, force);
}

QCoro::Task<> SmsController::reloadConversations(bool force)
{
    co_await reloadList(part().conversations, force);
}

void SmsController::applySMS(bool enabled, const std::optional<QString> &did)
{
    m_services.showAvailability(enabled, did);
    if (enabled)
        return;
    m_sms.setConversations({});
    m_sms.setThreadPage({}, m_sms.threadOffset(), m_sms.threadTotal());
    if (cache())
        cache()->remove(conversationsStoreKey);
    Q_EMIT turnedOff();
    // SMS is off: its unread count no longer feeds the badge.
    if (m_sms.m_unreadSMS != 0) {
        m_sms.setUnreadSMS(0);
        Q_EMIT badgeChanged();
    }
}

void SmsController::attach(const SMSAttachment &attachment)
{
    showListBanner(std::nullopt);
    m_sms.setAttachment(attachment);
}

void SmsController::refuseAttachment(const QString &reason)
{
    m_sms.setAttachment(std::nullopt);
    showListBanner(reason);
}

void SmsController::removeAttachment()
{
    m_sms.setAttachment(std::nullopt);
}

void SmsController::clearSearchHits()
{
    m_sms.setSearchHits({});
}

QString SmsController::smsContact(const QString &typed)
{
    const QString trimmed = UnicodeText::trimmed(typed);
    const QString digits = UnicodeText::numberCharacters(trimmed);
    if (digits.isEmpty())
        return QString();
    return trimmed.startsWith(QLatin1Char('+')) ? QLatin1Char('+') + digits : digits;
}

bool SmsController::showsThread(const QString &contact) const
{
    return !m_sms.m_composingMessage && m_sms.m_threadContact == contact;
}

ThreadSnapshot SmsController::trimStored(const ThreadSnapshot &snapshot) const
{
    const auto kept = Paging::trimDated(snapshot.messages, clock().now(), snapshot.offset,
                                        Config::localRetentionDays);
    ThreadSnapshot trimmed = snapshot;
    trimmed.messages = kept.rows;
    trimmed.offset = kept.offset;
    return trimmed;
}

std::optional<QString> SmsController::unreadSMSAnchor(const QString &contact) const
{
    for (const SMSMessage &message : m_sms.m_thread) {
        if (message.type != 0 && !message.read)
            return message.identity();
    }
    const auto conversation =
        std::find_if(m_sms.m_conversations.begin(), m_sms.m_conversations.end(),
                     [&](const Conversation &entry) { return entry.contact == contact; });
    if (conversation == m_sms.m_conversations.end() || conversation->unreadCount <= 0)
        return std::nullopt;
    std::int64_t remaining = conversation->unreadCount;
    std::optional<QString> oldest;
    for (auto it = m_sms.m_thread.crbegin(); it != m_sms.m_thread.crend(); ++it) {
        if (it->type == 0)
            continue;
        oldest = it->identity();
        if (--remaining == 0)
            return oldest;
    }
    return oldest;
}

QCoro::Task<> SmsController::openThread(QString contact)
{
    const ReplyGuard guard = replyGuard();
    // A load of the conversation shown before no longer counts as this one's.
    ++m_threadLoads;
    m_sms.setThreadLoading(false);
    // The loading state and error of the conversation shown before are not this one's.
    m_sms.m_threadStatus.setLoading(false);
    m_sms.m_threadStatus.setError(std::nullopt);
    m_sms.setComposingMessage(false);
    m_sms.setThreadContact(contact);
    m_sms.setDraft(QString());
    m_sms.setAttachment(std::nullopt);
    // The outbox keeps every conversation's drafts: this one's show.
    publishDrafts();
    const auto stored = canLoad() ? loadThreadSnapshot(*cache(), contact) : std::nullopt;
    if (stored) {
        const ThreadSnapshot trimmed = trimStored(stored->value);
        m_sms.setThreadPage(trimmed.messages, trimmed.offset, trimmed.total);
    } else {
        // Nothing of the conversation shown before stays under this one's header.
        m_sms.setThreadPage({}, 0, 0);
    }

    co_await reloadThread(contact, false);
    if (guard.lost() || !showsThread(contact))
        co_return;
    co_await refreshPendingScheduled();
    if (guard.lost() || !showsThread(contact))
        co_return;
    m_sms.setSmsUnreadAnchor(unreadSMSAnchor(contact));
    if (m_sms.m_templates.isEmpty())
        co_await reloadTemplates();
}

QCoro::Task<> SmsController::markThreadRead(QString contact)
{
    if (!canLoad())
        co_return;
    const ReplyGuard guard = replyGuard();
    // Success or not, the local counts and the notice are cleared.
    co_await Endpoints::markSMSRead(*client(), contact);
    if (guard.lost())
        co_return;
    QList<Conversation> conversations = m_sms.m_conversations;
    const auto found =
        std::find_if(conversations.begin(), conversations.end(),
                     [&](const Conversation &entry) { return entry.contact == contact; });
    if (found != conversations.end()) {
        found->unreadCount = 0;
        std::int64_t unread = 0;
        for (const Conversation &entry : conversations)
            unread += entry.unreadCount;
        m_sms.setConversations(conversations);
        m_sms.setUnreadSMS(unread);
        part().inbox.markRead(contact);
    }
    m_account->withdraw(QString::fromLatin1("sms-") + contact);
    Q_EMIT badgeChanged();
}

void SmsController::acknowledgeSMS()
{
    if (!m_sms.m_smsUnreadAnchor || !m_sms.m_threadContact)
        return;
    m_sms.setSmsUnreadAnchor(std::nullopt);
    // Not sent once the session it was asked in has ended.
    runOnMainThread([this, guard = replyGuard(), contact = *m_sms.m_threadContact] {
        if (!guard.lost())
            markThreadRead(contact);
    });
}

QCoro::Task<> SmsController::refreshOpenSMS()
{
    if (m_sms.m_composingMessage || !m_sms.m_threadContact)
        co_return;
    const ReplyGuard guard = replyGuard();
    const QString contact = *m_sms.m_threadContact;
    co_await reloadThread(contact, true);
    if (guard.lost() || !showsThread(contact))
        co_return;
    co_await refreshPendingScheduled();
    if (guard.lost() || !showsThread(contact))
        co_return;
    if (!m_sms.m_smsUnreadAnchor)
        m_sms.setSmsUnreadAnchor(unreadSMSAnchor(contact));
}

QCoro::Task<> SmsController::searchMessages()
{
    const QString query = searchQuery(m_sms.m_messageQuery);
    if (query.isEmpty()) {
        m_sms.setSearchHits({});
        co_return;
    }
    if (!canLoad())
        co_return;
    const ReplyGuard guard = replyGuard();
    const auto hits = co_await Endpoints::searchSMS(*client(), query);
    if (guard.lost())
        co_return;
    if (!hits && APIErrorText::isSMSDisabled(hits.failure())) {
        applySMS(false, std::nullopt);
        co_return;
    }
    // A reply for a query the user has since changed is not shown.
    if (searchQuery(m_sms.m_messageQuery) != query)
        co_return;
    if (hits) {
        m_sms.setSearchHits(*hits);
        m_sms.m_searchStatus.setError(std::nullopt);
    } else {
        m_sms.m_searchStatus.setError(errorText(hits.failure()));
    }
}

void SmsController::startNewMessage()
{
    ++m_threadLoads;
    m_sms.setThreadLoading(false);
    m_sms.m_threadStatus.setLoading(false);
    m_sms.m_threadStatus.setError(std::nullopt);
    m_sms.setComposingMessage(true);
    m_sms.setComposeRecipient(QString());
    m_sms.setDraft(QString());
    m_sms.setThreadContact(std::nullopt);
    m_sms.setSmsUnreadAnchor(std::nullopt);
    m_sms.setAttachment(std::nullopt);
    m_sms.setThreadPage({}, 0, 0);
    publishDrafts();
}

QCoro::Task<> SmsController::reloadThread(QString contact, bool force)
{
    co_await loadThreadPage(std::move(contact), force);
}

QCoro::Task<std::optional<QList<SMSMessage>>> SmsController::loadThreadPage(QString contact,
                                                                            bool force)
{
    if (!canLoad())
        co_return std::nullopt;
    const ReplyGuard guard = replyGuard();
    const auto stored = loadThreadSnapshot(*cache(), contact);
    if (!force && stored && !CacheAge::isStale(stored->savedAt, clock().now(), CacheAge::messages))
        co_return std::nullopt;
    // The conversation shown says it is loading until its latest load ends.
    const bool shown = showsThread(contact);
    const quint64 load = shown ? ++m_threadLoads : 0;
    if (shown) {
        m_sms.m_threadStatus.setLoading(m_sms.m_thread.isEmpty());
        m_sms.setThreadLoading(true);
    }
    const auto endLoad = [this, load] {
        if (load != 0 && load == m_threadLoads)
            m_sms.setThreadLoading(false);
    };

    const auto page = co_await Endpoints::smsMessages(*client(), contact, Config::pageSize, {});
    if (guard.lost()) {
        if (guard.owner)
            endLoad();
        co_return std::nullopt;
    }
    std::optional<QList<SMSMessage>> result;
    if (page) {
        const ThreadSnapshot trimmed =
            trimStored(ThreadSnapshot{page->messages, page->total, page->offset, contact});
        saveThreadSnapshot(*cache(), contact, trimmed, clock().now());
        if (showsThread(contact)) {
            m_sms.setThreadPage(trimmed.messages, trimmed.offset, trimmed.total);
            m_sms.m_threadStatus.setError(std::nullopt);
        }
        // An unconfirmed send that the service now lists gives way to its copy, whichever
        // conversation is shown.
        outbox().matchListed(OutboxKinds::sms, contact, copiesOf(trimmed.messages));
        result = trimmed.messages;
    } else if (APIErrorText::isSMSDisabled(page.failure())) {
        applySMS(false, std::nullopt);
    } else if (showsThread(contact)) {
        m_sms.m_threadStatus.setError(errorText(page.failure()));
    }
    // Only the latest load of the conversation shown ends its spinner: a late page of another
    // conversation leaves it as it is.
    if (load != 0 && load == m_threadLoads)
        m_sms.m_threadStatus.setLoading(false);
    endLoad();
    co_return result;
}

QCoro::Task<> SmsController::loadOlderMessages()
{
    if (!canLoad())
        co_return;
    if (!m_sms.m_threadContact || m_sms.m_threadOffset <= 0 || m_sms.m_threadStatus.loading())
        co_return;
    const ReplyGuard guard = replyGuard();
    const QString contact = *m_sms.m_threadContact;
    const quint64 load = ++m_threadLoads;
    m_sms.m_threadStatus.setLoading(true);
    const auto page = co_await Endpoints::smsMessages(
        *client(), contact, Config::pageSize,
        Paging::olderOffset(m_sms.m_threadOffset, Config::pageSize));
    if (guard.lost())
        co_return;
    // A page of a conversation the user has left is dropped: the messages shown now belong to
    // another one and must not be stored under this contact, nor this page shown there.
    if (showsThread(contact)) {
        if (page) {
            QSet<QString> held;
            for (const SMSMessage &message : m_sms.m_thread)
                held.insert(message.identity());
            QList<SMSMessage> merged;
            for (const SMSMessage &message : page->messages) {
                if (!held.contains(message.identity()))
                    merged.append(message);
            }
            merged.append(m_sms.m_thread);
            m_sms.setThreadPage(merged, page->offset, page->total);
            saveThreadSnapshot(*cache(), contact,
                               ThreadSnapshot{merged, page->total, page->offset, contact},
                               clock().now());
        } else {
            m_sms.m_threadStatus.setError(errorText(page.failure()));
        }
    }
    // Another conversation opened meanwhile has a loading state of its own.
    if (load == m_threadLoads)
        m_sms.m_threadStatus.setLoading(false);
}

QCoro::Task<std::optional<QString>> SmsController::saveAutoMatch(AutoReplyMatchMode mode)
{
    if (!client())
        co_return std::nullopt;
    const ReplyGuard guard = replyGuard();
    const auto reply = co_await Endpoints::setAutoReplyMatch(*client(), mode);
    // The answer for an account signed out since changes nothing of the one signed in now.
    if (guard.lost())
        co_return std::nullopt;
    if (!reply)
        co_return errorText(reply.failure());
    m_sms.setAutoMatch(*reply);
    co_return std::nullopt;
}
