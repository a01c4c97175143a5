#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// Where a call stands. Outgoing: calling, then ringing at the other end; incoming: ringing
// here; answered here, connecting until the engine says the call is up; then active; ended
// until the call window lets it go.
enum class CallPhase { Calling, Ringing, Incoming, Connecting, Active, Ended };

namespace CallPhases {
// "calling", "ringing", "incoming", "connecting", "active" or "ended": the engine's words.
QString rawValue(CallPhase phase);
// Exactly one of the six words (case-sensitive); nothing otherwise.
std::optional<CallPhase> fromRawValue(const QString &raw);
} // namespace CallPhases

// One call as shown to the user, identified by its SIP Call-ID.
struct LiveCall {
    QString id;
    QString number;
    QString name;
    bool outgoing = false;
    CallPhase phase = CallPhase::Ended;
    // When the call first became active.
    std::optional<QDateTime> started{};
    bool secure = false;
    bool held = false;
    bool holdSettled = false;
    // Localized reason shown with a call that ended abnormally.
    std::optional<QString> failure{};

    bool operator==(const LiveCall &) const = default;
    bool isEnded() const { return phase == CallPhase::Ended; }
};

// The main window's sections, in sidebar order.
enum class SidebarItem {
    Extensions,
    Recents,
    Keypad,
    Messages,
    Chat,
    Contacts,
    Microphone,
    Settings
};

namespace SidebarItems {
inline constexpr SidebarItem all[] = {
    SidebarItem::Extensions, SidebarItem::Recents,  SidebarItem::Keypad,     SidebarItem::Messages,
    SidebarItem::Chat,       SidebarItem::Contacts, SidebarItem::Microphone, SidebarItem::Settings};
QString rawValue(SidebarItem item);
// Exactly one of the eight raw values (case-sensitive); nothing otherwise.
std::optional<SidebarItem> fromRawValue(const QString &raw);
} // namespace SidebarItems

// Where the SIP registration stands: offline until the engine starts, connecting while it
// registers (and while it retries after a lost connection), online once registered, failed when
// the registrar refused it.
enum class Registration { Offline, Connecting, Online, Failed };

namespace Registrations {
// "offline", "connecting", "online" or "failed": the engine's words.
QString rawValue(Registration state);
// Exactly one of the four words (case-sensitive); nothing otherwise.
std::optional<Registration> fromRawValue(const QString &raw);
} // namespace Registrations

// The onboarding screen shown while signed out.
enum class WelcomeRoute { Welcome, Scan, Code, Login };

// The file picked for the SMS being written.
struct SMSAttachment {
    QString filename;
    QString mime;
    QByteArray data;
    bool operator==(const SMSAttachment &) const = default;
};

// One capture or playback device as the settings list it.
struct AudioDeviceEntry {
    int id = 0;
    QString name;
    bool operator==(const AudioDeviceEntry &) const = default;
};
