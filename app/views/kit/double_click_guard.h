#pragma once

#include <QObject>
#include <QPointer>

class QWidget;

// A double click acts once, and nothing beneath it receives its second click. Qt turns the
// second press of a double click into a double-click event for whatever widget lies under the
// pointer by then, and most widgets (buttons, list rows and their painted buttons) take that
// event as one more press. So when the first click closed a form or a row, or turned its button
// into another one, the second click pressed what came under the pointer. This filter, on the
// whole application, lets a double click (and the release that ends it) through only to the
// widget that took its first press, and only when that widget has a use for it: a text field
// selecting a word, a spin box or scroll bar stepping again, a file dialog's lists (a folder
// opens, a file is chosen), or a key whose every press counts (a dial pad's digits). Main thread.
class DoubleClickGuard : public QObject
{
    Q_OBJECT
public:
    // Puts the guard on the application; later calls do nothing. The application must exist.
    static void install();

    // Marks a key whose every press counts: a double click on it presses it twice.
    static void countEveryPress(QWidget *key);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    using QObject::QObject;
    static bool takesDoubleClicks(const QWidget *widget);

    // The widget that took the last single press.
    QPointer<QWidget> m_pressed;
    // The button of a double click that was stopped: its release goes nowhere either.
    Qt::MouseButton m_stopped = Qt::NoButton;
};
