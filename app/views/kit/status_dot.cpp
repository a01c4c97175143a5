#include "status_dot.h"

#include "kit/paint_helpers.h"
#include "kit/theme.h"

#include <QPainter>

StatusDot::StatusDot(Registration state, QWidget *parent) : QWidget(parent), m_state(state)
{
    KitPaint::hideFromAccessibility();
    setFixedSize(side, side);
}

void StatusDot::setState(Registration state)
{
    m_state = state;
    update();
}

QColor StatusDot::color(Registration state)
{
    switch (state) {
    case Registration::Online:
        return CallSurface::answer();
    case Registration::Failed:
        return CallSurface::hangup();
    case Registration::Offline:
    case Registration::Connecting:
        break;
    }
    return Theme::systemGray();
}

void StatusDot::paint(QPainter *painter, QPoint topLeft, Registration state)
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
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
