#include "kit/fit_label.h"

#include "kit/text_layout.h"

#include <QHelpEvent>
#include <QPainter>
#include <QToolTip>

#include <cmath>

FitLabel::FitLabel(int maxLines, QWidget *parent) : FitLabel(QString(), maxLines, parent) {}

FitLabel::FitLabel(const QString &text, int maxLines, QWidget *parent)
    : QLabel(text, parent), m_maxLines(std::max(0, maxLines))
{
    setTextFormat(Qt::PlainText);
    QSizePolicy policy = sizePolicy();
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void FitLabel::setMaxLines(int maxLines)
{
    if (maxLines == m_maxLines)
        return;
    m_maxLines = std::max(0, maxLines);
    updateGeometry();
    update();
}

int FitLabel::textWidth(int width) const
{
    const QMargins margins = contentsMargins();
    return std::max(1, width - margins.left() - margins.right() - 2 * margin());
}

bool FitLabel::isCut() const
{
    return TextLayout::Block(text(), font(), textWidth(width()), m_maxLines).cut();
}

int FitLabel::heightForWidth(int width) const
{
    const QMargins margins = contentsMargins();
    const QSizeF size = TextLayout::size(text(), font(), textWidth(width), m_maxLines);
    return int(std::ceil(size.height())) + margins.top() + margins.bottom() + 2 * margin();
}

QSize FitLabel::sizeHint() const
{
    // The text on as few lines as its line breaks allow.
    const QMargins margins = contentsMargins();
    const int extra = margins.left() + margins.right() + 2 * margin();
    const QSizeF natural = TextLayout::size(text(), font(), QWIDGETSIZE_MAX, m_maxLines);
    const int width = int(std::ceil(natural.width())) + extra;
    return {width, heightForWidth(width)};
}

QSize FitLabel::minimumSizeHint() const
{
    const QMargins margins = contentsMargins();
    const int extra = margins.left() + margins.right() + 2 * margin();
    const int ellipsis = int(std::ceil(QFontMetricsF(font()).horizontalAdvance(QChar(0x2026))));
    const int width = std::min(sizeHint().width(), ellipsis + extra);
    const int line = int(std::ceil(TextLayout::size(QString(), font(), 1).height()));
    return {width, line + margins.top() + margins.bottom() + 2 * margin()};
}

bool FitLabel::event(QEvent *event)
{
    // A cut text shows whole in the tooltip, unless the label was given a tooltip of its own.
    if (event->type() == QEvent::ToolTip && toolTip().isEmpty()) {
        if (isCut()) {
            QToolTip::showText(static_cast<QHelpEvent *>(event)->globalPos(),
                               TextLayout::toolTip(text()), this);
        } else {
            QToolTip::hideText();
            event->ignore();
        }
        return true;
    }
    return QLabel::event(event);
}

void FitLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    drawFrame(&painter);
    const QRect box = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    const TextLayout::Block block(text(), font(), box.width(), m_maxLines);
    const Qt::Alignment align = alignment();
    qreal top = box.top();
    if (align & Qt::AlignBottom)
        top = box.bottom() + 1 - block.size().height();
    else if (align & Qt::AlignVCenter)
        top = box.top() + (box.height() - block.size().height()) / 2;
    painter.setPen(palette().color(foregroundRole()));
    block.draw(&painter, QPointF(box.left(), std::max<qreal>(box.top(), top)), box.width(),
               align & Qt::AlignHorizontal_Mask);
}
