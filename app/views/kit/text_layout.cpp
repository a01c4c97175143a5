#include "text_layout.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>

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

} // namespace

namespace TextLayout {

QSizeF size(const QString &text, const QFont &font, qreal width, int maxLines)
{
    QTextLayout layout(prepared(text), font);
    const Laid laid = layOut(layout, std::max<qreal>(width, 1), maxLines);
    return {std::min(laid.width, width), laid.height};
}

void draw(QPainter *painter, const QRectF &rect, const QString &text, const QFont &font,
          Qt::Alignment alignment, int maxLines)
{
    QTextLayout layout(prepared(text), font);
    const Laid laid = layOut(layout, std::max<qreal>(rect.width(), 1), maxLines);
    const int count = layout.lineCount();
    for (int i = 0; i < count; ++i) {
        const QTextLine line = layout.lineAt(i);
        const bool lastCut = laid.truncated && i == count - 1;
        const qreal lineWidth =
            lastCut ? std::min<qreal>(rect.width(),
                                      QFontMetricsF(font).horizontalAdvance(
                                          elided(text.mid(line.textStart()), font, rect.width())))
                    : line.naturalTextWidth();
        qreal x = 0;
        if (alignment & Qt::AlignRight)
            x = rect.width() - lineWidth;
        else if (alignment & Qt::AlignHCenter)
            x = (rect.width() - lineWidth) / 2;
        if (lastCut) {
            const QString rest = elided(text.mid(line.textStart()), font, rect.width());
            painter->save();
            painter->setFont(font);
            painter->drawText(QPointF(rect.x() + x, rect.y() + line.y() + line.ascent()), rest);
            painter->restore();
        } else {
            line.draw(painter, QPointF(rect.x() + x, rect.y()));
        }
    }
}

QString elided(const QString &text, const QFont &font, qreal width)
{
    QString flat = text;
    flat.replace(QLatin1Char('\n'), QLatin1Char(' '));
    flat.replace(QChar::LineSeparator, QLatin1Char(' '));
    return QFontMetricsF(font).elidedText(flat, Qt::ElideRight, width);
}

} // namespace TextLayout
