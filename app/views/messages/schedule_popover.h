#pragma once

#include <QDateTime>
#include <QFrame>

class Localizer;
class QDateTimeEdit;
class QLabel;
class QPushButton;

// The popover that schedules the message being written: its title, the date and time to send at
// (the date, the hour and the minute, never before `earliest`), the line of a refusal, and the
// confirm button. It says what the user does; the conversation view does it. A popup: a click
// outside it closes it.
class SchedulePopover final : public QFrame
{
    Q_OBJECT
public:
    SchedulePopover(const Localizer &texts, const QDateTime &earliest, const QDateTime &date,
                    QWidget *parent);

    QDateTimeEdit *edit() const { return m_edit; }
    QLabel *errorLabel() const { return m_error; }
    QPushButton *confirmButton() const { return m_confirm; }

    // Shows a refusal under the picker.
    void showError(const QString &error);
    // Shows the popover above `button`, its right edge at the button's.
    void showAbove(QWidget *button);

Q_SIGNALS:
    // The chosen time, in UTC.
    void dateChanged(const QDateTime &date);
    void confirmed();

private:
    QDateTimeEdit *m_edit;
    QLabel *m_error;
    QPushButton *m_confirm;
};
