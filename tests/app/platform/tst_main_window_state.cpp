#include "platform/main_window_state.h"

#include <QGuiApplication>
#include <QTest>
#include <QWindow>

// Whether the main window counts as in front of the user, on real windows (offscreen).
class TestMainWindowState : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void noWindowCountsAsShown() { QVERIFY(MainWindowState::showing(nullptr)); }

    void shownActiveAndNotMinimised()
    {
        QWindow window;
        window.resize(200, 100);
        QVERIFY(!MainWindowState::showing(&window)); // never shown (closed)
        MainWindowState::bringForward(&window);
        QTRY_VERIFY(MainWindowState::showing(&window));

        QWindow other;
        other.resize(200, 100);
        other.show();
        other.requestActivate();
        QTRY_VERIFY(other.isActive());
        QVERIFY(!MainWindowState::showing(&window)); // another window is in front

        window.showMinimized();
        QTRY_VERIFY(window.windowStates() & Qt::WindowMinimized);
        QVERIFY(!MainWindowState::showing(&window));
        MainWindowState::bringForward(&window);
        QTRY_VERIFY(MainWindowState::showing(&window));

        window.hide();
        QVERIFY(!MainWindowState::showing(&window));
    }
};

QTEST_MAIN(TestMainWindowState)
#include "tst_main_window_state.moc"
