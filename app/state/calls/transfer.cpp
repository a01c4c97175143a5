// Blind and attended transfers.
#include "state/calls/call_controller.h"

#include "rules/phone_rules.h"
#include "sip/sip_commands.h"

void CallController::directTransfer(const QString &number)
{
    const std::optional<LiveCall> call = m_call.primaryCall();
    const QString target = DialString::forSIP(number);
    if (!call || target.isEmpty())
        return;
    // Once the party takes the transfer the call is the target's: the engine ends it, and the
    // end is the transfer's whatever status it carries. Resuming it by hand gives it back.
    part().handedOver.insert(call->id);
    m_services.sip->transferCall(call->id, target);
}

QCoro::Task<> CallController::consult(QString number)
{
    const QPointer<CallController> self(this);
    const QPointer<AccountSession> session(m_account.get());
    const std::optional<LiveCall> call = m_call.primaryCall();
    // A target with nothing to dial would hold the call and place nothing.
    if (!call || DialString::forSIP(number).isEmpty())
        co_return;
    const qsizetype live = std::count_if(m_call.m_calls.begin(), m_call.m_calls.end(),
                                         [](const LiveCall &c) { return !c.isEnded(); });
    if (live >= 2)
        co_return;
    m_call.setConsultID(call->id);
    if (!call->held) {
        hold(*call, true);
        const bool held = co_await waitUntilHeld(call->id);
        if (!self || !session || self->m_account.get() != session || !held)
            co_return;
    }
    co_await placeCall(number);
}

bool CallController::consultCanFinish() const
{
    if (!m_call.m_consultID)
        return false;
    return std::any_of(m_call.m_calls.begin(), m_call.m_calls.end(), [this](const LiveCall &call) {
        return call.id != *m_call.m_consultID && call.phase == CallPhase::Active;
    });
}

void CallController::completeConsult()
{
    if (!consultCanFinish())
        return;
    const QString held = *m_call.m_consultID;
    for (const LiveCall &call : std::as_const(m_call.m_calls)) {
        if (call.id != held && !call.isEnded()) {
            part().handedOver.insert(held);
            part().handedOver.insert(call.id);
            m_services.sip->transferCallReplacing(held, call.id);
            break;
        }
    }
    m_call.setConsultID(std::nullopt);
}
