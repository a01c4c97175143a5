// The settings editors' changes of the SMS templates and auto-replies that are not saves: the
// deletions and the auto-reply match mode. Each gives nothing on success, else the text to show.
#include "state/app_model.h"

#include "endpoints/sms_canned_endpoints.h"

QCoro::Task<std::optional<QString>> AppModel::deleteTemplate(SMSTemplate item)
{
    if (!canLoad())
        co_return std::nullopt;
    const ReplyGuard guard = replyGuard();
    const auto deleted = co_await Endpoints::deleteTemplate(*m_services.client, item.id.raw);
    if (guard.lost())
        co_return std::nullopt;
    // Whatever the outcome, the list shows what the service kept, once loaded again; the outcome
    // is told at once.
    reloadTemplates();
    if (!deleted)
        co_return errorText(deleted.failure());
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> AppModel::deleteAutoReply(SMSAutoReply item)
{
    if (!canLoad())
        co_return std::nullopt;
    const ReplyGuard guard = replyGuard();
    const auto deleted = co_await Endpoints::deleteAutoReply(*m_services.client, item.id.raw);
    if (guard.lost())
        co_return std::nullopt;
    // A rule the service kept stays listed, once loaded again; the outcome is told at once.
    reloadAutoReplies();
    if (!deleted)
        co_return errorText(deleted.failure());
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> AppModel::setAutoReplyMatch(AutoReplyMatchMode mode)
{
    const QPointer<AppModel> self(this);
    APIClient *client = m_services.client;
    if (!client)
        co_return std::nullopt;
    const auto reply = co_await Endpoints::setAutoReplyMatch(*client, mode);
    if (!self)
        co_return std::nullopt;
    // A refused change keeps the mode the account had.
    if (!reply)
        co_return errorText(reply.failure());
    m_sms.setAutoMatch(*reply);
    co_return std::nullopt;
}
