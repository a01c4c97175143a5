// Notices and the launcher badge, shared by the message features.
#include "state/app_model.h"

void AppModel::clearNotice(const QString &identifier)
{
    m_account->withdraw(identifier);
}

void AppModel::updateDockBadge()
{
    if (m_services.showBadge)
        m_services.showBadge(m_smsController->sms().unreadSMS() +
                             m_chatController->chat().unreadChat());
}
