#pragma once

#include "api/api_error.h"
#include "state/account_session.h"
#include "state/list_loader.h"

#include <QCoroTask>
#include <QObject>
#include <QSet>
#include <QString>

#include <array>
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
    QString errorText(const Failure &failure) const;
    const std::function<void(const Failure &)> &listFailed() const { return m_lists.listFailed; }
    void showListBanner(const std::optional<QString> &text) const;
    bool windowShowing() const { return !m_lists.windowShowing || m_lists.windowShowing(); }
    // Writes a line to the diagnostics log, when there is one.
    void logLine(const QString &line) const;
    // The body of a message notification: the text without blanks at its ends, cut to 140
    // characters; "inbox.newMessage" when nothing is left.
    QString inboxPreview(const std::optional<QString> &text) const;

    // The signed-in account's outbox, read from the account's snapshot folder at its first use
    // once that folder is open.
    Outbox &outbox() const
    {
        if (!m_account->outbox.isOpen() && m_lists.cache && m_lists.cache->isOpen())
            m_account->outbox.open(*m_lists.cache, m_lists.clock->now());
        return m_account->outbox;
    }
    // Whether a failed send or save may still have reached the service: no reply came (none in
    // time, or the connection went after the request), or a success whose body cannot be read.
    // The service then may hold what was sent, and must be looked at before sending it again.
    static bool outcomeUnknown(const Failure &failure);
    // Whether a failed deletion may have been done all the same: its outcome is unknown, or the
    // service no longer knows the record ("not found"). Its list then tells.
    static bool deletionUnclear(const Failure &failure);
    // The save of this kind, list, label and text whose outcome is unknown, if any.
    std::optional<OutboxSave> unknownSave(const QString &kind, const QString &box,
                                          const QString &label, const QString &text) const;
    // Keeps a save in the outbox (in its place when kept already, found by its name), or takes
    // it out.
    void keepSave(const OutboxSave &save) const;
    void dropSave(const OutboxSave &save) const;
    // Names a new save, dates it now, records the identifiers `rows` holds (the service's copy
    // is none of them) and keeps it, on its way, before its request leaves.
    template <typename Row> OutboxSave keepSave(OutboxSave save, const QList<Row> &rows) const
    {
        save.id = newSaveID();
        save.sentAt = m_lists.clock->now();
        save.sending = true;
        save.failed = false;
        save.heldBefore.clear();
        for (const Row &row : rows)
            save.heldBefore << rowKey(row);
        keepSave(save);
        return save;
    }
    // The identifier a list row is recorded by in a save's `heldBefore`.
    template <typename Row> static QString rowKey(const Row &row)
    {
        if constexpr (requires { row.id.raw; })
            return row.id.raw;
        else
            return QString::number(row.id);
    }
    // Takes out the unknown saves of this kind and list that `rows` show: a row that `same`
    // finds alike and that the list did not hold when the save left. Each row stands for one
    // save at most, the oldest save first. Returns whether any went.
    template <typename Row, typename Same>
    bool dropListed(const QString &kind, const QString &box, const QList<Row> &rows,
                    Same same) const
    {
        QSet<QString> used;
        QList<OutboxSave> saves = outbox().saves();
        const qsizetype before = saves.size();
        saves.removeIf([&](const OutboxSave &save) {
            if (save.kind != kind || save.box != box || !save.unknown())
                return false;
            for (const Row &row : rows) {
                const QString key = rowKey(row);
                if (!used.contains(key) && !save.heldBefore.contains(key) && same(row, save)) {
                    used.insert(key);
                    return true;
                }
            }
            return false;
        });
        if (saves.size() == before)
            return false;
        outbox().setSaves(saves);
        return true;
    }
    // The waits between the looks for the copy of a send or save whose outcome is unknown,
    // further and further apart (the poll may look too).
    static constexpr std::array<double, 4> lookAgainWaits{5, 15, 45, 135};
    // The save kept under `id`, marked unknown (its request ended without a readable answer).
    void markUnknown(const QString &id) const;
    // Looks again for an unknown save's copy a few times, further and further apart, while it
    // stays unknown: `look` reads its list, and drops the save when the list shows it. Belongs
    // to the account session: its end stops the looks.
    void lookForSaveLater(const QString &id, std::function<QCoro::Task<>()> look);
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
    static QString newSaveID();
    QCoro::Task<> lookForSave(CancelToken token, QString id, std::function<QCoro::Task<>()> look);

    ListServices m_lists;
};
