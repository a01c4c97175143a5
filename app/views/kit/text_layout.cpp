#include "text_layout.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>

#include <memory>

namespace {

struct Laid {
    qreal width = 0;
    qreal height = 0;
    bool truncated = false;
};

// Lays the text out in lines of `width`, at most `maxLines` when above 0.
Laid layOut(QTextLayout &layout, qreal width, int maxLines)
{
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.setCacheEnabled(true);
    Laid laid;
    int lines = 0;
    layout.beginLayout();
    for (;;) {
        if (maxLines > 0 && lines == maxLines) {
            const QTextLine last = layout.lineAt(lines - 1);
            laid.truncated = last.textStart() + last.textLength() < layout.text().size();
            break;
        }
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        line.setPosition(QPointF(0, laid.height));
        laid.height += line.height();
        laid.width = std::max(laid.width, line.naturalTextWidth());
        ++lines;
    }
    layout.endLayout();
    if (lines == 0)
        laid.height = QFontMetricsF(layout.font()).height();
    return laid;
}

// Line breaks of the text become line separators, which the layout breaks at (one unit for one,
// so positions stay the same).
QString prepared(const QString &text)
{
    QString result = text;
    result.replace(QLatin1Char('\n'), QChar::LineSeparator);
    return result;
}

// The text on one line: its line breaks become blanks.
QString flattened(const QString &text)
{
    QString flat = text;
    flat.replace(QLatin1Char('\n'), QLatin1Char(' '));
    flat.replace(QChar::LineSeparator, QLatin1Char(' '));
    return flat;
}

} // namespace

namespace TextLayout {

Block::Block(const QString &text, const QFont &font, qreal width, int maxLines)
    : m_layout(std::make_unique<QTextLayout>(prepared(text), font)), m_font(font),
      m_width(std::max<qreal>(width, 1))
{
    const Laid laid = layOut(*m_layout, m_width, maxLines);
    m_size = QSizeF(std::min(laid.width, m_width), laid.height);
    if (laid.truncated) {
        const QTextLine last = m_layout->lineAt(m_layout->lineCount() - 1);
        // The rest of the text on the last line: hidden in part when it does not fit there.
        const QString rest = text.mid(last.textStart());
        m_lastLine = elided(rest, font, m_width);
        m_cut = m_lastLine != flattened(rest);
    }
}

Block::~Block() = default;

void Block::draw(QPainter *painter, QPointF topLeft, qreal width, Qt::Alignment alignment) const
{
    const int count = m_layout->lineCount();
    for (int i = 0; i < count; ++i) {
        const QTextLine line = m_layout->lineAt(i);
        const bool lastCut = !m_lastLine.isNull() && i == count - 1;
        const qreal lineWidth =
            lastCut ? std::min<qreal>(width, QFontMetricsF(m_font).horizontalAdvance(m_lastLine))
                    : line.naturalTextWidth();
        qreal x = 0;
        if (alignment & Qt::AlignRight)
            x = width - lineWidth;
        else if (alignment & Qt::AlignHCenter)
            x = (width - lineWidth) / 2;
        if (lastCut) {
            painter->save();
            painter->setFont(m_font);
            painter->drawText(QPointF(topLeft.x() + x, topLeft.y() + line.y() + line.ascent()),
                              m_lastLine);
            painter->restore();
        } else {
            line.draw(painter, QPointF(topLeft.x() + x, topLeft.y()));
        }
    }
}

QSizeF size(const QString &text, const QFont &font, qreal width, int maxLines)
{
    return Block(text, font, width, maxLines).size();
}

void draw(QPainter *painter, const QRectF &rect, const QString &text, const QFont &font,
          Qt::Alignment alignment, int maxLines)
{
    Block(text, font, rect.width(), maxLines)
        .draw(painter, rect.topLeft(), rect.width(), alignment);
}

QString elided(const QString &text, const QFont &font, qreal width)
{
    const QString flat = flattened(text);
    const QFontMetricsF metrics(font);
    QString shown = metrics.elidedText(flat, Qt::ElideRight, width);
    // The elision measures the kept text and the ellipsis apart, which can come out a pixel wider
    // than the room once they are shaped together: ask again with less room until it fits.
    for (qreal room = width - 1; room > 0 && metrics.horizontalAdvance(shown) > width; --room)
        shown = metrics.elidedText(flat, Qt::ElideRight, room);
    return shown;
}

QString toolTip(const QString &text)
{
    if (text.isEmpty())
        return {};
    // Line breaks stay line breaks; blanks keep their run.
    QString escaped = text.toHtmlEscaped();
    escaped.replace(QLatin1Char('\n'), QStringLiteral("<br>"));
    return QStringLiteral("<qt style=\"white-space:pre-wrap\">") + escaped +
           QStringLiteral("</qt>");
}

} // namespace TextLayout
