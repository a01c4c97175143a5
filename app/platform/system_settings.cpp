/*
 * Maps an anchor to a pane and the pane to candidate command lines, then starts the first whose
 * program is installed. open() reads the running desktop from the environment and gets its
 * candidates from commandsFor(), which orders a fixed table without looking at what is installed.
 * An unknown anchor gives an empty list, so open() returns false.
 */
#include "system_settings.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>

#include <optional>

namespace SystemSettings {

namespace {

enum class Pane { Sound, Notifications };

struct DesktopSettings {
    const char *desktop; // as named in XDG_CURRENT_DESKTOP
    const char *sound;   // program and arguments, blank-separated
    const char *notifications;
};

// Sound is where the microphone's input and its level are chosen.
constexpr DesktopSettings desktops[] = {
    {"GNOME", "gnome-control-center sound", "gnome-control-center notifications"},
    {"KDE", "systemsettings kcm_pulseaudio", "systemsettings kcm_notifications"},
    {"KDE", "systemsettings5 kcm_pulseaudio", "systemsettings5 kcm_notifications"},
    {"XFCE", "pavucontrol", "xfce4-notifyd-config"},
    {"X-Cinnamon", "cinnamon-settings sound", "cinnamon-settings notifications"},
    {"MATE", "mate-volume-control", "mate-notification-properties"},
    {"LXQt", "pavucontrol-qt", "lxqt-config-notificationd"},
};

std::optional<Pane> paneOf(const QString &anchor)
{
    if (anchor == QLatin1String("com.apple.preference.security?Privacy_Microphone"))
        return Pane::Sound;
    if (anchor == QLatin1String("com.apple.preference.notifications"))
        return Pane::Notifications;
    return std::nullopt;
}

// Splits at each single blank, so a table entry can hold no quoted argument and no double blank;
// "pavucontrol" gives the program alone.
QStringList command(const DesktopSettings &entry, Pane pane)
{
    return QString::fromLatin1(pane == Pane::Sound ? entry.sound : entry.notifications)
        .split(QLatin1Char(' '));
}

} // namespace

// For "ubuntu:GNOME" and the sound pane, "ubuntu" matches no entry, "GNOME" puts
// gnome-control-center first, and the other entries follow in table order. With an empty desktop
// list the result is the whole table in its order.
QList<QStringList> commandsFor(const QString &anchor, const QString &running)
{
    const auto pane = paneOf(anchor);
    if (!pane)
        return {};
    QList<QStringList> own;
    QList<QStringList> others;
    const QStringList names = running.split(QLatin1Char(':'), Qt::SkipEmptyParts);
    // The running desktop's own settings first, in the order the desktop names itself.
    for (const QString &name : names) {
        for (const DesktopSettings &entry : desktops) {
            // KDE has two entries, so the search goes on after a match; a desktop named twice adds
            // its commands once.
            if (name.compare(QLatin1String(entry.desktop), Qt::CaseInsensitive) == 0 &&
                !own.contains(command(entry, *pane)))
                own << command(entry, *pane);
        }
    }
    for (const DesktopSettings &entry : desktops) {
        const QStringList candidate = command(entry, *pane);
        if (!own.contains(candidate) && !others.contains(candidate))
            others << candidate;
    }
    return own + others;
}

bool open(const QString &anchor, const Launcher &launcher)
{
    const QString running =
        QProcessEnvironment::systemEnvironment().value(QStringLiteral("XDG_CURRENT_DESKTOP"));
    const QList<QStringList> commands = commandsFor(anchor, running);
    for (const QStringList &candidate : commands) {
        const QString path = launcher.locate ? launcher.locate(candidate.first())
                                             : QStandardPaths::findExecutable(candidate.first());
        if (path.isEmpty())
            continue;
        const QStringList arguments = candidate.mid(1);
        // The first program found decides the result: when it fails to start, no later candidate
        // is tried.
        return launcher.start ? launcher.start(path, arguments)
                              : QProcess::startDetached(path, arguments);
    }
    return false;
}

} // namespace SystemSettings
