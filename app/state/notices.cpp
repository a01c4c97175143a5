// Notices and the launcher badge, shared by the message features.
#include "platform/notifier.h"
#include "state/app_model.h"

void AppModel::clearNotice(const QString &identifier)
{
    if (m_services.notifier)
        m_services.notifier->remove(identifier);
}

void AppModel::updateDockBadge()
{
    if (m_services.showBadge)
        m_services.showBadge(m_sms.m_unreadSMS + m_chat.m_unreadChat);
}
