/*
 * Two text widgets whose height follows their width. FitLabel measures and paints through
 * TextLayout, with the same width and line limit for its height, its cut check and its drawing.
 * SelectableText lets QTextEdit draw and measures with a second document set up in the same way.
 * Both report a size hint for unwrapped text and a much narrower minimum, and tell the layout when
 * something that affects their height changes.
 */
#include "kit/fit_label.h"

#include "kit/text_layout.h"

#include <QHelpEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QTextDocument>
#include <QToolTip>

#include <cmath>

FitLabel::FitLabel(int maxLines, QWidget *parent) : FitLabel(QString(), maxLines, parent) {}

FitLabel::FitLabel(const QString &text, int maxLines, QWidget *parent)
    : QLabel(text, parent), m_maxLines(std::max(0, maxLines))
{
    // Markup in the text is shown as typed, which matches the plain layout that measures it.
    setTextFormat(Qt::PlainText);
    QSizePolicy policy = sizePolicy();
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void FitLabel::setMaxLines(int maxLines)
{
    if (maxLines == m_maxLines)
        return;
    m_maxLines = std::max(0, maxLines);
    updateGeometry();
    update();
}

// Takes off the contents margins and QLabel's own margin, which counts on both sides: 100 wide
// with a margin of 4 and no contents margins leaves 92. It must match the box used in
// paintEvent(), or the measured lines would differ from the painted ones.
int FitLabel::textWidth(int width) const
{
    const QMargins margins = contentsMargins();
    return std::max(1, width - margins.left() - margins.right() - 2 * margin());
}

bool FitLabel::isCut() const
{
    return TextLayout::Block(text(), font(), textWidth(width()), m_maxLines).cut();
}

int FitLabel::heightForWidth(int width) const
{
    const QMargins margins = contentsMargins();
    const QSizeF size = TextLayout::size(text(), font(), textWidth(width), m_maxLines);
    return int(std::ceil(size.height())) + margins.top() + margins.bottom() + 2 * margin();
}

QSize FitLabel::sizeHint() const
{
    // The text on as few lines as its line breaks allow.
    const QMargins margins = contentsMargins();
    const int extra = margins.left() + margins.right() + 2 * margin();
    // The largest widget width stands for no wrapping. Rounding the result up matters: a text
    // 100.3 wide gets 101, and heightForWidth() then finds room for it without another line.
    const QSizeF natural = TextLayout::size(text(), font(), QWIDGETSIZE_MAX, m_maxLines);
    const int width = int(std::ceil(natural.width())) + extra;
    return {width, heightForWidth(width)};
}

QSize FitLabel::minimumSizeHint() const
{
    const QMargins margins = contentsMargins();
    const int extra = margins.left() + margins.right() + 2 * margin();
    const int ellipsis = int(std::ceil(QFontMetricsF(font()).horizontalAdvance(QChar(0x2026))));
    // A text narrower than an ellipsis keeps its own width as the minimum: with 8 of margins, a
    // text 6 wide and an ellipsis of 12 give 14, not 20.
    const int width = std::min(sizeHint().width(), ellipsis + extra);
    // Only one line's height is claimed here; the height for a real width comes from
    // heightForWidth().
    const int line = int(std::ceil(TextLayout::size(QString(), font(), 1).height()));
    return {width, line + margins.top() + margins.bottom() + 2 * margin()};
}

bool FitLabel::event(QEvent *event)
{
    // A cut text shows whole in the tooltip, unless the label was given a tooltip of its own.
    if (event->type() == QEvent::ToolTip && toolTip().isEmpty()) {
        if (isCut()) {
            QToolTip::showText(static_cast<QHelpEvent *>(event)->globalPos(),
                               TextLayout::toolTip(text()), this);
        } else {
            QToolTip::hideText();
            // An ignored help event goes on to the parent widget, which may have a tooltip to
            // show.
            event->ignore();
        }
        return true;
    }
    return QLabel::event(event);
}

void FitLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    drawFrame(&painter);
    const QRect box = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    const TextLayout::Block block(text(), font(), box.width(), m_maxLines);
    const Qt::Alignment align = alignment();
    qreal top = box.top();
    if (align & Qt::AlignBottom)
        top = box.bottom() + 1 - block.size().height();
    else if (align & Qt::AlignVCenter)
        top = box.top() + (box.height() - block.size().height()) / 2;
    painter.setPen(palette().color(foregroundRole()));
    // A block taller than the box starts at the box's top whatever the alignment, so its first
    // line stays visible: 50 in a box of 20, centred, would otherwise start 15 above.
    block.draw(&painter, QPointF(box.left(), std::max<qreal>(box.top(), top)), box.width(),
               align & Qt::AlignHorizontal_Mask);
}

SelectableText::SelectableText(const QString &text, QWidget *parent)
    : QTextEdit(parent), m_measure(std::make_unique<QTextDocument>())
{
    setFrameShape(QFrame::NoFrame);
    setReadOnly(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setTabChangesFocus(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setLineWrapMode(QTextEdit::WidgetWidth);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    // The margin and the wrap mode must equal those of the measuring document below, or
    // heightForWidth() would report a height that the shown text does not have.
    document()->setDocumentMargin(0);
    viewport()->setAutoFillBackground(false);
    QPalette palette = this->palette();
    // With a clear base and an unfilled viewport, whatever lies behind the widget shows through.
    palette.setColor(QPalette::Base, Qt::transparent);
    setPalette(palette);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    m_measure->setDocumentMargin(0);
    QTextOption option = m_measure->defaultTextOption();
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    m_measure->setDefaultTextOption(option);
    setPlainText(text);
    // Connected after the first text is set, so only later changes ask the layout again.
    connect(document(), &QTextDocument::contentsChanged, this, [this] { updateGeometry(); });
}

SelectableText::~SelectableText() = default;

// Measures in the second document, because setting another width on the shown one would wrap the
// visible text anew. The text is copied only when it differs, while the font and width are set on
// each call before the size is read.
int SelectableText::heightForWidth(int width) const
{
    const QMargins margins = contentsMargins();
    if (m_measure->toPlainText() != toPlainText())
        m_measure->setPlainText(toPlainText());
    m_measure->setDefaultFont(font());
    m_measure->setTextWidth(std::max(1, width - margins.left() - margins.right()));
    return int(std::ceil(m_measure->size().height())) + margins.top() + margins.bottom();
}

QSize SelectableText::sizeHint() const
{
    // The text on as few lines as its line breaks allow.
    const QMargins margins = contentsMargins();
    const QSizeF natural = TextLayout::size(toPlainText(), font(), QWIDGETSIZE_MAX);
    // TextLayout measures this width but a QTextDocument does the wrapping, so the widest line
    // gets one spare pixel.
    const int width = int(std::ceil(natural.width())) + margins.left() + margins.right() + 1;
    return {width, heightForWidth(width)};
}

QSize SelectableText::minimumSizeHint() const
{
    const QMargins margins = contentsMargins();
    // The widest glyph of the font leaves room for at least one character on a line.
    const int glyph = QFontMetrics(font()).maxWidth();
    return {std::min(sizeHint().width(), glyph + margins.left() + margins.right()),
            QFontMetrics(font()).height() + margins.top() + margins.bottom()};
}

void SelectableText::changeEvent(QEvent *event)
{
    QTextEdit::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        updateGeometry();
}

// A change of height alone does not alter the wrapping, so it asks for nothing.
void SelectableText::resizeEvent(QResizeEvent *event)
{
    QTextEdit::resizeEvent(event);
    // Another width wraps the text anew: a layout that asked before asks again.
    if (event->oldSize().width() != width())
        updateGeometry();
}
