#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// Opening a pane of the desktop's settings. The program speaks of panes by the identifiers it
// was designed with ("com.apple.preference.security?Privacy_Microphone", for the microphone
// privacy pane); here each becomes the nearest pane of the desktop's settings program.
namespace SystemSettings {

// The settings program and its arguments for an anchor, or nothing for an unknown anchor.
std::optional<QStringList> commandFor(const QString &anchor);

// Starts the settings program at that pane when it is installed; false otherwise. `start`
// defaults to starting a detached process (fixed arguments, no shell).
bool open(const QString &anchor,
          const std::function<bool(const QString &, const QStringList &)> &start = {});

} // namespace SystemSettings
