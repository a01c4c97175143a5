#pragma once

#include "state/call_types.h"
#include "records/extensions.h"

#include <QFont>
#include <QList>
#include <QLocale>
#include <QSet>
#include <QString>

#include <optional>

// What the call window shows, decided from the call list alone. Pure functions, so the screen
// only places what they answer.
namespace CallRules {

// A call that has not ended.
bool isLive(const LiveCall &call);
qsizetype liveCount(const QList<LiveCall> &calls);

// The call shown on the card of a second incoming call: the first live incoming call, when
// another live call is in some other phase; otherwise none.
std::optional<LiveCall> secondaryIncoming(const QList<LiveCall> &calls);

// The call shown on the single-call screen. `primary` is the state object's primary call.
// Without a second incoming call: the primary call, else the newest call (the last listed) even
// when ended. With one: the first call neither ended nor incoming.
std::optional<LiveCall> displayedCall(const QList<LiveCall> &calls,
                                      const std::optional<LiveCall> &primary);

// The name unless empty or the "unknown" text itself; else the formatted number; else
// `unknownText`.
QString callTitle(const LiveCall &call, const QString &unknownText);

// The formatted number shown under the title; empty when there is no number or the title is
// already that number.
QString numberLine(const LiveCall &call, const QString &title);

// Every other live call that is held, in list order.
QList<LiveCall> heldOthers(const QList<LiveCall> &calls, const LiveCall &call);

// How a held call or a conference member is named: its name, else its formatted number.
QString entryName(const LiveCall &call);

// Add call is offered while fewer than two calls are live.
bool addCallEnabled(const QList<LiveCall> &calls);
// The opacity Add call is drawn at.
double addCallOpacity(const QList<LiveCall> &calls);

// Swap and Merge show while exactly two live calls are active or held.
bool swapMergeShown(const QList<LiveCall> &calls);

// Symbol size of a round control: 30 above 72 points of diameter, else 24.
int roundSymbolSize(double diameter);

// Weight of an in-call key's text: semibold below 20 points, else medium.
QFont::Weight keyWeight(double fontSize);

// The favourites offered by the transfer sheet: station rows whose number is a favourite, in
// directory order, then sorted by stored name (case-insensitive in `locale`, stable).
QList<ExtensionRow> favoriteExtensions(const QList<ExtensionRow> &extensions,
                                       const QSet<QString> &favorites,
                                       const QLocale &locale = QLocale());

} // namespace CallRules
