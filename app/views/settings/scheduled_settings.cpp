/*
 * Shows the scheduled messages and lets the user filter, reload and cancel them. The first show, a
 * filter change and the retry button all lead to load, which awaits the controller, keeps its
 * error and rebuilds the rows. The rows are read from the SMS state at each rebuild, and that
 * state's change signal rebuilds them too. A row's cancel button goes through askCancel's dialog
 * to cancel. Both coroutines can resume after the sheet is gone, so they check a guarded pointer
 * before touching members.
 */
#include "settings/scheduled_settings.h"

#include "state/app_model.h"
#include "kit/confirm_dialog.h"
#include "kit/theme.h"
#include "localizer.h"
#include "settings/form.h"

#include <QButtonGroup>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

using SettingsForm::ToneLabel;

ScheduledSettings::ScheduledSettings(AppModel &model, QWidget *parent)
    : QWidget(parent), m_model(model)
{
    setObjectName(QStringLiteral("scheduledSettings"));
    setFixedSize(sheetWidth, sheetHeight);
    QVBoxLayout *layout = SettingsForm::sheetColumn(this, m_title);

    // The segmented filter.
    auto *segments = new QHBoxLayout;
    segments->setSpacing(0);
    m_pending = new QPushButton(this);
    m_pending->setObjectName(QStringLiteral("filterPending"));
    m_all = new QPushButton(this);
    m_all->setObjectName(QStringLiteral("filterAll"));
    auto *group = new QButtonGroup(this);
    // One of the two stays checked: clicking the checked one leaves it so, and setPendingOnly then
    // finds no change and loads nothing.
    group->setExclusive(true);
    for (QPushButton *button : {m_pending, m_all}) {
        button->setCheckable(true);
        // Inside a dialog, Enter could otherwise press this button.
        button->setAutoDefault(false);
        group->addButton(button);
        segments->addWidget(button, 1);
    }
    // Matches the initial value of m_pendingOnly. It loads nothing, as setChecked does not emit
    // clicked.
    m_pending->setChecked(true);
    connect(m_pending, &QPushButton::clicked, this, [this] { setPendingOnly(true); });
    connect(m_all, &QPushButton::clicked, this, [this] { setPendingOnly(false); });
    layout->addLayout(segments);

    m_empty = new QLabel(this);
    m_empty->setObjectName(QStringLiteral("emptyTitle"));
    m_empty->setFont(AppFont::headline());
    layout->addWidget(m_empty);
    m_emptyHint = new ToneLabel(ToneLabel::Secondary, AppFont::subheadline(), this);
    m_emptyHint->setObjectName(QStringLiteral("emptyHint"));
    m_emptyHint->setWordWrap(true);
    layout->addWidget(m_emptyHint);

    auto *errorRow = new QHBoxLayout;
    m_errorLine = new ToneLabel(ToneLabel::Error, AppFont::subheadline(), this);
    m_errorLine->setObjectName(QStringLiteral("errorLine"));
    m_errorLine->setWordWrap(true);
    m_errorLine->hide();
    m_retry = new QPushButton(this);
    m_retry->setObjectName(QStringLiteral("retry"));
    m_retry->setAutoDefault(false);
    m_retry->hide();
    connect(m_retry, &QPushButton::clicked, this, [this] { reload(); });
    errorRow->addWidget(m_errorLine, 1);
    errorRow->addWidget(m_retry, 0, Qt::AlignTop);
    layout->addLayout(errorRow);

    m_rowsLayout = SettingsForm::addRowList(this, layout, QStringLiteral("jobList"), 10, m_rows);

    m_listHint = new ToneLabel(ToneLabel::Secondary, AppFont::footnote(), this);
    m_listHint->setObjectName(QStringLiteral("listHint"));
    m_listHint->setWordWrap(true);
    layout->addWidget(m_listHint);

    auto *closeRow = new QHBoxLayout;
    m_close = new QPushButton(this);
    m_close->setObjectName(QStringLiteral("close"));
    m_close->setAutoDefault(false);
    closeRow->addWidget(m_close);
    closeRow->addStretch(1);
    layout->addLayout(closeRow);
    connect(m_close, &QPushButton::clicked, this, [this] { Q_EMIT closeRequested(); });

    // Brings in list changes that no load of this sheet caused.
    connect(&m_model.sms(), &SmsState::scheduledChanged, this, [this] { rebuildRows(); });
    connect(&m_model, &AppModel::textsChanged, this, [this] { retext(); });
    // Must come last: it writes to the labels and buttons made above and fills m_rowsLayout.
    retext();
}

QString ScheduledSettings::t(const char *key) const
{
    return m_model.localizer().text(QString::fromLatin1(key));
}

void ScheduledSettings::retext()
{
    setWindowTitle(t("scheduled.title"));
    m_title->setText(t("scheduled.title"));
    m_pending->setText(t("scheduled.filterPending"));
    m_all->setText(t("scheduled.filterAll"));
    m_empty->setText(t("scheduled.empty"));
    m_emptyHint->setText(t("scheduled.emptyHint"));
    m_listHint->setText(t("scheduled.listHint"));
    m_close->setText(t("common.close"));
    m_retry->setText(t("common.retry"));
    // The cancel buttons get their text only when created, so a change of language needs new rows.
    rebuildRows();
}

void ScheduledSettings::showError()
{
    // A load error hides a cancellation error. Retry is tied to the load error alone, because it
    // loads the list again and does not repeat a cancellation.
    const std::optional<QString> error = m_loadError ? m_loadError : m_cancelError;
    m_errorLine->setText(error.value_or(QString()));
    m_errorLine->setVisible(error.has_value());
    m_retry->setVisible(m_loadError.has_value());
}

// Replaces all rows, even for a small change. It can run while a row's own button is being
// handled, since clearRows puts off the deletion.
void ScheduledSettings::rebuildRows()
{
    SettingsForm::clearRows(m_rowsLayout);
    showError();
    // After a failed load the list is not known: neither it nor "none" is shown.
    const QList<SMSScheduledJob> jobs =
        m_loadError ? QList<SMSScheduledJob>() : m_model.sms().scheduled();
    m_empty->setVisible(jobs.isEmpty() && !m_loadError);
    m_emptyHint->setVisible(jobs.isEmpty() && !m_loadError);
    // The insert position: the first row goes to 0, the second to 1, which keeps the list's order
    // and leaves the stretch last.
    int at = 0;
    for (const SMSScheduledJob &job : jobs) {
        auto *row = new QWidget(m_rows);
        row->setObjectName(QStringLiteral("job-") + job.id.raw);
        auto *stack = new QVBoxLayout(row);
        stack->setContentsMargins(0, 0, 0, 0);
        stack->setSpacing(2);
        auto *body = new QLabel(row);
        body->setObjectName(QStringLiteral("body"));
        // Shows the message as typed; by default a label may take text such as "<b>" for markup.
        body->setTextFormat(Qt::PlainText);
        body->setWordWrap(true);
        body->setFont(AppFont::body());
        body->setText(job.body);
        stack->addWidget(body);
        auto *status = new ToneLabel(ToneLabel::Secondary, AppFont::footnote(), row);
        status->setObjectName(QStringLiteral("status"));
        status->setText(job.status);
        stack->addWidget(status);
        // Under the "all" filter, jobs with another status are listed without a button.
        if (job.status == QLatin1String("pending")) {
            auto *cancel = new QPushButton(t("scheduled.cancelAction"), row);
            cancel->setObjectName(QStringLiteral("cancel"));
            cancel->setAutoDefault(false);
            // Captures a copy of the job, because the local list is gone by the time of the click.
            connect(cancel, &QPushButton::clicked, this, [this, job] { askCancel(job); });
            stack->addWidget(cancel, 0, Qt::AlignLeading);
        }
        m_rowsLayout->insertWidget(at++, row);
    }
}

void ScheduledSettings::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Show events also come when the sheet is hidden and shown again; the list is then kept, not
    // loaded anew.
    if (m_loaded)
        return;
    m_loaded = true;
    reload();
}

void ScheduledSettings::setPendingOnly(bool pendingOnly)
{
    // Keeps the buttons in step when code, not a click, changes the filter. An exclusive group
    // refuses to uncheck its checked button, so on a change to "all" this call does nothing and
    // the next one moves the mark.
    m_pending->setChecked(pendingOnly);
    m_all->setChecked(!pendingOnly);
    if (m_pendingOnly == pendingOnly)
        return;
    m_pendingOnly = pendingOnly;
    reload();
}

void ScheduledSettings::reload()
{
    // Starts the load and returns without waiting; load reports the outcome itself.
    load(m_pendingOnly);
}

QCoro::Task<> ScheduledSettings::load(bool pendingOnly)
{
    QPointer<ScheduledSettings> self(this);
    QPointer<AppModel> model(&m_model);
    // Numbers this run. If "all" is clicked while run 1 is waiting, run 2 starts and m_loads
    // becomes 2, so the answer to run 1 no longer matches and is dropped.
    const quint64 run = ++m_loads;
    const std::optional<QString> error =
        co_await model->smsController().reloadScheduled(pendingOnly);
    // An older run (another filter, a retry since) changes nothing.
    if (!self || run != m_loads)
        co_return;
    m_loadError = error;
    // A fresh list makes an earlier refused cancellation out of date; after a failed load that
    // error is kept.
    if (!error)
        m_cancelError.reset();
    // Needed after a failure as well, since it clears the rows and shows the error.
    rebuildRows();
}

// Takes the job by value so that it lives in the coroutine's frame and does not depend on the
// dialog's copy.
QCoro::Task<> ScheduledSettings::cancel(SMSScheduledJob job)
{
    QPointer<ScheduledSettings> self(this);
    QPointer<AppModel> model(&m_model);
    const std::optional<QString> error =
        co_await model->smsController().cancelScheduled(std::move(job));
    if (!self)
        co_return;
    // Success clears an earlier refusal. The rows are not touched here; they follow the state's
    // change signal.
    m_cancelError = error;
    showError();
}

void ScheduledSettings::askCancel(const SMSScheduledJob &job)
{
    // Allows one confirmation at a time. The pointer turns null once the dialog is destroyed, and
    // the next request can then open.
    if (m_confirm)
        return;
    // Kept for cancelJob() only: the dialog's action holds its own copy, so resetting this one
    // does not affect a cancellation under way.
    m_cancelJob = job;
    QPointer<ScheduledSettings> self(this);
    m_confirm =
        ConfirmDialog::open(this, t("scheduled.cancelConfirm"), t("scheduled.cancelConfirmMessage"),
                            {{t("scheduled.cancelAction"), ConfirmDialog::Role::Destructive,
                              [self, job] {
                                  if (self)
                                      self->cancel(job);
                              }},
                             {t("common.cancel"), ConfirmDialog::Role::Cancel, [] {}}});
    // However it closes, nothing waits for confirmation any more.
    connect(m_confirm, &QObject::destroyed, this, [self] {
        if (self)
            self->m_cancelJob.reset();
    });
}
