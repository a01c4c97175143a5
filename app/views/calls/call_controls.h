#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QPainter>
#include <QPalette>
#include <QString>

#include <optional>

// The painted controls of the call window: round buttons with a title, the in-call keys, the
// capsule buttons and a title that shrinks to fit. Each draws itself from a few plain fields.

// The look shared by the round controls (RoundButton, the audio menu): a circle of `diameter` at
// the top, centred, the symbol in it and the title 8 below it, at least 88 wide.
namespace RoundLook {
QSize sizeHint(const QString &title, int diameter);
QRect circleRect(int width, int diameter);
// The font of the titles.
QFont titleFont();
// Draws the control on `widget` (its size, palette and focus); `pressed` lightens the circle.
void paint(QPainter &painter, const QWidget &widget, const QString &title, const QString &symbol,
           const QColor &fill, const QColor &iconColor, int diameter, bool pressed);
} // namespace RoundLook

// A circle of `diameter` filled with `fill`, holding a symbol in `iconColor`, over a title in
// white 13 medium, 8 apart; the whole column (at least 88 wide) takes presses. The accessible
// name is the title.
class RoundButton : public QAbstractButton
{
    Q_OBJECT
public:
    RoundButton(const QString &title, const QString &symbol, const QColor &fill,
                const QColor &iconColor, int diameter, QWidget *parent = nullptr);

    void setTitle(const QString &title);
    // Changes the symbol and colours (a toggled control turns white with a black symbol).
    void setLook(const QString &symbol, const QColor &fill, const QColor &iconColor);
    // The whole control is drawn at this opacity (a disabled Add call is 0.35).
    void setOpacity(double opacity);

    QString symbol() const { return m_symbol; }
    QColor fill() const { return m_fill; }
    QColor iconColor() const { return m_iconColor; }
    int diameter() const { return m_diameter; }
    double opacity() const { return m_opacity; }
    // The circle's rectangle inside the control.
    QRect circleRect() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_symbol;
    QColor m_fill;
    QColor m_iconColor;
    int m_diameter;
    double m_opacity = 1.0;
};

// A key of the in-call pad and the button that hides it: white text in a rounded rectangle
// (radius 10) of white at 0.18, 0.32 while pressed. Without a width the text is padded 22 left
// and right; without a height, 10 above and below. Only the rounded rectangle takes presses.
class InCallKey : public QAbstractButton
{
    Q_OBJECT
public:
    InCallKey(const QString &text, double fontSize, std::optional<int> width,
              std::optional<int> height, QWidget *parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
    // The fill at this moment.
    QColor fillColor() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool hitButton(const QPoint &pos) const override;

private:
    QRectF keyRect() const;
    QFont keyFont() const;
    double m_fontSize;
    std::optional<int> m_width;
    std::optional<int> m_height;
};

// A capsule-shaped text button: `textColor` on `fill`, drawn at 0.4 opacity while disabled.
class PillButton : public QAbstractButton
{
    Q_OBJECT
public:
    PillButton(const QString &text, const QColor &fill, const QColor &textColor, int pixelSize = 15,
               int height = 32, QWidget *parent = nullptr);
    QColor fill() const { return m_fill; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_fill;
    QColor m_textColor;
    int m_pixelSize;
    int m_height;
};

// A centred title of at most `maxLines` lines that shrinks from its font size down to
// `minimumScale` of it before it elides: the last line then ends with an ellipsis and the
// tooltip shows the whole text. Plain text.
class FittedTitle : public QWidget
{
    Q_OBJECT
public:
    FittedTitle(int pixelSize, double minimumScale, int maxLines, QWidget *parent = nullptr);
    void setText(const QString &text);
    QString text() const { return m_text; }
    // The pixel size the text is drawn at for the current width.
    int fittedPixelSize() const;
    // Whether the text shows cut at the current width.
    bool isCut() const;
    // The fonts the text may be drawn in, from the largest size to the smallest.
    QList<QFont> fonts() const;

    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    int fittedSize(int width) const;
    QFont fontAt(int pixelSize) const;
    QString m_text;
    int m_pixelSize;
    double m_minimumScale;
    int m_maxLines;
};

// The dark palette of the call window and its sheets.
QPalette callWindowPalette();
