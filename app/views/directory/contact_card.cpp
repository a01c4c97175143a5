/*
 * Shows one contact either as read-only details with actions or as a form, and switches between
 * the two by building the content anew. beginEdit copies the displayed contact into text members,
 * the fields' signals keep those current, and save sends them to the directory controller and then
 * displays the contact the directory holds. rebuild serves a change of mode, contact or language
 * and ends in retext, which is enough by itself when just the saving or error state changes. Both
 * coroutines hold a guarded pointer, because the card may be gone when they resume.
 */
#include "directory/contact_card.h"

#include "directory/directory_parts.h"
#include "kit/fit_label.h"
#include "kit/theme.h"
#include "state/app_model.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Takes the texts as typed, without trimming or checking. All seven parameters have the same type,
// so a swapped pair would still compile.
ContactInput inputOf(const QString &first, const QString &last, const QString &company,
                     const QString &phone, const QString &ext, const QString &email,
                     const QString &notes)
{
    ContactInput input;
    input.firstName = first;
    input.lastName = last;
    input.company = company;
    input.phone = phone;
    input.extensionNumber = ext;
    input.email = email;
    input.notes = notes;
    return input;
}

} // namespace

ContactCard::ContactCard(AppModel &model, const Contact &contact, bool startEditing,
                         QWidget *parent)
    : ContactSheet(parent), m_model(model), m_startEditing(startEditing), m_displayed(contact),
      m_editing(startEditing)
{
    setObjectName(QStringLiteral("contactCard"));
    // One button serves both modes: Edit in the read-only view, Save in the form. Clicks during a
    // running save are ignored.
    connect(trailingButton(), &QPushButton::clicked, this, [this] {
        if (!m_editing) {
            beginEdit();
            return;
        }
        if (m_saving)
            return;
        // A QCoro task starts at once and runs on after its Task object is destroyed, so the
        // object need not be kept.
        auto task = save();
        Q_UNUSED(task);
    });
    connect(&model.session(), &SessionState::smsOnChanged, this, &ContactCard::updateTextAction);
    // Captions are fixed when the content is built, so new texts need a full rebuild. Typed values
    // survive it because the form is filled from the text members.
    connect(&model, &AppModel::textsChanged, this, [this] { rebuild(); });
    if (startEditing)
        beginEdit();
    else
        rebuild();
}

// Updates the header, the buttons and the error line but leaves the content alone, so the fields
// keep their focus and cursor when a save starts or fails.
void ContactCard::retext()
{
    const Localizer &texts = m_model.localizer();
    leadingButton()->setText(
        texts.text(m_editing ? QStringLiteral("common.cancel") : QStringLiteral("common.close")));
    titleLabel()->setText(m_editing ? texts.text(QStringLiteral("contacts.editTitle"))
                                    : m_displayed.displayName);
    setWindowTitle(titleLabel()->text());
    QPushButton *trailing = trailingButton();
    if (m_editing) {
        trailing->setText(texts.text(m_saving ? QStringLiteral("onboarding.connecting")
                                              : QStringLiteral("common.save")));
        trailing->setEnabled(!m_saving);
        trailing->setDefault(true);
    } else {
        trailing->setText(texts.text(QStringLiteral("common.edit")));
        trailing->setEnabled(true);
        trailing->setDefault(false);
    }
    if (m_errorLabel) {
        m_errorLabel->setText(m_error.value_or(QString()));
        m_errorLabel->setVisible(m_error.has_value());
        if (m_error)
            reveal(m_errorLabel);
    }
}

void ContactCard::rebuild()
{
    const Localizer &texts = m_model.localizer();
    QVBoxLayout *layout = newContent();
    QWidget *content = this->content();
    m_monogram = new Monogram(content);
    m_monogram->setName(m_displayed.displayName, !m_editing);
    layout->addWidget(m_monogram);
    // Forgets the previous content's widgets before either branch runs, so whatever this mode does
    // not build stays null or empty. updateTextAction and setCopied rely on that null to do
    // nothing while the form is shown.
    m_call = m_text = m_copy = nullptr;
    m_fields.clear();
    m_values.clear();
    m_notesEditor = nullptr;
    m_notes = nullptr;

    if (m_editing) {
        auto *names = new FormBox(content);
        auto *numbers = new FormBox(content);
        auto *notes = new FormBox(content);
        // Writes each change straight into the given member. The order of the bind calls below
        // fixes the order of m_fields, with the first name at the front, where beginEdit puts the
        // focus.
        const auto bind = [this](QLineEdit *edit, QString *field) {
            connect(edit, &QLineEdit::textChanged, this, [field](const QString &t) { *field = t; });
            m_fields << edit;
        };
        bind(ContactForm::addField(names, texts.text(QStringLiteral("contacts.firstName")), m_first,
                                   false),
             &m_first);
        bind(ContactForm::addField(names, texts.text(QStringLiteral("contacts.lastName")), m_last,
                                   false),
             &m_last);
        bind(ContactForm::addField(names, texts.text(QStringLiteral("contacts.company")), m_company,
                                   false),
             &m_company);
        bind(ContactForm::addField(numbers, texts.text(QStringLiteral("contacts.phone")), m_phone,
                                   false),
             &m_phone);
        bind(ContactForm::addField(numbers, texts.text(QStringLiteral("contacts.extension")), m_ext,
                                   false),
             &m_ext);
        bind(ContactForm::addField(numbers, texts.text(QStringLiteral("contacts.email")), m_email,
                                   false),
             &m_email);
        m_notesEditor = ContactForm::addNotesEditor(
            notes, texts.text(QStringLiteral("contacts.notes")), m_notesText);
        connect(m_notesEditor, &QPlainTextEdit::textChanged, this,
                [this] { m_notesText = m_notesEditor->toPlainText(); });
        layout->addWidget(names);
        layout->addWidget(numbers);
        layout->addWidget(notes);
    } else {
        auto *actions = new QHBoxLayout;
        actions->setSpacing(28);
        actions->addStretch(1);
        m_call = new ContactActionButton(QStringLiteral("phone.fill"),
                                         texts.text(QStringLiteral("common.call")),
                                         CallSurface::answer(), content);
        m_text = new ContactActionButton(QStringLiteral("message.fill"),
                                         texts.text(QStringLiteral("contacts.text")),
                                         Theme::unreadBlue(), content);
        m_copy = new ContactActionButton(m_copied ? QStringLiteral("checkmark")
                                                  : QStringLiteral("doc.on.doc"),
                                         texts.text(m_copied ? QStringLiteral("contacts.copied")
                                                             : QStringLiteral("contacts.copy")),
                                         QColor(), content);
        actions->addWidget(m_call);
        actions->addWidget(m_text);
        actions->addWidget(m_copy);
        actions->addStretch(1);
        layout->addLayout(actions);
        // Everything needed is copied or referenced before dismiss, and the task captures just the
        // model and the number, so the call does not depend on the closed card.
        connect(m_call, &QAbstractButton::clicked, this, [this] {
            const Contact contact = m_displayed;
            AppModel &model = m_model;
            dismiss();
            const QString number = ContactForm::dialNumber(contact);
            startTask(&model,
                      [&model, number] { return model.callController().placeCall(number); });
        });
        // Same order as for a call: take the phone, close the card, then act on the model.
        // Messages is made the current section before the thread is opened.
        connect(m_text, &QAbstractButton::clicked, this, [this] {
            const QString phone = m_displayed.phone;
            AppModel &model = m_model;
            dismiss();
            model.session().setSection(SidebarItem::Messages);
            startTask(&model, [&model, phone] { return model.smsController().openThread(phone); });
        });
        connect(m_copy, &QAbstractButton::clicked, this, &ContactCard::copyNumber);
        // The signal reports later changes only, so a newly built button needs its visibility set
        // here.
        updateTextAction();

        auto *details = new FormBox(content);
        m_values << ContactForm::addReadOnly(details, texts.text(QStringLiteral("contacts.phone")),
                                             m_displayed.phoneDisplay)
                 << ContactForm::addReadOnly(details,
                                             texts.text(QStringLiteral("contacts.extension")),
                                             m_displayed.extensionNumber)
                 << ContactForm::addReadOnly(details, texts.text(QStringLiteral("contacts.email")),
                                             m_displayed.email)
                 << ContactForm::addReadOnly(details,
                                             texts.text(QStringLiteral("contacts.company")),
                                             m_displayed.company);
        // An empty box still shows: give it the height of its rounded corners.
        details->setMinimumHeight(24);
        layout->addWidget(details);
        if (!m_displayed.notes.isEmpty()) {
            auto *notes = new FormBox(content);
            m_notes = ContactForm::addNotes(notes, texts.text(QStringLiteral("contacts.notes")),
                                            m_displayed.notes);
            layout->addWidget(notes);
        }
    }
    // Created empty in both modes; the closing retext fills in the current error or hides the
    // label.
    m_errorLabel = ContactForm::errorLine(QString(), content);
    layout->addWidget(m_errorLabel);
    layout->addStretch(1);
    retext();
}

// Texting uses the phone number alone, so a contact with just an extension gets no button even
// when texting is on and canText is set.
void ContactCard::updateTextAction()
{
    if (m_text)
        m_text->setVisible(m_model.session().smsOn() && m_displayed.canText &&
                           !m_displayed.phone.isEmpty());
}

void ContactCard::leadingAction()
{
    // A card opened as a form closes on Cancel. m_startEditing never changes, so this holds after
    // a save too: Edit followed by Cancel closes such a card instead of returning to the details.
    if (!m_editing || m_startEditing) {
        dismiss();
        return;
    }
    // A card opened read-only goes back to its contact; the typed values are dropped.
    m_error.reset();
    m_editing = false;
    rebuild();
}

// Starts from the displayed contact each time, so values dropped by an earlier Cancel do not come
// back. The members and m_editing must be set before rebuild, which reads them to choose and fill
// the form.
void ContactCard::beginEdit()
{
    m_first = m_displayed.firstName;
    m_last = m_displayed.lastName;
    m_company = m_displayed.company;
    m_phone = m_displayed.phone;
    m_ext = m_displayed.extensionNumber;
    m_email = m_displayed.email;
    m_notesText = m_displayed.notes;
    m_error.reset();
    m_editing = true;
    rebuild();
    if (!m_fields.isEmpty())
        m_fields.first()->setFocus();
}

QCoro::Task<> ContactCard::save()
{
    QPointer<ContactCard> self(this);
    AppModel &model = m_model;
    m_saving = true;
    retext();
    // Copied before the wait, so typing while the request runs does not change what is sent.
    const ContactInput input =
        inputOf(m_first, m_last, m_company, m_phone, m_ext, m_email, m_notesText);
    const QString id = m_displayed.id.raw;
    // No value means the contact was saved; otherwise the result is the error text to show.
    const std::optional<QString> result =
        co_await model.directoryController().saveContact(input, id);
    // A closed card drops the result; the state object has the saved contact anyway.
    if (!self || self->dismissed())
        co_return;
    m_error = result;
    if (!result) {
        // Takes the contact from the directory instead of the typed values, so derived parts such
        // as displayName and phoneDisplay are current as well. If the identifier is not in the
        // list, the previous contact stays displayed.
        for (const Contact &contact : model.directory().contacts()) {
            if (contact.id == m_displayed.id) {
                m_displayed = contact;
                break;
            }
        }
        m_editing = false;
    }
    // Cleared before the refresh, which reads it for the button. Success changes the mode and
    // needs new content; a failure keeps the form with its typed values and just shows the error.
    m_saving = false;
    if (!result)
        rebuild();
    else
        retext();
}

// The phone wins over the extension: with phone "5550100" and extension "204" the phone is copied,
// and with an empty phone "204" is, provided isShown accepts it. The value is the stored phone,
// not the phoneDisplay seen in the row. With nothing to copy, the clipboard and the symbol stay as
// they were.
void ContactCard::copyNumber()
{
    QString value = m_displayed.phone;
    if (value.isEmpty() && ContactForm::isShown(m_displayed.extensionNumber))
        value = m_displayed.extensionNumber;
    if (value.isEmpty())
        return;
    QGuiApplication::clipboard()->clear();
    QGuiApplication::clipboard()->setText(value);
    setCopied(true);
    auto task = resetCopiedLater();
    Q_UNUSED(task);
}

// The state is recorded even without a copy button, so the next read-only rebuild picks the
// matching symbol and caption.
void ContactCard::setCopied(bool copied)
{
    m_copied = copied;
    if (!m_copy)
        return;
    const Localizer &texts = m_model.localizer();
    m_copy->setSymbol(
        copied ? QStringLiteral("checkmark") : QStringLiteral("doc.on.doc"),
        texts.text(copied ? QStringLiteral("contacts.copied") : QStringLiteral("contacts.copy")));
}

QCoro::Task<> ContactCard::resetCopiedLater()
{
    QPointer<ContactCard> self(this);
    Clock &clock = m_model.clock();
    // The wait runs on the model's clock, and the card can be destroyed during it, hence the check
    // afterwards.
    co_await clock.sleep(1.5);
    if (self)
        self->setCopied(false);
}
