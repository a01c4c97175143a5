/*
 * Supplies the fonts and colours of the screens and two buttons painted with them. Most colours
 * are computed from the palette passed in at each call, so they follow a palette change without
 * stored state; the contrast setting is the one shared variable, and changing it repaints the
 * widgets. The buttons read these colours while painting, and the fill button measures its text
 * with the same helper that it paints with, so its height and its drawing agree.
 */
#include "theme.h"

#include <QApplication>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <QStyleOption>
#include <QWidget>

#include <atomic>

namespace AppFont {

QFont system(int pixelSize, QFont::Weight weight)
{
    // Starts from the application font, so family and other traits carry over and only size and
    // weight are replaced.
    QFont font = QApplication::font();
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

// Made on first use, once the application font is set.
#define APP_FONT(name, size, weight)                                                               \
    const QFont &name()                                                                            \
    {                                                                                              \
        static const QFont font = system(size, weight);                                            \
        return font;                                                                               \
    }

// Each font is kept from its first use: a later change of the application font reaches new calls
// of system() but not these.
APP_FONT(largeTitle, 34, QFont::Bold)
APP_FONT(title, 28, QFont::Bold)
APP_FONT(title2, 22, QFont::Bold)
APP_FONT(title3, 20, QFont::DemiBold)
APP_FONT(headline, 17, QFont::DemiBold)
APP_FONT(body, 17, QFont::Normal)
APP_FONT(callout, 16, QFont::Normal)
APP_FONT(subheadline, 15, QFont::Normal)
APP_FONT(footnote, 13, QFont::Normal)
APP_FONT(caption, 12, QFont::Normal)
APP_FONT(caption2, 11, QFont::Normal)
APP_FONT(dial, 56, QFont::Normal)
#undef APP_FONT

} // namespace AppFont

namespace Brand {

QColor color(ColorScheme scheme, ColorContrast contrast)
{
    const bool increased = contrast == ColorContrast::Increased;
    if (scheme == ColorScheme::Dark)
        return increased ? QColor(255, 154, 77) : QColor(255, 122, 26);
    return increased ? QColor(194, 82, 0) : QColor(255, 109, 0);
}

} // namespace Brand

namespace CallSurface {

const QColor &background()
{
    static const QColor color(28, 28, 30);
    return color;
}

const QColor &control()
{
    // Mostly transparent white, so the visible shade depends on what lies beneath it.
    static const QColor color = Theme::white(1.0, 0.18);
    return color;
}

const QColor &hangup()
{
    static const QColor color(255, 59, 48);
    return color;
}

const QColor &answer()
{
    static const QColor color(52, 199, 89);
    return color;
}

} // namespace CallSurface

namespace Theme {

namespace {
// Atomic, so the value can be read from another thread while it is being set; the repaint in
// setContrast still belongs to the main thread.
std::atomic<ColorContrast> currentContrast{ColorContrast::Standard};

QColor withAlpha(QColor color, double alpha)
{
    // Multiplies instead of replacing, so a colour that is already translucent stays so: an alpha
    // of 0.8 with 0.5 gives 0.4.
    color.setAlphaF(float(color.alphaF() * alpha));
    return color;
}
} // namespace

QColor white(double level, double alpha)
{
    QColor color = QColor::fromRgbF(float(level), float(level), float(level));
    color.setAlphaF(float(alpha));
    return color;
}

ColorScheme scheme(const QPalette &palette)
{
    // Judged by the window colour itself on a scale of 0 to 255, not by a system setting, so a
    // custom palette gets matching colours. A lightness of 127 is dark, 128 is light.
    return palette.color(QPalette::Window).lightness() < 128 ? ColorScheme::Dark
                                                             : ColorScheme::Light;
}

bool isDark(const QPalette &palette)
{
    return scheme(palette) == ColorScheme::Dark;
}

ColorContrast contrast()
{
    return currentContrast.load();
}

void setContrast(ColorContrast contrast)
{
    // exchange stores the new value and returns the old one, so setting the same contrast again
    // repaints nothing, and the repaints below already see the new value.
    if (currentContrast.exchange(contrast) == contrast)
        return;
    // Without a QApplication, as in a console program, there are no widgets to repaint.
    if (qobject_cast<QApplication *>(QCoreApplication::instance())) {
        for (QWidget *widget : QApplication::allWidgets())
            widget->update();
    }
}

QColor label(const QPalette &palette)
{
    return palette.color(QPalette::WindowText);
}

QColor secondaryLabel(const QPalette &palette)
{
    return withAlpha(label(palette), 0.5);
}

QColor tertiaryLabel(const QPalette &palette)
{
    return withAlpha(label(palette), 0.3);
}

QColor quaternaryFill(const QPalette &palette)
{
    return withAlpha(label(palette), 0.08);
}

QColor separator(const QPalette &palette)
{
    return withAlpha(label(palette), 0.12);
}

QColor textBackground(const QPalette &palette)
{
    return palette.color(QPalette::Base);
}

QColor windowBackground(const QPalette &palette)
{
    return palette.color(QPalette::Window);
}

QColor placeholder(const QPalette &palette)
{
    return palette.color(QPalette::PlaceholderText);
}

QColor accent(const QPalette &palette)
{
    return palette.color(QPalette::Highlight);
}

QColor systemGray()
{
    return {142, 142, 147};
}

QColor brand(const QPalette &palette)
{
    return Brand::color(scheme(palette), contrast());
}

QColor brandIncreased(const QPalette &palette)
{
    // Ignores the current contrast setting and takes the stronger tone in every case.
    return Brand::color(scheme(palette), ColorContrast::Increased);
}

QColor incoming(const QPalette &palette)
{
    return white(isDark(palette) ? 0.22 : 0.93);
}

QColor unreadBlue()
{
    return QColor::fromRgbF(0.0f, 0.48f, 1.0f);
}

QColor chatAvatarBlue()
{
    return QColor::fromRgbF(0.2f, 0.48f, 0.82f);
}

QColor ringingOrange()
{
    return {255, 149, 0};
}

QColor avatarGrey(const QPalette &palette)
{
    return isDark(palette) ? QColor(99, 99, 102) : QColor(165, 171, 181);
}

QColor dialKeyFill(const QPalette &palette, bool pressed)
{
    // A pressed key moves away from its background: lighter on dark (0.24 to 0.38), darker on
    // light (0.92 to 0.78).
    if (isDark(palette))
        return white(pressed ? 0.38 : 0.24);
    return white(pressed ? 0.78 : 0.92);
}

QColor fillButtonFill(const QPalette &palette, bool prominent, bool pressed)
{
    if (!prominent)
        return dialKeyFill(palette, pressed);
    QColor color = brandIncreased(palette);
    // Lets a little of the background through as the pressed look.
    if (pressed)
        color.setAlphaF(0.85f);
    return color;
}

} // namespace Theme

DialKeyButton::DialKeyButton(QWidget *parent) : QAbstractButton(parent)
{
    setFixedSize(84, 84);
    // A click leaves the keyboard focus where it was.
    setFocusPolicy(Qt::NoFocus);
}

void DialKeyButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Theme::dialKeyFill(palette(), isDown()));
    painter.drawEllipse(QRectF(0, 0, 84, 84));
    painter.setPen(Theme::label(palette()));
    painter.setFont(font());
    painter.drawText(QRect(0, 0, 84, 84), Qt::AlignCenter, text());
}

namespace {
constexpr int fillPadX = 22;
constexpr int fillPadY = 14;
constexpr int fillMinHeight = 52;
constexpr int textFlags = Qt::AlignCenter | Qt::TextWordWrap;

// The label's text cut to at most two lines of `width`.
QString twoLines(const QFontMetrics &metrics, const QString &text, int width)
{
    const int lineHeight = metrics.height();
    // The height of 100000 is practically unlimited, so the result counts every wrapped line.
    const QRect bound = metrics.boundingRect(QRect(0, 0, width, 100000), textFlags, text);
    if (bound.height() <= 2 * lineHeight)
        return text;
    // Drop words from the end until two lines hold the text and an ellipsis.
    QString cut = text;
    // One character goes in each pass, and the blanks before the ellipsis are trimmed, so the
    // first candidate that fits is the longest. The last pass tries the ellipsis alone.
    while (!cut.isEmpty()) {
        cut.chop(1);
        const QString candidate = cut.trimmed() + QChar(0x2026);
        if (metrics.boundingRect(QRect(0, 0, width, 100000), textFlags, candidate).height() <=
            2 * lineHeight)
            return candidate;
    }
    return {};
}
} // namespace

FillButton::FillButton(const QString &text, bool prominent, QWidget *parent)
    : QAbstractButton(parent), m_prominent(prominent)
{
    setText(text);
    setFont(AppFont::system(17, QFont::DemiBold));
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Minimum);
    // Without this flag layouts would not ask heightForWidth, and a label that wraps would not get
    // a taller button.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

QSize FillButton::minimumSizeHint() const
{
    // Only the side padding is demanded as width, so a layout may squeeze the button; the text
    // then wraps or is cut.
    return {2 * fillPadX, fillMinHeight};
}

QSize FillButton::sizeHint() const
{
    const QFontMetrics metrics(font());
    // The text on one line as the wrapping of heightForWidth measures it (its advance alone can
    // be a pixel short, and the text then wraps at the width hinted).
    const int oneLine =
        metrics.boundingRect(QRect(0, 0, 100000, 100000), textFlags, text()).width() + 1;
    const int width = oneLine + 2 * fillPadX;
    return {width, heightForWidth(width)};
}

int FillButton::heightForWidth(int width) const
{
    const QFontMetrics metrics(font());
    // Never below 1, as a width of 40 would otherwise leave -4 for the text.
    const int inner = std::max(1, width - 2 * fillPadX);
    const QString shown = twoLines(metrics, text(), inner);
    const int textHeight =
        metrics.boundingRect(QRect(0, 0, inner, 100000), textFlags, shown).height();
    return std::max(fillMinHeight, textHeight + 2 * fillPadY);
}

void FillButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(isEnabled() ? 1.0 : 0.4);
    // Reached from the keyboard: a ring in the accent colour round the button, apart from it by a
    // gap, so that it shows on the prominent fill too.
    QStyleOption option;
    option.initFrom(this);
    // Both flags are needed: focus gained by a click alone shows no ring.
    const bool ring = (option.state & QStyle::State_HasFocus) &&
                      (option.state & QStyle::State_KeyboardFocusChange);
    QPainterPath shape;
    if (ring) {
        QPainterPath outline;
        outline.addRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 12, 12);
        // The 2 wide line is centred 1 inside the edge and so covers 0 to 2; the fill starts at
        // 3.5, which leaves a gap of 1.5.
        painter.strokePath(outline, QPen(Theme::accent(palette()), 2));
        shape.addRoundedRect(QRectF(rect()).adjusted(3.5, 3.5, -3.5, -3.5), 9, 9);
    } else {
        shape.addRoundedRect(QRectF(rect()), 12, 12);
    }
    painter.fillPath(shape, Theme::fillButtonFill(palette(), m_prominent, isDown()));
    painter.setPen(m_prominent ? QColor(Qt::white) : Theme::label(palette()));
    painter.setFont(font());
    const QRect inner = rect().adjusted(fillPadX, fillPadY, -fillPadX, -fillPadY);
    // The inner width must equal the one in heightForWidth, or the text could be cut differently
    // from how it was measured.
    painter.drawText(inner, textFlags, twoLines(QFontMetrics(font()), text(), inner.width()));
}
