/*
 * Builds the popup that picks a send time and reports the user's choices by signals. Incoming
 * times are converted to local time for the picker, and changes go out in UTC. Its owner places it
 * with showAbove and can answer a confirmation with showError, which leaves the popover open.
 */
#include "schedule_popover.h"

#include "kit/components.h"
#include "kit/theme.h"
#include "localizer.h"

#include <QDateTimeEdit>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>

SchedulePopover::SchedulePopover(const Localizer &texts, const QDateTime &earliest,
                                 const QDateTime &date, QWidget *parent)
    : QFrame(parent, Qt::Popup)
{
    setFrameShape(QFrame::StyledPanel);
    setFixedWidth(320);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(12);
    auto *title = new QLabel(texts.text(QStringLiteral("scheduled.scheduleTitle")), this);
    title->setTextFormat(Qt::PlainText);
    title->setFont(AppFont::headline());
    layout->addWidget(title);
    auto *pickerRow = new QHBoxLayout;
    auto *sendAt = new QLabel(texts.text(QStringLiteral("scheduled.sendAt")), this);
    sendAt->setTextFormat(Qt::PlainText);
    m_edit = new QDateTimeEdit(this);
    m_edit->setTimeSpec(Qt::LocalTime);
    m_edit->setCalendarPopup(true);
    // The date, the hour and the minute (no seconds).
    QString timeFormat = QLocale::system().timeFormat(QLocale::ShortFormat);
    // A format such as HH:mm:ss becomes HH:mm; one without that part stays as it is.
    timeFormat.remove(QStringLiteral(":ss"));
    m_edit->setDisplayFormat(QLocale::system().dateFormat(QLocale::ShortFormat) +
                             QStringLiteral(" ") + timeFormat);
    // The minimum is set first, so a date before it is raised to it.
    m_edit->setMinimumDateTime(earliest.toLocalTime());
    m_edit->setDateTime(date.toLocalTime());
    sendAt->setBuddy(m_edit);
    // Connected after the first value is set, so building the popover reports no change. Two hours
    // ahead of UTC, choosing 15:00 sends out 13:00.
    connect(m_edit, &QDateTimeEdit::dateTimeChanged, this,
            [this](const QDateTime &value) { Q_EMIT dateChanged(value.toUTC()); });
    pickerRow->addWidget(sendAt);
    pickerRow->addWidget(m_edit, 1);
    layout->addLayout(pickerRow);
    m_error = new QLabel(this);
    m_error->setTextFormat(Qt::PlainText);
    m_error->setWordWrap(true);
    m_error->setFont(AppFont::footnote());
    QPalette red = m_error->palette();
    red.setColor(QPalette::WindowText, CallSurface::hangup());
    m_error->setPalette(red);
    m_error->hide();
    layout->addWidget(m_error);
    m_confirm = new QPushButton(texts.text(QStringLiteral("scheduled.confirm")), this);
    m_confirm->setAutoDefault(false);
    QPalette prominent = m_confirm->palette();
    prominent.setColor(QPalette::Button,
                       Theme::brandIncreased(parent ? parent->palette() : palette()));
    prominent.setColor(QPalette::ButtonText, Qt::white);
    m_confirm->setPalette(prominent);
    connect(m_confirm, &QPushButton::clicked, this, &SchedulePopover::confirmed);
    layout->addWidget(m_confirm, 0, Qt::AlignLeft);
    // showAbove reads the size before the first show, so it has to be settled here.
    adjustSize();
}

void SchedulePopover::showError(const QString &error)
{
    m_error->setText(error);
    m_error->show();
    adjustSize();
}

void SchedulePopover::showAbove(QWidget *button)
{
    // The button's top right corner. With it at (530, 600) and a popover of 320 by 180, the move
    // goes to (210, 416), which leaves a gap of 4 above the button.
    const QPoint buttonTop = button->mapToGlobal(QPoint(button->width(), 0));
    move(buttonTop.x() - width(), buttonTop.y() - height() - 4);
    show();
}
