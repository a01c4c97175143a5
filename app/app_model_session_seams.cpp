// Where the session start hands over to features that are not built yet. Each function keeps
// its name so that the feature replaces it here.
#include "app_model.h"

void AppModel::beginNewSession()
{
    // sign-in moves the session epoch on
}

QCoro::Task<> AppModel::hydrate()
{
    // Every list from its snapshot, then from the service.
    co_return;
}

void AppModel::scheduleInbox()
{
    // The inbox poll (new SMS and chat messages, notifications, launcher badge).
}

QCoro::Task<> AppModel::reloadSection(SidebarItem section)
{
    // extensions: reloadExtensions(false), updateBLF(); recents: reloadCalls(false), then
    // reloadVoicemails(false) when voicemailOn; messages: refreshSMSStatus(true), then when smsOn
    // reloadConversations(true) and refreshOpenSMS(); chat: when chatOn reloadChatThreads(true)
    // and refreshOpenChat(); contacts: reloadContacts(false); keypad, microphone, settings:
    // nothing.
    Q_UNUSED(section);
    co_return;
}

QCoro::Task<> AppModel::openInbox(QString kind, QString target)
{
    // The inbox opens the tapped thread; until then the window only comes forward.
    Q_UNUSED(kind);
    Q_UNUSED(target);
    if (m_services.activate)
        m_services.activate();
    co_return;
}
