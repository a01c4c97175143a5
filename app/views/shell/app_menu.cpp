#include "app_menu.h"

#include "state/app_model.h"
#include "config.h"

#include <QAction>
#include <QApplication>
#include <QMainWindow>
#include <QMenuBar>
#include <QMessageBox>

namespace AppMenu {

namespace {

// Gives every window the program shows (the call window, the sheets and alerts over the main
// window, which block the main window's own shortcuts while they are open) the action, so that
// its shortcut works wherever the focus is. Menus and other popups do not take it: a menu would
// list it.
class EveryWindow : public QObject
{
public:
    EveryWindow(QAction *action, QObject *parent) : QObject(parent), m_action(action)
    {
        for (QWidget *window : QApplication::topLevelWidgets()) {
            if (window->isVisible())
                give(window);
        }
        qApp->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show && watched->isWidgetType())
            give(static_cast<QWidget *>(watched));
        return false;
    }

private:
    void give(QWidget *widget)
    {
        if (!widget->isWindow() || qobject_cast<QMenu *>(widget))
            return;
        const Qt::WindowType type = widget->windowType();
        if (type != Qt::Window && type != Qt::Dialog && type != Qt::Sheet && type != Qt::Tool)
            return;
        if (!widget->actions().contains(m_action))
            widget->addAction(m_action);
    }

    QAction *m_action; // Not owned; a child of the menu, as this is.
};

} // namespace

void showAbout(QMainWindow &window)
{
    const QString product = QString::fromUtf8(Config::productName);
    QMessageBox::about(&window, product,
                       product + QLatin1Char('\n') + QString::fromUtf8(Config::versionLabel));
}

void install(QMainWindow &window, AppModel &model, Actions actions)
{
    QMenu *menu = window.menuBar()->addMenu(QString::fromUtf8(Config::productName));
    QAction *about = menu->addAction(QString());
    about->setObjectName(QStringLiteral("about"));
    about->setMenuRole(QAction::AboutRole);
    QObject::connect(about, &QAction::triggered, &window, [&window] { showAbout(window); });

    QAction *settings = menu->addAction(QString());
    settings->setObjectName(QStringLiteral("settings"));
    settings->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    settings->setShortcutContext(Qt::ApplicationShortcut);
    QObject::connect(settings, &QAction::triggered, &window, [&model, actions] {
        model.session().setSection(SidebarItem::Settings);
        if (actions.activate)
            actions.activate();
    });

    menu->addSeparator();
    QAction *quit = menu->addAction(QString());
    quit->setObjectName(QStringLiteral("quit"));
    quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    quit->setMenuRole(QAction::QuitRole);
    new EveryWindow(quit, menu);
    QObject::connect(quit, &QAction::triggered, &window, [actions] {
        if (actions.quit)
            actions.quit();
    });

    const auto retitle = [about, settings, quit, &model] {
        const Localizer &localizer = Localizer::shared();
        about->setText(localizer.text(QStringLiteral("settings.about")));
        settings->setText(localizer.text(QStringLiteral("common.settings")));
        quit->setText(DesktopCopy::text(QStringLiteral("quit"), model.settings().language()));
    };
    retitle();
    QObject::connect(&model, &AppModel::textsChanged, menu, retitle);
}

} // namespace AppMenu
