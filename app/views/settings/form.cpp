/*
 * Draws and lays out the building blocks of the settings sheets: grouped rows, sections, a switch,
 * a flat row button and scrolled lists. The custom-painted widgets read their colours from the
 * palette at each paint. A list sheet is built in order: sheetColumn makes the column, addRowList
 * puts a scrolled list into it, and callers insert rows ahead of that list's closing stretch.
 * clearRows relies on that stretch being the last item.
 */
#include "settings/form.h"

#include "kit/components.h"
#include "kit/symbols.h"
#include "kit/theme.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>

namespace SettingsForm {

FormGroup::FormGroup(QWidget *parent) : QFrame(parent), m_rows(new QVBoxLayout(this))
{
    // The side margin of 12 matches the inset of the lines drawn in paintEvent. With no spacing, a
    // row's top edge is also the bottom of the row before it, which is where the line goes.
    m_rows->setContentsMargins(12, 4, 12, 4);
    m_rows->setSpacing(0);
}

void FormGroup::addRow(QWidget *row)
{
    row->setParent(this);
    // Only raises the minimum: a row asking for 44 keeps 44, one asking for 0 gets 32.
    row->setMinimumHeight(std::max(row->minimumHeight(), 32));
    m_rows->addWidget(row);
}

QWidget *FormGroup::addValueRow(QLabel *title, QWidget *value)
{
    auto *row = new QWidget(this);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 6, 0, 6);
    layout->addWidget(title);
    // The stretch takes the spare width and so pushes the value to the trailing edge.
    layout->addStretch(1);
    layout->addWidget(value);
    addRow(row);
    return row;
}

void FormGroup::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    painter.fillPath(path, Theme::quaternaryFill(palette()));
    painter.setPen(Theme::separator(palette()));
    // Lines between visible rows.
    QWidget *previous = nullptr;
    // Each visible row but the first gets a line at its top. With rows A, B and C and B hidden,
    // one line is drawn, above C; a line below each row would leave a stray one at the end.
    for (int i = 0; i < m_rows->count(); ++i) {
        QWidget *row = m_rows->itemAt(i)->widget();
        if (!row || !row->isVisible())
            continue;
        if (previous)
            painter.drawLine(QPointF(12, row->y() + 0.5), QPointF(width() - 12, row->y() + 0.5));
        previous = row;
    }
}

// A part that is not asked for is never created and its pointer stays null, so the setters below
// ignore text for it.
FormSection::FormSection(bool header, bool footer, QWidget *parent)
    : QWidget(parent), m_group(new FormGroup(this))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    if (header) {
        m_header = new ToneLabel(ToneLabel::Secondary, AppFont::footnote(), this);
        m_header->setContentsMargins(4, 0, 4, 0);
        layout->addWidget(m_header);
    }
    layout->addWidget(m_group);
    if (footer) {
        m_footer = new ToneLabel(ToneLabel::Secondary, AppFont::footnote(), this);
        m_footer->setWordWrap(true);
        m_footer->setContentsMargins(4, 0, 4, 0);
        layout->addWidget(m_footer);
    }
}

void FormSection::setHeader(const QString &text)
{
    if (m_header)
        m_header->setText(SectionLabel::shown(text));
}

void FormSection::setFooter(const QString &text)
{
    if (m_footer)
        m_footer->setText(text);
}

ToggleSwitch::ToggleSwitch(QWidget *parent) : QAbstractButton(parent)
{
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
}

void ToggleSwitch::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Centres the track when the widget is larger than its hint: at 50 by 32 it starts at (6, 5).
    const QRectF track =
        QRectF(0, 0, 38, 22).translated((width() - 38) / 2.0, (height() - 22) / 2.0);
    const QColor on = m_tint.isValid() ? m_tint : Theme::accent(palette());
    QColor fill = isChecked() ? on : Theme::separator(palette());
    // Scales the alpha instead of setting it, so a colour that is already translucent fades
    // further and does not turn more opaque.
    if (!isEnabled())
        fill.setAlphaF(fill.alphaF() * 0.4);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(track, 11, 11);
    // The knob is 18 wide and stays 2 from the track's edge: with the track at 0 it spans 2 to 20
    // when off and 18 to 36 of 38 when on.
    const qreal x = isChecked() ? track.right() - 20 : track.left() + 2;
    painter.setBrush(Qt::white);
    painter.setPen(QPen(Theme::separator(palette()), 0.5));
    painter.drawEllipse(QRectF(x, track.top() + 2, 18, 18));
    if (hasFocus()) {
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(Theme::accent(palette()), 1.5));
        painter.drawRoundedRect(track.adjusted(-1, -1, 1, 1), 12, 12);
    }
}

RowButton::RowButton(bool destructive, QWidget *parent)
    : QAbstractButton(parent), m_destructive(destructive)
{
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize RowButton::sizeHint() const
{
    // A font height of 14 gives 28, raised to 32; a height of 20 gives 34.
    return {fontMetrics().horizontalAdvance(text()) + 40,
            std::max(fontMetrics().height() + 14, 32)};
}

void RowButton::setTrailingSymbol(const QString &symbol)
{
    m_symbol = symbol;
    update();
}

void RowButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (isDown()) {
        painter.fillRect(rect(), Theme::quaternaryFill(palette()));
    }
    // Destructive wins over the plain style when both are set.
    QColor color = m_destructive ? CallSurface::hangup()
                   : m_plain     ? Theme::label(palette())
                                 : Theme::accent(palette());
    if (!isEnabled())
        color.setAlphaF(0.4);
    painter.setPen(color);
    painter.setFont(font());
    // A symbol takes 24 from the text's width: it is 14 wide and starts 18 from the right edge,
    // leaving a gap of 6 before it. Longer text is elided, not drawn under it.
    const QRect textRect = rect().adjusted(0, 0, m_symbol.isEmpty() ? 0 : -24, 0);
    painter.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeading | Qt::TextSingleLine,
                     fontMetrics().elidedText(text(), Qt::ElideRight, textRect.width()));
    if (!m_symbol.isEmpty())
        Symbols::paint(&painter, QRectF(width() - 18, (height() - 14) / 2.0, 14, 14), m_symbol,
                       Theme::accent(palette()));
    if (hasFocus()) {
        painter.setPen(QPen(Theme::accent(palette()), 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 2.5, -0.5, -2.5), 4, 4);
    }
}

QVBoxLayout *sheetColumn(QWidget *sheet, QLabel *&title)
{
    auto *layout = new QVBoxLayout(sheet);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(12);
    title = new QLabel(sheet);
    title->setFont(AppFont::title3());
    layout->addWidget(title);
    return layout;
}

QVBoxLayout *addRowList(QWidget *sheet, QVBoxLayout *column, const QString &name, int spacing,
                        QWidget *&rows)
{
    auto *scroll = new QScrollArea(sheet);
    scroll->setObjectName(name);
    // Lets the rows widget follow the viewport's width, so wrapped labels reflow; the horizontal
    // bar is switched off below.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    rows = new QWidget(scroll);
    auto *rowsLayout = new QVBoxLayout(rows);
    rowsLayout->setContentsMargins(8, 4, 8, 4);
    rowsLayout->setSpacing(spacing);
    // Keeps a short list at the top. Rows must be inserted before this item, not appended after
    // it.
    rowsLayout->addStretch(1);
    scroll->setWidget(rows);
    column->addWidget(scroll, 1);
    return rowsLayout;
}

void clearRows(QVBoxLayout *rows)
{
    // Stops at one item, the closing stretch: three rows and the stretch count four, so three are
    // taken.
    while (rows->count() > 1) {
        QLayoutItem *item = rows->takeAt(0);
        if (QWidget *row = item->widget()) {
            // Deletion waits for the event loop, so the old row is hidden now, or it could still
            // show among the new ones.
            row->hide();
            row->deleteLater();
        }
        // takeAt hands the item to the caller, and deleting it leaves its widget alone.
        delete item;
    }
}

} // namespace SettingsForm
