/*
 * Measures and paints a centred column of a symbol and up to two texts. One layout function serves
 * the size hints, the symbol's position and the painting, so these agree as long as they are given
 * the same texts and width. The static functions need no widget, and the widget itself only stores
 * the texts and passes them on.
 */
#include "empty_state.h"

#include "kit/paint_helpers.h"
#include "kit/symbols.h"
#include "kit/text_layout.h"
#include "kit/theme.h"

#include <QPainter>

#include <algorithm>

namespace {
constexpr int emptyPad = 32;
constexpr int emptySpacing = 8;
constexpr int emptySymbol = 32; // the symbol at a 28 font

// The height is the sum of the stacked parts with their gaps, and the width is that of the widest
// part. A text height stays 0 when that text is empty.
struct EmptyLayout {
    int titleHeight = 0;
    int subtitleHeight = 0;
    int width = 0;
    int height = 0;
};

// Wraps both texts at `width` and leaves out the padding. An empty text takes neither a line nor
// its gap: a title 20 high without a subtitle gives 32 + 8 + 20 = 60.
EmptyLayout emptyLayout(const QString &title, const QString &subtitle, qreal width)
{
    EmptyLayout layout;
    layout.width = emptySymbol;
    layout.height = emptySymbol;
    if (!title.isEmpty()) {
        const QSizeF size = TextLayout::size(title, AppFont::headline(), width);
        layout.titleHeight = KitPaint::up(size.height());
        layout.width = std::max(layout.width, KitPaint::up(size.width()));
        layout.height += emptySpacing + layout.titleHeight;
    }
    if (!subtitle.isEmpty()) {
        const QSizeF size = TextLayout::size(subtitle, AppFont::subheadline(), width);
        layout.subtitleHeight = KitPaint::up(size.height());
        layout.width = std::max(layout.width, KitPaint::up(size.width()));
        layout.height += emptySpacing + layout.subtitleHeight;
    }
    return layout;
}
} // namespace

EmptyState::EmptyState(const QString &symbol, const QString &title, const QString &subtitle,
                       QWidget *parent)
    : QWidget(parent), m_symbol(symbol), m_title(title), m_subtitle(subtitle)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setAccessibleName(subtitle.isEmpty() ? title : title + QLatin1Char('\n') + subtitle);
}

// The accessible name is built as in the constructor and must change with the texts. The size
// hints depend on the texts too, so the layout is told as well as the painter.
void EmptyState::setTexts(const QString &title, const QString &subtitle)
{
    if (m_title == title && m_subtitle == subtitle)
        return;
    m_title = title;
    m_subtitle = subtitle;
    setAccessibleName(subtitle.isEmpty() ? title : title + QLatin1Char('\n') + subtitle);
    updateGeometry();
    update();
}

QSize EmptyState::size(const QString &title, const QString &subtitle)
{
    // Texts are measured as if 360 were available, since no real width is known here. A column 100
    // wide and 60 high thus asks for 164 by 124 with the padding.
    const EmptyLayout layout = emptyLayout(title, subtitle, 360);
    return {layout.width + 2 * emptyPad, layout.height + 2 * emptyPad};
}

QRect EmptyState::symbolRect(const QRect &rect, const QString &title, const QString &subtitle)
{
    const QRect inner = rect.adjusted(emptyPad, emptyPad, -emptyPad, -emptyPad);
    // A rect no wider than its padding would leave zero or less to wrap in, so at least 1 is used.
    const EmptyLayout layout = emptyLayout(title, subtitle, std::max(1, inner.width()));
    // Content taller than the space sticks out equally above and below: 140 in a space of 100
    // starts 20 above it.
    const int top = inner.top() + (inner.height() - layout.height) / 2;
    // QRect's centre is rounded down for an even width, which the 1 makes up for: in a width of
    // 100 the centre is 49, and the symbol starts at 34 with 34 left on its other side.
    return {inner.center().x() - emptySymbol / 2 + 1, top, emptySymbol, emptySymbol};
}

void EmptyState::paint(QPainter *painter, const QRect &rect, const QPalette &palette,
                       const QString &symbol, const QString &title, const QString &subtitle)
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QRect inner = rect.adjusted(emptyPad, emptyPad, -emptyPad, -emptyPad);
    const EmptyLayout layout = emptyLayout(title, subtitle, std::max(1, inner.width()));
    const QRect symbolArea = symbolRect(rect, title, subtitle);
    Symbols::paint(painter, symbolArea, symbol, Theme::secondaryLabel(palette));
    // QRect::bottom() is the last row inside the rect, so the next free row is one below.
    int y = symbolArea.bottom() + 1;
    if (!title.isEmpty()) {
        y += emptySpacing;
        painter->setPen(Theme::label(palette));
        TextLayout::draw(painter, QRectF(inner.left(), y, inner.width(), layout.titleHeight), title,
                         AppFont::headline(), Qt::AlignHCenter);
        y += layout.titleHeight;
    }
    if (!subtitle.isEmpty()) {
        y += emptySpacing;
        painter->setPen(Theme::secondaryLabel(palette));
        TextLayout::draw(painter, QRectF(inner.left(), y, inner.width(), layout.subtitleHeight),
                         subtitle, AppFont::subheadline(), Qt::AlignHCenter);
    }
    painter->restore();
}

void EmptyState::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paint(&painter, rect(), palette(), m_symbol, m_title, m_subtitle);
}
