/*
 * Shows a two-row choice card and reports presses that land outside it. The outer widget is larger
 * than the card by a margin on each side, which leaves room for the shadow; a child widget paints
 * the card, remembers the pressed row and runs its action on release. Painting and hit testing
 * take their rows from the same rectangle function, so a row is clickable exactly where it is laid
 * out. Between show and hide the widget filters the events of the whole application, which is how
 * it learns of presses on other widgets.
 */
#include "attach_choice.h"

#include "kit/symbols.h"
#include "kit/text_layout.h"
#include "kit/theme.h"

#include <QApplication>
#include <QFontMetrics>
#include <QGraphicsDropShadowEffect>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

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
    // The taller of text line and symbol decides, so neither is cut: a font line of 22 gives 20 +
    // 22 = 42, and one of 16 still gives 40.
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
    // Gives -1 in the padding and in the gap between the rows, so a press there highlights nothing
    // and starts no action.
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
        m_pressed = rowAt(event->position().toPoint());
        update();
    }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        if (event->button() != Qt::LeftButton)
            return;
        // The pressed row is copied and cleared before the action runs, so the highlight is gone
        // whatever the action does.
        const int row = m_pressed;
        m_pressed = -1;
        update();
        // The release must land on the row that was pressed: pressing row 0 and letting go over
        // row 1 runs nothing. An empty function is skipped, since calling one throws.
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
    setFixedSize(sizeHint());
}

QSize AttachChoice::cardSize()
{
    return {cardWidth, 2 * cardPad + 2 * choiceHeight() + choiceSpacing};
}

QRect AttachChoice::rowRect(const QRect &cardRect, int row)
{
    // With rows 42 high and a card at (0, 0), row 0 starts at y 14 and row 1 at 14 + 48 = 62, both
    // 260 - 28 = 232 wide.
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
    qApp->removeEventFilter(this);
    QWidget::hideEvent(event);
}

bool AttachChoice::eventFilter(QObject *watched, QEvent *event)
{
    // Qt also passes the press through the window object, which is not a widget; letting it by
    // keeps the cast below valid.
    if (event->type() != QEvent::MouseButtonPress || !watched->isWidgetType())
        return QWidget::eventFilter(watched, event);
    const auto *press = static_cast<QMouseEvent *>(event);
    // Compared in global coordinates, because the watched widget can be anywhere and its local
    // positions mean nothing to the card.
    const QRect card(m_card->mapToGlobal(QPoint(0, 0)), m_card->size());
    if (card.contains(press->globalPosition().toPoint()))
        return QWidget::eventFilter(watched, event);
    // Read before the signal, since a slot may hide or delete this widget. A press in another
    // window also asks for dismissal, but still reaches its target.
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
    // The 1-pixel pen is centred on the path, so the half-pixel inset keeps the outline inside the
    // card's rectangle.
    shape.addRoundedRect(QRectF(cardRect).adjusted(0.5, 0.5, -0.5, -0.5), 16, 16);
    painter->fillPath(shape, Theme::windowBackground(palette));
    painter->strokePath(shape, QPen(Theme::separator(palette), 1));
    const QString titles[2] = {photoTitle, fileTitle};
    const QString symbols[2] = {QStringLiteral("photo"), QStringLiteral("doc")};
    for (int row = 0; row < 2; ++row) {
        const QRect area =
            rowRect(cardRect, row).adjusted(choicePadX, choicePadY, -choicePadX, -choicePadY);
        painter->setOpacity(row == pressedRow ? 0.6 : 1.0);
        const QColor color = Theme::label(palette);
        Symbols::paint(painter,
                       QRectF(area.left(), area.center().y() - choiceSymbol / 2.0 + 0.5,
                              choiceSymbol, choiceSymbol),
                       symbols[row], color);
        painter->setPen(color);
        painter->setFont(choiceFont());
        const QRect text = area.adjusted(choiceSymbol + choiceGap, 0, 0, 0);
        painter->drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
                          TextLayout::elided(titles[row], choiceFont(), text.width()));
    }
    painter->restore();
}
