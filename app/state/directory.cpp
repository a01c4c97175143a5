// The account's lists: each feature's loaders made with each session, hydrated at its start.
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

bool AppModel::canLoad() const
{
    return m_services.client && m_services.cache;
}

// A failed request can mean that a feature is switched off for the account. Only those two
// failures have an effect here, and one does not exclude the check for the other.
void AppModel::checkFeatures(const Failure &failure)
{
    if (APIErrorText::isSMSDisabled(failure))
        m_smsController->applySMS(false, std::nullopt);
    if (APIErrorText::isChatDisabled(failure))
        m_chatController->disableChat();
}

void AppModel::makeLists(AccountSession &session)
{
    // Directory and voicemails.
    m_directoryController->makeLists(session);
    m_voicemailController->makeLists(session);
    // SMS
    m_smsController->makeLists(session);
    // Chat
    m_chatController->makeLists(session);
}

// Loads the lists one after the other and without force. The session can end during each wait, so
// the guard is checked after every load, before anything else of the session is read or requested.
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
    // Awaited before m_smsOn is read, so the flag is judged as it stands after the status call.
    co_await m_smsController->refreshSMSStatus(false);
    if (guard.lost())
        co_return;
    if (m_session.m_smsOn) {
        co_await m_smsController->reloadConversations(false);
        if (guard.lost())
            co_return;
    }
    if (m_session.m_chatOn) {
        co_await m_chatController->reloadChatThreads(false);
        if (guard.lost())
            co_return;
    }
    // Reached only when the session lasted through the loads above; one that ends earlier leaves
    // the media cache as it is.
    if (m_services.media)
        m_services.media->purgeExpired(m_services.clock->now(), int(Config::localRetentionDays));
}
