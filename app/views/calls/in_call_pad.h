#pragma once

#include <QWidget>

class AppModel;
class InCallKey;
class QLabel;

// The keys that send tones during a call: the digits typed so far over the twelve keys of
// "123456789*0#", three to a row. A key goes to the state object, which shows it and sends it
// on the primary call.
class InCallPad : public QWidget
{
    Q_OBJECT
public:
    explicit InCallPad(AppModel &model, QWidget *parent = nullptr);

    // Reads the typed digits again.
    void refresh();
    InCallKey *key(QChar character) const;
    // A key typed on the keyboard: presses the pad's key of that character, if it has one.
    bool type(QChar character);
    QLabel *digits() const { return m_digits; }

private:
    AppModel &m_model;
    QLabel *m_digits;
    QList<InCallKey *> m_keys;
};
