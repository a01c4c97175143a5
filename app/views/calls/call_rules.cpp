/*
 * Answers the call window's questions by scanning the lists it is handed, keeping nothing between
 * calls. The test for a live call underlies the counting, held and incoming rules. displayedCall
 * asks secondaryIncoming first, so that a second ringing call goes to the card while the call in
 * progress keeps the main screen. The title from callTitle is then handed to numberLine, which
 * drops a number that would appear twice.
 */
#include "call_rules.h"

#include "rules/phone_rules.h"

#include <QCollator>

#include <algorithm>

namespace CallRules {

bool isLive(const LiveCall &call)
{
    return !call.isEnded();
}

qsizetype liveCount(const QList<LiveCall> &calls)
{
    return std::count_if(calls.begin(), calls.end(), isLive);
}

std::optional<LiveCall> secondaryIncoming(const QList<LiveCall> &calls)
{
    QList<LiveCall> live;
    std::copy_if(calls.begin(), calls.end(), std::back_inserter(live), isLive);
    if (live.size() < 2)
        return std::nullopt;
    const auto incoming = std::find_if(live.begin(), live.end(), [](const LiveCall &call) {
        return call.phase == CallPhase::Incoming;
    });
    if (incoming == live.end())
        return std::nullopt;
    // Two calls that both ring give no card: an Active and an Incoming call return the Incoming
    // one, two Incoming calls return nothing.
    const bool otherInProgress =
        std::any_of(live.begin(), live.end(), [&incoming](const LiveCall &call) {
            return call.id != incoming->id && call.phase != CallPhase::Incoming;
        });
    if (!otherInProgress)
        return std::nullopt;
    // Returned as a copy, because the iterator points into the local list.
    return *incoming;
}

std::optional<LiveCall> displayedCall(const QList<LiveCall> &calls,
                                      const std::optional<LiveCall> &primary)
{
    // Tested before the primary call is considered: if the primary were the ringing call, it would
    // otherwise appear both on the card and on the main screen.
    if (!secondaryIncoming(calls)) {
        if (primary)
            return primary;
        // Every call ended: the last one placed or received, whose end is the news.
        if (calls.isEmpty())
            return std::nullopt;
        return calls.last();
    }
    // secondaryIncoming has already found a live call that is not incoming, so this loop finds one
    // too and returns the first in list order.
    for (const LiveCall &call : calls) {
        if (isLive(call) && call.phase != CallPhase::Incoming)
            return call;
    }
    return std::nullopt;
}

QString callTitle(const LiveCall &call, const QString &unknownText)
{
    if (!call.name.isEmpty() && call.name != unknownText)
        return call.name;
    // Reached when the name is empty or merely the "unknown" text, so a known number still takes
    // precedence over that text.
    if (!call.number.isEmpty())
        return PhoneFormat::display(call.number);
    return unknownText;
}

QString numberLine(const LiveCall &call, const QString &title)
{
    if (call.number.isEmpty())
        return {};
    const QString formatted = PhoneFormat::display(call.number);
    // Compares formatted text with formatted text, as callTitle produces it; comparing the raw
    // number would miss the match and show the number twice.
    return title == formatted ? QString() : formatted;
}

QList<LiveCall> heldOthers(const QList<LiveCall> &calls, const LiveCall &call)
{
    QList<LiveCall> held;
    for (const LiveCall &other : calls) {
        // The held flag alone is not enough: a call that has ended must not be listed as waiting.
        if (other.id != call.id && other.held && isLive(other))
            held << other;
    }
    return held;
}

QString entryName(const LiveCall &call)
{
    return call.name.isEmpty() ? PhoneFormat::display(call.number) : call.name;
}

bool addCallEnabled(const QList<LiveCall> &calls)
{
    return liveCount(calls) < 2;
}

double addCallOpacity(const QList<LiveCall> &calls)
{
    return addCallEnabled(calls) ? 1.0 : 0.35;
}

bool swapMergeShown(const QList<LiveCall> &calls)
{
    // A call both active and held counts once. One active and one held call give 2 and show the
    // buttons; an active and a ringing one give 1, and three held ones give 3, which hide them.
    return std::count_if(calls.begin(), calls.end(), [](const LiveCall &call) {
               return isLive(call) && (call.phase == CallPhase::Active || call.held);
           }) == 2;
}

int roundSymbolSize(double diameter)
{
    return diameter > 72 ? 30 : 24;
}

QFont::Weight keyWeight(double fontSize)
{
    return fontSize < 20 ? QFont::DemiBold : QFont::Medium;
}

QList<ExtensionRow> favoriteExtensions(const QList<ExtensionRow> &extensions,
                                       const QSet<QString> &favorites, const QLocale &locale)
{
    QList<ExtensionRow> kept;
    for (const ExtensionRow &row : extensions) {
        if (row.type == ExtensionType::Station && favorites.contains(row.number))
            kept << row;
    }
    QCollator collator(locale);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // The names "ann" and "Ann" compare equal here, so the stable sort leaves them in directory
    // order and the list does not shuffle between openings.
    std::stable_sort(kept.begin(), kept.end(),
                     [&collator](const ExtensionRow &a, const ExtensionRow &b) {
                         return collator.compare(a.name, b.name) < 0;
                     });
    return kept;
}

} // namespace CallRules
