// The account session's beginning and end, and where the session start hands over to the list
// features.
#include "state/app_model.h"

#include "state/local_data.h"

std::unique_ptr<AccountSession> AppModel::newSession()
{
    auto session = std::make_unique<AccountSession>(
        m_services.notifier,
        QList<AccountPart *>{&m_session, &m_calls->state(), &directory(), &voicemail(),
                             &m_smsController->sms(), &m_chatController->chat(), &settings()});
    makeLists(*session);
    return session;
}

void AppModel::beginNewSession()
{
    // Nothing started before the sign-in reaches the account signed in, except a number from a
    // "tel" link received while signed out: it waits for whoever signs in.
    std::optional<QString> tel = std::move(m_account->pendingTel);
    endSession();
    m_account->pendingTel = std::move(tel);
}

void AppModel::endSession()
{
    // Nothing is read from or written to the ended account's folders any more: the next account's
    // are opened once the service has said whose session it is.
    if (m_services.localData)
        m_services.localData->closeAccount();
    // The blank session is in place before the ended one goes: what its end sets off (screens
    // following the published state back to its defaults) already works in the new one.
    std::unique_ptr<AccountSession> ended = std::exchange(m_account, newSession());
    ended.reset();
    // The ringtone and the headset's lights follow the calls, gone with the session.
    m_calls->syncRingtone();
    m_calls->syncHeadset();
}

QCoro::Task<> AppModel::reloadSection(SidebarItem section)
{
    const ReplyGuard guard = replyGuard();
    switch (section) {
    case SidebarItem::Extensions:
        co_await m_directoryController->reloadExtensions(false);
        if (!guard.lost())
            m_directoryController->updateBLF();
        break;
    case SidebarItem::Recents:
        co_await m_directoryController->reloadCalls(false);
        if (!guard.lost() && m_session.m_voicemailOn)
            co_await m_voicemailController->reloadVoicemails(false);
        break;
    case SidebarItem::Messages:
        co_await m_smsController->refreshSMSStatus(true);
        if (guard.lost() || !m_session.m_smsOn)
            break;
        co_await m_smsController->reloadConversations(true);
        if (!guard.lost())
            co_await m_smsController->refreshOpenSMS();
        break;
    case SidebarItem::Chat:
        if (!m_session.m_chatOn)
            break;
        co_await m_chatController->reloadChatThreads(true);
        if (!guard.lost())
            co_await m_chatController->refreshOpenChat();
        break;
    case SidebarItem::Contacts:
        co_await m_directoryController->reloadContacts(false);
        break;
    case SidebarItem::Keypad:
    case SidebarItem::Microphone:
    case SidebarItem::Settings:
        break;
    }
}
