#pragma once

#include <QApplication>
#include <QStyleHints>
#include <QWidget>
#include <QWindow>
#include <QtTest>

#include <functional>

// The mouse as the window system drives it: each press and release goes to the top-level window
// under the pointer at that moment and through the application's whole input path, so that Qt
// itself turns a second press within the double-click time into a double click and hands it to
// whatever lies under the pointer by then. (QTest's clicks on a widget go to that widget alone.)
namespace RealMouse {

// The top-level window under a point of the screen, as a window manager stacks them: an open
// popup, then the modal window in front, then the active window, then any other one shown.
inline QWidget *windowAt(QPoint global)
{
    const auto covers = [global](QWidget *window) {
        return window && window->isVisible() && window->frameGeometry().contains(global);
    };
    for (QWidget *window : {QApplication::activePopupWidget(), QApplication::activeModalWidget(),
                            QApplication::activeWindow()}) {
        if (covers(window))
            return window;
    }
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (covers(window) && window->windowHandle())
            return window;
    }
    return nullptr;
}

// One press or release of the left button at `global`, at `time` on the pointer's clock.
inline bool send(QEvent::Type type, QPoint global, int time)
{
    QWidget *window = windowAt(global);
    if (!window || !window->windowHandle())
        return false;
    QWindow *handle = window->windowHandle();
    const Qt::MouseButtons held =
        type == QEvent::MouseButtonPress ? Qt::MouseButtons(Qt::LeftButton) : Qt::NoButton;
    qt_handleMouseEvent(handle, handle->mapFromGlobal(QPointF(global)), QPointF(global), held,
                        Qt::LeftButton, type, Qt::NoModifier, time);
    QCoreApplication::processEvents();
    return true;
}

// A double click at `pos` of `widget` (its centre by default): a press and a release, then
// `between` (which lets what the first click started run its course), then a second press and
// release within the double-click time, each to the window under the pointer at that moment.
// False when no window was under the pointer for one of them.
inline bool doubleClick(QWidget *widget, QPoint pos = {}, const std::function<void()> &between = {})
{
    const QPoint global = widget->mapToGlobal(pos.isNull() ? widget->rect().center() : pos);
    // Far from any earlier press of the tests, so that only these two make a double click.
    const int start = QTest::lastMouseTimestamp + 10 * QTest::mouseDoubleClickInterval;
    const int second = start + QGuiApplication::styleHints()->mouseDoubleClickInterval() / 4;
    bool sent = send(QEvent::MouseButtonPress, global, start);
    sent = send(QEvent::MouseButtonRelease, global, start + 1) && sent;
    if (between)
        between();
    sent = send(QEvent::MouseButtonPress, global, second) && sent;
    sent = send(QEvent::MouseButtonRelease, global, second + 1) && sent;
    QTest::lastMouseTimestamp = second + 10 * QTest::mouseDoubleClickInterval;
    return sent;
}

} // namespace RealMouse
