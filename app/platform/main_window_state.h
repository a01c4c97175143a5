#pragma once

class QWindow;

// Where the main window stands on the desktop, for the features that depend on the user seeing
// it. Main thread.
namespace MainWindowState {

// Whether the user has the window in front of them: shown, not minimised, and the active
// window. No window at all counts as shown (the state object alone, without screens).
bool showing(const QWindow *window);
// Shows the window (restored when minimised), raises it and asks for it to become active.
void bringForward(QWindow *window);

} // namespace MainWindowState
