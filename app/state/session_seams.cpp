// Where the session start hands over to the list features.
#include "state/app_model.h"

void AppModel::beginNewSession()
{
    // Replies of the previous session change nothing from here on.
    advanceSessionEpoch();
}

QCoro::Task<> AppModel::reloadSection(SidebarItem section)
{
    const ReplyGuard guard = replyGuard();
    switch (section) {
    case SidebarItem::Extensions:
        co_await reloadExtensions(false);
        if (!guard.lost())
            updateBLF();
        break;
    case SidebarItem::Recents:
        co_await reloadCalls(false);
        if (!guard.lost() && m_session.m_voicemailOn)
            co_await reloadVoicemails(false);
        break;
    case SidebarItem::Messages:
        co_await refreshSMSStatus(true);
        if (guard.lost() || !m_session.m_smsOn)
            break;
        co_await reloadConversations(true);
        if (!guard.lost())
            co_await refreshOpenSMS();
        break;
    case SidebarItem::Chat:
        if (!m_session.m_chatOn)
            break;
        co_await reloadChatThreads(true);
        if (!guard.lost())
            co_await refreshOpenChat();
        break;
    case SidebarItem::Contacts:
        co_await reloadContacts(false);
        break;
    case SidebarItem::Keypad:
    case SidebarItem::Microphone:
    case SidebarItem::Settings:
        break;
    }
}
