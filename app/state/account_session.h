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
#include <vector>

class AudioClip;
class Notifier;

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

// Everything that belongs to one signed-in account and to nothing else: the bookkeeping of its
// features, its tasks and timers, its lists' loaders, the notifications it posted, and (through
// the parts it is given) the account's part of the published slices.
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

    // ---- The features' bookkeeping ----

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
    CancelToken tokenTask;

    // The inbox poll and what it has accounted for.
    struct Inbox {
        CancelToken task;
        QHash<QString, qint64> seenSMS;
        QHash<qint64, qint64> seenChat;
        // Whether seenSMS and seenChat hold the counts of a list the service gave. Counts seeded
        // from no list (the first load failed) are seeded by the first list that comes, which
        // announces nothing: what was unread before is not news.
        bool seenSMSListed = false;
        bool seenChatListed = false;
        // Whether a conversation list, or a chat thread list, was held in this session.
        bool smsListed = false;
        bool chatListed = false;
    } inbox;
    CancelToken scheduledWatch;
    CancelToken blfTask;

    // An answer or a decline given for a call, waiting for the call's invitation to be bound.
    struct PendingInvite {
        QString callID;
        CancelToken timer;
    };
    // The calls' bookkeeping.
    struct Calls {
        QSet<QString> boundCallIDs;
        // The calls of a transfer once it was sent (the call of a blind transfer, the two calls
        // of an attended one): they end as handed over (no failure), and a held one is not
        // resumed when another call ends first. Resuming a call by hand takes it out again.
        QSet<QString> handedOver;
        QString pendingOutboundNumber;
        // An answer or a decline the user gave for a call whose invitation was not bound yet, in
        // the order given. Each waits 30 s at most, on a timer of its own: an invitation takes
        // the one given for its call, else the oldest; an answer goes with its call when that
        // call ends.
        QList<PendingInvite> pendingAnswers;
        QList<PendingInvite> pendingDeclines;
        // The clean-up planned for the calls ended last: a later one calls it off.
        CancelToken endedCallsCleanup;
    } calls;

    // The voicemail player; it stops when the session ends.
    std::unique_ptr<AudioClip> voicemailPlayer;

    // The account's lists, each with its own loader and status. Present only when the state
    // object has the REST client and the snapshot cache.
    struct Lists {
        std::optional<ListLoader<QList<ExtensionRow>>> extensions;
        std::optional<ListLoader<QList<Contact>>> contacts;
        std::optional<ListLoader<QList<CallHistoryItem>>> calls;
        std::optional<ListLoader<QList<Voicemail>>> voicemails;
        std::optional<ListLoader<SMSFlag, SMSStatus>> smsFlag;
        std::optional<ListLoader<QList<Conversation>>> conversations;
        std::optional<ListLoader<ChatThreadPageBox, ChatThreadPage>> chatThreads;
    } lists;

    // What the user sent or saved that the service has not confirmed yet.
    Outbox outbox;

private:
    QString m_name;
    Notifier *m_notifier;
    QList<AccountPart *> m_parts;
    QSet<QString> m_notices;
    std::vector<std::weak_ptr<Cancellation>> m_tasks;
    bool m_leaveAsIs = false;
};

// Whether a reply still belongs to the session its request was sent in: lost once that session
// has ended, or the object that sent it is gone.
struct ReplyGuard {
    QPointer<QObject> owner;
    QPointer<AccountSession> session;
    bool lost() const { return !owner || !session; }
};
