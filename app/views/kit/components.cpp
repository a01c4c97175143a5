/*
 * Paints the small widgets of a messaging interface, such as banners, avatars, bubbles and list
 * rows. Apart from the header avatar, each has a static paint function fed by arguments, and a
 * paint event hands it the widget's state. Sizes come from functions that use the same paddings
 * and fonts as the painting, so the two have to change together. Setters store the value and
 * request a repaint, plus a new layout where the text affects the size. The choice card is the one
 * that handles the mouse, and it filters application events while shown.
 */
#include "components.h"

#include "kit/symbols.h"
#include "kit/text_layout.h"
#include "kit/theme.h"
#include "rules/directory_rules.h"
#include "rules/unicode_text.h"

#include <QAccessibleWidget>
#include <QApplication>
#include <QFontMetrics>
#include <QGraphicsDropShadowEffect>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace {

// Rounds a measured length up to whole pixels so that text is not cut, but ignores floating-point
// noise: 20.0000001 gives 20, while 20.01 gives 21.
int up(qreal value)
{
    return int(std::ceil(value - 1e-6));
}

void fillRounded(QPainter *painter, const QRectF &rect, qreal radius, const QColor &color)
{
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    painter->fillPath(path, color);
}

// Avatars and status dots are decoration: the text beside them carries what they show, so
// assistive technologies skip them.
class DecorationAccessible : public QAccessibleWidget
{
public:
    explicit DecorationAccessible(QWidget *widget) : QAccessibleWidget(widget, QAccessible::NoRole)
    {}
    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        // The base state is kept and this flag added; with no role and no text, that leaves
        // assistive technologies nothing to announce.
        state.invisible = true;
        return state;
    }
    // Returns nothing for the name, description or value, even if the widget has an accessible
    // name set.
    QString text(QAccessible::Text) const override { return {}; }
};

QAccessibleInterface *decorationFactory(const QString &className, QObject *object)
{
    // Classes are matched by name as text, so renaming either widget means changing this line too.
    // A null result leaves the object to the other factories.
    if ((className == QLatin1String("PersonAvatar") || className == QLatin1String("StatusDot")) &&
        object && object->isWidgetType())
        return new DecorationAccessible(static_cast<QWidget *>(object));
    return nullptr;
}

void hideFromAccessibility()
{
    // The initialiser of a static local runs once, so the factory is installed a single time
    // however many avatars and dots are created.
    static const bool installed = [] {
        QAccessible::installFactory(decorationFactory);
        return true;
    }();
    Q_UNUSED(installed);
}

// Paints `text` centred in `rect` on one line.
void drawCentred(QPainter *painter, const QRect &rect, const QFont &font, const QColor &color,
                 const QString &text)
{
    // Leaves the painter's font and pen changed; the callers wrap their painting in save and
    // restore.
    painter->setFont(font);
    painter->setPen(color);
    painter->drawText(rect, Qt::AlignCenter, text);
}

} // namespace

// Banner

namespace {
constexpr int bannerOuterX = 16;
constexpr int bannerOuterTop = 8;
constexpr int bannerPad = 12;
} // namespace

Banner::Banner(const QString &text, QWidget *parent) : QWidget(parent), m_text(text)
{
    // Its height follows its width: a fixed height would hold it to the height of the width its
    // size hint assumes, and a narrow column would cut its last lines.
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Minimum);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setAccessibleName(text);
}

void Banner::setText(const QString &text)
{
    // An equal text stops here, which spares the layout pass that updateGeometry would set off.
    if (text == m_text)
        return;
    m_text = text;
    setAccessibleName(text);
    updateGeometry();
    update();
}

int Banner::heightForWidth(int width, const QString &text)
{
    // At width 300 the text wraps at 300 - 32 - 24 = 244. Columns too narrow for margins and
    // padding are measured at 1 instead of a negative width.
    const qreal inner = std::max(1, width - 2 * bannerOuterX - 2 * bannerPad);
    // A text 40 high gives 8 + 24 + 40 = 72. The outer margin is counted once because there is
    // none below the box.
    return bannerOuterTop + 2 * bannerPad +
           up(TextLayout::size(text, AppFont::callout(), inner).height());
}

QSize Banner::sizeHint() const
{
    // The real width is not known yet, so the hint assumes 400; height-for-width corrects it once
    // the layout has settled on a width.
    return {400, heightForWidth(400, m_text)};
}

void Banner::paint(QPainter *painter, const QRect &rect, const QPalette &palette,
                   const QString &text)
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QRectF box(rect.x() + bannerOuterX, rect.y() + bannerOuterTop,
                     rect.width() - 2 * bannerOuterX, rect.height() - bannerOuterTop);
    fillRounded(painter, box, 10, Theme::quaternaryFill(palette));
    painter->setPen(Theme::label(palette));
    TextLayout::draw(painter, box.adjusted(bannerPad, bannerPad, -bannerPad, -bannerPad), text,
                     AppFont::callout());
    painter->restore();
}

void Banner::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paint(&painter, rect(), palette(), m_text);
}

// EmptyState

namespace {
constexpr int emptyPad = 32;
constexpr int emptySpacing = 8;
constexpr int emptySymbol = 32; // the symbol at a 28 font

// A height of 0 stands for an absent text. The total width and height cover the symbol and the
// texts, without the outer padding.
struct EmptyLayout {
    int titleHeight = 0;
    int subtitleHeight = 0;
    int width = 0;
    int height = 0;
};

// Starts from the symbol's square and adds each non-empty text with its own gap, so a missing text
// leaves no hole: a title 20 high without a subtitle gives 32 + 8 + 20 = 60.
EmptyLayout emptyLayout(const QString &title, const QString &subtitle, qreal width)
{
    EmptyLayout layout;
    layout.width = emptySymbol;
    layout.height = emptySymbol;
    if (!title.isEmpty()) {
        const QSizeF size = TextLayout::size(title, AppFont::headline(), width);
        layout.titleHeight = up(size.height());
        layout.width = std::max(layout.width, up(size.width()));
        layout.height += emptySpacing + layout.titleHeight;
    }
    if (!subtitle.isEmpty()) {
        const QSizeF size = TextLayout::size(subtitle, AppFont::subheadline(), width);
        layout.subtitleHeight = up(size.height());
        layout.width = std::max(layout.width, up(size.width()));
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

void EmptyState::setTexts(const QString &title, const QString &subtitle)
{
    if (m_title == title && m_subtitle == subtitle)
        return;
    m_title = title;
    m_subtitle = subtitle;
    // Built the same way as in the constructor, so the spoken name keeps up with the painted
    // texts.
    setAccessibleName(subtitle.isEmpty() ? title : title + QLatin1Char('\n') + subtitle);
    updateGeometry();
    update();
}

QSize EmptyState::size(const QString &title, const QString &subtitle)
{
    // Measures the texts at a wrapping width of 360, whereas paint uses the real width and may
    // wrap differently. With both texts empty the result is 32 + 64 = 96 each way.
    const EmptyLayout layout = emptyLayout(title, subtitle, 360);
    return {layout.width + 2 * emptyPad, layout.height + 2 * emptyPad};
}

QRect EmptyState::symbolRect(const QRect &rect, const QString &title, const QString &subtitle)
{
    const QRect inner = rect.adjusted(emptyPad, emptyPad, -emptyPad, -emptyPad);
    const EmptyLayout layout = emptyLayout(title, subtitle, std::max(1, inner.width()));
    // Symbol and texts are centred as one block: 200 of inner height and a block of 60 put the
    // symbol 70 below the inner top. A block taller than the room starts above it.
    const int top = inner.top() + (inner.height() - layout.height) / 2;
    // For an even width, QRect::center() is the pixel left of the middle, hence the + 1: an inner
    // width of 100 from x 0 gives 49 - 16 + 1 = 34, with 34 pixels free on both sides.
    return {inner.center().x() - emptySymbol / 2 + 1, top, emptySymbol, emptySymbol};
}

void EmptyState::paint(QPainter *painter, const QRect &rect, const QPalette &palette,
                       const QString &symbol, const QString &title, const QString &subtitle)
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QRect inner = rect.adjusted(emptyPad, emptyPad, -emptyPad, -emptyPad);
    const EmptyLayout layout = emptyLayout(title, subtitle, std::max(1, inner.width()));
    // Taken from the public function so that a caller asking for the symbol's place gets the one
    // painted; the texts are then stacked below it.
    const QRect symbolArea = symbolRect(rect, title, subtitle);
    Symbols::paint(painter, symbolArea, symbol, Theme::secondaryLabel(palette));
    // QRect::bottom() is the last row inside the rectangle, so the first free row is one further
    // down.
    int y = symbolArea.bottom() + 1;
    if (!title.isEmpty()) {
        // The gaps and heights must be added in the same order and amount as in emptyLayout, or
        // the block is no longer centred.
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

// PersonAvatar

PersonAvatar::PersonAvatar(const QString &name, std::optional<QString> presence, QWidget *parent)
    : QWidget(parent), m_name(name), m_presence(std::move(presence))
{
    hideFromAccessibility();
    setFixedSize(side, side);
}

void PersonAvatar::setName(const QString &name)
{
    // The initials are worked out while painting, so storing the name and repainting is enough.
    m_name = name;
    update();
}

void PersonAvatar::setPresence(std::optional<QString> presence)
{
    m_presence = std::move(presence);
    update();
}

QColor PersonAvatar::color(const QString &presence)
{
    // The comparison is exact and case-sensitive; a state not named here, an empty one included,
    // ends up grey.
    if (presence == QLatin1String("idle"))
        return CallSurface::answer();
    if (presence == QLatin1String("ringing"))
        return Theme::ringingOrange();
    if (presence == QLatin1String("busy"))
        return CallSurface::hangup();
    return Theme::systemGray();
}

bool PersonAvatar::showsDot(const std::optional<QString> &presence)
{
    // The optional is tested first, so the dereference never touches an empty one; paint relies on
    // this check before it reads the presence for the colour.
    return presence && *presence != QLatin1String("unknown");
}

void PersonAvatar::paint(QPainter *painter, QPoint topLeft, const QPalette &palette,
                         const QString &name, const std::optional<QString> &presence)
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QRect circle(topLeft, QSize(side, side));
    painter->setPen(Qt::NoPen);
    painter->setBrush(Theme::avatarGrey(palette));
    painter->drawEllipse(circle);
    drawCentred(painter, circle, AppFont::caption(), Qt::white, AvatarText::initials(name));
    if (showsDot(presence)) {
        // The dot's square shares the avatar's bottom-right corner: for a top left of (100, 50) it
        // starts at (130, 80) and is 10 across.
        const QRectF dot(topLeft.x() + side - 10, topLeft.y() + side - 10, 10, 10);
        painter->setPen(Qt::NoPen);
        painter->setBrush(color(*presence));
        painter->drawEllipse(dot);
        // The brush is cleared so that the second ellipse adds just a ring in the window's colour
        // over the dot's edge, without painting over its fill.
        painter->setBrush(Qt::NoBrush);
        painter->setPen(QPen(Theme::windowBackground(palette), 2));
        painter->drawEllipse(dot);
    }
    painter->restore();
}

void PersonAvatar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paint(&painter, QPoint(0, 0), palette(), m_name, m_presence);
}

// HeaderAvatar

HeaderAvatar::HeaderAvatar(const QColor &fill, QWidget *parent) : QWidget(parent), m_fill(fill)
{
    setFixedSize(side, side);
}

void HeaderAvatar::setText(const QString &text)
{
    if (text == m_text)
        return;
    m_text = text;
    update();
}

void HeaderAvatar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_fill);
    painter.drawEllipse(rect());
    painter.setPen(Qt::white);
    painter.setFont(AppFont::system(16, QFont::DemiBold));
    // The text is drawn as it was set, neither shortened nor turned into initials, so the caller
    // has to supply something short enough for the circle.
    painter.drawText(rect(), Qt::AlignCenter, m_text);
}

// TranscriptBubble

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
    // Another text can change the bubble's height, so the layout is asked again before the
    // repaint.
    updateGeometry();
    update();
}

QSize TranscriptBubble::bubbleSize(int width, const QString &text)
{
    // The available width is capped first, then the bubble shrinks to its text: a text measured 60
    // wide and 20 high gives a bubble of 92 by 40, however wide the row is.
    const int box = std::min(width, maxBoxWidth);
    const qreal textWidth = std::max(1, box - 2 * bubblePadX);
    const QSizeF size = TextLayout::size(text, AppFont::body(), textWidth);
    return {up(size.width()) + 2 * bubblePadX, up(size.height()) + 2 * bubblePadY};
}

QRect TranscriptBubble::bubbleRect(const QRect &rect, const QString &text, bool mine)
{
    const QSize size = bubbleSize(rect.width(), text);
    // QRect::right() is the last pixel inside, so the + 1 makes an own bubble end flush with the
    // edge: in a rect from 0 to 299, a bubble 92 wide starts at 208.
    const int x = mine ? rect.right() + 1 - size.width() : rect.left();
    return {QPoint(x, rect.top()), size};
}

void TranscriptBubble::paint(QPainter *painter, const QRect &rect, const QPalette &palette,
                             const QString &text, bool mine)
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const int box = std::min(rect.width(), maxBoxWidth);
    // The text is laid out once and the block serves both for measuring and drawing. The
    // arithmetic below repeats that of bubbleSize and bubbleRect and has to stay equal to it, or
    // callers get a different rectangle from the one painted.
    const TextLayout::Block block(text, AppFont::body(), std::max(1, box - 2 * bubblePadX));
    const QSize size(up(block.size().width()) + 2 * bubblePadX,
                     up(block.size().height()) + 2 * bubblePadY);
    const QRect bubble(QPoint(mine ? rect.right() + 1 - size.width() : rect.left(), rect.top()),
                       size);
    fillRounded(painter, bubble, 18, mine ? Theme::brand(palette) : Theme::incoming(palette));
    painter->setPen(mine ? QColor(Qt::white) : Theme::label(palette));
    // The drawing width is the measured text width, not the row's, so right-aligned lines end at
    // the bubble's padding.
    block.draw(painter, QPointF(bubble.left() + bubblePadX, bubble.top() + bubblePadY),
               size.width() - 2 * bubblePadX, mine ? Qt::AlignRight : Qt::AlignLeft);
    painter->restore();
}

void TranscriptBubble::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paint(&painter, rect(), palette(), m_text, m_mine);
}

// UnreadDivider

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

int UnreadDivider::height()
{
    // One line of the label's font with 4 pixels above and below; the height is the same with an
    // empty label.
    return 4 + QFontMetrics(dividerFont()).height() + 4;
}

void UnreadDivider::paint(QPainter *painter, const QRect &rect, const QString &label)
{
    painter->save();
    const QFont font = dividerFont();
    const int labelWidth = label.isEmpty() ? 0 : QFontMetrics(font).horizontalAdvance(label);
    // With no label the two lines stay 10 apart.
    const int gap = label.isEmpty() ? 10 : labelWidth + 20;
    // The lines share what the gap leaves: 300 wide with a label of 80 gives a gap of 100 and two
    // lines of 100. When the label needs more than the width, both lines shrink to 0.
    const int line = std::max(0, (rect.width() - gap) / 2);
    const int y = rect.top() + rect.height() / 2;
    painter->fillRect(QRect(rect.left(), y, line, 1), Theme::unreadBlue());
    // Placed from the right edge, so an odd pixel lost in the division widens the gap and the line
    // still reaches the end.
    painter->fillRect(QRect(rect.right() + 1 - line, y, line, 1), Theme::unreadBlue());
    if (!label.isEmpty()) {
        // Starts 10 after the left line, half of the 20 that was added to the label's width for
        // the gap.
        drawCentred(painter, QRect(rect.left() + line + 10, rect.top(), labelWidth, rect.height()),
                    font, Theme::unreadBlue(), label);
    }
    painter->restore();
}

void UnreadDivider::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paint(&painter, rect(), m_label);
}

// ConversationSidebarRow

namespace {
constexpr int rowPad = 8;
// The text column's left edge: padding 8, dot 8, gap 8, avatar 40 and gap 8 make 72. The dot's
// place is counted whether or not a dot is shown.
constexpr int rowColumnX = rowPad + 8 + 8 + 40 + 8;

const QFont &rowTitleFont()
{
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

// Title and time share a baseline, so the larger ascent decides how far below the top that
// baseline lies.
int rowTitleAscent()
{
    return std::max(QFontMetrics(rowTitleFont()).ascent(), QFontMetrics(rowTimeFont()).ascent());
}

// The largest ascent and descent may come from different fonts: ascents 13 and 11 with descents 3
// and 4 give 13 + 4 = 17, more than either font's own 16 or 15.
int rowTitleHeight()
{
    return rowTitleAscent() +
           std::max(QFontMetrics(rowTitleFont()).descent(), QFontMetrics(rowTimeFont()).descent());
}

int rowPreviewHeight(int width, const QString &preview)
{
    // A row 300 wide leaves 300 - 72 - 8 = 220 for the preview. Paint builds its block with the
    // same font, width and last argument; if they differed, the row's height would not fit the
    // text.
    const int columnWidth = std::max(1, width - rowColumnX - rowPad);
    return up(TextLayout::size(preview, rowPreviewFont(), columnWidth, 2).height());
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
    updateGeometry();
    update();
}

int ConversationSidebarRow::paletteIndex(const QString &title)
{
    // Adds whole code points, so a character outside the basic plane counts once and not as two
    // surrogates. "AB" gives 65 + 66 = 131 and index 1; an empty title gives 0. The same title
    // therefore keeps its colour.
    qint64 sum = 0;
    for (const char32_t codePoint : title.toUcs4())
        sum += codePoint;
    return int(sum % 5);
}

QColor ConversationSidebarRow::color(const QString &title)
{
    // The number of colours must match the modulus in paletteIndex, and changing their order
    // recolours existing conversations.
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
    // The avatar's 40 is the least height, so short rows come to 56. A title line of 17 and a
    // preview of 32 make 17 + 2 + 32 = 51, and the row 67.
    return rowPad + std::max(40, column) + rowPad;
}

QRect ConversationSidebarRow::titleRoom(const QRect &rect, const Data &data)
{
    const int columnLeft = rect.left() + rowColumnX;
    const int columnWidth = std::max(1, rect.right() + 1 - rowPad - columnLeft);
    const int timeWidth = QFontMetrics(rowTimeFont()).horizontalAdvance(data.time);
    // The time is kept whole and the title gets the rest: in a row 300 wide, a time 30 wide leaves
    // 220 - 30 - 6 = 184. The result is 0 when the time uses up the column, and its height is the
    // whole row's, not the title line's.
    return {columnLeft, rect.top(), std::max(0, columnWidth - timeWidth - 6), rect.height()};
}

bool ConversationSidebarRow::titleIsCut(const QRect &rect, const Data &data)
{
    // Compares against the same room that paint shortens the title to; a title exactly as wide as
    // the room counts as uncut.
    return QFontMetricsF(rowTitleFont()).horizontalAdvance(data.title) >
           titleRoom(rect, data).width();
}

void ConversationSidebarRow::paint(QPainter *painter, const QRect &rect, const QPalette &palette,
                                   const Data &data)
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    if (data.selected)
        fillRounded(painter, rect, 10, Theme::unreadBlue());
    const int centreY = rect.top() + rect.height() / 2;

    painter->setPen(Qt::NoPen);
    // A selected row is filled with the dot's own colour, so the dot would not be seen. The avatar
    // keeps its position either way.
    if (data.unread && !data.selected) {
        painter->setBrush(Theme::unreadBlue());
        painter->drawEllipse(QRectF(rect.left() + rowPad, centreY - 4, 8, 8));
    }

    const QRect avatar(rect.left() + rowPad + 8 + 8, centreY - 20, 40, 40);
    painter->setBrush(data.selected ? Theme::white(1.0, 0.28) : color(data.title));
    painter->drawEllipse(avatar);
    // A badge replaces the initials but not the circle's colour, which still comes from the title.
    drawCentred(painter, avatar, rowAvatarFont(), Qt::white,
                data.badge ? *data.badge : AvatarText::initials(data.title));

    const int columnLeft = rect.left() + rowColumnX;
    const int columnWidth = std::max(1, rect.right() + 1 - rowPad - columnLeft);
    const TextLayout::Block preview(data.preview, rowPreviewFont(), columnWidth, 2);
    // Rounded the same way as in rowPreviewHeight, so the column measured here agrees with the
    // height the row was given.
    const int previewHeight = up(preview.size().height());
    const int columnHeight =
        data.preview.isEmpty() ? rowTitleHeight() : rowTitleHeight() + 2 + previewHeight;
    // Centres the text column on the same line as the avatar: with the centre at 28 and a column
    // of 17, the title line starts at 28 - 8 = 20.
    const int top = centreY - columnHeight / 2;
    const QColor primary = data.selected ? QColor(Qt::white) : Theme::label(palette);

    // Drawing text at a point places its baseline there, so one value lines up the title and the
    // smaller time.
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
    // Starts 2 below the title line, the same gap that heightForWidth counts.
    preview.draw(painter, QPointF(columnLeft, top + rowTitleHeight() + 2), columnWidth);
    painter->restore();
}

void ConversationSidebarRow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paint(&painter, rect(), palette(), m_data);
}

// AttachChoice

namespace {
constexpr int cardPad = 14;
constexpr int choiceSpacing = 6;
constexpr int choicePadX = 12;
constexpr int choicePadY = 10;
constexpr int choiceSymbol = 20;
constexpr int choiceGap = 8;

const QFont &choiceFont()
{
    static const QFont font = AppFont::system(18, QFont::Medium);
    return font;
}

int choiceHeight()
{
    // The row grows with the font but never falls below the symbol's 20 plus padding, which is 40.
    return 2 * choicePadY + std::max(QFontMetrics(choiceFont()).height(), choiceSymbol);
}
} // namespace

class AttachChoice::Card : public QWidget
{
public:
    Card(QString photoTitle, QString fileTitle, std::function<void()> photo,
         std::function<void()> file, QWidget *parent)
        : QWidget(parent), m_titles{std::move(photoTitle), std::move(fileTitle)},
          m_actions{std::move(photo), std::move(file)}
    {
        setFixedSize(cardSize());
        auto *shadow = new QGraphicsDropShadowEffect(this);
        shadow->setColor(QColor(0, 0, 0, qRound(0.16 * 255)));
        shadow->setBlurRadius(32);
        shadow->setOffset(0, 6);
        setGraphicsEffect(shadow);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        paint(&painter, rect(), palette(), m_titles[0], m_titles[1], m_pressed);
    }
    // Tests the same rectangles that paint lays the rows out in. A point between or around them
    // belongs to no row and gives -1.
    int rowAt(QPoint pos) const
    {
        for (int row = 0; row < 2; ++row) {
            if (rowRect(rect(), row).contains(pos))
                return row;
        }
        return -1;
    }
    void mousePressEvent(QMouseEvent *event) override
    {
        if (event->button() != Qt::LeftButton)
            return;
        // Just recorded here; the action waits for the release, so sliding off the row before
        // letting go cancels it.
        m_pressed = rowAt(event->position().toPoint());
        update();
    }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        if (event->button() != Qt::LeftButton)
            return;
        const int row = m_pressed;
        // Cleared before the action is called, and also when the release lands elsewhere, so no
        // row stays dimmed.
        m_pressed = -1;
        update();
        // Three conditions: a row was pressed, the release is on that same row, and its function
        // is not empty, as calling an empty one would throw.
        if (row >= 0 && row == rowAt(event->position().toPoint()) && m_actions[row])
            m_actions[row]();
    }

private:
    QString m_titles[2];
    std::function<void()> m_actions[2];
    int m_pressed = -1;
};

AttachChoice::AttachChoice(const QString &photoTitle, const QString &fileTitle,
                           std::function<void()> photo, std::function<void()> file, QWidget *parent)
    : QWidget(parent),
      m_card(new Card(photoTitle, fileTitle, std::move(photo), std::move(file), this))
{
    m_card->move(shadowMargin, shadowMargin);
    // The widget includes the shadow's margin, so it is 260 + 48 = 308 wide while the card itself
    // stays 260.
    setFixedSize(sizeHint());
}

QSize AttachChoice::cardSize()
{
    // With rows 42 high the card is 28 + 84 + 6 = 118 high. The sum must match rowRect, or the
    // bottom padding differs from the top.
    return {cardWidth, 2 * cardPad + 2 * choiceHeight() + choiceSpacing};
}

QRect AttachChoice::rowRect(const QRect &cardRect, int row)
{
    return {cardRect.left() + cardPad,
            cardRect.top() + cardPad + row * (choiceHeight() + choiceSpacing),
            cardRect.width() - 2 * cardPad, choiceHeight()};
}

QRect AttachChoice::cardRect() const
{
    return m_card->geometry();
}

QSize AttachChoice::sizeHint() const
{
    return cardSize() + QSize(2 * shadowMargin, 2 * shadowMargin);
}

void AttachChoice::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Presses anywhere in the program, the lists and the sidebar beside the card's view included.
    qApp->installEventFilter(this);
}

void AttachChoice::hideEvent(QHideEvent *event)
{
    // Without this a hidden card would go on reacting to presses and swallowing those in its
    // window.
    qApp->removeEventFilter(this);
    QWidget::hideEvent(event);
}

bool AttachChoice::eventFilter(QObject *watched, QEvent *event)
{
    // Other event types pass at once, as do presses seen by objects that are not widgets, which
    // the cast further down could not handle.
    if (event->type() != QEvent::MouseButtonPress || !watched->isWidgetType())
        return QWidget::eventFilter(watched, event);
    const auto *press = static_cast<QMouseEvent *>(event);
    const QRect card(m_card->mapToGlobal(QPoint(0, 0)), m_card->size());
    // Presses on the card go on to it as usual, and so do those in its own padding, which neither
    // choose nor dismiss.
    if (card.contains(press->globalPosition().toPoint()))
        return QWidget::eventFilter(watched, event);
    // Decides whether the press is swallowed: true stops it in the card's window, false lets it
    // through in another one. It is settled before the signal, whose slots may change this widget.
    const bool sameWindow = static_cast<QWidget *>(watched)->window() == window();
    Q_EMIT dismissRequested();
    // Like a catcher over the whole window: the press closes the card and does nothing else.
    return sameWindow;
}

void AttachChoice::paint(QPainter *painter, const QRect &cardRect, const QPalette &palette,
                         const QString &photoTitle, const QString &fileTitle, int pressedRow)
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    // Half a pixel inward on each side puts the centre of the 1-pixel outline in the middle of the
    // border pixels, so it is drawn sharp and unclipped.
    shape.addRoundedRect(QRectF(cardRect).adjusted(0.5, 0.5, -0.5, -0.5), 16, 16);
    painter->fillPath(shape, Theme::windowBackground(palette));
    painter->strokePath(shape, QPen(Theme::separator(palette), 1));
    const QString titles[2] = {photoTitle, fileTitle};
    const QString symbols[2] = {QStringLiteral("photo"), QStringLiteral("doc")};
    for (int row = 0; row < 2; ++row) {
        const QRect area =
            rowRect(cardRect, row).adjusted(choicePadX, choicePadY, -choicePadX, -choicePadY);
        // Set for each row, so dimming the first does not carry over to the second. The background
        // is already painted and stays opaque.
        painter->setOpacity(row == pressedRow ? 0.6 : 1.0);
        const QColor color = Theme::label(palette);
        // QRect::center() names a pixel, so half is added to reach its middle: an area 21 high
        // from y 0 has center 10, and the symbol starts at 10 - 10 + 0.5 = 0.5, leaving equal
        // space below.
        Symbols::paint(painter,
                       QRectF(area.left(), area.center().y() - choiceSymbol / 2.0 + 0.5,
                              choiceSymbol, choiceSymbol),
                       symbols[row], color);
        painter->setPen(color);
        painter->setFont(choiceFont());
        // Starts 20 + 8 = 28 right of the symbol's left edge; a title wider than what remains is
        // shortened to it.
        const QRect text = area.adjusted(choiceSymbol + choiceGap, 0, 0, 0);
        painter->drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
                          TextLayout::elided(titles[row], choiceFont(), text.width()));
    }
    painter->restore();
}

// SectionLabel

SectionLabel::SectionLabel(const QString &title, QWidget *parent) : QWidget(parent), m_title(title)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAccessibleName(shown(title));
}

QString SectionLabel::shown(const QString &title)
{
    // Measuring, painting and the accessible name all take the text from here. Measuring the title
    // as given would be wrong, since capitals are usually wider.
    return UnicodeText::toUpper(title, "");
}

int SectionLabel::height()
{
    return QFontMetrics(AppFont::footnote()).height();
}

QSize SectionLabel::sizeHint() const
{
    // The 8 covers the 4-pixel insets that paint leaves at both sides; without it the label would
    // be shortened at its own hinted width.
    return {QFontMetrics(AppFont::footnote()).horizontalAdvance(shown(m_title)) + 8, height()};
}

void SectionLabel::paint(QPainter *painter, const QRect &rect, const QPalette &palette,
                         const QString &title)
{
    painter->save();
    painter->setFont(AppFont::footnote());
    painter->setPen(Theme::secondaryLabel(palette));
    const QRect text = rect.adjusted(4, 0, -4, 0);
    painter->drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
                      TextLayout::elided(shown(title), AppFont::footnote(), text.width()));
    painter->restore();
}

void SectionLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paint(&painter, rect(), palette(), m_title);
}

// StatusDot

StatusDot::StatusDot(const QString &state, QWidget *parent) : QWidget(parent), m_state(state)
{
    hideFromAccessibility();
    setFixedSize(side, side);
}

void StatusDot::setState(const QString &state)
{
    m_state = state;
    update();
}

QColor StatusDot::color(const QString &state)
{
    // States other than these two, an empty string included, are shown grey, so a new state needs
    // a branch here to stand out.
    if (state == QLatin1String("online"))
        return CallSurface::answer();
    if (state == QLatin1String("failed"))
        return CallSurface::hangup();
    return Theme::systemGray();
}

void StatusDot::paint(QPainter *painter, QPoint topLeft, const QString &state)
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    painter->setBrush(color(state));
    // The circle fills the widget's fixed square when the top left is (0, 0), as the paint event
    // passes it.
    painter->drawEllipse(QRect(topLeft, QSize(side, side)));
    painter->restore();
}

void StatusDot::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paint(&painter, QPoint(0, 0), m_state);
}
