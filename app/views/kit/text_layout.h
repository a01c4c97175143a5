#pragma once

#include <QFont>
#include <QRectF>
#include <QSizeF>
#include <QString>

class QPainter;

// Plain text laid out in lines for painting: words wrap at the width, a word longer than a line
// breaks anywhere, and a text cut to a number of lines ends its last line with an ellipsis.
// Everything is drawn as plain text (never interpreted as markup).
namespace TextLayout {

// The size the text takes within `width` (the widest line, the height of the lines), at most
// `maxLines` lines when it is above 0.
QSizeF size(const QString &text, const QFont &font, qreal width, int maxLines = 0);
// Paints the text in `rect` with the painter's pen; lines are aligned to the left, the right or
// the centre of the rect by `alignment`.
void draw(QPainter *painter, const QRectF &rect, const QString &text, const QFont &font,
          Qt::Alignment alignment = Qt::AlignLeft, int maxLines = 0);
// The text on one line of `width`, cut with an ellipsis at the end when it does not fit.
QString elided(const QString &text, const QFont &font, qreal width);

} // namespace TextLayout
