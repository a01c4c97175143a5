#include "status_menu.h"

#include "state/app_model.h"
#include "config.h"
#include "kit/components.h"

#include <QAction>
#include <QIcon>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QSystemTrayIcon>

namespace {

// The phone symbol: the desktop's icon when the theme has one, else a drawn handset.
QIcon phoneIcon()
{
    const QIcon themed = QIcon::fromTheme(QStringLiteral("call-start-symbolic"));
    if (!themed.isNull())
        return themed;
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(52, 199, 89));
    QPainterPath handset;
    handset.moveTo(7, 4);
    handset.lineTo(12, 4);
    handset.lineTo(14, 11);
    handset.lineTo(11, 14);
    handset.cubicTo(13, 19, 16, 22, 21, 24);
    handset.lineTo(24, 21);
    handset.lineTo(28, 23);
    handset.lineTo(28, 28);
    handset.cubicTo(16, 28, 4, 16, 4, 7);
    handset.closeSubpath();
    painter.drawPath(handset);
    return QIcon(pixmap);
}

// The registration dot of the status row.
QIcon dotIcon(Registration state)
{
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    StatusDot::paint(&painter, QPoint((16 - StatusDot::side) / 2, (16 - StatusDot::side) / 2),
                     state);
    return QIcon(pixmap);
}

} // namespace

StatusMenu::StatusMenu(AppModel &model, Actions actions, QObject *parent)
    : QObject(parent), m_model(model), m_actions(std::move(actions)), m_menu(new QMenu),
      m_icon(new QSystemTrayIcon(phoneIcon(), this))
{
    m_status = m_menu->addAction(QString());
    m_status->setEnabled(false);
    m_return = m_menu->addAction(QString());
    m_settings = m_menu->addAction(QString());
    m_menu->addSeparator();
    m_quit = m_menu->addAction(QString());

    connect(m_return, &QAction::triggered, this, [this] {
        if (m_actions.presentCall)
            m_actions.presentCall();
    });
    connect(m_settings, &QAction::triggered, this, [this] {
        m_model.session().setSection(SidebarItem::Settings);
        if (m_actions.activate)
            m_actions.activate();
    });
    connect(m_quit, &QAction::triggered, this, [this] {
        if (m_actions.quit)
            m_actions.quit();
    });
    // A click on the icon itself brings the window up; the menu opens on the context click.
    connect(m_icon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason r) {
        if (r == QSystemTrayIcon::Trigger && m_actions.activate)
            m_actions.activate();
    });

    for (auto changed : {&SessionState::registrationChanged, &SessionState::profileChanged,
                         &SessionState::signedInChanged})
        connect(&m_model.session(), changed, this, &StatusMenu::refresh);
    connect(&m_model.call(), &CallState::callsChanged, this, &StatusMenu::refresh);
    connect(&m_model, &AppModel::textsChanged, this, &StatusMenu::refresh);
    refresh();

    m_icon->setContextMenu(m_menu);
    if (QSystemTrayIcon::isSystemTrayAvailable())
        m_icon->show();
}

StatusMenu::~StatusMenu()
{
    delete m_menu;
}

QString StatusMenu::label() const
{
    if (m_model.session().signedIn() && m_model.session().profile())
        return m_model.session().profile()->extensionNumber;
    return {};
}

void StatusMenu::refresh()
{
    const Localizer &localizer = Localizer::shared();
    m_status->setText(m_model.statusLine());
    m_status->setIcon(dotIcon(m_model.session().registration()));
    m_return->setText(localizer.text(QStringLiteral("call.returnToCall")));
    m_return->setVisible(m_model.call().hasLiveCall());
    m_settings->setText(localizer.text(QStringLiteral("common.settings")));
    m_quit->setText(DesktopCopy::text(QStringLiteral("quit"), m_model.settings().language()));
    const QString extension = label();
    const QString product = QString::fromUtf8(Config::productName);
    m_icon->setToolTip(extension.isEmpty() ? product
                                           : product + QStringLiteral(" \u2014 ") + extension);
}
