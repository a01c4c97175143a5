#pragma once

#include <QObject>

#include <functional>

class AppModel;
class QAction;
class QMenu;
class QSystemTrayIcon;

// The tray icon and its menu: the registration state, a way back to a live call, the settings
// section, and quitting. The icon's tooltip carries the extension number while signed in. Where
// the desktop has no tray the menu still exists, and the main window's own menu offers the same
// settings and quit items.
class StatusMenu : public QObject
{
    Q_OBJECT
public:
    struct Actions {
        std::function<void()> presentCall; // brings the call window back
        std::function<void()> activate;    // brings the main window forward
        std::function<void()> quit;        // the program's termination
    };
    StatusMenu(AppModel &model, Actions actions, QObject *parent = nullptr);
    ~StatusMenu() override;

    QMenu *menu() const { return m_menu; }
    QSystemTrayIcon *icon() const { return m_icon; }
    QAction *statusItem() const { return m_status; }
    QAction *returnItem() const { return m_return; }
    QAction *settingsItem() const { return m_settings; }
    QAction *quitItem() const { return m_quit; }
    // The icon's text: the extension number while signed in with an account, else nothing.
    QString label() const;

private:
    void refresh();

    AppModel &m_model;
    Actions m_actions;
    QMenu *m_menu;           // Owned.
    QSystemTrayIcon *m_icon; // Owned (child).
    QAction *m_status;
    QAction *m_return;
    QAction *m_settings;
    QAction *m_quit;
};
