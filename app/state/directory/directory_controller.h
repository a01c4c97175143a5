#pragma once

#include "api/api_error.h"
#include "rules/directory_rules.h"
#include "state/directory_state.h"
#include "state/list_controller.h"
#include "util/clock.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class SessionState;
class SettingsState;
class SipCommands;

// One titled group of directory rows, as the extensions view lists them.
struct ExtensionSection {
    QString title;
    QList<ExtensionRow> rows;
    bool operator==(const ExtensionSection &) const = default;
};

// The directory: the extensions with their line state and favourites, the contacts with their
// edits, and the call history. Owns the directory slice (whose voicemail part the voicemail
// controller writes). Main thread only.
class DirectoryController final : public ListController
{
    Q_OBJECT

public:
    // What the directory works with besides the lists' services. Every pointer is Not owned.
    struct Services {
        SipCommands *sip = nullptr;
        // Whether the application is the active one (line state is watched only then); active
        // when absent.
        std::function<bool()> applicationActive;
    };

    // `lists`: the extensions' and contacts' failures go to its `listFailed`, the failed edits'
    // texts to its list banner. `account`: the root's handle on the signed-in account's session
    // (replaced at each sign-in and sign-out). `session` and `settings`: the slices read for the
    // own extension, the section shown, the registration and the language.
    DirectoryController(ListServices lists, Services services,
                        const std::unique_ptr<AccountSession> &account, const SessionState &session,
                        const SettingsState &settings, QObject *parent = nullptr);

    const DirectoryState &state() const { return m_directory; }
    DirectoryState &state() { return m_directory; }
    // Makes the loaders of the directory's lists for a new session (when the lists can load).
    void makeLists(AccountSession &session);

    // The lists: each shown from its snapshot, then fetched unless fresh.
    QCoro::Task<> reloadExtensions(bool force);
    QCoro::Task<> reloadContacts(bool force);
    QCoro::Task<> reloadCalls(bool force);
    QCoro::Task<> loadMoreCalls();

    // Line state and the extension list.
    void updateBLF();
    // One extension's line state as the engine reported it.
    void noteLineState(const QString &extension, const QString &state);
    QString presence(const ExtensionRow &row) const;
    QList<ExtensionSection> filteredExtensions() const;
    void toggleFavorite(const QString &number);
    // The favourite extensions as the snapshot cache holds them now (the account's folder once it
    // is open); none when it holds none.
    void loadFavorites();

    // Contact edits: nothing on success, else the text to show.
    QCoro::Task<std::optional<QString>> saveContact(ContactInput input, std::optional<QString> id);
    QCoro::Task<> deleteContact(Contact contact);

private:
    friend class StateSeed;

    // The directory's part of the account session: its lists' loaders and the line-state poll.
    struct Part final : SessionPart {
        std::optional<ListLoader<QList<ExtensionRow>>> extensions;
        std::optional<ListLoader<QList<Contact>>> contacts;
        std::optional<ListLoader<QList<CallHistoryItem>>> calls;
        CancelToken blfTask;
    };
    Part &part() const { return m_account->part<Part>(); }

    bool lineStateWatched() const;
    QCoro::Task<> pollLineStates(CancelToken token);
    // The outbox adapter of contacts, in a new account session.
    void makeOutbox(AccountSession &session);
    QCoro::Task<OutboxReply> saveContactItem(OutboxItem item);

    Services m_services;
    const SessionState &m_session;
    const SettingsState &m_settings;
    DirectoryState m_directory;

    // The extensions folded for search, rebuilt after the list changes.
    mutable std::optional<QList<DirectorySearch::FoldedEntry>> m_foldedExtensions;
    // The grouped list shown without a query, and the section titles it was built with; dropped
    // when the list or the favourites change.
    struct GroupedExtensions {
        QStringList titles;
        QList<ExtensionSection> sections;
    };
    mutable std::optional<GroupedExtensions> m_groupedExtensions;
};
