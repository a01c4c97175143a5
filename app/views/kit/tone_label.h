#pragma once

#include <QLabel>

// A plain-text label drawn in a tone taken from its parent's palette: the label colour, the
// secondary colour (window text at 0.5) or the hang-up red of error lines. The tone follows
// palette changes (light and dark) and a move to another parent.
class ToneLabel : public QLabel
{
    Q_OBJECT
public:
    enum Tone { Primary, Secondary, Error };
    explicit ToneLabel(Tone tone, const QFont &font, QWidget *parent = nullptr);
    ToneLabel(Tone tone, const QString &text, QWidget *parent = nullptr);

protected:
    void changeEvent(QEvent *event) override;

private:
    void applyTone();
    Tone m_tone;
    bool m_applying = false;
};
