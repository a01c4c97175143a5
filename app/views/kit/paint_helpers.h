#pragma once

#include <QColor>
#include <QFont>
#include <QRect>
#include <QRectF>
#include <QString>

class QPainter;
class QPalette;

// Small painting helpers shared by the display components. Main thread only.
namespace KitPaint {

// `value` rounded up to a whole pixel (a hair above a whole number stays that number).
int up(qreal value);
void fillRounded(QPainter *painter, const QRectF &rect, qreal radius, const QColor &color);
// Paints `text` centred in `rect` on one line.
void drawCentred(QPainter *painter, const QRect &rect, const QFont &font, const QColor &color,
                 const QString &text);
// A row's button painted by its list's delegate: a rounded box with its text on one line
// (elided), darker while pressed, its text faint when disabled.
void roundButton(QPainter *painter, const QRect &rect, const QString &text, const QPalette &palette,
                 bool pressed, bool enabled = true);
// Avatars and status dots are decoration: the text beside them carries what they show, so
// assistive technologies skip them. Installed once, by the first such widget.
void hideFromAccessibility();

} // namespace KitPaint
