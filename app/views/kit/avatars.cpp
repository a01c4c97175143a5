/*
 * Paints two round avatars of fixed size. The person's avatar draws through a static function that
 * takes its whole state as arguments, so it can be painted without a widget, and the presence
 * dot's colour and visibility are static rules beside it. The header's avatar draws straight from
 * its members. Setters store the value and request a repaint; no new layout is needed because the
 * size never depends on the content.
 */
#include "avatars.h"

#include "kit/paint_helpers.h"
#include "kit/theme.h"
#include "rules/directory_rules.h"

#include <QPainter>

PersonAvatar::PersonAvatar(const QString &name, std::optional<QString> presence, QWidget *parent)
    : QWidget(parent), m_name(name), m_presence(std::move(presence))
{
    KitPaint::hideFromAccessibility();
    setFixedSize(side, side);
}

void PersonAvatar::setName(const QString &name)
{
    m_name = name;
    update();
}

void PersonAvatar::setPresence(std::optional<QString> presence)
{
    m_presence = std::move(presence);
    update();
}

QColor PersonAvatar::color(const QString &presence)
{
    if (presence == QLatin1String("idle"))
        return CallSurface::answer();
    if (presence == QLatin1String("ringing"))
        return Theme::ringingOrange();
    if (presence == QLatin1String("busy"))
        return CallSurface::hangup();
    return Theme::systemGray();
}

bool PersonAvatar::showsDot(const std::optional<QString> &presence)
{
    // No presence and "unknown" both hide the dot. Another unrecognised string still shows one, in
    // the grey that color falls back to.
    return presence && *presence != QLatin1String("unknown");
}

void PersonAvatar::paint(QPainter *painter, QPoint topLeft, const QPalette &palette,
                         const QString &name, const std::optional<QString> &presence)
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QRect circle(topLeft, QSize(side, side));
    painter->setPen(Qt::NoPen);
    painter->setBrush(Theme::avatarGrey(palette));
    painter->drawEllipse(circle);
    KitPaint::drawCentred(painter, circle, AppFont::caption(), Qt::white,
                          AvatarText::initials(name));
    if (showsDot(presence)) {
        // For an avatar at (0, 0) the dot spans 30 to 40 on both axes, flush with the corner of
        // the 40-pixel square.
        const QRectF dot(topLeft.x() + side - 10, topLeft.y() + side - 10, 10, 10);
        painter->setPen(Qt::NoPen);
        painter->setBrush(color(*presence));
        painter->drawEllipse(dot);
        // The ring comes after the fill, in the background's colour. Its 2-pixel pen is centred on
        // the dot's edge, so it covers 1 pixel of the dot and sets it apart from the circle.
        painter->setBrush(Qt::NoBrush);
        painter->setPen(QPen(Theme::windowBackground(palette), 2));
        painter->drawEllipse(dot);
    }
    painter->restore();
}

void PersonAvatar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paint(&painter, QPoint(0, 0), palette(), m_name, m_presence);
}

HeaderAvatar::HeaderAvatar(const QColor &fill, QWidget *parent) : QWidget(parent), m_fill(fill)
{
    setFixedSize(side, side);
}

void HeaderAvatar::setText(const QString &text)
{
    if (text == m_text)
        return;
    m_text = text;
    update();
}

void HeaderAvatar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_fill);
    painter.drawEllipse(rect());
    painter.setPen(Qt::white);
    painter.setFont(AppFont::system(16, QFont::DemiBold));
    painter.drawText(rect(), Qt::AlignCenter, m_text);
}
