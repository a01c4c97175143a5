#pragma once

#include <QSet>
#include <QString>

#include <optional>

// What to do with an incoming invitation.
enum class InviteAction { Ring, Answer, RejectBusy, RejectLoop };

namespace CallPolicy {
// Decides the fate of a new invitation: a Call-ID already bound is a loop; a decline given
// before any invitation was bound turns it away busy; an answer given before picks it up at
// once; otherwise it rings. Call-IDs are compared exactly.
InviteAction onInvite(const QString &callID, const QSet<QString> &boundCallIDs, bool pendingAnswer,
                      bool declinedBeforeInvite);
} // namespace CallPolicy

namespace DialogPresence {
// The line-state word ("idle", "ringing", "busy" or "unknown") of a watched extension, from
// the dialog state of its latest notification and whether its subscription is active.
QString state(const std::optional<QString> &dialogState, bool subscriptionActive);
} // namespace DialogPresence
