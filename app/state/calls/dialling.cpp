// The dial field, the call button and placing calls.
#include "state/calls/call_controller.h"

#include "rules/phone_rules.h"
#include "rules/unicode_text.h"
#include "sip/sip_commands.h"
#include "state/settings_state.h"

#include <QSettings>

namespace {

const QString lastDialedKey = QStringLiteral("lastDialed");
constexpr double holdWaitSeconds = 2.0;

qsizetype liveCallCount(const QList<LiveCall> &calls)
{
    return std::count_if(calls.begin(), calls.end(),
                         [](const LiveCall &call) { return !call.isEnded(); });
}

} // namespace

void CallController::backspace()
{
    if (m_call.m_dial.isEmpty())
        return;
    const QStringList characters = UnicodeText::characters(m_call.m_dial);
    m_call.setDial(m_call.m_dial.left(m_call.m_dial.size() - characters.last().size()));
}

void CallController::pasteDial(const QString &pasted)
{
    const QString result = DialString::pasted(pasted);
    if (!result.isEmpty())
        m_call.setDial(result);
}

QCoro::Task<> CallController::pressCall()
{
    if (!m_call.m_dial.isEmpty()) {
        co_await placeCall(m_call.m_dial);
        co_return;
    }
    m_call.setDial(m_services.defaults->value(lastDialedKey).toString());
}

QCoro::Task<> CallController::placeCall(QString number)
{
    const QPointer<CallController> self(this);
    // The call belongs to the account signed in when it was asked for: one that signed out
    // during a wait places nothing, on no one's account.
    const QPointer<AccountSession> session(m_account.get());
    const auto lost = [&self, &session] {
        return !self || !session || self->m_account.get() != session;
    };
    const QString dialString = DialString::forSIP(number);
    if (dialString.isEmpty())
        co_return;
    const bool allowed = co_await ensureMicrophone();
    if (lost() || !allowed)
        co_return;
    if (liveCallCount(m_call.m_calls) >= 2)
        co_return;
    if (const std::optional<LiveCall> primary = m_call.primaryCall();
        primary && !primary->held &&
        (primary->phase == CallPhase::Active || primary->phase == CallPhase::Ringing)) {
        hold(*primary, true);
        const bool held = co_await waitUntilHeld(primary->id);
        if (lost() || !held)
            co_return;
        // Another call may have come in during the wait: never more than two live calls.
        if (liveCallCount(m_call.m_calls) >= 2)
            co_return;
    }
    m_services.defaults->setValue(lastDialedKey, number);
    part().pendingOutboundNumber = dialString;
    const bool hidden = HideMyNumber::applies(dialString, m_settings.hideNumber());
    m_services.sip->placeCall(dialString, hidden);
}

QCoro::Task<bool> CallController::waitUntilHeld(QString id)
{
    const QPointer<CallController> self(this);
    Clock *clock = m_services.clock;
    const QDateTime deadline = clock->now().addMSecs(qint64(holdWaitSeconds * 1000));
    for (;;) {
        const qsizetype index = indexOf(id);
        if (index < 0 || m_call.m_calls[index].isEnded())
            co_return false;
        if (m_call.m_calls[index].holdSettled)
            co_return true;
        const qint64 left = clock->now().msecsTo(deadline);
        if (left <= 0)
            co_return true;
        // Woken by the next change of the calls (the confirmation, the end), else at the
        // deadline.
        const CancelToken changed = makeCancelToken();
        const QMetaObject::Connection watch =
            connect(&m_call, &CallState::callsChanged, changed.get(), &Cancellation::cancel);
        co_await clock->sleep(double(left) / 1000.0, changed);
        if (!self)
            co_return false;
        disconnect(watch);
    }
}
