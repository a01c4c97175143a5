#pragma once

#include "directory/contact_form.h"
#include "records/contacts.h"

#include <QCoroTask>

#include <optional>

class AppModel;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class SelectableText;

// The sheet of one contact: read-only with its monogram, call, text and copy actions and its
// details, or a form of its seven fields (opened so, or through Edit). A successful save shows
// the saved contact read-only and keeps the sheet open. Main thread.
class ContactCard : public ContactSheet
{
    Q_OBJECT
public:
    // `model`: Not owned; outlives the card.
    ContactCard(AppModel &model, const Contact &contact, bool startEditing,
                QWidget *parent = nullptr);

    bool editing() const { return m_editing; }
    bool saving() const { return m_saving; }
    bool copied() const { return m_copied; }
    const Contact &displayed() const { return m_displayed; }
    const std::optional<QString> &error() const { return m_error; }

    void beginEdit();
    QCoro::Task<> save();
    void copyNumber();

    Monogram *monogram() const { return m_monogram; }
    // The round actions (null when not shown).
    ContactActionButton *callAction() const { return m_call; }
    ContactActionButton *textAction() const { return m_text; }
    ContactActionButton *copyAction() const { return m_copy; }
    // The edit fields while editing: first, last, company, phone, extension, e-mail.
    QList<QLineEdit *> fields() const { return m_fields; }
    QPlainTextEdit *notesEditor() const { return m_notesEditor; }
    // The values of the read-only rows in order (phone, extension, e-mail, company), null where
    // a row is left out.
    QList<SelectableText *> readOnlyValues() const { return m_values; }
    QLabel *notes() const { return m_notes; }
    QLabel *errorLabel() const { return m_errorLabel; }

protected:
    void leadingAction() override;

private:
    void rebuild();
    void retext();
    void setCopied(bool copied);
    void updateTextAction();
    QCoro::Task<> resetCopiedLater();

    AppModel &m_model;
    const bool m_startEditing;
    Contact m_displayed;
    bool m_editing;
    QString m_first, m_last, m_company, m_phone, m_ext, m_email, m_notesText;
    std::optional<QString> m_error;
    bool m_saving = false;
    bool m_copied = false;

    Monogram *m_monogram = nullptr;
    ContactActionButton *m_call = nullptr;
    ContactActionButton *m_text = nullptr;
    ContactActionButton *m_copy = nullptr;
    QList<QLineEdit *> m_fields;
    QPlainTextEdit *m_notesEditor = nullptr;
    QList<SelectableText *> m_values;
    QLabel *m_notes = nullptr;
    QLabel *m_errorLabel = nullptr;
};
