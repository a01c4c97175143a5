/*
 * Paints the call window's round buttons, keys, capsules and shrinking title by hand, and supplies
 * its dark palette. The setters store a value and ask for a repaint, adding updateGeometry() when
 * the size hint depends on that value; painting then reads the stored fields. Measuring and
 * drawing go through the same helpers, so the room a layout gives matches what is drawn.
 * FittedTitle first picks a font size for a width, and its height, cut test and painting all start
 * from that size.
 */
#include "call_controls.h"

#include "kit/symbols.h"
#include "kit/text_layout.h"
#include "kit/theme.h"

#include <QHelpEvent>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QToolTip>

#include <cmath>

namespace {

constexpr int roundMinimumWidth = 88;
constexpr int roundTitleGap = 8;

QFont roundTitleFont()
{
    return AppFont::system(13, QFont::Medium);
}

} // namespace

namespace RoundLook {

QFont titleFont()
{
    return roundTitleFont();
}

QSize sizeHint(const QString &title, int diameter)
{
    // Measured with the font that paint() draws the title in; a different font here would give the
    // title the wrong room.
    const QFontMetrics metrics(roundTitleFont());
    // The widest of the three wins: with a 72 circle, a title 40 wide gives 88 and one 120 wide
    // gives 120.
    const int w = std::max({roundMinimumWidth, diameter, metrics.horizontalAdvance(title)});
    return {w, diameter + roundTitleGap + metrics.height()};
}

QRect circleRect(int width, int diameter)
{
    // A width of 88 and a diameter of 72 put the circle at x = 8. It sits at the top edge, so any
    // extra height falls below the title.
    return {(width - diameter) / 2, 0, diameter, diameter};
}

void paint(QPainter &painter, const QWidget &widget, const QString &title, const QString &symbol,
           const QColor &fill, const QColor &iconColor, int diameter, bool pressed)
{
    painter.setRenderHint(QPainter::Antialiasing);
    const QRect circle = circleRect(widget.width(), diameter);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawEllipse(circle);
    // A second, translucent white ellipse lightens the circle without needing a pressed colour for
    // each fill.
    if (pressed) {
        painter.setBrush(QColor(255, 255, 255, 40));
        painter.drawEllipse(circle);
    }
    // The 76 circle gets a symbol of 30, the 72 and 60 ones 24. CallRules::roundSymbolSize holds
    // the same threshold, so the two must change together.
    const int symbolSize = diameter > 72 ? 30 : 24;
    const QRectF symbolRect(circle.center().x() + 0.5 - symbolSize / 2.0,
                            circle.center().y() + 0.5 - symbolSize / 2.0, symbolSize, symbolSize);
    Symbols::paint(&painter, symbolRect, symbol, iconColor);
    painter.setFont(roundTitleFont());
    painter.setPen(Qt::white);
    // The title gets all the space under the circle but is aligned to its top, so the gap stays 8
    // even in a taller widget.
    const QRect titleRect(0, diameter + roundTitleGap, widget.width(),
                          widget.height() - diameter - roundTitleGap);
    painter.drawText(titleRect, Qt::AlignHCenter | Qt::AlignTop, title);
    // Qt sets this attribute on the window when focus moves by keyboard, so the ring shows only
    // for someone using the keys.
    if (widget.hasFocus() && widget.window()->testAttribute(Qt::WA_KeyboardFocusChange)) {
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(Theme::accent(widget.palette()), 2));
        // The pen is 2 wide and centred on its path. Moving the path in by 1 keeps the stroke
        // within the circle, which touches the widget's top edge.
        painter.drawEllipse(circle.adjusted(1, 1, -1, -1));
    }
}

} // namespace RoundLook

// RoundButton

RoundButton::RoundButton(const QString &title, const QString &symbol, const QColor &fill,
                         const QColor &iconColor, int diameter, QWidget *parent)
    : QAbstractButton(parent), m_symbol(symbol), m_fill(fill), m_iconColor(iconColor),
      m_diameter(diameter)
{
    // Goes through the setter so that the text and the accessible name are set together.
    setTitle(title);
    setCursor(Qt::PointingHandCursor);
    // Tab reaches the button but a click does not focus it, so the call window can keep the focus
    // and go on receiving typed pad digits.
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void RoundButton::setTitle(const QString &title)
{
    // The window sets the titles again at each refresh, including the ticks of a running call; an
    // unchanged title must not cause a new layout and repaint.
    if (title == text())
        return;
    setText(title);
    setAccessibleName(title);
    updateGeometry();
    update();
}

void RoundButton::setLook(const QString &symbol, const QColor &fill, const QColor &iconColor)
{
    // Only a repaint follows a change: the size hint depends on the title and diameter, not on the
    // symbol or colours.
    if (symbol == m_symbol && fill == m_fill && iconColor == m_iconColor)
        return;
    m_symbol = symbol;
    m_fill = fill;
    m_iconColor = iconColor;
    update();
}

// Affects drawing alone. Whether the button takes presses is its enabled state, which the caller
// sets separately.
void RoundButton::setOpacity(double opacity)
{
    if (qFuzzyCompare(opacity, m_opacity))
        return;
    m_opacity = opacity;
    update();
}

QRect RoundButton::circleRect() const
{
    return RoundLook::circleRect(width(), m_diameter);
}

QSize RoundButton::sizeHint() const
{
    return RoundLook::sizeHint(text(), m_diameter);
}

void RoundButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // Must be set before the shared painting, which knows nothing of opacity and draws with the
    // painter as it finds it.
    painter.setOpacity(m_opacity);
    RoundLook::paint(painter, *this, text(), m_symbol, m_fill, m_iconColor, m_diameter, isDown());
}

// InCallKey

InCallKey::InCallKey(const QString &text, double fontSize, std::optional<int> width,
                     std::optional<int> height, QWidget *parent)
    : QAbstractButton(parent), m_fontSize(fontSize), m_width(width), m_height(height)
{
    setText(text);
    setAccessibleName(text);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QFont InCallKey::keyFont() const
{
    // The size is rounded but the weight is chosen from the unrounded value: 19.6 is drawn at 20
    // and still in DemiBold. CallRules::keyWeight uses the same limit.
    return AppFont::system(int(std::lround(m_fontSize)),
                           m_fontSize < 20 ? QFont::DemiBold : QFont::Medium);
}

QSize InCallKey::sizeHint() const
{
    const QFontMetrics metrics(keyFont());
    // A given width is used as it is, even if the text is wider; otherwise text 90 wide makes a
    // key of 134.
    const int w = m_width ? *m_width : metrics.horizontalAdvance(text()) + 2 * 22;
    const int h = m_height ? *m_height : metrics.height() + 2 * 10;
    return {w, h};
}

// The key never grows past its size hint: one 75 wide in a widget of 100 stays 75 and starts at
// 12.5. In a smaller widget it shrinks to fit.
QRectF InCallKey::keyRect() const
{
    const QSize hint = sizeHint();
    const QSizeF size(std::min(hint.width(), width()), std::min(hint.height(), height()));
    return {(width() - size.width()) / 2.0, (height() - size.height()) / 2.0, size.width(),
            size.height()};
}

QColor InCallKey::fillColor() const
{
    // The alpha comes to 46 at rest (45.9 rounded) and 82 while pressed (81.6 rounded).
    return QColor(255, 255, 255, int(std::lround(255 * (isDown() ? 0.32 : 0.18))));
}

// Replaces Qt's test of the whole widget rectangle. The rectangle and radius must stay equal to
// those in paintEvent, or presses would not match the visible key.
bool InCallKey::hitButton(const QPoint &pos) const
{
    QPainterPath path;
    path.addRoundedRect(keyRect(), 10, 10);
    return path.contains(pos);
}

void InCallKey::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(keyRect(), 10, 10);
    painter.fillPath(path, fillColor());
    painter.setFont(keyFont());
    painter.setPen(Qt::white);
    painter.drawText(keyRect(), Qt::AlignCenter, text());
    if (hasFocus() && window()->testAttribute(Qt::WA_KeyboardFocusChange)) {
        painter.setPen(QPen(Theme::accent(palette()), 2));
        // The painter has no brush set, so this strokes the outline and leaves the text already
        // drawn visible.
        painter.drawPath(path);
    }
}

// PillButton

PillButton::PillButton(const QString &text, const QColor &fill, const QColor &textColor,
                       int pixelSize, int height, QWidget *parent)
    : QAbstractButton(parent), m_fill(fill), m_textColor(textColor), m_pixelSize(pixelSize),
      m_height(height)
{
    setText(text);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize PillButton::sizeHint() const
{
    const QFontMetrics metrics(AppFont::system(m_pixelSize, QFont::Medium));
    // Adding the height leaves half of it on either side, which is the radius of the round ends:
    // text 60 wide at height 32 gives 92.
    return {metrics.horizontalAdvance(text()) + m_height, m_height};
}

void PillButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled())
        painter.setOpacity(0.4);
    // The half-pixel inset leaves room for the antialiased edge. A height of 32 gives a box of 31
    // and end radii of 15.5.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    path.addRoundedRect(box, box.height() / 2, box.height() / 2);
    QColor fill = m_fill;
    if (isDown())
        fill = fill.lighter(130);
    painter.fillPath(path, fill);
    if (hasFocus() && window()->testAttribute(Qt::WA_KeyboardFocusChange)) {
        painter.setPen(QPen(Theme::accent(palette()), 2));
        painter.drawPath(path);
    }
    painter.setFont(AppFont::system(m_pixelSize, QFont::Medium));
    painter.setPen(m_textColor);
    painter.drawText(rect(), Qt::AlignCenter, text());
}

// FittedTitle

FittedTitle::FittedTitle(int pixelSize, double minimumScale, int maxLines, QWidget *parent)
    : QWidget(parent), m_pixelSize(pixelSize), m_minimumScale(minimumScale), m_maxLines(maxLines)
{
    // The height is fixed to the hint, so whatever changes the fitted size, text or width, has to
    // call updateGeometry().
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void FittedTitle::setText(const QString &text)
{
    if (text == m_text)
        return;
    m_text = text;
    setAccessibleName(text);
    updateGeometry();
    update();
}

QFont FittedTitle::fontAt(int pixelSize) const
{
    return AppFont::system(pixelSize, QFont::Bold);
}

QList<QFont> FittedTitle::fonts() const
{
    QList<QFont> all;
    // Rounded up so that no size falls below the minimum scale: 34 at 0.6 is 20.4, so the list
    // runs from 34 to 21. The bounds must match those of fittedSize.
    const int smallest = int(std::ceil(m_pixelSize * m_minimumScale));
    for (int size = m_pixelSize; size >= smallest; --size)
        all << fontAt(size);
    return all;
}

int FittedTitle::fittedSize(int width) const
{
    const int smallest = int(std::ceil(m_pixelSize * m_minimumScale));
    // Tries sizes from the largest down and stops before the smallest, which is returned
    // unmeasured; text that does not fit even there is left to be elided.
    for (int size = m_pixelSize; size > smallest; --size) {
        const QFontMetrics metrics(fontAt(size));
        // The box is far taller than any title, so only the width limits the wrapping. A width of
        // zero is measured as 1.
        const QRect needed = metrics.boundingRect(QRect(0, 0, std::max(width, 1), 100000),
                                                  Qt::TextWordWrap | Qt::AlignHCenter, m_text);
        // Fits when it takes no more lines than allowed and no word is wider than the box.
        if (needed.height() <= metrics.lineSpacing() * m_maxLines && needed.width() <= width)
            return size;
    }
    return smallest;
}

int FittedTitle::fittedPixelSize() const
{
    return fittedSize(width());
}

int FittedTitle::heightForWidth(int width) const
{
    const TextLayout::Block block(m_text, fontAt(fittedSize(width)), width, m_maxLines);
    // Rounded up, since a fractional height cut down would clip the last line: 81.3 becomes 82.
    return int(std::ceil(block.size().height()));
}

QSize FittedTitle::sizeHint() const
{
    // Without a width yet, assumes 380: the window's 420 less its margins of 20 on both sides.
    const int w = width() > 0 ? width() : 380;
    return {w, heightForWidth(w)};
}

bool FittedTitle::isCut() const
{
    return TextLayout::Block(m_text, fontAt(fittedPixelSize()), width(), m_maxLines).cut();
}

bool FittedTitle::event(QEvent *event)
{
    // A name cut on its last line shows whole in the tooltip.
    if (event->type() == QEvent::ToolTip) {
        if (isCut()) {
            QToolTip::showText(static_cast<QHelpEvent *>(event)->globalPos(),
                               TextLayout::toolTip(m_text), this);
        } else {
            // Removes a tooltip still showing from before; ignoring the event lets Qt offer it to
            // the parent widget.
            QToolTip::hideText();
            event->ignore();
        }
        return true;
    }
    return QWidget::event(event);
}

void FittedTitle::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The size hint follows the width: a layout that asked before the title had its width (a
    // window built with the call already there) asks again, or keeps a height too small.
    if (event->oldSize().width() != width())
        updateGeometry();
}

void FittedTitle::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setPen(palette().color(QPalette::WindowText));
    // The lines as measured for the height, the last allowed one elided when more remain,
    // centred in the title.
    const TextLayout::Block block(m_text, fontAt(fittedSize(width())), width(), m_maxLines);
    // A block 82 high in a title of 90 starts at 4. One taller than the widget starts at 0, so its
    // first line stays visible.
    const qreal top = std::max<qreal>(0, (height() - block.size().height()) / 2);
    block.draw(&painter, QPointF(0, top), width(), Qt::AlignHCenter);
}

QPalette callWindowPalette()
{
    QPalette palette;
    const QColor text(255, 255, 255);
    const QColor dimmed(255, 255, 255, 77);
    palette.setColor(QPalette::Window, CallSurface::background());
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Base, QColor(44, 44, 46));
    palette.setColor(QPalette::AlternateBase, QColor(58, 58, 60));
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::Button, QColor(72, 72, 74));
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::BrightText, text);
    palette.setColor(QPalette::PlaceholderText, dimmed);
    palette.setColor(QPalette::Highlight, QColor(10, 132, 255));
    palette.setColor(QPalette::HighlightedText, text);
    palette.setColor(QPalette::ToolTipBase, QColor(58, 58, 60));
    palette.setColor(QPalette::ToolTipText, text);
    palette.setColor(QPalette::Light, QColor(90, 90, 92));
    palette.setColor(QPalette::Midlight, QColor(72, 72, 74));
    palette.setColor(QPalette::Mid, QColor(50, 50, 52));
    palette.setColor(QPalette::Dark, QColor(20, 20, 22));
    palette.setColor(QPalette::Shadow, QColor(0, 0, 0));
    // Has to come last: setColor without a group writes the role for every group, and would
    // overwrite these disabled colours.
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, dimmed);
    return palette;
}
