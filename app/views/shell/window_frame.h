#pragma once

#include <QSize>

class QSettings;
class QWidget;

// The main window's remembered frame: restored from the user defaults under "BrivaneMain", reset
// to 1100 by 720 when the restored frame is narrower than 960 or lower than 640, and never
// smaller than 960 by 640. Main thread.
namespace WindowFrame {

inline constexpr char autosaveName[] = "BrivaneMain";
inline constexpr QSize minimumSize{960, 640};
inline constexpr QSize resetSize{1100, 720};

// Restores the saved frame, then checks its size, then sets the minimum (in that order: a
// minimum set first would change the restored size).
void restore(QWidget &window, QSettings &settings);
// Saves the window's frame under the autosave name.
void save(const QWidget &window, QSettings &settings);

} // namespace WindowFrame
