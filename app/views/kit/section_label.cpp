/*
 * Draws a one-line section header. The static paint does all the drawing, so a header can also be
 * drawn without a widget, and paintEvent merely hands it the widget's own rectangle, palette and
 * title.
 */
#include "section_label.h"

#include "kit/text_layout.h"
#include "kit/theme.h"
#include "rules/unicode_text.h"

#include <QFontMetrics>
#include <QPainter>

SectionLabel::SectionLabel(const QString &title, QWidget *parent) : QWidget(parent), m_title(title)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAccessibleName(shown(title));
}

QString SectionLabel::shown(const QString &title)
{
    return UnicodeText::toUpper(title, "");
}

// Hides QWidget::height() with the height of one footnote line, whatever the widget's current
// geometry is.
int SectionLabel::height()
{
    return QFontMetrics(AppFont::footnote()).height();
}

QSize SectionLabel::sizeHint() const
{
    // The 8 makes up for the 4 pixels paint takes off at each side.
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
