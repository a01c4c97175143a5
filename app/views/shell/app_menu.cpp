#include "app_menu.h"

#include "state/app_model.h"
#include "config.h"

#include <QAction>
#include <QMainWindow>
#include <QMenuBar>
#include <QMessageBox>

namespace AppMenu {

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
