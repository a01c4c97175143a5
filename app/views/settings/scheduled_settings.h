#pragma once

#include "records/sms_canned.h"

#include <QCoroTask>
#include <QDialog>
#include <QPointer>
#include <QWidget>

#include <optional>

class AppModel;
class QLabel;
class QPushButton;
class QVBoxLayout;

// The scheduled-messages sheet's content (480 by 520): a filter between the pending messages and
// all of them (each change loads the list again; only the latest load's answer is shown), the
// list with a cancel button on each pending message, asking first. A failed load shows its error
// and a retry instead of the list (never as "no scheduled message"); a refused cancellation
// shows its error.
class ScheduledSettings : public QWidget
{
    Q_OBJECT
public:
    explicit ScheduledSettings(AppModel &model, QWidget *parent = nullptr);

    static constexpr int sheetWidth = 480;
    static constexpr int sheetHeight = 520;

    bool pendingOnly() const { return m_pendingOnly; }
    void setPendingOnly(bool pendingOnly);
    // Asks to cancel a job (the row's button); the confirmation while shown (Not owned).
    void askCancel(const SMSScheduledJob &job);
    QDialog *confirmation() const { return m_confirm; }
    std::optional<SMSScheduledJob> cancelJob() const { return m_cancelJob; }
    // The error line and its retry (shown after a failed load).
    QLabel *errorLine() const { return m_errorLine; }
    QPushButton *retryButton() const { return m_retry; }
    QLabel *emptyTitle() const { return m_empty; }

Q_SIGNALS:
    void closeRequested();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void retext();
    void rebuildRows();
    void reload();
    QCoro::Task<> load(bool pendingOnly);
    QCoro::Task<> cancel(SMSScheduledJob job);
    void showError();
    QString t(const char *key) const;

    AppModel &m_model;
    bool m_pendingOnly = true;
    bool m_loaded = false;
    std::optional<SMSScheduledJob> m_cancelJob;
    QPointer<QDialog> m_confirm;
    // Counts the loads: only the latest one's outcome is shown.
    quint64 m_loads = 0;
    std::optional<QString> m_loadError;
    std::optional<QString> m_cancelError;
    // Children, Owned through the widget tree.
    QLabel *m_title;
    QPushButton *m_pending;
    QPushButton *m_all;
    QLabel *m_empty;
    QLabel *m_emptyHint;
    QLabel *m_errorLine;
    QPushButton *m_retry;
    QWidget *m_rows;
    QVBoxLayout *m_rowsLayout;
    QLabel *m_listHint;
    QPushButton *m_close;
};
