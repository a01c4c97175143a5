/*
 * Runs the form for a new or an existing contact, with the input widgets as the sole store of what
 * is typed. The content is built once, in the constructor; later changes of the names, the
 * language or the saving state go through retext, which refreshes the header, the monogram and the
 * error line. save reads the widgets, hands the values to the directory controller, and closes the
 * sheet on success or shows the returned error in the open form.
 */
#include "directory/contact_editor.h"

#include "kit/theme.h"
#include "state/app_model.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// True for an empty text as well. Only spaces and tabs count as blank, so a non-breaking space
// makes a text non-blank.
bool blank(const QString &text)
{
    for (const QChar c : text) {
        if (c != QLatin1Char(' ') && c != QLatin1Char('\t'))
            return false;
    }
    return true;
}

// Reads the fields by position, so the indexes must follow the order in which the constructor
// fills m_fields.
ContactInput inputOf(const QList<QLineEdit *> &fields, const QString &notes)
{
    ContactInput input;
    input.firstName = fields.at(0)->text();
    input.lastName = fields.at(1)->text();
    input.company = fields.at(2)->text();
    input.phone = fields.at(3)->text();
    input.extensionNumber = fields.at(4)->text();
    input.email = fields.at(5)->text();
    input.notes = notes;
    return input;
}

} // namespace

ContactEditor::ContactEditor(AppModel &model, std::optional<Contact> contact, QWidget *parent)
    : ContactSheet(parent), m_model(model), m_contact(std::move(contact))
{
    setObjectName(QStringLiteral("contactEditor"));
    const Localizer &texts = model.localizer();
    QVBoxLayout *layout = newContent();
    QWidget *content = this->content();
    m_monogram = new Monogram(content);
    layout->addWidget(m_monogram);

    // A new contact starts from a default Contact, which lets both cases share the code below.
    const Contact given = m_contact.value_or(Contact());
    auto *names = new FormBox(content);
    auto *numbers = new FormBox(content);
    auto *notes = new FormBox(content);
    // The dividers run under every row but the last of its box.
    m_fields << ContactForm::addField(names, texts.text(QStringLiteral("contacts.firstName")),
                                      given.firstName, true)
             << ContactForm::addField(names, texts.text(QStringLiteral("contacts.lastName")),
                                      given.lastName, true)
             << ContactForm::addField(names, texts.text(QStringLiteral("contacts.company")),
                                      given.company, false)
             << ContactForm::addField(numbers, texts.text(QStringLiteral("contacts.phone")),
                                      given.phone, true)
             << ContactForm::addField(numbers, texts.text(QStringLiteral("contacts.extension")),
                                      given.extensionNumber, true)
             << ContactForm::addField(numbers, texts.text(QStringLiteral("contacts.email")),
                                      given.email, false);
    m_notesEditor = ContactForm::addNotesEditor(notes, texts.text(QStringLiteral("contacts.notes")),
                                                given.notes);
    layout->addWidget(names);
    layout->addWidget(numbers);
    layout->addWidget(notes);
    m_errorLabel = ContactForm::errorLine(QString(), content);
    layout->addWidget(m_errorLabel);
    layout->addStretch(1);

    // Only the first two fields, the names, feed the monogram, so the others need no refresh while
    // typing.
    for (int i = 0; i < 2; ++i)
        connect(m_fields.at(i), &QLineEdit::textChanged, this, &ContactEditor::retext);
    connect(trailingButton(), &QPushButton::clicked, this, [this] {
        if (m_saving)
            return;
        auto task = save();
        Q_UNUSED(task);
    });
    connect(&model, &AppModel::textsChanged, this, &ContactEditor::retext);
    // Must come after the widgets are built, since it reads the name fields and writes to the
    // monogram and the error label.
    retext();
    m_fields.first()->setFocus();
}

// Joins the names that are not blank, untrimmed: "Ann" and two spaces give "Ann", with no trailing
// space. When both are blank the new-contact title stands in, also for an existing contact.
QString ContactEditor::displayName() const
{
    QStringList kept;
    for (int i = 0; i < 2; ++i) {
        const QString typed = m_fields.at(i)->text();
        if (!blank(typed))
            kept << typed;
    }
    const QString name = kept.join(QLatin1Char(' '));
    return name.isEmpty() ? m_model.localizer().text(QStringLiteral("contacts.newTitle")) : name;
}

void ContactEditor::retext()
{
    const Localizer &texts = m_model.localizer();
    leadingButton()->setText(texts.text(QStringLiteral("common.cancel")));
    titleLabel()->setText(texts.text(m_contact ? QStringLiteral("contacts.editTitle")
                                               : QStringLiteral("contacts.newTitle")));
    setWindowTitle(titleLabel()->text());
    trailingButton()->setText(texts.text(m_saving ? QStringLiteral("onboarding.connecting")
                                                  : QStringLiteral("common.save")));
    trailingButton()->setEnabled(!m_saving);
    trailingButton()->setDefault(true);
    m_monogram->setName(displayName(), true);
    showError();
}

void ContactEditor::showError()
{
    m_errorLabel->setText(m_error.value_or(QString()));
    m_errorLabel->setVisible(m_error.has_value());
    if (m_error)
        reveal(m_errorLabel);
}

void ContactEditor::leadingAction()
{
    // Cancel closes at once, also while a save is on its way (which still completes).
    dismiss();
}

QCoro::Task<> ContactEditor::save()
{
    QPointer<ContactEditor> self(this);
    AppModel &model = m_model;
    m_saving = true;
    retext();
    const ContactInput input = inputOf(m_fields, m_notesEditor->toPlainText());
    std::optional<QString> id;
    // The identifier is passed only when editing an existing contact; without one it stays empty.
    if (m_contact)
        id = m_contact->id.raw;
    const std::optional<QString> result =
        co_await model.directoryController().saveContact(input, id);
    // The sheet may have been cancelled during the wait. The pointer is tested first because
    // dismissed can be asked only of a living sheet.
    if (!self || self->dismissed())
        co_return;
    m_error = result;
    // Reset before retext, which would otherwise leave the save button disabled after a failure
    // and prevent another try.
    m_saving = false;
    if (!result) {
        dismiss();
        co_return;
    }
    retext();
}
