#pragma once

#include "records/account.h"
#include "records/chat.h"
#include "records/contacts.h"
#include "records/extensions.h"
#include "records/history.h"
#include "records/sms.h"
#include "state/list_loader.h"
#include "state/outbox.h"
#include "state/published.h"
#include "state/snapshots.h"
#include "util/clock.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

#include <memory>
#include <optional>
#include <type_traits>
#include <typeindex>
#include <unordered_map>
#include <vector>

class Notifier;

// One feature's part of an account session (see AccountSession::part).
class SessionPart
{
public:
    SessionPart() = default;
    SessionPart(const SessionPart &) = delete;
    SessionPart &operator=(const SessionPart &) = delete;
    virtual ~SessionPart() = default;
};

// The SIP account as the engine was last given it.
struct SipLogin {
    QString server;
    qint64 port = 0;
    QString user;
    QString password;
    QString display;
    bool sameAccount(const SipLogin &other) const
    {
        return server == other.server && port == other.port && user == other.user &&
               password == other.password;
    }
};

// Everything that belongs to one signed-in account and to nothing else: each feature's own part
// (its bookkeeping, timers and lists' loaders), the root's bookkeeping, its tasks, the
// notifications it posted, the outbox, and (through the parts it is given) the account's part of
// the published slices.
//
// The state object always holds one: made at start-up and again when one ends, it is the session
// of whoever signs in next. Signing out deletes it, and that is the wipe: its tasks are
// cancelled, its notifications withdrawn, its part of the slices put back to their defaults in
// one piece, and every reply or timer started for it finds its context gone and does nothing.
// Main thread only.
class AccountSession final : public QObject
{
    Q_OBJECT

public:
    // `notifier`: where its notifications go (Not owned; none in tests that need none).
    // `parts`: the account's parts of the published slices (Not owned), reset when it ends.
    AccountSession(Notifier *notifier, QList<AccountPart *> parts, QObject *parent = nullptr);
    ~AccountSession() override;

    // The name its notifications carry in their payload, under "session": a click on one of them
    // is acted on only while this session lives.
    const QString &name() const { return m_name; }
    // Posts a notification of this session (replacing one with the same identifier), its payload
    // naming the session; withdrawn when the session ends unless withdrawn before.
    void post(const QString &identifier, const QString &title, const QString &subtitle,
              const QString &body, QHash<QString, QString> payload = {});
    // Withdraws the notification with this identifier.
    void withdraw(const QString &identifier);
    // The identifiers of its notifications still shown.
    const QSet<QString> &notices() const { return m_notices; }

    // A new cancellation for a task of this session; cancelled when the session ends.
    CancelToken task();

    // At the program's end: the session goes without withdrawing its notifications or changing
    // the published state (the screens may be gone already).
    void leaveAsIs() { m_leaveAsIs = true; }

    // A feature's own part of this session, made at its first use and gone with the session (its
    // tasks cancelled first). Each feature names its part with a type of its own, private to it,
    // so that no other feature can reach it.
    template <typename Part> Part &part()
    {
        static_assert(std::is_base_of_v<SessionPart, Part>);
        std::unique_ptr<SessionPart> &slot = m_featureParts[std::type_index(typeid(Part))];
        if (!slot)
            slot = std::make_unique<Part>();
        return static_cast<Part &>(*slot);
    }

    // ---- The root's bookkeeping ----

    // The SIP engine as started for this account.
    struct Sip {
        bool ready = false;
        std::optional<SipLogin> started;
        // A changed account that arrived during a call: registered once the last call has ended.
        std::optional<SipLogin> pending;
        // A network change seen during a call: handed to the engine once the last call has ended.
        bool networkChangePending = false;
        // Counts the engine starts asked for: an answer to an older one is stale.
        quint64 startAttempt = 0;
    } sip;
    // A number from a "tel" link waiting for the SIP start.
    std::optional<QString> pendingTel;
    // A restore that failed for another reason than an expired session: tried again later.
    bool restorePending = false;
    // The account whose folders the snapshot and media caches use (none: they are closed).
    std::optional<std::int64_t> diskAccount;
    CancelToken tokenTask;

    // The inbox poll's schedule: the features poll for their own news.
    CancelToken inboxTask;

    // What the user sent or saved that the service has not confirmed yet.
    Outbox outbox;

private:
    QString m_name;
    Notifier *m_notifier;
    QList<AccountPart *> m_parts;
    QSet<QString> m_notices;
    std::vector<std::weak_ptr<Cancellation>> m_tasks;
    std::unordered_map<std::type_index, std::unique_ptr<SessionPart>> m_featureParts;
    bool m_leaveAsIs = false;
};

// Whether a reply still belongs to the session its request was sent in: lost once that session
// has ended, or the object that sent it is gone.
struct ReplyGuard {
    QPointer<QObject> owner;
    QPointer<AccountSession> session;
    bool lost() const { return !owner || !session; }
};
