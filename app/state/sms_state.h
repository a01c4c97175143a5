/*
 * Holds the SMS data the screens show, as one object with public getters and mostly private
 * setters. The account's data sits in a plain base struct, so it can be reset as one part when the
 * account ends, while the load statuses beside it are ended in a loop. Changes come from the
 * controller, a friend of the class, and from the screens for the search text, recipient and
 * draft. A setter hands its field and that field's signal to `publish`, except for the
 * conversation page, whose three parts are compared and announced together.
 */
#pragma once

#include "records/sms.h"
#include "records/sms_canned.h"
#include "state/list_status.h"
#include "state/outbox.h"
#include "state/published.h"

#include <QList>
#include <QObject>
#include <QString>

#include <optional>

// Only named here, as a friend and a template argument. The controller's header includes this one
// and holds an SmsState by value, so including it back would be circular.
class SmsController;

// What of the SMS slice belongs to the signed-in account: all of it.
struct SmsAccount {
    // The inbox watch counts from this list: it is seeded from the rows here, and each poll
    // compares their unread counts with those seen before the fetch. A contact accounted for at 2
    // and now at 3 is news.
    QList<Conversation> m_conversations;
    QString m_messageQuery;
    QList<SMSSearchHit> m_searchHits;
    QList<SMSMessage> m_thread;
    // Belongs with m_thread and m_threadTotal: the three describe one page and are replaced
    // together in setThreadPage, so none should be written alone.
    qint64 m_threadOffset{0};
    qint64 m_threadTotal{0};
    bool m_threadLoading{false};
    // Empty while no conversation is open; the last step of the inbox poll, which reads the
    // pending scheduled messages again, runs only when this is set.
    std::optional<QString> m_threadContact{std::nullopt};
    std::optional<QString> m_smsUnreadAnchor{std::nullopt};
    bool m_composingMessage{false};
    QString m_composeRecipient;
    QString m_draft;
    std::optional<SMSAttachment> m_attachment{std::nullopt};
    // The outbox's messages to the conversation shown, kept apart from m_thread so that replacing
    // the page does not drop a message still waiting to go.
    QList<OutboxItem> m_optimistic;
    QList<OutboxItem> m_unsentSaves;
    QList<SMSTemplate> m_templates;
    QList<SMSAutoReply> m_autoReplies;
    // Whole is only the starting value, not an answer from the service.
    AutoReplyMatchMode m_autoMatch{AutoReplyMatchMode::Whole};
    QList<SMSScheduledJob> m_scheduled;
    // A number of its own, not worked out from m_conversations in this class, so code that empties
    // or replaces the list has to set this as well.
    qint64 m_unreadSMS{0};
};

// SMS: the conversation list and search, the open conversation with its page, composer and pending
// sends, templates, auto-replies, scheduled messages and the unread count. Published state only:
// read by the screens, written by SmsController. Main thread only.
class SmsState final : public QObject, public AccountPart, private SmsAccount
{
    Q_OBJECT
    Q_PROPERTY(QList<Conversation> conversations READ conversations NOTIFY conversationsChanged)
    Q_PROPERTY(QString messageQuery READ messageQuery NOTIFY messageQueryChanged)
    Q_PROPERTY(QList<SMSSearchHit> searchHits READ searchHits NOTIFY searchHitsChanged)
    Q_PROPERTY(QList<SMSMessage> thread READ thread NOTIFY threadChanged)
    Q_PROPERTY(qint64 threadOffset READ threadOffset NOTIFY threadChanged)
    Q_PROPERTY(qint64 threadTotal READ threadTotal NOTIFY threadChanged)
    Q_PROPERTY(bool threadLoading READ threadLoading NOTIFY threadLoadingChanged)
    Q_PROPERTY(std::optional<QString> threadContact READ threadContact NOTIFY threadContactChanged)
    Q_PROPERTY(
        std::optional<QString> smsUnreadAnchor READ smsUnreadAnchor NOTIFY smsUnreadAnchorChanged)
    Q_PROPERTY(bool composingMessage READ composingMessage NOTIFY composingMessageChanged)
    Q_PROPERTY(QString composeRecipient READ composeRecipient NOTIFY composeRecipientChanged)
    Q_PROPERTY(QString draft READ draft NOTIFY draftChanged)
    Q_PROPERTY(std::optional<SMSAttachment> attachment READ attachment NOTIFY attachmentChanged)
    Q_PROPERTY(QList<OutboxItem> optimistic READ optimistic NOTIFY optimisticChanged)
    // The template and auto-reply saves the service has not confirmed.
    Q_PROPERTY(QList<OutboxItem> unsentSaves READ unsentSaves NOTIFY unsentSavesChanged)
    Q_PROPERTY(QList<SMSTemplate> templates READ templates NOTIFY templatesChanged)
    Q_PROPERTY(QList<SMSAutoReply> autoReplies READ autoReplies NOTIFY autoRepliesChanged)
    Q_PROPERTY(AutoReplyMatchMode autoMatch READ autoMatch NOTIFY autoMatchChanged)
    Q_PROPERTY(QList<SMSScheduledJob> scheduled READ scheduled NOTIFY scheduledChanged)
    Q_PROPERTY(qint64 unreadSMS READ unreadSMS NOTIFY unreadSMSChanged)

public:
    // The list getters return references to the live fields. A coroutine that needs the same rows
    // after a co_await must take a copy first, since the field can be replaced while it is
    // suspended.
    const QList<Conversation> &conversations() const { return m_conversations; }
    const QString &messageQuery() const { return m_messageQuery; }
    const QList<SMSSearchHit> &searchHits() const { return m_searchHits; }
    const QList<SMSMessage> &thread() const { return m_thread; }
    qint64 threadOffset() const { return m_threadOffset; }
    qint64 threadTotal() const { return m_threadTotal; }
    // A load of the newest page of the conversation shown is running.
    bool threadLoading() const { return m_threadLoading; }
    const std::optional<QString> &threadContact() const { return m_threadContact; }
    const std::optional<QString> &smsUnreadAnchor() const { return m_smsUnreadAnchor; }
    bool composingMessage() const { return m_composingMessage; }
    const QString &composeRecipient() const { return m_composeRecipient; }
    const QString &draft() const { return m_draft; }
    const std::optional<SMSAttachment> &attachment() const { return m_attachment; }
    const QList<OutboxItem> &optimistic() const { return m_optimistic; }
    const QList<OutboxItem> &unsentSaves() const { return m_unsentSaves; }
    const QList<SMSTemplate> &templates() const { return m_templates; }
    const QList<SMSAutoReply> &autoReplies() const { return m_autoReplies; }
    const AutoReplyMatchMode &autoMatch() const { return m_autoMatch; }
    const QList<SMSScheduledJob> &scheduled() const { return m_scheduled; }
    qint64 unreadSMS() const { return m_unreadSMS; }
    // The loads of the conversation list, of the open conversation's pages and of the search.
    const ListStatus &conversationsStatus() const { return m_conversationsStatus; }
    const ListStatus &threadStatus() const { return m_threadStatus; }
    const ListStatus &searchStatus() const { return m_searchStatus; }
    // The load of the account's SMS status.
    const ListStatus &smsFlagStatus() const { return m_smsFlagStatus; }

    // Ends both kinds of account state: the data in SmsAccount, then the load statuses, which are
    // not part of that struct.
    void endAccount() override
    {
        // The reset goes by the struct's type, so new account data belongs in SmsAccount; a field
        // declared in SmsState itself would need its own handling here. SmsAccount is a private
        // base, so the conversion to it works only inside this class and its friends.
        resetPart<SmsAccount>(*this, *this);
        // A status added to the class must be added to this list too, or it keeps the previous
        // account's state.
        for (ListStatus *status :
             {&m_conversationsStatus, &m_threadStatus, &m_searchStatus, &m_smsFlagStatus})
            status->endAccount();
    }

    // Two-way bindings of the screens.
    void setMessageQuery(const QString &value)
    {
        // Changes the text only. The hits on show are a separate field and stay until the
        // controller replaces or clears them.
        publish(this, m_messageQuery, value, &SmsState::messageQueryChanged);
    }
    void setComposeRecipient(const QString &value)
    {
        publish(this, m_composeRecipient, value, &SmsState::composeRecipientChanged);
    }
    void setDraft(const QString &value) { publish(this, m_draft, value, &SmsState::draftChanged); }

Q_SIGNALS:
    void conversationsChanged();
    void messageQueryChanged();
    void searchHitsChanged();
    // The open conversation's page changed: its messages, offset or total, once per page.
    void threadChanged();
    void threadLoadingChanged();
    void threadContactChanged();
    void smsUnreadAnchorChanged();
    void composingMessageChanged();
    void composeRecipientChanged();
    void draftChanged();
    void attachmentChanged();
    void optimisticChanged();
    void unsentSavesChanged();
    void templatesChanged();
    void autoRepliesChanged();
    void autoMatchChanged();
    void scheduledChanged();
    void unreadSMSChanged();

private:
    friend class SmsController;
    friend class StateSeed;

    // Private, so only the friends can create a state; the controller holds its own as a member.
    SmsState() = default;

    // Leaves the unread count as it is; that has its own setter.
    void setConversations(const QList<Conversation> &value)
    {
        publish(this, m_conversations, value, &SmsState::conversationsChanged);
    }
    void setSearchHits(const QList<SMSSearchHit> &value)
    {
        publish(this, m_searchHits, value, &SmsState::searchHitsChanged);
    }
    // A page as one update: one notice when any of its parts changed.
    void setThreadPage(const QList<SMSMessage> &messages, qint64 offset, qint64 total)
    {
        // All three parts are compared, so a page with the same messages and offset but a total
        // going from 40 to 41 still gives a notice, while an identical reload gives none.
        if (m_thread == messages && m_threadOffset == offset && m_threadTotal == total)
            return;
        // Every part is assigned before the signal goes out: a directly connected slot runs inside
        // the emit and would otherwise read new messages with the old offset or total.
        m_thread = messages;
        m_threadOffset = offset;
        m_threadTotal = total;
        Q_EMIT threadChanged();
    }
    // Takes any value it is given. With overlapping loads, the controller's load counter decides
    // which one may set this to false, so an earlier load ending does not hide a later one.
    void setThreadLoading(bool value)
    {
        publish(this, m_threadLoading, value, &SmsState::threadLoadingChanged);
    }
    // Changes the contact alone; the page, unread marker and pending sends of the previous
    // conversation are separate fields and need their own updates.
    void setThreadContact(const std::optional<QString> &value)
    {
        publish(this, m_threadContact, value, &SmsState::threadContactChanged);
    }
    void setSmsUnreadAnchor(const std::optional<QString> &value)
    {
        publish(this, m_smsUnreadAnchor, value, &SmsState::smsUnreadAnchorChanged);
    }
    void setComposingMessage(bool value)
    {
        publish(this, m_composingMessage, value, &SmsState::composingMessageChanged);
    }
    // Private, unlike the draft's setter: screens go through the controller's attach,
    // refuseAttachment and removeAttachment, which also look after the error line.
    void setAttachment(const std::optional<SMSAttachment> &value)
    {
        publish(this, m_attachment, value, &SmsState::attachmentChanged);
    }
    void setOptimistic(const QList<OutboxItem> &value)
    {
        publish(this, m_optimistic, value, &SmsState::optimisticChanged);
    }
    void setUnsentSaves(const QList<OutboxItem> &value)
    {
        publish(this, m_unsentSaves, value, &SmsState::unsentSavesChanged);
    }
    void setTemplates(const QList<SMSTemplate> &value)
    {
        publish(this, m_templates, value, &SmsState::templatesChanged);
    }
    void setAutoReplies(const QList<SMSAutoReply> &value)
    {
        publish(this, m_autoReplies, value, &SmsState::autoRepliesChanged);
    }
    void setAutoMatch(const AutoReplyMatchMode &value)
    {
        publish(this, m_autoMatch, value, &SmsState::autoMatchChanged);
    }
    // Publishes whatever list it gets; dropping the answer of an overtaken load is up to the
    // controller's load counter.
    void setScheduled(const QList<SMSScheduledJob> &value)
    {
        publish(this, m_scheduled, value, &SmsState::scheduledChanged);
    }
    void setUnreadSMS(qint64 value)
    {
        publish(this, m_unreadSMS, value, &SmsState::unreadSMSChanged);
    }

    // Kept outside SmsAccount, so the struct's reset does not reach these; screens see them as
    // const ListStatus through the getters.
    OwnedListStatus<SmsController> m_conversationsStatus;
    OwnedListStatus<SmsController> m_threadStatus;
    OwnedListStatus<SmsController> m_searchStatus;
    OwnedListStatus<SmsController> m_smsFlagStatus;
};
