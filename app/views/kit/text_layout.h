#pragma once

#include <QFont>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <memory>

class QPainter;
class QTextLayout;

// Plain text laid out in lines for painting: words wrap at the width, a word longer than a line
// breaks anywhere, and a text cut to a number of lines ends its last line with an ellipsis.
// Everything is drawn as plain text (never interpreted as markup).
namespace TextLayout {

// A text laid out once, to measure and then paint.
class Block
{
public:
    Block(const QString &text, const QFont &font, qreal width, int maxLines = 0);
    ~Block();
    Block(const Block &) = delete;
    Block &operator=(const Block &) = delete;
    QSizeF size() const { return m_size; }
    // Whether part of the text is hidden (its last line then ends with an ellipsis).
    bool cut() const { return m_cut; }
    // Paints the lines from `topLeft` with the painter's pen, aligned within `width`.
    void draw(QPainter *painter, QPointF topLeft, qreal width,
              Qt::Alignment alignment = Qt::AlignLeft) const;

private:
    std::unique_ptr<QTextLayout> m_layout;
    QFont m_font;
    qreal m_width;
    QSizeF m_size;
    QString m_lastLine; // the last line with the rest of the text, when more lines remained
    bool m_cut = false;
};

// The size the text takes within `width` (the widest line, the height of the lines), at most
// `maxLines` lines when it is above 0.
QSizeF size(const QString &text, const QFont &font, qreal width, int maxLines = 0);
// Paints the text in `rect` with the painter's pen; lines are aligned to the left, the right or
// the centre of the rect by `alignment`.
void draw(QPainter *painter, const QRectF &rect, const QString &text, const QFont &font,
          Qt::Alignment alignment = Qt::AlignLeft, int maxLines = 0);
// The text on one line of `width`, cut with an ellipsis at the end when it does not fit.
QString elided(const QString &text, const QFont &font, qreal width);

// A tooltip that shows `text` exactly as it is: escaped and marked as rich text, so neither
// markup in the text nor an ampersand is interpreted or shown as an entity.
QString toolTip(const QString &text);

} // namespace TextLayout
