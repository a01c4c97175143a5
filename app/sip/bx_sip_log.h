#pragma once

#include <QString>
#include <QStringList>

// What of the SIP library's own log reaches the diagnostics log. Support needs the signalling in
// short: each SIP request or response sent or received becomes one line (direction, peer, start
// line, CSeq, Call-ID and size), without headers or bodies, except the line-state subscriptions'
// exchanges that succeed (hundreds per visit to the extensions); warnings and errors are kept, but
// for the echo canceller's routine complaints (hundreds per call); the
// rest of the library's chatter (media statistics tables, timers, internal states) is left out,
// so that the size-bounded log holds days of use instead of minutes.
enum class BXSipLogLevel { Debug, Message, Warning, Error };

// The lines to log for one message of the library's log (none, one, or one per SIP message when
// the library logs several in one read).
QStringList bxSipLogLines(BXSipLogLevel level, const QString &message);
