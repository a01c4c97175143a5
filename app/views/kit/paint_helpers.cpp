#include "paint_helpers.h"

#include <QAccessibleWidget>
#include <QPainter>
#include <QPainterPath>
#include <QWidget>

#include <cmath>

namespace {

class DecorationAccessible : public QAccessibleWidget
{
public:
    explicit DecorationAccessible(QWidget *widget) : QAccessibleWidget(widget, QAccessible::NoRole)
    {}
    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.invisible = true;
        return state;
    }
    QString text(QAccessible::Text) const override { return {}; }
};

QAccessibleInterface *decorationFactory(const QString &className, QObject *object)
{
    if ((className == QLatin1String("PersonAvatar") || className == QLatin1String("StatusDot")) &&
        object && object->isWidgetType())
        return new DecorationAccessible(static_cast<QWidget *>(object));
    return nullptr;
}

} // namespace

namespace KitPaint {

int up(qreal value)
{
    return int(std::ceil(value - 1e-6));
}

void fillRounded(QPainter *painter, const QRectF &rect, qreal radius, const QColor &color)
{
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    painter->fillPath(path, color);
}

void drawCentred(QPainter *painter, const QRect &rect, const QFont &font, const QColor &color,
                 const QString &text)
{
    painter->setFont(font);
    painter->setPen(color);
    painter->drawText(rect, Qt::AlignCenter, text);
}

void hideFromAccessibility()
{
    static const bool installed = [] {
        QAccessible::installFactory(decorationFactory);
        return true;
    }();
    Q_UNUSED(installed);
}

} // namespace KitPaint
