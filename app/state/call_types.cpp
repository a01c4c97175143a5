/*
 * Converts call phases, registration states and sidebar sections to fixed words and back. Each
 * reverse lookup tries the enum values in turn and compares their rawValue, so a word is spelled
 * in one place only and both directions agree. Text that matches no word gives nothing rather than
 * a default value.
 */
#include "state/call_types.h"

namespace CallPhases {

QString rawValue(CallPhase phase)
{
    switch (phase) {
    case CallPhase::Calling:
        return QStringLiteral("calling");
    case CallPhase::Ringing:
        return QStringLiteral("ringing");
    case CallPhase::Incoming:
        return QStringLiteral("incoming");
    case CallPhase::Connecting:
        return QStringLiteral("connecting");
    case CallPhase::Active:
        return QStringLiteral("active");
    case CallPhase::Ended:
        return QStringLiteral("ended");
    }
    // Reached only by a value outside the enumeration; the null string it gives is none of the
    // words.
    return {};
}

std::optional<CallPhase> fromRawValue(const QString &raw)
{
    // A new phase has to be added to this list as well as to the switch, or its word would not be
    // read back.
    for (CallPhase phase : {CallPhase::Calling, CallPhase::Ringing, CallPhase::Incoming,
                            CallPhase::Connecting, CallPhase::Active, CallPhase::Ended}) {
        if (rawValue(phase) == raw)
            return phase;
    }
    return std::nullopt;
}

} // namespace CallPhases

namespace Registrations {

// "connecting" is also a call phase's word, so the text alone does not tell which of the two types
// it belongs to.
QString rawValue(Registration state)
{
    switch (state) {
    case Registration::Offline:
        return QStringLiteral("offline");
    case Registration::Connecting:
        return QStringLiteral("connecting");
    case Registration::Online:
        return QStringLiteral("online");
    case Registration::Failed:
        return QStringLiteral("failed");
    }
    return {};
}

std::optional<Registration> fromRawValue(const QString &raw)
{
    for (Registration state : {Registration::Offline, Registration::Connecting,
                               Registration::Online, Registration::Failed}) {
        if (rawValue(state) == raw)
            return state;
    }
    return std::nullopt;
}

} // namespace Registrations

namespace SidebarItems {

QString rawValue(SidebarItem item)
{
    switch (item) {
    case SidebarItem::Extensions:
        return QStringLiteral("extensions");
    case SidebarItem::Recents:
        return QStringLiteral("recents");
    case SidebarItem::Keypad:
        return QStringLiteral("keypad");
    case SidebarItem::Messages:
        return QStringLiteral("messages");
    case SidebarItem::Chat:
        return QStringLiteral("chat");
    case SidebarItem::Contacts:
        return QStringLiteral("contacts");
    case SidebarItem::Microphone:
        return QStringLiteral("microphone");
    case SidebarItem::Settings:
        return QStringLiteral("settings");
    }
    return {};
}

std::optional<SidebarItem> fromRawValue(const QString &raw)
{
    // Goes through the header's list of sections: one left out there could be written but not read
    // back. "recents" matches on the second pass.
    for (SidebarItem item : all) {
        if (rawValue(item) == raw)
            return item;
    }
    return std::nullopt;
}

} // namespace SidebarItems
