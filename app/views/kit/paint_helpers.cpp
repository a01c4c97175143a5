/*
 * Small painting functions plus an accessibility factory that marks two kinds of widget as
 * invisible to assistive tools. roundButton() restores the painter's state, while fillRounded()
 * and drawCentred() work with the caller's render hints, and the latter leaves its font and pen
 * set.
 */
#include "paint_helpers.h"

#include "text_layout.h"
#include "theme.h"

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

// Matches by class name, so renaming either widget class would end its hiding. For other classes
// the null result lets Qt go on to its other factories.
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
    // The small allowance absorbs floating-point noise: 20.0000001 stays 20, while 20.3 becomes
    // 21.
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

void roundButton(QPainter *painter, const QRect &rect, const QString &text, const QPalette &palette,
                 bool pressed, bool enabled)
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // The half-pixel inset puts the middle of the one-pixel outline on pixel centres, which keeps
    // straight edges sharp and inside `rect`.
    path.addRoundedRect(QRectF(rect).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    painter->fillPath(path, pressed ? Theme::separator(palette) : Theme::quaternaryFill(palette));
    painter->setPen(QPen(Theme::separator(palette), 1));
    painter->drawPath(path);
    painter->setPen(enabled ? Theme::label(palette) : Theme::tertiaryLabel(palette));
    painter->setFont(AppFont::footnote());
    // The text is shortened to leave 4 pixels free on each side.
    painter->drawText(rect, Qt::AlignCenter,
                      TextLayout::elided(text, AppFont::footnote(), rect.width() - 8));
    painter->restore();
}

void hideFromAccessibility()
{
    // The static's initialiser runs once, so repeated calls do not install the factory again.
    static const bool installed = [] {
        QAccessible::installFactory(decorationFactory);
        return true;
    }();
    Q_UNUSED(installed);
}

} // namespace KitPaint
