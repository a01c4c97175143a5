// The launcher badge, shared by the message features.
#include "state/app_model.h"

void AppModel::updateDockBadge()
{
    if (m_services.showBadge)
        m_services.showBadge(m_smsController->sms().unreadSMS() +
                             m_chatController->chat().unreadChat());
}
