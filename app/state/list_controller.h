#pragma once

#include "api/api_error.h"
#include "state/account_session.h"
#include "state/list_loader.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

class APIClient;
class DiagnosticLog;
class DiskCache;
class Localizer;

// What every controller of the account's lists works with. Every pointer is Not owned and
// outlives the controllers; without the REST client and the snapshot cache no list loads and
// nothing is sent.
struct ListServices {
    APIClient *client = nullptr;
    DiskCache *cache = nullptr;
    Clock *clock = nullptr;
    const Localizer *localizer = nullptr;
    // What a failed list load also does elsewhere (features the service says are disabled are
    // turned off); the lists that pass it on say so.
    std::function<void(const Failure &)> listFailed;
    // Shows (a text) or clears (nothing) the error line above the lists.
    std::function<void(const std::optional<QString> &)> showListBanner;
    // Whether the main window is in front of the user: shown, not minimised and active. Shown
    // when absent.
    std::function<bool()> windowShowing;
    // The diagnostics log (Not owned); none in tests that need none.
    DiagnosticLog *log = nullptr;
};

// The part the controllers of the account's lists (directory, voicemail, SMS, chat) share: their
// services, whether lists can load at all, the guard of a reply that comes late, the texts, and
// the making and loading of a list in the account session. The loaders, their replies and timers
// are the account session's; each list keeps its own status. Main thread only.
class ListController : public QObject
{
    Q_OBJECT

public:
    // Any item of the account's outbox (any kind's): Retry and Delete where it shows. A refused
    // item is sent again; any other is first looked for in its list.
    QCoro::Task<> retryItem(QString id);
    // Takes an item that is not on its way out of the outbox.
    void deleteItem(const QString &id);

protected:
    // `account`: the root's handle on the signed-in account's session (never null), read anew at
    // each use since a sign-in or sign-out replaces the session.
    ListController(ListServices services, const std::unique_ptr<AccountSession> &account,
                   QObject *parent);

    // The lists load only with the REST client and the snapshot cache.
    bool canLoad() const { return m_lists.client && m_lists.cache; }
    APIClient *client() const { return m_lists.client; }
    DiskCache *cache() const { return m_lists.cache; }
    Clock &clock() const { return *m_lists.clock; }
    const Localizer &localizer() const { return *m_lists.localizer; }
    QString text(const char *key) const;
    QString localizedText(const QString &key) const;
    QString errorText(const Failure &failure) const;
    const std::function<void(const Failure &)> &listFailed() const { return m_lists.listFailed; }
    void showListBanner(const std::optional<QString> &text) const;
    bool windowShowing() const { return !m_lists.windowShowing || m_lists.windowShowing(); }
    // Writes a line to the diagnostics log, when there is one.
    void logLine(const QString &line) const;
    // The body of a message notification: the text without blanks at its ends, cut to 140
    // characters; "inbox.newMessage" when nothing is left.
    QString inboxPreview(const std::optional<QString> &text) const;

    // The signed-in account's outbox engine, read from the account's snapshot folder at its
    // first use once that folder is open.
    Outbox &outbox() const
    {
        openOutbox(*m_account);
        return m_account->outbox;
    }
    // Starts reading a session's outbox from the snapshot folder, when not done yet.
    void openOutbox(AccountSession &session) const
    {
        if (!session.outbox.isOpen() && m_lists.cache && m_lists.cache->isOpen()) {
            session.outbox.open(
                *m_lists.cache, *m_lists.clock,
                [this](const Failure &failure) { return errorText(failure); },
                [this](const QString &key) { return localizedText(key); });
        }
    }
    // Whether a failed deletion may have been done all the same: no reply came (none in time, or
    // the connection went after the request), a success whose body cannot be read, or the
    // service no longer knows the record ("not found"). Its list then tells.
    static bool deletionUnclear(const Failure &failure);
    // What a save tells the user once the outbox is done with it: nothing when the service holds
    // it, else the refusal's reason or that it is not confirmed.
    std::optional<QString> saveOutcome(const OutboxItem &item) const;
    // A save's answer as the outbox takes it: its failure, or the row it made or changed.
    template <typename Row> static OutboxReply savedReply(const APIResult<Row> &saved)
    {
        OutboxReply reply;
        if (!saved)
            reply.failure = saved.failure();
        else
            reply.copyKeys = QStringList{rowKey(*saved)};
        return reply;
    }
    // The identifier a list row is known by in the outbox.
    template <typename Row> static QString rowKey(const Row &row)
    {
        if constexpr (requires { row.id.raw; })
            return row.id.raw;
        else
            return QString::number(row.id);
    }
    // Lost once the account session of now has ended, or this controller is gone.
    ReplyGuard replyGuard() { return {this, m_account.get()}; }

    // Makes a list's loader in a new session, in the feature's part of it (`slot`), writing
    // `status` and showing its failures in the localized text; nothing when lists cannot load.
    template <typename Stored, typename Fetched>
    void makeList(AccountSession &session, std::optional<ListLoader<Stored, Fetched>> &slot,
                  ListStatus &status, typename ListLoader<Stored, Fetched>::Source source)
    {
        if (!canLoad())
            return;
        slot.emplace(
            &session, status, *m_lists.cache, *m_lists.clock,
            [this](const Failure &failure) { return errorText(failure); }, std::move(source));
    }

    // Loads a list of the signed-in account (see ListLoader::reload); Off when lists cannot load.
    template <typename Stored, typename Fetched>
    static QCoro::Task<ListLoad> reloadList(std::optional<ListLoader<Stored, Fetched>> &slot,
                                            bool force)
    {
        if (!slot)
            co_return ListLoad::Off;
        co_return co_await slot->reload(force);
    }

    const std::unique_ptr<AccountSession> &m_account;

private:
    ListServices m_lists;
};
