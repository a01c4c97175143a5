#pragma once

#include "directory/contact_card.h"
#include "directory/contact_editor.h"
#include "directory/directory_parts.h"
#include "kit/zone_delegate.h"
#include "records/contacts.h"

#include <QDialog>
#include <QListView>
#include <QPointer>
#include <QWidget>

#include <optional>

class AppModel;
class Banner;
class ContactCard;
class ContactEditor;
class QDialog;
class QLineEdit;
class QMenu;
class QPushButton;
class ReloadButton;
class UnsentList;

struct ContactEntry {
    Contact contact;
    bool canMessage = false; // SMS is on and the contact can receive texts

    QString key() const { return contact.id.raw; }
    bool operator==(const ContactEntry &) const = default;
};

// The contacts that match the state object's query, in the book's order.
class ContactListModel : public RowListModel<ContactEntry>
{
    Q_OBJECT
public:
    explicit ContactListModel(AppModel &model, QObject *parent = nullptr);
    QVariant data(const QModelIndex &index, int role) const override;
    void refresh();

private:
    AppModel &m_model;
};

// A contact row: avatar, name and phone; the call button, and the message button when the
// contact can be texted. A click elsewhere opens the contact.
class ContactDelegate : public ZoneDelegate
{
    Q_OBJECT
public:
    enum ZoneId { Call = 1, Message = 2 };
    ContactDelegate(AppModel &model, ContactListModel *rows, QObject *parent = nullptr);
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QList<Zone> zones(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

private:
    AppModel &m_model;
    ContactListModel *m_rows; // Not owned.
};

// The contacts section: the user's book with search, calling, texting, the contact card, the
// new-contact editor and deletion after a confirmation.
class ContactsView : public QWidget
{
    Q_OBJECT
public:
    // `model`: Not owned; outlives the screen.
    explicit ContactsView(AppModel &model, QWidget *parent = nullptr);
    ~ContactsView() override;

    // The number a contact is called on: its extension when it has one, else its phone.
    static QString dialNumber(const Contact &contact);

    // Opens the card of a contact, read-only or in edit mode.
    void openCard(const Contact &contact, bool editing);
    void openEditor();
    void askDelete(const Contact &contact);
    // The context menu of a row (Edit, Delete), opened at `pos` in the list's viewport.
    QMenu *openMenu(const QModelIndex &index, QPoint pos);

    ListPages *pages() const { return m_pages; }
    QListView *list() const { return m_list; }
    ContactListModel *rows() const { return m_rows; }
    QLineEdit *search() const { return m_search; }
    ReloadButton *reload() const { return m_reload; }
    QPushButton *addButton() const { return m_add; }
    ContactCard *card() const { return m_viewing; }
    ContactEditor *editor() const { return m_creating; }
    const std::optional<Contact> &pendingDelete() const { return m_pendingDelete; }
    QDialog *deleteConfirmation() const { return m_confirm; }
    // The contacts saved here that the service has not confirmed, with Retry and Delete.
    UnsentList *unsentList() const { return m_unsent; }

private:
    void retext();
    void refresh();
    void showUnsent();

    AppModel &m_model;
    QPointer<ContactCard> m_viewing;
    QPointer<ContactEditor> m_creating;
    std::optional<Contact> m_pendingDelete;
    QPointer<QDialog> m_confirm;

    QLineEdit *m_search;
    ReloadButton *m_reload;
    QPushButton *m_add;
    Banner *m_banner;
    UnsentList *m_unsent;
    ListPages *m_pages;
    QListView *m_list;
    ContactListModel *m_rows;
    ContactDelegate *m_delegate;
};
