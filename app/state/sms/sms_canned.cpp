// The settings editors' changes of the SMS templates and auto-replies that are not saves: the
// deletions and the auto-reply match mode. Each gives nothing on success, else the text to show.
#include "state/sms/sms_controller.h"

#include "endpoints/sms_canned_endpoints.h"
#include "localizer.h"

QCoro::Task<std::optional<QString>> SmsController::deleteTemplate(SMSTemplate item)
{
    if (!canLoad())
        co_return std::nullopt;
    const ReplyGuard guard = replyGuard();
    const auto deleted = co_await Endpoints::deleteTemplate(*client(), item.id.raw);
    if (guard.lost())
        co_return std::nullopt;
    // Whatever the outcome, the list shows what the service kept, once loaded again; the outcome
    // is told at once.
    reloadTemplates();
    if (!deleted)
        co_return errorText(deleted.failure());
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> SmsController::deleteAutoReply(SMSAutoReply item)
{
    if (!canLoad())
        co_return std::nullopt;
    const ReplyGuard guard = replyGuard();
    const auto deleted = co_await Endpoints::deleteAutoReply(*client(), item.id.raw);
    if (guard.lost())
        co_return std::nullopt;
    // A rule the service kept stays listed, once loaded again; the outcome is told at once.
    reloadAutoReplies();
    if (!deleted)
        co_return errorText(deleted.failure());
    co_return std::nullopt;
}
