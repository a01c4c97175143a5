/*
 * Holds the observable data of the directory. The controller writes through the private setters,
 * each of which hands a field, its new value and the matching signal to `publish`; screens read
 * through the getters or the properties and write just the two search texts. The account's fields
 * sit in a private base struct, which lets `endAccount` reset them as one unit when the account
 * goes.
 */
#pragma once

#include "records/contacts.h"
#include "records/extensions.h"
#include "records/history.h"
#include "state/list_status.h"
#include "state/outbox.h"
#include "state/published.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <optional>

using TextMap = QHash<QString, QString>;

// Declared, not included: the controller's header includes this one and holds a `DirectoryState`
// by value, so an include here would be circular.
class DirectoryController;

// What of the directory slice belongs to the signed-in account: all of it.
struct DirectoryAccount {
    // A field added to this struct falls under the reset in `endAccount`; one declared in
    // `DirectoryState` itself does not and needs its own handling there.
    QList<ExtensionRow> m_extensions;
    QString m_extensionQuery;
    QSet<QString> m_favorites;
    // `QHash::value` gives an empty string for a missing key, so use `contains` where no entry and
    // an empty state must differ.
    TextMap m_sipStates;
    TextMap m_polledStates;
    QList<Contact> m_contacts;
    QList<OutboxItem> m_unsentContacts;
    QString m_contactQuery;
    QList<CallHistoryItem> m_callsHistory;
};

// The directory lists: extensions and their line states, favourites, contacts and recent calls,
// with their search texts and each list's status. Published state only: read by the screens,
// written by the directory's controller. Main thread only.
class DirectoryState final : public QObject, public AccountPart, private DirectoryAccount
{
    Q_OBJECT
    Q_PROPERTY(QList<ExtensionRow> extensions READ extensions NOTIFY extensionsChanged)
    Q_PROPERTY(QString extensionQuery READ extensionQuery NOTIFY extensionQueryChanged)
    Q_PROPERTY(QSet<QString> favorites READ favorites NOTIFY favoritesChanged)
    Q_PROPERTY(TextMap sipStates READ sipStates NOTIFY sipStatesChanged)
    Q_PROPERTY(TextMap polledStates READ polledStates NOTIFY polledStatesChanged)
    Q_PROPERTY(QList<Contact> contacts READ contacts NOTIFY contactsChanged)
    // The contact saves the service has not confirmed.
    Q_PROPERTY(QList<OutboxItem> unsentContacts READ unsentContacts NOTIFY unsentContactsChanged)
    Q_PROPERTY(QString contactQuery READ contactQuery NOTIFY contactQueryChanged)
    Q_PROPERTY(QList<CallHistoryItem> callsHistory READ callsHistory NOTIFY callsHistoryChanged)

public:
    // The getters return references to the live fields, so a caller that needs the old value
    // across a setter call or a `co_await` must take a copy.
    const QList<ExtensionRow> &extensions() const { return m_extensions; }
    const QString &extensionQuery() const { return m_extensionQuery; }
    const QSet<QString> &favorites() const { return m_favorites; }
    const TextMap &sipStates() const { return m_sipStates; }
    const TextMap &polledStates() const { return m_polledStates; }
    const QList<Contact> &contacts() const { return m_contacts; }
    const QList<OutboxItem> &unsentContacts() const { return m_unsentContacts; }
    const QString &contactQuery() const { return m_contactQuery; }
    const QList<CallHistoryItem> &callsHistory() const { return m_callsHistory; }
    // Each list's load.
    const ListStatus &extensionsStatus() const { return m_extensionsStatus; }
    const ListStatus &contactsStatus() const { return m_contactsStatus; }
    const ListStatus &callsStatus() const { return m_callsStatus; }

    void endAccount() override
    {
        resetPart<DirectoryAccount>(*this, *this);
        // The statuses are members outside `DirectoryAccount`, so the reset above does not reach
        // them; a status added for another list has to join this loop.
        for (ListStatus *status : {&m_extensionsStatus, &m_contactsStatus, &m_callsStatus})
            status->endAccount();
    }

    // Two-way bindings of the screens.
    void setExtensionQuery(const QString &value)
    {
        publish(this, m_extensionQuery, value, &DirectoryState::extensionQueryChanged);
    }
    void setContactQuery(const QString &value)
    {
        publish(this, m_contactQuery, value, &DirectoryState::contactQueryChanged);
    }

Q_SIGNALS:
    // The signals carry no value: a receiver reads the getter again, and over a queued connection
    // it may find a newer value than the one that raised the signal.
    void extensionsChanged();
    void extensionQueryChanged();
    void favoritesChanged();
    void sipStatesChanged();
    void polledStatesChanged();
    void contactsChanged();
    void unsentContactsChanged();
    void contactQueryChanged();
    void callsHistoryChanged();

private:
    // Friends can also reach the fields directly, but a write that bypasses the setters raises no
    // signal and leaves bound screens stale.
    friend class DirectoryController;
    friend class StateSeed;

    // Private, so that only members and friends can create the state; the controller's instance
    // lives exactly as long as the controller.
    DirectoryState() = default;

    void setExtensions(const QList<ExtensionRow> &value)
    {
        publish(this, m_extensions, value, &DirectoryState::extensionsChanged);
    }
    // Setters take whole values. To add one favourite, copy `favorites()`, insert the number and
    // pass the full set back.
    void setFavorites(const QSet<QString> &value)
    {
        publish(this, m_favorites, value, &DirectoryState::favoritesChanged);
    }
    void setSipStates(const TextMap &value)
    {
        publish(this, m_sipStates, value, &DirectoryState::sipStatesChanged);
    }
    void setPolledStates(const TextMap &value)
    {
        publish(this, m_polledStates, value, &DirectoryState::polledStatesChanged);
    }
    void setUnsentContacts(const QList<OutboxItem> &value)
    {
        publish(this, m_unsentContacts, value, &DirectoryState::unsentContactsChanged);
    }
    void setContacts(const QList<Contact> &value)
    {
        publish(this, m_contacts, value, &DirectoryState::contactsChanged);
    }
    void setCallsHistory(const QList<CallHistoryItem> &value)
    {
        publish(this, m_callsHistory, value, &DirectoryState::callsHistoryChanged);
    }

    OwnedListStatus<DirectoryController> m_extensionsStatus;
    OwnedListStatus<DirectoryController> m_contactsStatus;
    OwnedListStatus<DirectoryController> m_callsStatus;
};
