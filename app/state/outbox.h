#pragma once

#include "api/api_error.h"
#include "api/multipart_body.h"
#include "state/call_types.h"
#include "util/clock.h"

#include <QCoroTask>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <optional>

class DiskCache;
struct OutboxFile;

// Where an item of the outbox stands. Sending: its request is on its way (or its list is read
// before it goes again). Unknown: no clear answer came (no reply in time, a dropped connection,
// a 5xx or 408, a success that cannot be read), so the service may hold it. Refused: the service
// answered with a 4xx of its own choosing, or it could not leave at all. Confirmed: the service
// holds it (it leaves the outbox).
enum class OutboxStatus { Sending, Unknown, Refused, Confirmed };

namespace OutboxStatuses {
QString rawValue(OutboxStatus status);
std::optional<OutboxStatus> fromRawValue(const QString &raw);
} // namespace OutboxStatuses

// The kinds of items, each with its adapter.
namespace OutboxKinds {
inline const QString sms = QStringLiteral("sms");
inline const QString chat = QStringLiteral("chat");
inline const QString group = QStringLiteral("group");
inline const QString smsTemplate = QStringLiteral("template");
inline const QString autoReply = QStringLiteral("autoReply");
inline const QString contact = QStringLiteral("contact");
} // namespace OutboxKinds

// What the user sent or saved (an SMS or MMS, a chat message and its files, a new group, a
// template, an auto-reply, a contact; a creation or an edit), from the moment it is written until
// the service's own copy is seen, whatever its kind.
struct OutboxItem {
    // Names the item while it is kept.
    QString id;
    // One of OutboxKinds.
    QString kind;
    // The list it goes to: the SMS conversation's number, the chat thread's identifier in
    // decimal; empty for the account's single lists.
    QString box;
    // An edit: the service's identifier of the row edited; empty for a creation until it is
    // confirmed, then its copy's identifier when the service named it.
    QString target;
    // What the service's copy is recognised by (see OutboxCopy): the message's or item's
    // texts, and the names of the files sent with it.
    QString label;
    QString text;
    QStringList files;
    // The files to send again. Kept on disk (as private files beside the outbox's) while they add
    // up to `keptUploadBytes` at most; larger ones are kept for this run only, and after a
    // restart the item names files it no longer holds.
    QList<MultipartFile> uploads;
    static constexpr qint64 keptUploadBytes = 5 * 1024 * 1024;
    // When its request last left: the service's copy is dated about then.
    QDateTime sentAt;
    // The service's rows of its list when it left (their keys): its copy is none of them.
    QStringList heldBefore;
    OutboxStatus status = OutboxStatus::Sending;
    // Why it is refused or unknown, as shown to the user; empty when there is nothing to say.
    QString reason;
    // Unknown and looked for as long as it is looked for: shown failed. A retry looks once more
    // before it sends.
    bool lookedOut = false;
    // Extra values a kind keeps with its item (an auto-reply's "enabled", ...).
    QJsonObject extra;

    bool sending() const { return status == OutboxStatus::Sending; }
    // Shown failed: refused, or unknown and no longer looked for.
    bool failed() const
    {
        return status == OutboxStatus::Refused || (status == OutboxStatus::Unknown && lookedOut);
    }
    // The service may hold it.
    bool unknown() const { return status == OutboxStatus::Unknown; }
    // Shown not confirmed: unknown and still looked for.
    bool unconfirmed() const { return status == OutboxStatus::Unknown && !lookedOut; }
    // Names files it no longer holds: it can never go again as it was.
    bool lostUploads() const { return !files.isEmpty() && uploads.isEmpty(); }
    // Whether Retry can do anything for it.
    bool retriable() const { return !sending() && !lostUploads(); }
    // An SMS's file as the composer held it.
    std::optional<SMSAttachment> media() const;
    // The total size of its files.
    qint64 uploadBytes() const;

    // Without the files' bytes: `mediaNames` are the files that hold them, in order.
    QJsonObject toJson(const QStringList &mediaNames = {}) const;
    static std::optional<OutboxItem> fromJson(const QJsonValue &value);
    bool operator==(const OutboxItem &) const = default;
};

// A row of the service's list as the outbox compares it with its items.
struct OutboxCopy {
    // The row's identifier at the service.
    QString key;
    QString label;
    QString text;
    // The names of its files; nothing when the service does not name them.
    std::optional<QStringList> files;
    // When the service dated it, if it did.
    std::optional<QDateTime> date;
};

// What came back from a send.
struct OutboxReply {
    // The request's failure; nothing on success.
    std::optional<Failure> failure;
    // A success that says what the service made: false when its body could not be read.
    bool told = true;
    // The keys the service's copy may have, when the answer names it.
    QStringList copyKeys;
    // What to show of the failure instead of its own text (empty: nothing, as when the service
    // turned the feature off and the feature hides itself).
    std::optional<QString> reason;
};

// How a kind goes to the service and how its copy is recognised. Every function runs on the
// main thread.
//
// Ownership: the adapters are set by the controllers when their account session is made, and
// capture their controller (Not owned), which outlives the session and its outbox. The outbox
// calls them only while it lives, through a copy held by the calling coroutine, so a closure is
// never destroyed under its own suspended call. A `send` or `read` still on its way when the
// session ends finishes on its own: it checks its controller's ReplyGuard after each await, and
// the outbox's coroutines check their QPointer to it, so nothing of a session that ended is
// touched. Await a result into a local of its own, never inside a conditional expression: GCC 12
// frees the result of `c ? co_await f() : x` before it is read.
struct OutboxAdapter {
    // Why the item cannot go at all (too large, ...), checked before anything is read or sent:
    // it is then refused with that reason. Nothing when it may go.
    std::function<std::optional<QString>(const OutboxItem &)> refuse;
    // Sends the item: its answer. A success's effects on the lists are the adapter's own.
    std::function<QCoro::Task<OutboxReply>(OutboxItem)> send;
    // Reads the service's list of a box (its newest page): its rows, nothing when it could not be
    // read. Whatever else a read shows (the lists, their snapshots) is the adapter's to do.
    std::function<QCoro::Task<std::optional<QList<OutboxCopy>>>(QString box)> read;
    // The rows of a box known here without a request (shown, or in its snapshot); nothing when
    // none are.
    std::function<std::optional<QList<OutboxCopy>>(const QString &box)> held;
    // Whether the same item again while an earlier one is unknown is that one's retry (it looks
    // before it sends); otherwise it is one more (an SMS sent twice is two).
    bool sameIsRetry = false;
    // Whether its items are saves of list items (a template, a contact): the same save again
    // while one is on its way is that one, and it replaces a refused one.
    bool listItem = false;
    // Whether its baseline is read from the service before each send, the rows known here
    // serving only when that read fails (a message); otherwise the rows known here serve, and
    // the list is read only when none are.
    bool readFirst = false;

    // The adapter of a kind whose items are saves of rows of one list (a template, an
    // auto-reply, a contact, a group): the same save again is that save, and the rows known here
    // (`held`: the list shown) are its baseline, the list read when none are.
    static OutboxAdapter forList(decltype(send) send, decltype(read) read, decltype(held) held)
    {
        return OutboxAdapter{.refuse = {},
                             .send = std::move(send),
                             .read = std::move(read),
                             .held = std::move(held),
                             .sameIsRetry = true,
                             .listItem = true,
                             .readFirst = false};
    }
};

// The outbox engine of one account session: every item the user sent or saved, whatever its
// kind, on one path. An item is kept (on disk, synced) before its request leaves; the answer is
// classified (confirmed, refused, or unknown: see OutboxStatus); an unknown item is looked for in
// its list now, then again further and further apart, and at each poll, until its copy shows (it
// leaves) or the last look found none (it shows failed with its reason). A retry of anything not
// refused looks first and sends only when the list was read and does not hold it.
//
// The service takes no identifier of ours, so a copy is recognised by its content among the rows
// its list did not hold when the item left (that baseline is read from the service when nothing
// is known of the list here), and each copy confirms one item at most, the oldest first.
//
// Kept in the snapshot cache's folder, so it belongs to the account whose cache that is: the
// record file, and each item's files beside it as private files. Read on a worker thread at
// open; until then what is added is kept and written with what was read. Main thread only.
class Outbox final : public QObject
{
    Q_OBJECT

public:
    Outbox() = default;
    ~Outbox() override;

    // Starts reading what a former run left in `cache` (Not owned): items that were on their way
    // when the program ended come back as unknown. `describe` gives a failure's text. Opening
    // again changes nothing.
    void open(DiskCache &cache, Clock &clock, std::function<QString(const Failure &)> describe,
              std::function<QString(const QString &key)> text);
    bool isOpen() const { return m_cache != nullptr; }
    // Whether what a former run left has been read.
    bool isLoaded() const { return m_loaded; }
    // Waits until it is (at once when it is, or when nothing was opened).
    QCoro::Task<> loaded();
    // Sets the adapter of a kind.
    void setAdapter(const QString &kind, OutboxAdapter adapter);

    const QList<OutboxItem> &items() const { return m_items; }
    // The items of one list (every state), in the order written.
    QList<OutboxItem> itemsOf(const QString &kind, const QString &box = QString()) const;
    std::optional<OutboxItem> item(const QString &id) const;
    // How many items have not reached the service for sure.
    int unsentCount() const { return int(m_items.size()); }

    // Keeps a new item and sends it; returns it as it ended (Confirmed when it left the outbox).
    QCoro::Task<OutboxItem> submit(OutboxItem item);
    // Sends an item again: a refused one at once; any other only when its list, read first, does
    // not hold it. Returns it as it ended; nothing when it is not kept or cannot go again.
    QCoro::Task<std::optional<OutboxItem>> retry(QString id);
    // Takes an item out (the user deleted it); one on its way stays.
    bool remove(const QString &id);
    // Reads the list of a box for its unknown items: whether the list was read.
    QCoro::Task<bool> look(QString kind, QString box);
    // Looks at every list that has unknown items still looked for (the poll).
    QCoro::Task<> lookAll();
    // A list read by someone else (a reload): its copies confirm the unknown items they match.
    // Whether any item left.
    bool matchListed(const QString &kind, const QString &box, const QList<OutboxCopy> &copies);

    // The waits between the looks for an unknown item's copy; after the last one it shows failed.
    static constexpr std::array<double, 4> lookWaits{5, 15, 45, 135};

    // The snapshot key of the outbox's record file.
    static const QString &storeKey();
    // The folder of the items' files, in the cache's folder.
    static QString mediaFolder(const DiskCache &cache);

Q_SIGNALS:
    // The items of one list changed.
    void changed(const QString &kind, const QString &box);
    // What a former run left has been read.
    void ready();
    // The service holds an item: it left the outbox. `listed`: its copy was found in a list read
    // (its send's answer, which did the send's own follow-up, said nothing clear).
    void confirmed(const OutboxItem &item, bool listed);

private:
    OutboxItem *find(const QString &id);
    void put(const OutboxItem &item);
    void drop(const QString id);
    // Takes in what a former run left, once read.
    void finishOpen(const std::optional<OutboxFile> &stored);
    // Writes the record file (and the files of items not written yet); `now`: at once, synced,
    // else on the cache's worker.
    void store(bool now);
    // Sends an item, its baseline read first unless given (a list just read).
    QCoro::Task<OutboxItem> sendNow(OutboxItem item,
                                    std::optional<QList<OutboxCopy>> baseline = std::nullopt);
    QCoro::Task<> lookLater(QString id);
    QString describe(const Failure &failure) const;
    // Whether a failure leaves the outcome unknown (the service may hold the item).
    static bool unknownOutcome(const Failure &failure);

    DiskCache *m_cache = nullptr;
    Clock *m_clock = nullptr;
    std::function<QString(const Failure &)> m_describe;
    std::function<QString(const QString &)> m_text;
    QHash<QString, OutboxAdapter> m_adapters;
    QList<OutboxItem> m_items;
    bool m_loaded = false;
    bool m_dirty = false;
    CancelToken m_token = makeCancelToken();
    // The items whose files are on disk.
    QSet<QString> m_written;
    // The copies found by a look, by item, until the send or retry that looked returns them.
    QHash<QString, QString> m_copyKeys;
    // The round of each item's looks: a new round (its send again) ends the one before.
    QHash<QString, int> m_lookRounds;
    // The item as confirmed: its copy named in `target` when it was a creation.
    OutboxItem confirmedItem(OutboxItem item);

    friend class OutboxTest;

public:
    static bool outcomeUnknown(const Failure &failure) { return unknownOutcome(failure); }
};
