#include "state/list_controller.h"

#include "localizer.h"

ListController::ListController(ListServices services,
                               const std::unique_ptr<AccountSession> &account, QObject *parent)
    : QObject(parent), m_account(account), m_lists(std::move(services))
{}

QString ListController::text(const char *key) const
{
    return m_lists.localizer->text(QString::fromLatin1(key));
}

QString ListController::errorText(const Failure &failure) const
{
    return APIErrorText::message(failure, *m_lists.localizer);
}

void ListController::showListBanner(const std::optional<QString> &text) const
{
    if (m_lists.showListBanner)
        m_lists.showListBanner(text);
}
