/*
 * Two pure decision functions: one turns what is known about an incoming Call-ID into a single
 * action, the other reduces a dialog state to a display word. Both are chains of early returns, so
 * the order of the tests is the precedence. Neither keeps state between calls.
 */
#include "call_policy.h"

#include "rules/unicode_text.h"

namespace CallPolicy {

InviteAction onInvite(const QString &callID, const QSet<QString> &boundCallIDs, bool pendingAnswer,
                      bool declinedBeforeInvite)
{
    if (boundCallIDs.contains(callID))
        return InviteAction::RejectLoop;
    // Tested before the pending answer, so a decline wins when both flags are set.
    if (declinedBeforeInvite)
        return InviteAction::RejectBusy;
    if (pendingAnswer)
        return InviteAction::Answer;
    return InviteAction::Ring;
}

} // namespace CallPolicy

namespace DialogPresence {

QString state(const std::optional<QString> &dialogState, bool subscriptionActive)
{
    if (!subscriptionActive)
        return QStringLiteral("unknown");
    // A missing state becomes an empty word, which reads as idle while the subscription is active.
    const QString word = UnicodeText::toLower(dialogState.value_or(QString()), "en");
    if (word.isEmpty() || word == QLatin1String("terminated") || word == QLatin1String("idle"))
        return QStringLiteral("idle");
    if (word == QLatin1String("trying") || word == QLatin1String("proceeding") ||
        word == QLatin1String("early") || word == QLatin1String("ringing"))
        return QStringLiteral("ringing");
    if (word == QLatin1String("confirmed") || word == QLatin1String("busy"))
        return QStringLiteral("busy");
    return QStringLiteral("unknown");
}

} // namespace DialogPresence
