#pragma once

#include "directory/contact_form.h"
#include "records/contacts.h"

#include <QCoroTask>

#include <optional>

class AppModel;
class QLabel;
class QLineEdit;
class QPlainTextEdit;

// The form sheet of a new contact (or of one it is given): a monogram that follows the typed
// name, the seven fields in three boxes and an error line. Save sends the form and closes the
// sheet when the state object accepts it. Main thread.
class ContactEditor : public ContactSheet
{
    Q_OBJECT
public:
    // `model`: Not owned; outlives the editor. `contact`: the contact changed, none for a new one.
    ContactEditor(AppModel &model, std::optional<Contact> contact, QWidget *parent = nullptr);

    bool saving() const { return m_saving; }
    const std::optional<QString> &error() const { return m_error; }
    // The typed first and last names, the blank ones left out, or "contacts.newTitle".
    QString displayName() const;
    QCoro::Task<> save();

    Monogram *monogram() const { return m_monogram; }
    // first, last, company, phone, extension, e-mail.
    QList<QLineEdit *> fields() const { return m_fields; }
    QPlainTextEdit *notesEditor() const { return m_notesEditor; }
    QLabel *errorLabel() const { return m_errorLabel; }

protected:
    void leadingAction() override;

private:
    void retext();
    void showError();

    AppModel &m_model;
    const std::optional<Contact> m_contact;
    std::optional<QString> m_error;
    bool m_saving = false;

    Monogram *m_monogram = nullptr;
    QList<QLineEdit *> m_fields;
    QPlainTextEdit *m_notesEditor = nullptr;
    QLabel *m_errorLabel = nullptr;
};
