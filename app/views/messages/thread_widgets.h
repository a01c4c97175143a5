#pragma once

// The conversation view's own widgets: a symbol button, a template chip and a plain background.

#include "kit/symbols.h"
#include "kit/theme.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <QWidget>

#include <cmath>
#include <functional>

namespace ThreadWidgets {

// A plain button that paints one symbol, optionally in a circle outline or on a filled circle.
class SymbolButton : public QToolButton
{
public:
    SymbolButton(const QString &symbol, int symbolSize, int side,
                 std::function<QColor(const QPalette &)> color, QWidget *parent)
        : QToolButton(parent), m_symbol(symbol), m_symbolSize(symbolSize), m_side(side),
          m_color(std::move(color))
    {
        setFixedSize(side, side);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::TabFocus);
    }
    // The circle drawn around (outline) or under (fill) the symbol; none when invalid.
    std::function<QColor(const QPalette &)> outline;
    std::function<QColor(const QPalette &)> fill;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (!isEnabled() && !fill)
            p.setOpacity(0.4);
        const QRectF circle = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        if (fill) {
            p.setPen(Qt::NoPen);
            p.setBrush(fill(palette()));
            p.drawEllipse(circle);
        }
        if (outline) {
            p.setPen(QPen(outline(palette()), 1));
            p.setBrush(Qt::NoBrush);
            p.drawEllipse(circle);
        }
        if (isDown())
            p.setOpacity(p.opacity() * 0.6);
        const qreal s = m_symbolSize;
        Symbols::paint(&p, QRectF((m_side - s) / 2, (m_side - s) / 2, s, s), m_symbol,
                       m_color(palette()));
    }

private:
    QString m_symbol;
    int m_symbolSize;
    int m_side;
    std::function<QColor(const QPalette &)> m_color;
};

// A template chip: the label, 15 medium, in the brand colour, in a capsule outline.
class ChipButton : public QPushButton
{
public:
    ChipButton(const QString &label, QWidget *parent) : QPushButton(parent), m_label(label)
    {
        setAutoDefault(false);
        setCursor(Qt::PointingHandCursor);
        setAccessibleName(label);
    }
    QString label() const { return m_label; }
    QSize sizeHint() const override
    {
        const QFontMetricsF m(AppFont::system(15, QFont::Medium));
        return {int(std::ceil(m.horizontalAdvance(m_label))) + 28, int(std::ceil(m.height())) + 14};
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor brand = Theme::brand(palette());
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        if (isDown()) {
            QColor f = brand;
            f.setAlphaF(0.15);
            p.setPen(Qt::NoPen);
            p.setBrush(f);
            p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
        }
        p.setPen(QPen(brand, 1));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
        p.setFont(AppFont::system(15, QFont::Medium));
        p.drawText(rect().adjusted(14, 0, -14, 0), Qt::AlignCenter | Qt::TextSingleLine, m_label);
    }

private:
    QString m_label;
};

// A widget that only paints a background colour of the palette and, optionally, a line at the
// bottom.
class PlainBackground : public QWidget
{
public:
    PlainBackground(bool bottomLine, QWidget *parent) : QWidget(parent), m_line(bottomLine) {}

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), Theme::windowBackground(palette()));
        if (m_line)
            p.fillRect(QRect(0, height() - 1, width(), 1), Theme::separator(palette()));
    }

private:
    bool m_line;
};

} // namespace ThreadWidgets
