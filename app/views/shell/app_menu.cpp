/*
 * Adds the product's menu to the main window and supplies a style that draws the tool bar overflow
 * arrows itself. install creates the actions, routes them to the model or to the caller's
 * callbacks, and renames them whenever the model announces new texts. The quit action is also
 * passed to the program's other windows by an event filter that lives as long as the menu.
 */
#include "app_menu.h"

#include "config.h"
#include "state/app_model.h"

#include <QAction>
#include <QApplication>
#include <QIconEngine>
#include <QMainWindow>
#include <QMenuBar>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QProxyStyle>

namespace AppMenu {

namespace {

// Gives every window the program shows (the call window, the sheets and alerts over the main
// window, which block the main window's own shortcuts while they are open) the action, so that
// its shortcut works wherever the focus is. Menus and other popups do not take it: a menu would
// list it.
class EveryWindow : public QObject
{
public:
    // Windows already on screen will not send another Show soon, so they are served at once; the
    // filter on the application catches the later ones.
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
        // The event is only observed; returning true would keep the widget from receiving it.
        return false;
    }

private:
    void give(QWidget *widget)
    {
        // Show arrives for child widgets too, and they are passed over.
        if (!widget->isWindow() || qobject_cast<QMenu *>(widget))
            return;
        const Qt::WindowType type = widget->windowType();
        if (type != Qt::Window && type != Qt::Dialog && type != Qt::Sheet && type != Qt::Tool)
            return;
        // A window that is hidden and shown again comes through here each time and already has the
        // action.
        if (!widget->actions().contains(m_action))
            widget->addAction(m_action);
    }

    QAction *m_action; // Not owned; a child of the menu, as this is.
};

// The overflow arrow: two chevrons in the text colour, pointing where the hidden items are.
class OverflowArrow final : public QIconEngine
{
public:
    explicit OverflowArrow(bool vertical) : m_vertical(vertical) {}
    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State) override
    {
        const QPalette palette = QApplication::palette();
        const QColor colour = palette.color(
            mode == QIcon::Disabled ? QPalette::Disabled : QPalette::Active, QPalette::ButtonText);
        const qreal side = std::min(rect.width(), rect.height());
        // Centres a square in the rectangle: 15 by 21 at the origin gives side 15, left 0 and top
        // 3.
        const QRectF box(rect.center().x() - side / 2 + 0.5, rect.center().y() - side / 2 + 0.5,
                         side, side);
        QPainterPath path;
        // Drawn in a unit square, pointing right: the chevrons span 0.25 to 0.45 and 0.55 to 0.75,
        // so the pair is centred on 0.5.
        for (const qreal offset : {0.25, 0.55}) {
            path.moveTo(offset, 0.25);
            path.lineTo(offset + 0.2, 0.5);
            path.lineTo(offset, 0.75);
        }
        QTransform toBox;
        toBox.translate(box.left(), box.top());
        toBox.scale(box.width(), box.height());
        // QTransform applies the call made last to the points first, so the path is turned about
        // its centre before it is scaled. The tip at (0.45, 0.5) goes to (0.5, 0.45), pointing
        // down.
        if (m_vertical) {
            toBox.translate(0.5, 0.5);
            toBox.rotate(90);
            toBox.translate(-0.5, -0.5);
        }
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        // The path is mapped rather than the painter, so the pen is not scaled with it: side 16
        // gives 1.6, and side 8 stays at the minimum of 1.
        painter->setPen(QPen(colour, std::max<qreal>(1.0, side / 10), Qt::SolidLine, Qt::RoundCap,
                             Qt::RoundJoin));
        painter->setBrush(Qt::NoBrush);
        painter->drawPath(toBox.map(path));
        painter->restore();
    }
    QIconEngine *clone() const override { return new OverflowArrow(m_vertical); }

private:
    bool m_vertical;
};

class DrawnOverflowStyle final : public QProxyStyle
{
public:
    QIcon standardIcon(StandardPixmap which, const QStyleOption *option,
                       const QWidget *widget) const override
    {
        // QIcon takes ownership of the engine. Other icons come from the base style.
        if (which == SP_ToolBarHorizontalExtensionButton)
            return QIcon(new OverflowArrow(false));
        if (which == SP_ToolBarVerticalExtensionButton)
            return QIcon(new OverflowArrow(true));
        return QProxyStyle::standardIcon(which, option, widget);
    }
};

} // namespace

QStyle *makeStyle()
{
    return new DrawnOverflowStyle;
}

void showAbout(QMainWindow &window)
{
    const QString product = QString::fromUtf8(Config::productName);
    QMessageBox::about(&window, product,
                       product + QLatin1Char('\n') + QString::fromUtf8(Config::versionLabel));
}

// The callbacks are copied and may be empty, but the model is held by reference and must outlive
// the menu.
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
        // The section is chosen before the window is brought up, so it appears on the settings.
        model.session().setSection(SidebarItem::Settings);
        if (actions.activate)
            actions.activate();
    });

    menu->addSeparator();
    QAction *quit = menu->addAction(QString());
    quit->setObjectName(QStringLiteral("quit"));
    quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    quit->setMenuRole(QAction::QuitRole);
    // Quit keeps the default window context, so its shortcut works only in windows that carry the
    // action.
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
    // With the menu as context, the connection ends together with the actions it renames.
    QObject::connect(&model, &AppModel::textsChanged, menu, retitle);
}

} // namespace AppMenu
