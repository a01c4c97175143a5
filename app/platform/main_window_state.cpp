/*
 * Reads and changes a window's standing through QWindow alone, keeping no state.
 */
#include "main_window_state.h"

#include <QWindow>

namespace MainWindowState {

bool showing(const QWindow *window)
{
    if (!window)
        return true;
    return window->isVisible() && !(window->windowStates() & Qt::WindowMinimized) &&
           window->isActive();
}

void bringForward(QWindow *window)
{
    if (!window)
        return;
    // showNormal() is kept to minimised windows, as it would undo a maximised one.
    if (window->windowStates() & Qt::WindowMinimized)
        window->showNormal();
    else
        window->show();
    window->raise();
    window->requestActivate();
}

} // namespace MainWindowState
