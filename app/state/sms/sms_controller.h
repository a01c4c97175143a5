#pragma once

#include "api/api_error.h"
#include "state/inbox_watch.h"
#include "state/list_controller.h"
#include "state/sms_state.h"
#include "state/snapshots.h"
#include "util/clock.h"

#include <QCoroTask>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

// SMS: the conversation list and the SMS status, the open conversation with its pages, unread
// marker and search, sending with its pending drafts, scheduled messages, templates and
// auto-replies. Owns the SMS slice; what it needs of the rest of the state object is given at
// construction. Main thread only.
class SmsController final : public ListController
{
    Q_OBJECT

public:
    // What the controller works with besides the lists' services. Every pointer is Not owned and
    // outlives the controller.
    struct Services {
        // Publishes whether SMS is on and the account's SMS number.
        std::function<void(bool enabled, const std::optional<QString> &did)> showAvailability;
        // Whether the messages section is in front of the user (the main window shown, not
        // minimised, active); a conversation shown there takes its news without a notification.
        std::function<bool()> inSight;
    };

    // `lists`: the conversation list's failures go to its `listFailed`, the composer's and the
    // operations' errors to its list banner. `account`: the state object's handle on the
    // signed-in account's session.
    SmsController(ListServices lists, Services services,
                  const std::unique_ptr<AccountSession> &account, QObject *parent = nullptr);

    const SmsState &sms() const { return m_sms; }
    SmsState &sms() { return m_sms; }
    // Makes the SMS lists' loaders of a new account session (nothing without the REST client and
    // the snapshot cache).
    void makeLists(AccountSession &session);

    // The SMS status and the conversation list: each shown from its snapshot, then fetched
    // unless fresh.
    QCoro::Task<> refreshSMSStatus(bool force);
    QCoro::Task<> reloadConversations(bool force);
    // Publishes the SMS status; SMS turned off empties the conversations, their stored copy and
    // the unread count.
    void applySMS(bool enabled, const std::optional<QString> &did);

    // The inbox poll, which the state object schedules. `watchInbox` starts this session's watch:
    // what is unread then is no news (without a conversation list yet, the first list that comes
    // is taken as that start). `pollInbox` fetches the conversation list through its loader and
    // announces the news in it: a notification, or, for the conversation the user looks at, a
    // reload marked read; it also looks again for unconfirmed sends and brings the scheduled
    // messages of the conversation shown up to date.
    void watchInbox();
    QCoro::Task<> pollInbox();

    // The composer's attachment. A file or photo was picked: it becomes the attachment and the
    // error line clears.
    void attach(const SMSAttachment &attachment);
    // A picked file cannot be sent: the attachment goes and the reason shows in the error line.
    void refuseAttachment(const QString &reason);
    void removeAttachment();
    void clearSearchHits();

    // SMS conversation: opening, loading, paging, unread marker and search.
    QCoro::Task<> openThread(QString contact);
    QCoro::Task<> markThreadRead(QString contact);
    void acknowledgeSMS();
    QCoro::Task<> refreshOpenSMS();
    QCoro::Task<> searchMessages();
    void startNewMessage();
    QCoro::Task<> reloadThread(QString contact, bool force);
    QCoro::Task<> loadOlderMessages();
    // SMS sending, scheduled messages, templates and auto-replies. The operations that return a
    // text give none on success, else the text to show.
    QCoro::Task<> sendDraft();
    // A refused message is sent anew; any other is first looked for in the conversation.
    QCoro::Task<> retry(QString id);
    // Takes a message that has not gone (or is not confirmed) out of the outbox.
    void deleteDraft(const QString &id);
    // Every item of the account's outbox (any kind's).
    const QList<OutboxItem> &outboxItems() const { return outbox().items(); }
    // Looks again for every item of the account's outbox whose outcome is unknown.
    QCoro::Task<> reconcileOutbox();
    QList<SMSScheduledJob> scheduledInThread() const;
    QCoro::Task<> refreshPendingScheduled();
    QCoro::Task<std::optional<QString>> scheduleDraft(QDateTime date);
    // Both give the error's text when the service refused or could not be reached; a failed
    // load keeps the list as it was.
    QCoro::Task<std::optional<QString>> reloadScheduled(bool pendingOnly);
    QCoro::Task<std::optional<QString>> cancelScheduled(SMSScheduledJob job);
    QCoro::Task<> reloadTemplates();
    QCoro::Task<std::optional<QString>> saveTemplate(std::optional<QString> id, QString label,
                                                     QString body);
    QCoro::Task<> moveTemplate(SMSTemplate item, bool up);
    void insertTemplate(const SMSTemplate &item, bool replacing);
    QCoro::Task<> reloadAutoReplies();
    QCoro::Task<std::optional<QString>> saveAutoReply(std::optional<QString> id, QString keyword,
                                                      QString body, bool enabled);
    // Sets the auto-replies' match mode on the service and publishes the mode it confirmed; gives
    // the error's text when it refused or could not be reached (the mode stays as it was).
    QCoro::Task<std::optional<QString>> saveAutoMatch(AutoReplyMatchMode mode);
    QCoro::Task<> moveAutoReply(SMSAutoReply item, bool up);
    // Deletions: the list is loaded again whatever the outcome (an item the service kept stays);
    // the outcome is given without waiting for that load.
    QCoro::Task<std::optional<QString>> deleteTemplate(SMSTemplate item);
    QCoro::Task<std::optional<QString>> deleteAutoReply(SMSAutoReply item);
    // A typed recipient's digits, behind "+" when it began with one; "" without a digit.
    static QString smsContact(const QString &typed);
    // A scheduled send time as sent to the service: "2026-03-01T12:00:00Z".
    static QString scheduledTimeText(const QDateTime &date);

Q_SIGNALS:
    // The SMS unread count may have changed: the launcher badge is to follow.
    void badgeChanged();
    // SMS was turned off and its lists emptied: the messages section is no place to stay.
    void turnedOff();

private:
    friend class StateSeed;

    // The outbox adapters of SMS, templates and auto-replies, in a new account session.
    void makeOutbox(AccountSession &session);
    // The messages the account sent, as the outbox compares them with its items.
    static QList<OutboxCopy> copiesOf(const QList<SMSMessage> &messages);
    QCoro::Task<OutboxReply> sendItem(OutboxItem item);
    // Reads the template (auto-reply) list and publishes it: its rows, nothing when it failed.
    QCoro::Task<std::optional<QList<OutboxCopy>>> readTemplates();
    QCoro::Task<std::optional<QList<OutboxCopy>>> readAutoReplies();
    QCoro::Task<OutboxReply> saveTemplateItem(OutboxItem item);
    QCoro::Task<OutboxReply> saveAutoReplyItem(OutboxItem item);
    // What a save's caller shows: nothing once confirmed, else the reason.
    // Shows what became of a send over its conversation.
    void report(const OutboxItem &item);
    // Publishes the template and auto-reply saves not confirmed.
    void publishSaves();

    // The SMS part of the account session.
    struct Part final : SessionPart {
        std::optional<ListLoader<SMSFlag, SMSStatus>> smsFlag;
        std::optional<ListLoader<QList<Conversation>>> conversations;
        CancelToken scheduledWatch;
        // The inbox watch: the unread count accounted for per conversation.
        InboxWatch<QString> inbox;
    };
    Part &part() const { return m_account->part<Part>(); }
    // A conversation list was shown (snapshot or service).
    void noteListed();
    // Announces a conversation's news in a notification.
    void postNotice(const Conversation &conversation);

    bool showsThread(const QString &contact) const;
    std::optional<QString> unreadSMSAnchor(const QString &contact) const;
    ThreadSnapshot trimStored(const ThreadSnapshot &snapshot) const;
    // The outbox's messages to the conversation shown, as its bubbles.
    void publishDrafts();
    // A forced or stale reload of the conversation's newest page (see reloadThread): the
    // messages it published or stored, or nothing when it did not fetch or failed.
    QCoro::Task<std::optional<QList<SMSMessage>>> loadThreadPage(QString contact, bool force);
    // Sends to the conversation shown (or the new message's recipient).
    QCoro::Task<> sendContent(QString text, std::optional<SMSAttachment> media);
    void armScheduledWatch();
    QCoro::Task<> watchScheduled(CancelToken token, double delay, QString contact);

    Services m_services;
    // Counts the loads of the conversation shown: only the latest one ends threadLoading.
    quint64 m_threadLoads = 0;
    // Counts the scheduled-list loads: only the latest one's answer is published.
    quint64 m_scheduledLoads = 0;
    SmsState m_sms;
};
