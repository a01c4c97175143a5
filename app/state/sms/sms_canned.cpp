// The settings editors' changes of the SMS templates and auto-replies that are not saves: the
// deletions and the auto-reply match mode. Each gives nothing on success, else the text to show.
#include "state/sms/sms_controller.h"

#include "endpoints/sms_canned_endpoints.h"
#include "localizer.h"

#include <algorithm>

QCoro::Task<std::optional<QString>> SmsController::deleteTemplate(SMSTemplate item)
{
    if (!canLoad())
        co_return std::nullopt;
    const ReplyGuard guard = replyGuard();
    const auto deleted = co_await Endpoints::deleteTemplate(*client(), item.id.raw);
    if (guard.lost())
        co_return std::nullopt;
    if (!deleted && deletionUnclear(deleted.failure())) {
        // Perhaps deleted all the same: the list, read first, tells what to say.
        const auto rows = co_await Endpoints::templates(*client());
        if (guard.lost())
            co_return std::nullopt;
        if (!rows)
            co_return errorText(deleted.failure());
        m_sms.setTemplates(*rows);
        const bool listed = std::any_of(rows->cbegin(), rows->cend(), [&item](const auto &row) {
            return row.id.raw == item.id.raw;
        });
        if (listed)
            co_return errorText(deleted.failure());
        co_return std::nullopt;
    }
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
    if (!deleted && deletionUnclear(deleted.failure())) {
        // Perhaps deleted all the same: the list, read first, tells what to say.
        const auto rows = co_await Endpoints::autoReplies(*client());
        if (guard.lost())
            co_return std::nullopt;
        if (!rows)
            co_return errorText(deleted.failure());
        m_sms.setAutoReplies(rows->replies);
        m_sms.setAutoMatch(rows->match);
        const bool listed =
            std::any_of(rows->replies.cbegin(), rows->replies.cend(),
                        [&item](const auto &row) { return row.id.raw == item.id.raw; });
        if (listed)
            co_return errorText(deleted.failure());
        co_return std::nullopt;
    }
    // A rule the service kept stays listed, once loaded again; the outcome is told at once.
    reloadAutoReplies();
    if (!deleted)
        co_return errorText(deleted.failure());
    co_return std::nullopt;
}
