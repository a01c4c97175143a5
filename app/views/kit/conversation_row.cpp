/*
 * Measures and paints one row of a conversation list. The static functions need only a width or
 * rectangle and the row's data, so a row can be measured and painted without a widget; the
 * widget's overrides hand them its stored data. heightForWidth and paint each work out the text
 * column from the same offsets, fonts and two-line limit: a change to one must be made in the
 * other, or the text no longer fits the height the layout gave it.
 */
#include "conversation_row.h"

#include "kit/paint_helpers.h"
#include "kit/text_layout.h"
#include "kit/theme.h"
#include "rules/directory_rules.h"

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>

namespace {
constexpr int rowPad = 8;
// Padding, 8 pixel dot, gap, 40 pixel avatar, gap: the text starts at 72. paint places the dot and
// the avatar with the same numbers written out.
constexpr int rowColumnX = rowPad + 8 + 8 + 40 + 8;

const QFont &rowTitleFont()
{
    // Built on the first call, not at program start, when no application object exists yet.
    static const QFont font = AppFont::system(14, QFont::DemiBold);
    return font;
}
const QFont &rowTimeFont()
{
    static const QFont font = AppFont::system(12);
    return font;
}
const QFont &rowPreviewFont()
{
    static const QFont font = AppFont::system(13);
    return font;
}
const QFont &rowAvatarFont()
{
    static const QFont font = AppFont::system(13, QFont::DemiBold);
    return font;
}

// Title and time stand on one baseline, so the taller ascent of the two fonts sets it.
int rowTitleAscent()
{
    return std::max(QFontMetrics(rowTitleFont()).ascent(), QFontMetrics(rowTimeFont()).ascent());
}

int rowTitleHeight()
{
    return rowTitleAscent() +
           std::max(QFontMetrics(rowTitleFont()).descent(), QFontMetrics(rowTimeFont()).descent());
}

int rowPreviewHeight(int width, const QString &preview)
{
    // At width 280 the column is 280 - 72 - 8 = 200; a row too narrow for text still measures with
    // 1.
    const int columnWidth = std::max(1, width - rowColumnX - rowPad);
    return KitPaint::up(TextLayout::size(preview, rowPreviewFont(), columnWidth, 2).height());
}
} // namespace

ConversationSidebarRow::ConversationSidebarRow(Data data, QWidget *parent)
    : QWidget(parent), m_data(std::move(data))
{
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void ConversationSidebarRow::setData(Data data)
{
    m_data = std::move(data);
    // Another preview can change the number of lines, so the layout must ask for the height again;
    // update repaints even when the height stays.
    updateGeometry();
    update();
}

int ConversationSidebarRow::paletteIndex(const QString &title)
{
    // Whole code points are summed, so a surrogate pair counts once. "AB" gives 65 + 66 = 131,
    // index 1; an empty title gives 0.
    qint64 sum = 0;
    for (const char32_t codePoint : title.toUcs4())
        sum += codePoint;
    return int(sum % 5);
}

QColor ConversationSidebarRow::color(const QString &title)
{
    static const QColor colors[5] = {
        QColor::fromRgbF(0.56f, 0.56f, 0.58f), QColor::fromRgbF(0.20f, 0.48f, 0.82f),
        QColor::fromRgbF(0.18f, 0.62f, 0.49f), QColor::fromRgbF(0.55f, 0.36f, 0.74f),
        QColor::fromRgbF(0.84f, 0.45f, 0.24f)};
    return colors[paletteIndex(title)];
}

int ConversationSidebarRow::heightForWidth(int width, const Data &data)
{
    // Without a preview the title alone is the column, centred beside the avatar.
    const int column = data.preview.isEmpty()
                           ? rowTitleHeight()
                           : rowTitleHeight() + 2 + rowPreviewHeight(width, data.preview);
    return rowPad + std::max(40, column) + rowPad;
}

QRect ConversationSidebarRow::titleRoom(const QRect &rect, const Data &data)
{
    const int columnLeft = rect.left() + rowColumnX;
    // QRect::right() is left + width - 1, hence the + 1.
    const int columnWidth = std::max(1, rect.right() + 1 - rowPad - columnLeft);
    const int timeWidth = QFontMetrics(rowTimeFont()).horizontalAdvance(data.time);
    // With a column of 200 and a time 40 wide, the title gets 200 - 40 - 6 = 154; a time wider
    // than the column leaves 0.
    return {columnLeft, rect.top(), std::max(0, columnWidth - timeWidth - 6), rect.height()};
}

bool ConversationSidebarRow::titleIsCut(const QRect &rect, const Data &data)
{
    return QFontMetricsF(rowTitleFont()).horizontalAdvance(data.title) >
           titleRoom(rect, data).width();
}

void ConversationSidebarRow::paint(QPainter *painter, const QRect &rect, const QPalette &palette,
                                   const Data &data)
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    if (data.selected)
        KitPaint::fillRounded(painter, rect, 10, Theme::unreadBlue());
    const int centreY = rect.top() + rect.height() / 2;

    painter->setPen(Qt::NoPen);
    // A selected row is filled with the dot's own colour, so the dot would not show.
    if (data.unread && !data.selected) {
        painter->setBrush(Theme::unreadBlue());
        painter->drawEllipse(QRectF(rect.left() + rowPad, centreY - 4, 8, 8));
    }

    const QRect avatar(rect.left() + rowPad + 8 + 8, centreY - 20, 40, 40);
    painter->setBrush(data.selected ? Theme::white(1.0, 0.28) : color(data.title));
    painter->drawEllipse(avatar);
    // A badge that is set but empty still replaces the initials.
    KitPaint::drawCentred(painter, avatar, rowAvatarFont(), Qt::white,
                          data.badge ? *data.badge : AvatarText::initials(data.title));

    const int columnLeft = rect.left() + rowColumnX;
    const int columnWidth = std::max(1, rect.right() + 1 - rowPad - columnLeft);
    const TextLayout::Block preview(data.preview, rowPreviewFont(), columnWidth, 2);
    const int previewHeight = KitPaint::up(preview.size().height());
    const int columnHeight =
        data.preview.isEmpty() ? rowTitleHeight() : rowTitleHeight() + 2 + previewHeight;
    // The column is centred as a block, like the avatar, so a row taller than needed keeps both in
    // line.
    const int top = centreY - columnHeight / 2;
    const QColor primary = data.selected ? QColor(Qt::white) : Theme::label(palette);

    const int baseline = top + rowTitleAscent();
    const int timeWidth = QFontMetrics(rowTimeFont()).horizontalAdvance(data.time);
    painter->setPen(primary);
    painter->setFont(rowTimeFont());
    painter->drawText(QPoint(columnLeft + columnWidth - timeWidth, baseline), data.time);
    painter->setFont(rowTitleFont());
    painter->drawText(
        QPoint(columnLeft, baseline),
        TextLayout::elided(data.title, rowTitleFont(), titleRoom(rect, data).width()));

    painter->setPen(data.selected ? Theme::white(1.0, 0.85) : Theme::secondaryLabel(palette));
    preview.draw(painter, QPointF(columnLeft, top + rowTitleHeight() + 2), columnWidth);
    painter->restore();
}

void ConversationSidebarRow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paint(&painter, rect(), palette(), m_data);
}
