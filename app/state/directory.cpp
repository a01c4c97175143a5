// The account's lists: made with each session, hydrated at its start; the SMS status and
// conversation list.
#include "state/app_model.h"

#include "config.h"
#include "endpoints/chat_endpoints.h"
#include "endpoints/directory_endpoints.h"
#include "endpoints/sms_endpoints.h"
#include "rules/date_rules.h"
#include "sip/sip_commands.h"
#include "store/disk_cache.h"
#include "store/media_cache.h"

#include <QCollator>
#include <QCoroFuture>
#include <QFileInfo>

#include <algorithm>

namespace {

const QString conversationsStoreKey = QStringLiteral("sms-conversations");
// The thread list's snapshot is fresh for 30 s.
constexpr double chatListFreshSeconds = 30;

qint64 unreadOf(const QList<Conversation> &conversations)
{
    qint64 sum = 0;
    for (const Conversation &c : conversations)
        sum += c.unreadCount;
    return sum;
}

} // namespace

bool AppModel::canLoad() const
{
    return m_services.client && m_services.cache;
}

QString AppModel::errorText(const Failure &failure) const
{
    const Localizer *localizer = m_services.localizer;
    return APIErrorText::message(failure,
                                 [localizer](const QString &key) { return localizer->text(key); });
}

void AppModel::checkFeatures(const Failure &failure)
{
    if (APIErrorText::isSMSDisabled(failure))
        applySMS(false, std::nullopt);
    if (APIErrorText::isChatDisabled(failure))
        disableChat();
}

QList<ListStatus *> AppModel::listStatuses()
{
    // Directory and voicemails.
    QList<ListStatus *> statuses = m_directoryController->listStatuses();
    statuses << QList<ListStatus *>{&m_session.m_smsFlagStatus,  &m_sms.m_conversationsStatus,
                                    &m_sms.m_threadStatus,       &m_sms.m_searchStatus,
                                    &m_chat.m_chatThreadsStatus, &m_chat.m_chatStatus};
    return statuses;
}

void AppModel::makeLists(AccountSession &session)
{
    // Directory and voicemails.
    m_directoryController->makeLists(session);
    m_voicemailController->makeLists(session);
    if (!canLoad())
        return;
    APIClient *client = m_services.client;
    DiskCache &cache = *m_services.cache;
    Clock &clock = *m_services.clock;
    AccountSession::Lists &lists = session.lists;
    const auto text = [this](const Failure &failure) { return errorText(failure); };
    const auto features = [this](const Failure &failure) { checkFeatures(failure); };

    // Its failures show nowhere: a disabled SMS turns SMS off, any other is dropped.
    lists.smsFlag.emplace(&session, m_session.m_smsFlagStatus, cache, clock,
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
                                      m_session.setSmsOn(flag.enabled);
                                      m_session.setSmsDID(flag.did);
                                  },
                              .shows = [](const Failure &) { return false; },
                              .failed =
                                  [this](const Failure &failure) {
                                      if (APIErrorText::isSMSDisabled(failure))
                                          applySMS(false, std::nullopt);
                                  },
                              .errorText = text,
                              .large = std::nullopt,
                          });

    lists.conversations.emplace(&session, m_sms.m_conversationsStatus, cache, clock,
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
                                            m_sms.setUnreadSMS(unreadOf(m_sms.m_conversations));
                                            listedConversations();
                                        },
                                    .shows = {},
                                    .failed = features,
                                    .errorText = text,
                                    .large = std::nullopt,
                                });

    // A disabled chat turns chat off and shows no text.
    lists.chatThreads.emplace(
        &session, m_chat.m_chatThreadsStatus, cache, clock,
        ListLoader<ChatThreadPageBox, ChatThreadPage>::Source{
            .key = SnapshotKeys::chatThreads,
            .freshFor = chatListFreshSeconds,
            .spinner = ListSpinner::WhenEmpty,
            .empty = [this] { return m_chat.m_chatThreads.isEmpty(); },
            .fetch = [client] { return Endpoints::chatThreads(*client); },
            .accept =
                [this](ChatThreadPage page) {
                    return ChatThreadPageBox{page.retention, dropOldThreads(page.threads)};
                },
            .show =
                [this](const ChatThreadPageBox &box, bool) {
                    m_chat.setChatThreads(dropOldThreads(box.threads));
                    m_chat.setChatRetention(box.retention);
                    qint64 unread = 0;
                    for (const ChatThread &thread : std::as_const(m_chat.m_chatThreads))
                        unread += thread.unreadCount;
                    m_chat.setUnreadChat(unread);
                    listedChatThreads();
                },
            .shows = [](const Failure &failure) { return !APIErrorText::isChatDisabled(failure); },
            .failed =
                [this](const Failure &failure) {
                    if (APIErrorText::isChatDisabled(failure))
                        disableChat();
                },
            .errorText = text,
            .large = std::nullopt,
        });
}

QCoro::Task<> AppModel::hydrate()
{
    if (!canLoad())
        co_return;
    const ReplyGuard guard = replyGuard();
    // Directory and voicemails.
    co_await m_directoryController->reloadExtensions(false);
    if (guard.lost())
        co_return;
    co_await m_directoryController->reloadContacts(false);
    if (guard.lost())
        co_return;
    co_await m_directoryController->reloadCalls(false);
    if (guard.lost())
        co_return;
    if (m_session.m_voicemailOn) {
        co_await m_voicemailController->reloadVoicemails(false);
        if (guard.lost())
            co_return;
    }
    co_await refreshSMSStatus(false);
    if (guard.lost())
        co_return;
    if (m_session.m_smsOn) {
        co_await reloadConversations(false);
        if (guard.lost())
            co_return;
    }
    if (m_session.m_chatOn) {
        co_await reloadChatThreads(false);
        if (guard.lost())
            co_return;
    }
    if (m_services.media)
        m_services.media->purgeExpired(m_services.clock->now(), int(Config::localRetentionDays));
}

QCoro::Task<> AppModel::refreshSMSStatus(bool force)
{
    if (canLoad())
        co_await m_account->lists.smsFlag->reload(force);
}

QCoro::Task<> AppModel::reloadConversations(bool force)
{
    if (canLoad())
        co_await m_account->lists.conversations->reload(force);
}

void AppModel::applySMS(bool enabled, const std::optional<QString> &did)
{
    m_session.setSmsOn(enabled);
    m_session.setSmsDID(did);
    if (enabled)
        return;
    m_sms.setConversations({});
    m_sms.setThreadPage({}, m_sms.threadOffset(), m_sms.threadTotal());
    if (m_services.cache)
        m_services.cache->remove(conversationsStoreKey);
    if (m_session.m_section == SidebarItem::Messages)
        m_session.setSection(SidebarItem::Keypad);
    // SMS is off: its unread count no longer feeds the badge.
    if (m_sms.m_unreadSMS != 0) {
        m_sms.setUnreadSMS(0);
        updateDockBadge();
    }
}
