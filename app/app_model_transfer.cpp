// Blind and attended transfers.
#include "app_model.h"

#include "rules/phone_rules.h"
#include "sip/sip_commands.h"

void AppModel::directTransfer(const QString &number)
{
    const std::optional<LiveCall> call = primaryCall();
    if (!call)
        return;
    m_services.sip->transferCall(call->id, DialString::forSIP(number));
}

QCoro::Task<> AppModel::consult(QString number)
{
    const QPointer<AppModel> self(this);
    const std::optional<LiveCall> call = primaryCall();
    if (!call)
        co_return;
    // Ended calls may still be in the list, so they are left out: one live call beside an ended
    // one counts as 1 and the consultation goes on.
    const qsizetype live = std::count_if(m_calls.begin(), m_calls.end(),
                                         [](const LiveCall &c) { return !c.isEnded(); });
    if (live >= 2)
        co_return;
    // completeConsult later tells the original call from the consulted one by this id.
    setConsultID(call->id);
    if (!call->held) {
        hold(*call, true);
        const bool held = co_await waitUntilHeld(call->id);
        // Without a confirmed hold the second number is not dialled. `self` is tested first, as
        // the model may have gone during the wait.
        if (!self || !held)
            co_return;
    }
    co_await placeCall(number);
}

bool AppModel::consultCanFinish() const
{
    if (!m_consultID)
        return false;
    // A consulted party whose phone is still ringing does not count: the other call must be
    // active.
    return std::any_of(m_calls.begin(), m_calls.end(), [this](const LiveCall &call) {
        return call.id != *m_consultID && call.phase == QLatin1String("active");
    });
}

void AppModel::completeConsult()
{
    if (!consultCanFinish())
        return;
    const QString held = *m_consultID;
    for (const LiveCall &call : std::as_const(m_calls)) {
        if (call.id != held && !call.isEnded()) {
            m_services.sip->transferCallReplacing(held, call.id);
            break;
        }
    }
    // With the id cleared, a second request stops at consultCanFinish.
    setConsultID(std::nullopt);
}
