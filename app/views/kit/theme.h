#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QFont>
#include <QPalette>

// The fonts, colours and button looks that every screen shares. Colours that follow the light
// or dark appearance are resolved from a palette each time they are painted, so a palette change
// only needs a repaint.

enum class ColorScheme { Light, Dark };
enum class ColorContrast { Standard, Increased };

// The type scale: the application font at a pixel size and weight, made once and shared.
namespace AppFont {
const QFont &largeTitle();  // 34 bold
const QFont &title();       // 28 bold
const QFont &title2();      // 22 bold
const QFont &title3();      // 20 semibold
const QFont &headline();    // 17 semibold
const QFont &body();        // 17
const QFont &callout();     // 16
const QFont &subheadline(); // 15
const QFont &footnote();    // 13
const QFont &caption();     // 12
const QFont &caption2();    // 11
const QFont &dial();        // 56
// The application font at `pixelSize` and `weight`, for the sizes outside the scale.
QFont system(int pixelSize, QFont::Weight weight = QFont::Normal);
} // namespace AppFont

// The brand orange for a colour scheme and contrast.
namespace Brand {
QColor color(ColorScheme scheme, ColorContrast contrast);
} // namespace Brand

// The call window's colours, also the green and red of state marks elsewhere.
namespace CallSurface {
const QColor &background(); // 28, 28, 30
const QColor &control();    // white at 0.18
const QColor &hangup();     // 255, 59, 48
const QColor &answer();     // 52, 199, 89
} // namespace CallSurface

// The colours of the system and of the kit, resolved from a palette.
namespace Theme {

// Dark when the palette's window colour has a lightness below 128.
ColorScheme scheme(const QPalette &palette);
bool isDark(const QPalette &palette);

// Increased contrast has no desktop setting: standard until set (tests, a future preference).
// Setting it repaints every widget.
ColorContrast contrast();
void setContrast(ColorContrast contrast);

QColor label(const QPalette &palette);          // window text
QColor secondaryLabel(const QPalette &palette); // window text at 0.5
QColor tertiaryLabel(const QPalette &palette);  // window text at 0.3
QColor quaternaryFill(const QPalette &palette); // window text at 0.08
QColor separator(const QPalette &palette);      // window text at 0.12
QColor textBackground(const QPalette &palette); // base
QColor windowBackground(const QPalette &palette);
QColor placeholder(const QPalette &palette);
QColor accent(const QPalette &palette); // highlight
QColor systemGray();                    // 142, 142, 147

// The brand orange of the palette's scheme and the current contrast.
QColor brand(const QPalette &palette);
// The brand orange of the palette's scheme with increased contrast whatever the setting (send
// buttons, prominent fill buttons).
QColor brandIncreased(const QPalette &palette);
// The grey of incoming message bubbles and of the composer: white level 0.22 dark, 0.93 light.
QColor incoming(const QPalette &palette);
// The blue of unread marks and selected conversation rows (0, 0.48, 1), in both appearances.
QColor unreadBlue();
// The blue of chat avatars (0.2, 0.48, 0.82), in both appearances.
QColor chatAvatarBlue();
// The orange of a ringing line (1, 149/255, 0).
QColor ringingOrange();
// The grey of a person's avatar circle: (99, 99, 102) dark, (165, 171, 181) light.
QColor avatarGrey(const QPalette &palette);
// A dial key's grey: dark 0.38 pressed, 0.24 idle; light 0.78 pressed, 0.92 idle.
QColor dialKeyFill(const QPalette &palette, bool pressed);
// A fill button's background: the increased-contrast brand orange (at 0.85 pressed) when
// prominent, else the dial key grey.
QColor fillButtonFill(const QPalette &palette, bool prominent, bool pressed);

// A white level from 0 to 1 as an opaque grey.
QColor white(double level, double alpha = 1.0);

} // namespace Theme

// A round key of the dial pad: its text centred in exactly 84 by 84, on a circle of the dial
// key grey; pressing only changes the grey.
class DialKeyButton : public QAbstractButton
{
    Q_OBJECT
public:
    explicit DialKeyButton(QWidget *parent = nullptr);
    QSize sizeHint() const override { return {84, 84}; }

protected:
    void paintEvent(QPaintEvent *event) override;
};

// A wide filled button: 17 semibold text (white when prominent) of at most two centred lines,
// padding 22 by 14, at least 52 high, on a rounded rectangle of radius 12; drawn at opacity 0.4
// while disabled.
class FillButton : public QAbstractButton
{
    Q_OBJECT
public:
    explicit FillButton(const QString &text, bool prominent, QWidget *parent = nullptr);
    bool prominent() const { return m_prominent; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_prominent;
};
