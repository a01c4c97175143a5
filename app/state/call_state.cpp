/*
 * Works out the values derived from the call list and the dial field. Ended calls can still be in
 * the list, so the call queries test each call's phase instead of the list's size.
 */
#include "state/call_state.h"

#include "rules/phone_rules.h"

#include <algorithm>

std::optional<LiveCall> CallState::primaryCall() const
{
    for (const LiveCall &call : m_calls) {
        if (!call.held && !call.isEnded())
            return call;
    }
    for (const LiveCall &call : m_calls) {
        if (!call.isEnded())
            return call;
    }
    return std::nullopt;
}

bool CallState::hasLiveCall() const
{
    return std::any_of(m_calls.begin(), m_calls.end(),
                       [](const LiveCall &call) { return !call.isEnded(); });
}

int CallState::participantCount() const
{
    // Two live calls and an ended one give 3; with no live call the result is still 1.
    return int(std::count_if(m_calls.begin(), m_calls.end(),
                             [](const LiveCall &call) { return !call.isEnded(); })) +
           1;
}

QString CallState::dialDisplay() const
{
    return m_dial.isEmpty() ? QString() : PhoneFormat::display(m_dial);
}
