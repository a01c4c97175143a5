#pragma once

#include "kit/theme.h"

#include <QDateTime>
#include <QPointF>
#include <QWidget>

class AppModel;
class Clock;
class QLabel;
class QPushButton;

// Tells, at the release of a button, whether the press was a long one: held at least
// `longPressSeconds` by the injected clock and moved at most `longPressSlop` from where it
// began. Installed on the button as an event filter. Main thread.
class LongPressWatch : public QObject
{
    Q_OBJECT
public:
    static constexpr double longPressSeconds = 0.45;
    static constexpr double longPressSlop = 10;

    LongPressWatch(Clock &clock, QAbstractButton *button); // `clock`: Not owned.
    // Whether the press that ends now was a long one; forgets the press, so a click without a
    // mouse press (keyboard, accessibility) counts as a tap.
    bool takeLongPress();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    Clock &m_clock;
    QDateTime m_pressedAt;
    QPointF m_origin;
    bool m_moved = false;
};

// A key of the dial pad: the digit (32, monospaced digits) over its letters (10 semibold,
// secondary, tracking 0.6) on the round dial key. Never takes the focus.
class DialPadKey : public DialKeyButton
{
    Q_OBJECT
public:
    DialPadKey(const QString &digit, const QString &letters, QWidget *parent = nullptr);
    QString digit() const { return m_digit; }
    QString letters() const { return m_letters; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_digit;
    QString m_letters;
};

// The dialled number on one centred line: the dial font, shrunk down to 0.4 of its size before
// the text would be cut; a blank keeps the line's height while nothing is dialled.
class DialDisplay : public QWidget
{
    Q_OBJECT
public:
    explicit DialDisplay(QWidget *parent = nullptr);
    void setText(const QString &text);
    QString text() const { return m_text; }
    // The pixel size the text is drawn at for the current width.
    int fittedPixelSize() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_text;
};

// The screen of the keypad section: the dialled number, the microphone notice while access is
// refused, the twelve keys, and the delete and call buttons. Everything it shows and edits is the
// state object's dial text; the keyboard (digits, "*", "#", "+", Backspace, Delete, Return, and
// Ctrl+V) works while the pad holds the focus. Long presses are timed by the injected clock.
class DialPad : public QWidget
{
    Q_OBJECT
public:
    // `model` and `clock`: Not owned; both outlive the pad.
    DialPad(AppModel &model, Clock &clock, QWidget *parent = nullptr);

    // The keys in grid order, "1" to "#".
    static const QList<std::pair<QString, QString>> &defaultKeys();
    // The desktop pane the microphone notice's button opens.
    static QString microphoneSettingsAnchor();

    // One key press: its characters, whether it deletes, whether the deletion clears all (Ctrl or
    // Alt held), and whether it is Return. True when the pad used it.
    bool handleKey(const QString &characters, bool isDelete, bool clears, bool isReturn);
    // Hands the clipboard's text (empty when it holds none) to the state object's paste.
    void paste();

    DialPadKey *key(const QString &digit) const;
    QAbstractButton *deleteButton() const { return m_delete; }
    QAbstractButton *callButton() const { return m_call; }
    QPushButton *settingsButton() const { return m_settings; }
    QWidget *micNotice() const { return m_notice; }
    QLabel *micNoticeText() const { return m_noticeText; }
    QLabel *settingsMissing() const { return m_settingsMissing; }
    DialDisplay *display() const { return m_display; }

protected:
    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    void refresh();
    void retext();
    void tap(const QString &digit, bool longPress);
    void append(const QString &character);
    void call();
    QString text(const char *key) const;

    AppModel &m_model;
    Clock &m_clock;
    DialDisplay *m_display;
    QWidget *m_notice;
    QLabel *m_noticeText;
    QPushButton *m_settings;
    QLabel *m_settingsMissing;
    QList<DialPadKey *> m_keys;
    QAbstractButton *m_delete;
    QAbstractButton *m_call;
};
