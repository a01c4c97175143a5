/*
 * Draws a small coloured disc for a state string. The static paint can serve callers without a
 * widget, and paintEvent uses it with the stored state.
 */
#include "status_dot.h"

#include "kit/paint_helpers.h"
#include "kit/theme.h"

#include <QPainter>

StatusDot::StatusDot(const QString &state, QWidget *parent) : QWidget(parent), m_state(state)
{
    KitPaint::hideFromAccessibility();
    setFixedSize(side, side);
}

void StatusDot::setState(const QString &state)
{
    m_state = state;
    // The colour is worked out only while painting, so a new state needs a repaint to show.
    update();
}

QColor StatusDot::color(const QString &state)
{
    if (state == QLatin1String("online"))
        return CallSurface::answer();
    if (state == QLatin1String("failed"))
        return CallSurface::hangup();
    return Theme::systemGray();
}

void StatusDot::paint(QPainter *painter, QPoint topLeft, const QString &state)
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // An outline would spread past the 8 pixel square.
    painter->setPen(Qt::NoPen);
    painter->setBrush(color(state));
    painter->drawEllipse(QRect(topLeft, QSize(side, side)));
    painter->restore();
}

void StatusDot::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paint(&painter, QPoint(0, 0), m_state);
}
