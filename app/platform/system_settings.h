#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

// Opening a pane of the desktop's settings. The program speaks of panes by the identifiers it
// was designed with ("com.apple.preference.security?Privacy_Microphone", for the microphone
// privacy pane); here each becomes the nearest pane of the desktop's own settings program (GNOME,
// KDE Plasma, XFCE, Cinnamon, MATE, LXQt).
namespace SystemSettings {

// The commands (program, then fixed arguments) that show an anchor's pane, the running
// desktop's own first (`desktops` as in XDG_CURRENT_DESKTOP, e.g. "ubuntu:GNOME"), then those of
// the other desktops. Empty for an unknown anchor.
QList<QStringList> commandsFor(const QString &anchor, const QString &desktops);

struct Launcher {
    // The path of an installed program, empty when it is not installed (default: searches PATH).
    std::function<QString(const QString &program)> locate;
    // Starts a program with fixed arguments, no shell (default: a detached process).
    std::function<bool(const QString &path, const QStringList &arguments)> start;
};

// Starts the first installed settings program for the anchor; false when none is installed or
// it does not start.
bool open(const QString &anchor, const Launcher &launcher = {});

} // namespace SystemSettings
