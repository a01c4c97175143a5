#pragma once

#include "records/sms_canned.h"

#include <QCoroTask>
#include <QDialog>
#include <QPointer>

#include <optional>

class AppModel;
class QLabel;
class QLineEdit;
class QListView;
class QPlainTextEdit;
class QPushButton;
class QToolButton;
class TemplateListModel;
class UnsentList;

// The sheet that manages the SMS templates: their order, a form to create or edit one, and
// deletion from a row's context menu, after a confirmation naming the template (a refusal shows
// its error). It fetches the list each time it is shown. Open it with `open()`; the SMS composer
// and the settings screen present the same sheet.
class TemplateManager : public QDialog
{
    Q_OBJECT
public:
    // `model`: Not owned; outlives the sheet.
    explicit TemplateManager(AppModel &model, QWidget *parent = nullptr);
    ~TemplateManager() override;

    QListView *list() const { return m_list; }
    QLabel *emptyTitle() const { return m_emptyTitle; }
    QToolButton *newButton() const { return m_newButton; }
    QPushButton *closeButton() const { return m_closeButton; }
    QLabel *errorLine() const { return m_error; }
    // The templates saved here that the service has not confirmed, with Retry and Delete.
    UnsentList *unsentList() const { return m_unsent; }
    // The open template form, if any.
    QDialog *form() const { return m_form; }
    // The deletion's confirmation while it is shown.
    QDialog *confirmation() const { return m_confirm; }

    // The row actions (the buttons and the context menu run these).
    void moveUp(int row);
    void moveDown(int row);
    void edit(int row);
    void remove(int row);
    void create();
    // The context menu of a row, at a point of the list's viewport (for tests: not shown).
    class QMenu *contextMenu(int row);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void refresh();
    void refreshUnsent();
    void openForm(std::optional<SMSTemplate> item);
    QCoro::Task<> deleteTemplate(SMSTemplate item);
    QString text(const char *key) const;

    AppModel &m_model;
    TemplateListModel *m_listModel;
    QListView *m_list;
    QLabel *m_emptyTitle;
    QLabel *m_emptyHint;
    QToolButton *m_newButton;
    QPushButton *m_closeButton;
    QLabel *m_error;
    UnsentList *m_unsent;
    QPointer<QDialog> m_form;
    QPointer<QDialog> m_confirm;
};

// The sheet that writes a new template or changes one: a label of at most 40 characters and a
// body of at most 1000, with the characters left once 100 or fewer remain. Saving closes it;
// a refusal or a failure shows its text under the fields and keeps the input.
class TemplateForm : public QDialog
{
    Q_OBJECT
public:
    // `model`: Not owned; outlives the sheet. `item`: the template to edit; none for a new one.
    TemplateForm(AppModel &model, std::optional<SMSTemplate> item, QWidget *parent = nullptr);

    QLineEdit *labelField() const { return m_label; }
    QPlainTextEdit *bodyField() const { return m_body; }
    QLabel *remainingLabel() const { return m_remaining; }
    QLabel *errorLabel() const { return m_error; }
    QPushButton *saveButton() const { return m_save; }
    QPushButton *cancelButton() const { return m_cancel; }

    // One save at a time: the button is off while one runs.
    void save();
    bool saving() const { return m_saving; }

private:
    QCoro::Task<> runSave(std::optional<QString> id, QString label, QString body);
    void refreshRemaining();
    QString text(const char *key) const;

    AppModel &m_model;
    std::optional<SMSTemplate> m_item;
    QLineEdit *m_label;
    QPlainTextEdit *m_body;
    QString m_lastBody;
    QLabel *m_remaining;
    QLabel *m_error;
    QPushButton *m_save;
    QPushButton *m_cancel;
    bool m_saving = false;
};
