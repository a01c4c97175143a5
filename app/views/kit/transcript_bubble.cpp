/*
 * Measures and paints message bubbles and the unread divider of a transcript. The static functions
 * do the work from a rect and a text alone, so a caller can draw a row without a widget; the
 * widgets keep their text and pass their own rect and palette on. Measuring and painting use the
 * same font, padding and box limit, and have to change together.
 */
#include "transcript_bubble.h"

#include "kit/paint_helpers.h"
#include "kit/text_layout.h"
#include "kit/theme.h"

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>

namespace {
constexpr int bubblePadX = 16;
constexpr int bubblePadY = 10;
} // namespace

TranscriptBubble::TranscriptBubble(const QString &text, bool mine, QWidget *parent)
    : QWidget(parent), m_text(text), m_mine(mine)
{
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setAccessibleName(text);
}

void TranscriptBubble::setText(const QString &text)
{
    m_text = text;
    setAccessibleName(text);
    // The height follows from the text, so the layout has to ask for it again; update() alone
    // would paint the new text in the old height.
    updateGeometry();
    update();
}

QSize TranscriptBubble::bubbleSize(int width, const QString &text)
{
    const int box = std::min(width, maxBoxWidth);
    // An offer of 600 is cut to a box of 480, which leaves 448 for the text. An offer of 20 would
    // leave -12, so the wrap width is held at 1 or more.
    const qreal textWidth = std::max(1, box - 2 * bubblePadX);
    const QSizeF size = TextLayout::size(text, AppFont::body(), textWidth);
    return {KitPaint::up(size.width()) + 2 * bubblePadX,
            KitPaint::up(size.height()) + 2 * bubblePadY};
}

QRect TranscriptBubble::bubbleRect(const QRect &rect, const QString &text, bool mine)
{
    const QSize size = bubbleSize(rect.width(), text);
    // QRect::right() is the last pixel inside, hence the + 1: in a row from 0 and 400 wide, a
    // bubble of 132 starts at 268 and ends flush with the row.
    const int x = mine ? rect.right() + 1 - size.width() : rect.left();
    return {QPoint(x, rect.top()), size};
}

void TranscriptBubble::paint(QPainter *painter, const QRect &rect, const QPalette &palette,
                             const QString &text, bool mine)
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const int box = std::min(rect.width(), maxBoxWidth);
    // One block serves for both measuring and drawing, so the text is laid out once here. The size
    // and place repeat the sums of bubbleSize() and bubbleRect(), and must stay equal to them.
    const TextLayout::Block block(text, AppFont::body(), std::max(1, box - 2 * bubblePadX));
    const QSize size(KitPaint::up(block.size().width()) + 2 * bubblePadX,
                     KitPaint::up(block.size().height()) + 2 * bubblePadY);
    const QRect bubble(QPoint(mine ? rect.right() + 1 - size.width() : rect.left(), rect.top()),
                       size);
    KitPaint::fillRounded(painter, bubble, 18,
                          mine ? Theme::brand(palette) : Theme::incoming(palette));
    painter->setPen(mine ? QColor(Qt::white) : Theme::label(palette));
    block.draw(painter, QPointF(bubble.left() + bubblePadX, bubble.top() + bubblePadY),
               size.width() - 2 * bubblePadX, mine ? Qt::AlignRight : Qt::AlignLeft);
    painter->restore();
}

void TranscriptBubble::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paint(&painter, rect(), palette(), m_text, m_mine);
}

namespace {
QFont dividerFont()
{
    return AppFont::system(11, QFont::Bold);
}
} // namespace

UnreadDivider::UnreadDivider(const QString &label, QWidget *parent)
    : QWidget(parent), m_label(label)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAccessibleName(label);
}

// Hides QWidget::height(): on this class the name gives the height the divider needs, not the one
// it currently has.
int UnreadDivider::height()
{
    return 4 + QFontMetrics(dividerFont()).height() + 4;
}

void UnreadDivider::paint(QPainter *painter, const QRect &rect, const QString &label)
{
    painter->save();
    const QFont font = dividerFont();
    const int labelWidth = label.isEmpty() ? 0 : QFontMetrics(font).horizontalAdvance(label);
    // With no label the two lines stay 10 apart.
    const int gap = label.isEmpty() ? 10 : labelWidth + 20;
    const int line = std::max(0, (rect.width() - gap) / 2);
    const int y = rect.top() + rect.height() / 2;
    painter->fillRect(QRect(rect.left(), y, line, 1), Theme::unreadBlue());
    painter->fillRect(QRect(rect.right() + 1 - line, y, line, 1), Theme::unreadBlue());
    if (!label.isEmpty()) {
        KitPaint::drawCentred(painter,
                              QRect(rect.left() + line + 10, rect.top(), labelWidth, rect.height()),
                              font, Theme::unreadBlue(), label);
    }
    painter->restore();
}

void UnreadDivider::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paint(&painter, rect(), m_label);
}
