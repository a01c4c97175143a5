/*
 * Shows the contacts as a searchable list with call and message buttons in each row, and opens the
 * sheets and the delete alert. The state object holds the contacts, the query and the loading
 * status; its signals lead to ContactsView::refresh(), which has ContactListModel rebuild the
 * filtered rows and then picks the page to show. ContactDelegate lays out and paints those rows
 * and reports clicks on a row or on one of its buttons. Calls, messages, reloads and deletions are
 * started as tasks on the controllers, and the view changes only when the state signals back. At
 * most one contact sheet and one delete alert are open at a time.
 */
#include "directory/contacts_view.h"

#include "directory/contact_card.h"
#include "directory/contact_editor.h"
#include "directory/contact_form.h"
#include "kit/components.h"
#include "kit/confirm_dialog.h"
#include "kit/reload_button.h"
#include "kit/symbols.h"
#include "kit/text_layout.h"
#include "kit/theme.h"
#include "kit/unsent_list.h"
#include "rules/directory_rules.h"
#include "state/app_model.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr int rowHeight = 56;

// Durations and numbers line up: the application font's digits all have one width (Qt 6.4
// has no switch for tabular figures).
QFont monospacedDigits(QFont font)
{
    return font;
}

} // namespace

ContactListModel::ContactListModel(AppModel &model, QObject *parent)
    : RowListModel<ContactEntry>(parent), m_model(model)
{
    // Fills the rows at once, since the signals that trigger later refreshes report only changes.
    refresh();
}

// Rebuilds the whole row list from the state in its order, keeping the contacts that match the
// query. The phone and the extension are joined into one string for the search. A row can be
// messaged only when texting is on for the session and the contact can receive texts, so a change
// of either needs a new refresh.
void ContactListModel::refresh()
{
    const QString query = m_model.directory().contactQuery();
    const bool sms = m_model.session().smsOn();
    QList<ContactEntry> fresh;
    for (const Contact &contact : m_model.directory().contacts()) {
        if (!DirectorySearch::matches(query, contact.displayName,
                                      contact.phone + contact.extensionNumber))
            continue;
        fresh.append({contact, sms && contact.canText});
    }
    setRows(fresh);
}

// Serves the plain name and, for screen readers, the name and number together. The delegate takes
// the full entry from the model with at() and does not use these roles for painting.
QVariant ContactListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const Contact &contact = at(index.row()).contact;
    if (role == Qt::DisplayRole)
        return contact.displayName;
    if (role == Qt::AccessibleTextRole)
        return contact.displayName + QStringLiteral(", ") + contact.phoneDisplay;
    return {};
}

ContactDelegate::ContactDelegate(AppModel &model, ContactListModel *rows, QObject *parent)
    : ZoneDelegate(parent), m_model(model), m_rows(rows)
{}

QSize ContactDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const
{
    return {option.rect.width(), rowHeight};
}

// Works from the right edge inwards and prepends, so the result runs left to right. Message, when
// present, takes the outer place and moves Call 48 pixels left (44 of button, 4 of gap); otherwise
// Call sits at the edge. Call is always in the list, so it is never empty and its first zone is
// the leftmost, which paint() relies on.
QList<ZoneDelegate::Zone> ContactDelegate::zones(const QStyleOptionViewItem &option,
                                                 const QModelIndex &index) const
{
    const ContactEntry &entry = m_rows->at(index.row());
    const Localizer &texts = m_model.localizer();
    // QRect::right() is the last pixel inside, hence the + 1. In a row 56 high starting at 0,
    // center().y() is 27, so the button spans 6 to 49 and leaves 6 pixels above and below.
    QRect button(option.rect.right() - RowPaint::sideInset - 44 + 1,
                 option.rect.center().y() - 22 + 1, 44, 44);
    QList<Zone> zones;
    if (entry.canMessage) {
        zones.prepend({Message, button, texts.text(QStringLiteral("common.message")), true});
        button.translate(-44 - 4, 0);
    }
    zones.prepend({Call, button, texts.text(QStringLiteral("common.call")), true});
    return zones;
}

// Paints from the same zones() that describe the buttons, so what is drawn and what is clickable
// cannot drift apart.
void ContactDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                            const QModelIndex &index) const
{
    const ContactEntry &entry = m_rows->at(index.row());
    const Contact &contact = entry.contact;
    const QPalette &palette = option.palette;
    RowPaint::rowBackground(painter, option, false);
    const QList<Zone> zones = this->zones(option, index);
    const int pressed = pressedZone(index);

    painter->save();
    const int left = option.rect.left() + RowPaint::sideInset + 4;
    PersonAvatar::paint(painter, QPoint(left, option.rect.center().y() - 20 + 1), palette,
                        contact.displayName, std::nullopt);
    const int textLeft = left + 40 + 12;
    // The text gets what is left between the avatar and the leftmost button, with 12 pixels of gap
    // on both sides. A row 400 wide leaves 240 less twice the side inset with both buttons, and 48
    // more with Call alone.
    const int width = zones.first().rect.left() - 12 - textLeft;
    const QFontMetrics titleMetrics(AppFont::headline());
    const QFont phoneFont = monospacedDigits(AppFont::subheadline());
    const QFontMetrics phoneMetrics(phoneFont);
    // Name and number are centred as one block, with 2 pixels between them, so larger fonts grow
    // it evenly up and down.
    const int block = titleMetrics.height() + 2 + phoneMetrics.height();
    const int top = option.rect.center().y() - block / 2 + 1;
    painter->setPen(Theme::label(palette));
    painter->setFont(AppFont::headline());
    painter->drawText(QRect(textLeft, top, width, titleMetrics.height()),
                      Qt::AlignLeft | Qt::AlignVCenter,
                      TextLayout::elided(contact.displayName, AppFont::headline(), width));
    painter->setPen(Theme::secondaryLabel(palette));
    painter->setFont(phoneFont);
    painter->drawText(
        QRect(textLeft, top + titleMetrics.height() + 2, width, phoneMetrics.height()),
        Qt::AlignLeft | Qt::AlignVCenter,
        TextLayout::elided(contact.phoneDisplay, phoneFont, width));
    // Restored before the buttons are drawn, so that the text's pen and font do not carry over to
    // them or to the next row.
    painter->restore();

    for (const Zone &zone : zones) {
        RowPaint::symbolButton(painter, zone.rect,
                               zone.id == Call ? QStringLiteral("phone")
                                               : QStringLiteral("message"),
                               Theme::accent(palette), 20, pressed == zone.id);
    }
}

void ContactsView::showUnsent()
{
    // A contact is named as its list names it: its name, else its number.
    m_unsent->setItems(m_model.directory().unsentContacts(), [](const OutboxItem &item) {
        // The label holds the name's parts on separate lines. Empty parts are dropped, so
        // "First\n\nLast" reads "First Last"; when nothing is left, the first line of the item's
        // text stands in.
        QStringList name = item.label.split(QLatin1Char('\n'));
        name.removeAll(QString());
        return name.isEmpty() ? item.text.section(QLatin1Char('\n'), 0, 0).trimmed()
                              : name.join(QLatin1Char(' '));
    });
}

// Builds the widgets from top to bottom, then connects them. The model comes before the delegate
// that reads it, and retext() comes last because it uses the search field, the button, the pages
// and the list, and does the first refresh.
ContactsView::ContactsView(AppModel &model, QWidget *parent) : QWidget(parent), m_model(model)
{
    setObjectName(QStringLiteral("contactsView"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *header = headerRow();
    m_search = searchField(QString(), this);
    // Set before textChanged is connected, so restoring the query does not write it back to the
    // state.
    m_search->setText(model.directory().contactQuery());
    header->addWidget(m_search, 1);
    m_reload = new ReloadButton(
        &model, {&model.directory().contactsStatus()},
        [&model] {
            // Captures the model and not the view, so a reload still running holds no pointer to
            // this screen.
            startTask(&model,
                      [&model] { return model.directoryController().reloadContacts(true); });
        },
        this);
    header->addWidget(m_reload);
    m_add = new QPushButton(this);
    m_add->setObjectName(QStringLiteral("add"));
    m_add->setAutoDefault(false);
    header->addWidget(m_add);
    layout->addLayout(header);

    m_banner = listBanner(model, {&model.directory().contactsStatus()}, this);
    layout->addWidget(m_banner);
    m_unsent = new UnsentList(model, this);
    m_unsent->setInset(RowPaint::sideInset);
    layout->addWidget(m_unsent);
    m_unsent->actOn(m_model.directoryController());
    connect(&model.directory(), &DirectoryState::unsentContactsChanged, this,
            &ContactsView::showUnsent);
    // The signal reports only later changes; items already waiting are shown by this call.
    showUnsent();

    m_list = rowList();
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    m_rows = new ContactListModel(model, this);
    m_delegate = new ContactDelegate(model, m_rows, this);
    m_list->setModel(m_rows);
    m_list->setItemDelegate(m_delegate);
    m_pages = new ListPages(m_list, this);
    layout->addWidget(m_pages, 1);

    connect(m_search, &QLineEdit::textChanged, this,
            [this](const QString &text) { m_model.directory().setContactQuery(text); });
    connect(&model.directory(), &DirectoryState::contactQueryChanged, this, [this] {
        // Typing sets the query, which signals back here. Setting the same text again would send
        // the cursor to the end while the user edits in the middle, so only a query changed
        // elsewhere is copied into the field.
        if (m_search->text() != m_model.directory().contactQuery())
            m_search->setText(m_model.directory().contactQuery());
    });
    connect(m_add, &QPushButton::clicked, this, &ContactsView::openEditor);
    connect(m_delegate, &ZoneDelegate::rowClicked, this,
            [this](const QModelIndex &index) { openCard(m_rows->at(index.row()).contact, false); });
    connect(m_delegate, &ZoneDelegate::zoneClicked, this,
            [this](const QModelIndex &index, int zone) {
                // Copied, as the rows may be rebuilt while the action runs.
                const Contact contact = m_rows->at(index.row()).contact;
                // The tasks below capture this reference and not the view, which may be gone
                // before they finish.
                AppModel &model = m_model;
                if (zone == ContactDelegate::Call) {
                    // A call prefers the extension, while a message further down goes to the
                    // contact's phone.
                    const QString number = dialNumber(contact);
                    CallController &calls = model.callController();
                    startTask(&model, [&calls, number] { return calls.placeCall(number); });
                } else if (zone == ContactDelegate::Message) {
                    // Leaves this screen: the main window replaces it (later, never in here).
                    model.session().setSection(SidebarItem::Messages);
                    // Taken from the local copy: after the section change this handler no longer
                    // touches the view.
                    const QString phone = contact.phone;
                    startTask(&model,
                              [&model, phone] { return model.smsController().openThread(phone); });
                }
            });
    keyboardRows(
        m_list, [](int) { return true; },
        [this](const QModelIndex &index) { openCard(m_rows->at(index.row()).contact, false); });
    connect(m_list, &QWidget::customContextMenuRequested, this, [this](QPoint pos) {
        // For a scroll area the requested position is in viewport coordinates, which is what
        // indexAt() expects. Below the last row the index is invalid and no menu opens.
        const QModelIndex index = m_list->indexAt(pos);
        if (index.isValid())
            openMenu(index, pos);
    });
    for (auto signal : {&DirectoryState::contactsChanged, &DirectoryState::contactQueryChanged})
        connect(&model.directory(), signal, this, &ContactsView::refresh);
    connect(&model.session(), &SessionState::smsOnChanged, this, &ContactsView::refresh);
    // Loading decides between the progress and the empty page, so the page is chosen again when it
    // starts or ends.
    connect(&model.directory().contactsStatus(), &ListStatus::loadingChanged, this,
            &ContactsView::refresh);
    connect(&model, &AppModel::textsChanged, this, &ContactsView::retext);
    retext();
}

// Left to QWidget's destructor, the child would be deleted after this class's members, and the
// destroyed handler from askDelete() would write to a dead m_pendingDelete.
ContactsView::~ContactsView()
{
    // The alert goes first, while the pending deletion it clears still exists.
    delete m_confirm;
}

QString ContactsView::dialNumber(const Contact &contact)
{
    return ContactForm::dialNumber(contact);
}

void ContactsView::retext()
{
    const Localizer &texts = m_model.localizer();
    setWindowTitle(texts.text(QStringLiteral("contacts.title")));
    m_search->setPlaceholderText(texts.text(QStringLiteral("contacts.searchPlaceholder")));
    m_add->setText(texts.text(QStringLiteral("contacts.add")));
    m_pages->setEmpty(QStringLiteral("person.crop.circle"),
                      texts.text(QStringLiteral("contacts.empty")));
    refresh();
    // The rows may be unchanged after a language switch, so the repaint is asked for explicitly.
    m_list->viewport()->update();
}

void ContactsView::refresh()
{
    m_rows->refresh();
    // Progress shows only while there is nothing to display yet; a reload with contacts present
    // keeps the list. The test looks at all contacts and not the filtered rows, so a query without
    // matches gives the empty page even during a reload.
    if (m_model.directory().contactsStatus().loading() && m_model.directory().contacts().isEmpty())
        m_pages->showPage(ListPages::Progress);
    else if (m_rows->rowCount() > 0)
        m_pages->showPage(ListPages::List);
    else
        m_pages->showPage(ListPages::Empty); // no contacts, or none matches: the same state
}

void ContactsView::openCard(const Contact &contact, bool editing)
{
    // One sheet at a time, be it card or editor. Nothing here resets the two pointers, and a sheet
    // deletes itself on closing, so they must turn null by themselves for the next one to open.
    if (m_viewing || m_creating)
        return;
    m_viewing = new ContactCard(m_model, contact, editing, this);
    // open() returns at once and leaves the sheet modal to its window; nothing after it may count
    // on the sheet having closed.
    m_viewing->open();
}

void ContactsView::openEditor()
{
    if (m_viewing || m_creating)
        return;
    m_creating = new ContactEditor(m_model, std::nullopt, this);
    m_creating->open();
}

// The contact is copied into the actions because popup() returns while the menu is still open, and
// a refresh in the meantime could leave the index pointing at another row. The menu deletes itself
// on closing, so the returned pointer is good only until then.
QMenu *ContactsView::openMenu(const QModelIndex &index, QPoint pos)
{
    const Contact contact = m_rows->at(index.row()).contact;
    const Localizer &texts = m_model.localizer();
    auto *menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->addAction(texts.text(QStringLiteral("contacts.editTitle")), this,
                    [this, contact] { openCard(contact, true); });
    QAction *remove = menu->addAction(texts.text(QStringLiteral("contacts.deleteAction")), this,
                                      [this, contact] { askDelete(contact); });
    remove->setObjectName(QStringLiteral("delete"));
    menu->popup(m_list->viewport()->mapToGlobal(pos));
    return menu;
}

void ContactsView::askDelete(const Contact &contact)
{
    // A second request while the alert is up is dropped, so the pending contact always belongs to
    // the alert on screen.
    if (m_confirm)
        return;
    m_pendingDelete = contact;
    const Localizer &texts = m_model.localizer();
    // The alert's callbacks hold a guarded pointer and check it, as they could run after the view
    // is destroyed.
    QPointer<ContactsView> self(this);
    const auto clear = [self] {
        if (self)
            self->m_pendingDelete.reset();
    };
    // The alert names the contact it deletes.
    const QString named =
        contact.displayName.isEmpty() ? contact.phoneDisplay : contact.displayName;
    m_confirm = ConfirmDialog::open(
        this, texts.text(QStringLiteral("contacts.deleteConfirm")), named,
        {{texts.text(QStringLiteral("common.delete")), ConfirmDialog::Role::Destructive,
          [self, contact, clear] {
              if (!self)
                  return;
              clear();
              // Taken from the view before the task starts, so the deletion goes on with the model
              // and its own copy of the contact even if the view closes.
              AppModel &model = self->m_model;
              startTask(&model, [&model, contact] {
                  return model.directoryController().deleteContact(contact);
              });
          }},
         {texts.text(QStringLiteral("common.cancel")), ConfirmDialog::Role::Cancel, clear}});
    // Covers an alert that goes away without either button's callback having run: the pending
    // contact is cleared with it.
    connect(m_confirm, &QObject::destroyed, this, [this] { m_pendingDelete.reset(); });
}
