/*
 * Gives a plain-text label its colour through its own palette: construction, a palette change and
 * a new parent each lead to applyTone(), which reads the parent's palette and writes the label's.
 */
#include "kit/tone_label.h"

#include "kit/theme.h"

#include <QEvent>

ToneLabel::ToneLabel(Tone tone, const QFont &font, QWidget *parent) : QLabel(parent), m_tone(tone)
{
    setTextFormat(Qt::PlainText);
    setFont(font);
    applyTone();
}

ToneLabel::ToneLabel(Tone tone, const QString &text, QWidget *parent) : QLabel(parent), m_tone(tone)
{
    setTextFormat(Qt::PlainText);
    setText(text);
    applyTone();
}

void ToneLabel::changeEvent(QEvent *event)
{
    QLabel::changeEvent(event);
    if ((event->type() == QEvent::PaletteChange || event->type() == QEvent::ParentChange) &&
        !m_applying)
        applyTone();
}

void ToneLabel::applyTone()
{
    // setPalette() below sends PaletteChange before it returns, so without this flag changeEvent()
    // would call back in here.
    m_applying = true;
    // The parent is the source because the label's own text colours already hold a tone after the
    // first pass.
    const QPalette base = parentWidget() ? parentWidget()->palette() : palette();
    QPalette mine = palette();
    QColor color;
    switch (m_tone) {
    case Primary:
        color = Theme::label(base);
        break;
    case Secondary:
        color = Theme::secondaryLabel(base);
        break;
    case Error:
        color = CallSurface::hangup();
        break;
    }
    // A label over a Base background draws with Text, elsewhere with WindowText.
    mine.setColor(QPalette::WindowText, color);
    mine.setColor(QPalette::Text, color);
    setPalette(mine);
    m_applying = false;
}
