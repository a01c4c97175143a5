// SMS sending with optimistic drafts, scheduled messages and their watch, templates and
// auto-replies.
//
// As in the conversation loading, nothing is written once the session a reply belongs to has
// ended, and a reply for a conversation that is no longer shown changes nothing of the one shown.
#include "state/sms/sms_controller.h"

#include "config.h"
#include "endpoints/sms_canned_endpoints.h"
#include "endpoints/sms_endpoints.h"
#include "localizer.h"
#include "rules/date_rules.h"
#include "rules/phone_rules.h"
#include "rules/unicode_text.h"
#include "util/main_thread.h"

#include <QSet>
#include <QUuid>

namespace {

// Added to the wait for a scheduled message, so that the service is asked a little after the send
// time and not at the very moment.
constexpr double watchGraceSeconds = 3;
// The wait used when the send time has already passed but the message is still listed as unsent.
constexpr double watchRetrySeconds = 30;

// The two states in which a job is still to go; a job in another state is left out of the
// conversation's scheduled list.
bool notYetSent(const SMSScheduledJob &job)
{
    return job.status == QLatin1String("pending") || job.status == QLatin1String("running");
}

// A set, so that two readings compare equal whatever the order of the jobs.
QSet<QString> jobIDs(const QList<SMSScheduledJob> &jobs)
{
    QSet<QString> ids;
    for (const SMSScheduledJob &job : jobs)
        ids.insert(job.id.raw);
    return ids;
}

// The list of identifiers with the item at `index` swapped with its neighbour; nothing when the
// identifier is absent or the neighbour is outside the list.
std::optional<QStringList> swappedOrder(QStringList ids, const QString &id, bool up)
{
    // With a, b, c and b moved up, index 1 and neighbour 0 give b, a, c. Moving a up gives
    // neighbour -1 and no new order, so the callers send nothing.
    const qsizetype index = ids.indexOf(id);
    if (index < 0)
        return std::nullopt;
    const qsizetype neighbour = up ? index - 1 : index + 1;
    if (neighbour < 0 || neighbour >= ids.size())
        return std::nullopt;
    ids.swapItemsAt(index, neighbour);
    return ids;
}

// Templates and auto-replies as the outbox compares them with its saves.
QList<OutboxCopy> templateCopies(const QList<SMSTemplate> &rows)
{
    // Label and body go where saveTemplate puts them in its outbox item, so that a row can be
    // compared with the save that made it.
    QList<OutboxCopy> copies;
    for (const SMSTemplate &row : rows)
        copies.append(OutboxCopy{row.id.raw, row.label, row.body, std::nullopt, std::nullopt});
    return copies;
}

QList<OutboxCopy> autoReplyCopies(const QList<SMSAutoReply> &rows)
{
    // The keyword takes the label's place, as it does in saveAutoReply.
    QList<OutboxCopy> copies;
    for (const SMSAutoReply &row : rows)
        copies.append(OutboxCopy{row.id.raw, row.keyword, row.body, std::nullopt, std::nullopt});
    return copies;
}

} // namespace

// Describes messages in the form sendContent gives its items, so that the outbox can recognise a
// send among them. A change to either form has to be made in both.
QList<OutboxCopy> SmsController::copiesOf(const QList<SMSMessage> &messages)
{
    QList<OutboxCopy> copies;
    for (const SMSMessage &message : messages) {
        // Only what the account sent can be the copy of a send.
        if (message.type != 0)
            continue;
        // The label is "media" for a message with files and empty otherwise, and a missing text
        // counts as empty: the same values a queued send carries.
        copies.append(OutboxCopy{message.identity(),
                                 message.mediaFiles.isEmpty() ? QString() : QStringLiteral("media"),
                                 UnicodeText::trimmed(message.message.value_or(QString())),
                                 std::nullopt, DateDisplay::parseISO(message.date)});
    }
    return copies;
}

// Tells the session's outbox how to send, read and compare each of the three kinds, and turns its
// signals into published lists. It works on the session passed in, not the current one, because
// AppModel fills a new session before putting it in place.
void SmsController::makeOutbox(AccountSession &session)
{
    Outbox &box = session.outbox;
    box.setAdapter(
        OutboxKinds::sms,
        OutboxAdapter{
            .refuse = [this](const OutboxItem &item) -> std::optional<QString> {
                if (item.uploads.isEmpty())
                    return std::nullopt;
                // Looking at the first file is enough, as sendContent attaches one at most.
                const MultipartFile &file = item.uploads.first();
                const bool image = file.mime.startsWith(QLatin1String("image/"));
                // Images and other files have separate limits. A file of exactly the limit is
                // accepted; a larger one is refused with the text returned below.
                const std::int64_t limit =
                    image ? Config::smsImageMaxBytes : Config::smsFileMaxBytes;
                if (file.data.size() <= limit)
                    return std::nullopt;
                return text(image ? "messages.tooLarge" : "messages.fileTooLarge");
            },
            .send = [this](OutboxItem item) { return sendItem(std::move(item)); },
            .read = [this](QString contact) -> QCoro::Task<std::optional<QList<OutboxCopy>>> {
                const auto messages = co_await loadThreadPage(contact, true);
                // A failed read must stay distinct from an empty conversation, which would say
                // that no copy of the send exists.
                if (!messages)
                    co_return std::nullopt;
                co_return copiesOf(*messages);
            },
            .held = [this](const QString &contact) -> std::optional<QList<OutboxCopy>> {
                // The conversation shown, else its stored copy.
                if (showsThread(contact) && !m_sms.m_thread.isEmpty())
                    return copiesOf(m_sms.m_thread);
                // Also reached when the conversation is shown but still empty, since it may not
                // have been loaded yet.
                if (const auto stored = loadThreadSnapshot(*cache(), contact))
                    return copiesOf(stored->value.messages);
                return std::nullopt;
            },
            .sameIsRetry = false,
            .listItem = false,
            .readFirst = true,
        });
    // Templates and auto-replies: the list shown, when there is one, is the baseline.
    box.setAdapter(OutboxKinds::smsTemplate,
                   OutboxAdapter::forList(
                       [this](OutboxItem item) { return saveTemplateItem(std::move(item)); },
                       [this](QString) { return readTemplates(); },
                       [this](const QString &) -> std::optional<QList<OutboxCopy>> {
                           // An empty list may only mean that nothing has been loaded, so it is
                           // not offered as a baseline. The auto-replies below follow the same
                           // rule.
                           if (m_sms.m_templates.isEmpty())
                               return std::nullopt;
                           return templateCopies(m_sms.m_templates);
                       }));
    box.setAdapter(OutboxKinds::autoReply,
                   OutboxAdapter::forList(
                       [this](OutboxItem item) { return saveAutoReplyItem(std::move(item)); },
                       [this](QString) { return readAutoReplies(); },
                       [this](const QString &) -> std::optional<QList<OutboxCopy>> {
                           if (m_sms.m_autoReplies.isEmpty())
                               return std::nullopt;
                           return autoReplyCopies(m_sms.m_autoReplies);
                       }));
    // The connections end when the box or this controller is destroyed, so an ended session's
    // outbox leaves none behind.
    connect(&box, &Outbox::changed, this, [this](const QString &kind, const QString &) {
        if (kind == OutboxKinds::sms)
            publishDrafts();
        else if (kind == OutboxKinds::smsTemplate || kind == OutboxKinds::autoReply)
            publishSaves();
    });
    connect(&box, &Outbox::confirmed, this, [this](const OutboxItem &item, bool listed) {
        if (item.kind != OutboxKinds::sms)
            return;
        // It went: what its send reported no longer holds, and the list shows its last message
        // (a send answered clearly reloads it itself).
        if (showsThread(item.box))
            showListBanner(std::nullopt);
        if (listed)
            reloadConversations(true);
    });
}

// Shows the unsent messages of the open conversation. While a new message is being composed the
// list is empty, even if a contact is still set from before.
void SmsController::publishDrafts()
{
    const std::optional<QString> &contact = m_sms.m_threadContact;
    m_sms.setOptimistic(contact && !m_sms.m_composingMessage
                            ? outbox().itemsOf(OutboxKinds::sms, *contact)
                            : QList<OutboxItem>());
}

// Puts both kinds into one published list, templates first, so a change to either rebuilds the
// whole list.
void SmsController::publishSaves()
{
    QList<OutboxItem> saves = outbox().itemsOf(OutboxKinds::smsTemplate);
    saves += outbox().itemsOf(OutboxKinds::autoReply);
    m_sms.setUnsentSaves(saves);
}

QCoro::Task<> SmsController::reconcileOutbox()
{
    if (!canLoad())
        co_return;
    co_await outbox().lookAll();
}

QCoro::Task<> SmsController::sendDraft()
{
    // sendContent takes both by value, which matters because it empties these very fields before
    // it submits.
    co_await sendContent(m_sms.m_draft, m_sms.m_attachment);
}

void SmsController::report(const OutboxItem &item)
{
    // The person may have moved to another conversation while the send was under way. A failure
    // without a reason leaves the present line as it is.
    if (!showsThread(item.box))
        return;
    // A failure's text shows only over the conversation it belongs to.
    if (item.status == OutboxStatus::Confirmed)
        showListBanner(std::nullopt);
    else if (!item.reason.isEmpty())
        showListBanner(item.reason);
}

QCoro::Task<> SmsController::retry(QString id)
{
    if (!canLoad())
        co_return;
    const ReplyGuard guard = replyGuard();
    const auto ended = co_await outbox().retry(id);
    // An empty result means there is no outcome to report.
    if (!guard.lost() && ended)
        report(*ended);
}

void SmsController::deleteDraft(const QString &id)
{
    if (canLoad())
        outbox().remove(id);
}

// Queues a message and waits for its outcome. The returns before the composer is emptied leave the
// typed text and the attachment in place.
QCoro::Task<> SmsController::sendContent(QString typed, std::optional<SMSAttachment> media)
{
    if (!canLoad())
        co_return;
    const ReplyGuard guard = replyGuard();
    if (m_sms.m_composingMessage) {
        // The recipient is checked before composing ends, so an unusable one leaves the
        // new-message screen as it was. A usable one makes this an ordinary conversation.
        const QString recipient = smsContact(m_sms.m_composeRecipient);
        if (recipient.isEmpty())
            co_return;
        m_sms.setComposingMessage(false);
        m_sms.setThreadContact(recipient);
    }
    if (!m_sms.m_threadContact)
        co_return;
    const QString contact = *m_sms.m_threadContact;
    const QString body = UnicodeText::trimmed(typed);
    // An attachment may go without text, but blanks alone are not sent.
    if (body.isEmpty() && !media)
        co_return;
    // Emptied before the await, so that the next message can be typed while this one goes. From
    // here on the text and the file live in the outbox item, which retry can send again.
    m_sms.setDraft(QString());
    m_sms.setAttachment(std::nullopt);

    OutboxItem item;
    item.kind = OutboxKinds::sms;
    item.box = contact;
    item.text = body;
    if (media) {
        // Has to be the label copiesOf gives a message with files, or the sent copy would not
        // match.
        item.label = QStringLiteral("media");
        item.files = QStringList{media->filename};
        item.uploads = {
            MultipartFile{QStringLiteral("media"), media->filename, media->mime, media->data}};
    }
    const OutboxItem ended = co_await outbox().submit(item);
    if (!guard.lost())
        report(ended);
}

// The outbox's send step for SMS: makes the request and translates the answer. The conversation is
// reloaded here only for a confirmed send.
QCoro::Task<OutboxReply> SmsController::sendItem(OutboxItem item)
{
    const ReplyGuard guard = replyGuard();
    OutboxReply reply;
    std::optional<MultipartFile> upload;
    if (!item.uploads.isEmpty())
        upload = item.uploads.first();
    const auto sent = co_await Endpoints::sendSMS(*client(), item.box, item.text, upload);
    if (guard.lost()) {
        // The session ended while the request was out, so the answer is dropped unread and a
        // network failure is reported in its place, even if the service took the message.
        reply.failure = Failure(APIError::network);
        co_return reply;
    }
    if (!sent) {
        reply.failure = sent.failure();
        // SMS turned off hides the messages section: nothing to say over it.
        if (APIErrorText::isSMSDisabled(sent.failure())) {
            applySMS(false, std::nullopt);
            reply.reason = QString();
        }
        co_return reply;
    }
    reply.told = sent->confirmed;
    if (!sent->messageID.isEmpty()) {
        // The answer gives a bare identifier without saying which of the two forms the message
        // will have, so both are offered: 42 gives "sms:42" and "mms:42".
        reply.copyKeys = QStringList{QStringLiteral("sms:") + sent->messageID,
                                     QStringLiteral("mms:") + sent->messageID};
    }
    if (sent->confirmed) {
        // Awaited before the reply is returned, so the outbox gets its answer after the reload has
        // been tried. The conversation list follows only if the session is still the same.
        co_await reloadThread(item.box, true);
        if (!guard.lost())
            co_await reloadConversations(true);
    }
    co_return reply;
}

// Scheduled messages.

QList<SMSScheduledJob> SmsController::scheduledInThread() const
{
    if (!m_sms.m_threadContact)
        return {};
    QList<SMSScheduledJob> jobs;
    for (const SMSScheduledJob &job : m_sms.m_scheduled) {
        if (!notYetSent(job))
            continue;
        const bool forThread = std::any_of(
            job.recipients.begin(), job.recipients.end(), [&](const SMSScheduledRecipient &r) {
                // Numbers are compared through PhoneMatch, not as text. One matching recipient is
                // enough, so a job for several people appears in each of their conversations.
                return PhoneMatch::same(r.contact, *m_sms.m_threadContact);
            });
        if (forThread)
            jobs.append(job);
    }
    // The times are compared as text, which gives time order as long as they share one layout and
    // zone. Jobs with the same time keep their order in the list.
    std::stable_sort(
        jobs.begin(), jobs.end(),
        [](const SMSScheduledJob &a, const SMSScheduledJob &b) { return a.sendAt < b.sendAt; });
    return jobs;
}

QString SmsController::scheduledTimeText(const QDateTime &date)
{
    // The quoted T and Z are literal characters, so the conversion to UTC is what makes the Z
    // true: 14:30 at two hours ahead of UTC becomes 12:30:00Z.
    return date.toUTC().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'"));
}

// Brings the known jobs up to date from the pending ones alone. The result is merged, not swapped
// in, because the list can also hold finished jobs that this request does not return.
QCoro::Task<> SmsController::refreshPendingScheduled()
{
    if (!canLoad())
        co_return;
    const ReplyGuard guard = replyGuard();
    const std::optional<QString> pending = QString::fromLatin1("pending");
    const auto reply = co_await Endpoints::scheduledJobs(*client(), pending, Config::pageSize, 0);
    if (guard.lost() || !reply)
        co_return;
    const QSet<QString> listed = jobIDs(*reply);
    QList<SMSScheduledJob> merged = m_sms.m_scheduled;
    // An unsent job missing from the answer is no longer waiting and is dropped; a finished one
    // stays. With A pending, B sent and C pending, an answer of A and D leaves A, B and D.
    merged.removeIf([&](const SMSScheduledJob &job) {
        return notYetSent(job) && !listed.contains(job.id.raw);
    });
    for (const SMSScheduledJob &job : *reply) {
        const auto same = std::find_if(merged.begin(), merged.end(),
                                       [&](const SMSScheduledJob &e) { return e.id == job.id; });
        if (same != merged.end())
            *same = job;
        else
            merged.append(job);
    }
    m_sms.setScheduled(merged);
    // The earliest send time may have changed with the merge, so the watch is set again.
    armScheduledWatch();
}

// Keeps at most one watch, for the next message due in the open conversation. Without a
// conversation or a readable send time, the old watch is stopped and none replaces it.
void SmsController::armScheduledWatch()
{
    CancelToken &scheduledWatch = part().scheduledWatch;
    // Cancelled before it is let go: the sleeping watch holds the token too, so dropping this
    // reference alone would not stop it.
    if (scheduledWatch)
        scheduledWatch->cancel();
    scheduledWatch.reset();
    if (!m_sms.m_threadContact)
        return;
    std::optional<QDateTime> earliest;
    for (const SMSScheduledJob &job : scheduledInThread()) {
        // A time that cannot be parsed is skipped and does not hold up the others.
        const auto at = DateDisplay::parseISO(job.sendAt);
        if (at && (!earliest || *at < *earliest))
            earliest = at;
    }
    if (!earliest)
        return;
    const QDateTime now = clock().now();
    // A message due in 90 seconds gives 90000 / 1000 + 3 = 93 seconds; one due now or earlier
    // gives 30.
    const double delay = *earliest > now
                             ? double(now.msecsTo(*earliest)) / 1000.0 + watchGraceSeconds
                             : watchRetrySeconds;
    scheduledWatch = m_account->task();
    // Not awaited: the watch runs on its own, and the token is what stops it.
    watchScheduled(scheduledWatch, delay, *m_sms.m_threadContact);
}

QCoro::Task<> SmsController::watchScheduled(CancelToken token, double delay, QString contact)
{
    const QPointer<SmsController> self(this);
    Clock *clock = &this->clock();
    const bool woke = co_await clock->sleep(delay, token);
    // Stops if the sleep was cut short, the watch was replaced, the controller is gone or another
    // conversation is open. `self` is tested before its state is read.
    if (!woke || token->isCancelled() || !self || self->m_sms.m_threadContact != contact)
        co_return;
    // Taken before the refresh, which changes the list it is compared with.
    const QSet<QString> before = jobIDs(self->scheduledInThread());
    // A successful refresh sets the next watch and thereby cancels this one's own token. That is
    // why the token is not tested again below, only the controller and the contact.
    co_await self->refreshPendingScheduled();
    if (!self || self->m_sms.m_threadContact != contact)
        co_return;
    // A job that has left the list has probably become a message, so the conversation is read
    // again to show it.
    if (jobIDs(self->scheduledInThread()) != before)
        co_await self->reloadThread(contact, true);
}

// Returns the text to show when the message cannot be scheduled. An empty result covers success as
// well as the cases with nothing to say, such as a session that ended meanwhile.
QCoro::Task<std::optional<QString>> SmsController::scheduleDraft(QDateTime date)
{
    if (!canLoad())
        co_return std::nullopt;
    const ReplyGuard guard = replyGuard();
    if (m_sms.m_composingMessage) {
        const QString recipient = smsContact(m_sms.m_composeRecipient);
        if (recipient.isEmpty())
            co_return text("common.error");
        // The conversation opens before the remaining checks, so a refusal below is shown there
        // with the draft still in place.
        m_sms.setThreadContact(recipient);
        m_sms.setComposingMessage(false);
    }
    if (!m_sms.m_threadContact)
        co_return std::nullopt;
    if (m_sms.m_attachment)
        co_return text("scheduled.textOnly");
    // A time equal to the present one is refused too.
    if (date <= clock().now())
        co_return text("scheduled.mustBeFuture");
    const QString body = UnicodeText::trimmed(m_sms.m_draft);
    if (body.isEmpty())
        co_return text("common.error");
    const QString contact = *m_sms.m_threadContact;
    // Unlike a direct send this does not pass through the outbox, so the draft is kept until the
    // service has accepted it.
    const auto created =
        co_await Endpoints::createScheduled(*client(), contact, body, scheduledTimeText(date));
    if (guard.lost())
        co_return std::nullopt;
    if (!created) {
        co_return errorText(created.failure());
    }
    // The composer is emptied only while it is still this conversation's.
    if (showsThread(contact))
        m_sms.setDraft(QString());
    co_await refreshPendingScheduled();
    if (guard.lost())
        co_return std::nullopt;
    // The refresh can fail, or its page may not contain the new job. The job is then added from
    // the creation's own answer, so it shows either way.
    const bool known =
        std::any_of(m_sms.m_scheduled.begin(), m_sms.m_scheduled.end(),
                    [&](const SMSScheduledJob &job) { return job.id == created->id; });
    if (!known) {
        QList<SMSScheduledJob> jobs = m_sms.m_scheduled;
        jobs.prepend(*created);
        m_sms.setScheduled(jobs);
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> SmsController::reloadScheduled(bool pendingOnly)
{
    if (!canLoad())
        co_return std::nullopt;
    const ReplyGuard guard = replyGuard();
    // Numbers the loads so that the latest one wins. If load 1 asks for every status and load 2
    // for pending only, a late answer to load 1 finds the counter at 2 and is dropped.
    const quint64 load = ++m_scheduledLoads;
    // Left empty, it asks for jobs of whatever status.
    std::optional<QString> status;
    if (pendingOnly)
        status = QString::fromLatin1("pending");
    const auto reply = co_await Endpoints::scheduledJobs(*client(), status, Config::pageSize, 0);
    // A newer load (the other filter) decides the list.
    if (guard.lost() || load != m_scheduledLoads)
        co_return std::nullopt;
    // A failed load says so and keeps what is known: messages may still be waiting to go, and
    // an empty list would tell otherwise.
    if (!reply)
        co_return errorText(reply.failure());
    m_sms.setScheduled(*reply);
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> SmsController::cancelScheduled(SMSScheduledJob job)
{
    if (!canLoad())
        co_return std::nullopt;
    const ReplyGuard guard = replyGuard();
    const auto reply = co_await Endpoints::cancelScheduled(*client(), job.id.raw);
    if (guard.lost())
        co_return std::nullopt;
    if (!reply)
        co_return errorText(reply.failure());
    // Copied after the await, so that changes made to the list during the request are kept.
    QList<SMSScheduledJob> jobs = m_sms.m_scheduled;
    const auto same = std::find_if(jobs.begin(), jobs.end(),
                                   [&](const SMSScheduledJob &e) { return e.id == job.id; });
    // The job left the list in the meantime. The cancellation itself succeeded, so this is no
    // error.
    if (same == jobs.end())
        co_return std::nullopt;
    *same = *reply;
    // The cancelled job is replaced where it stood by the service's version of it, not removed.
    m_sms.setScheduled(jobs);
    co_return std::nullopt;
}

// Templates and auto-replies.

QCoro::Task<> SmsController::reloadTemplates()
{
    if (!canLoad())
        co_return;
    const ReplyGuard guard = replyGuard();
    const auto reply = co_await Endpoints::templates(*client());
    // A failed load keeps the templates already shown.
    if (guard.lost() || !reply)
        co_return;
    m_sms.setTemplates(*reply);
}

// The outbox's read step for templates: it publishes like reloadTemplates but also returns the
// rows for comparison. An empty optional means they could not be read, not that there are none.
QCoro::Task<std::optional<QList<OutboxCopy>>> SmsController::readTemplates()
{
    if (!canLoad())
        co_return std::nullopt;
    const ReplyGuard guard = replyGuard();
    const auto rows = co_await Endpoints::templates(*client());
    if (guard.lost() || !rows)
        co_return std::nullopt;
    m_sms.setTemplates(*rows);
    co_return templateCopies(*rows);
}

QCoro::Task<OutboxReply> SmsController::saveTemplateItem(OutboxItem item)
{
    const ReplyGuard guard = replyGuard();
    APIClient &client = *this->client();
    // A target identifies an existing template to update; without one a new template is created.
    QCoro::Task<APIResult<SMSTemplate>> request =
        !item.target.isEmpty()
            ? Endpoints::updateTemplate(client, item.target, item.label, item.text)
            : Endpoints::createTemplate(client, item.label, item.text);
    const auto saved = co_await std::move(request);
    // The outcome is settled before the reload, so a reload that fails does not turn a successful
    // save into a failure.
    const OutboxReply reply = savedReply(saved);
    if (saved && !guard.lost())
        co_await reloadTemplates();
    co_return reply;
}

QCoro::Task<std::optional<QString>> SmsController::saveTemplate(std::optional<QString> id,
                                                                QString label, QString body)
{
    if (!canLoad())
        co_return std::nullopt;
    const QString trimmedLabel = UnicodeText::trimmed(label);
    const QString trimmedBody = UnicodeText::trimmed(body);
    if (trimmedLabel.isEmpty() || trimmedBody.isEmpty())
        co_return text("templates.required");
    const ReplyGuard guard = replyGuard();
    OutboxItem item;
    item.kind = OutboxKinds::smsTemplate;
    // No identifier becomes an empty target, which saveTemplateItem takes as a new template.
    item.target = id.value_or(QString());
    // Cut to the label limit without a message, after the check for blanks. The body is not cut
    // here.
    item.label = UnicodeText::leftCharacters(trimmedLabel, Config::cannedLabelMax);
    item.text = trimmedBody;
    const OutboxItem ended = co_await outbox().submit(item);
    if (guard.lost())
        co_return std::nullopt;
    co_return saveOutcome(ended);
}

QCoro::Task<> SmsController::moveTemplate(SMSTemplate item, bool up)
{
    if (!canLoad())
        co_return;
    QStringList ids;
    for (const SMSTemplate &entry : m_sms.m_templates)
        ids << entry.id.raw;
    // Based on the list as it is now: a template no longer in it, or already at that end, sends
    // nothing.
    const auto order = swappedOrder(ids, item.id.raw, up);
    if (!order)
        co_return;
    const ReplyGuard guard = replyGuard();
    const auto reply = co_await Endpoints::reorderTemplates(*client(), *order);
    if (guard.lost() || !reply)
        co_return;
    // The service's answer is the new order. Nothing moves on the screen before it arrives, so a
    // failure has nothing to undo.
    m_sms.setTemplates(*reply);
}

void SmsController::insertTemplate(const SMSTemplate &item, bool replacing)
{
    // Text already typed is overwritten only when the caller says so.
    if (!m_sms.m_draft.isEmpty() && !replacing)
        return;
    m_sms.setDraft(UnicodeText::leftCharacters(item.body, Config::smsBodyMax));
}

QCoro::Task<> SmsController::reloadAutoReplies()
{
    if (!canLoad())
        co_return;
    const ReplyGuard guard = replyGuard();
    const auto reply = co_await Endpoints::autoReplies(*client());
    if (guard.lost() || !reply)
        co_return;
    // The replies and the match setting come in one answer and are published together.
    m_sms.setAutoReplies(reply->replies);
    m_sms.setAutoMatch(reply->match);
}

QCoro::Task<std::optional<QList<OutboxCopy>>> SmsController::readAutoReplies()
{
    if (!canLoad())
        co_return std::nullopt;
    const ReplyGuard guard = replyGuard();
    const auto rows = co_await Endpoints::autoReplies(*client());
    if (guard.lost() || !rows)
        co_return std::nullopt;
    m_sms.setAutoReplies(rows->replies);
    m_sms.setAutoMatch(rows->match);
    // Only the replies are compared with the outbox's saves; the match setting is published but
    // not part of a copy.
    co_return autoReplyCopies(rows->replies);
}

QCoro::Task<OutboxReply> SmsController::saveAutoReplyItem(OutboxItem item)
{
    const ReplyGuard guard = replyGuard();
    APIClient &client = *this->client();
    // A missing or non-boolean value counts as enabled.
    const bool enabled = item.extra.value(QLatin1String("enabled")).toBool(true);
    QCoro::Task<APIResult<SMSAutoReply>> request =
        !item.target.isEmpty()
            ? Endpoints::updateAutoReply(client, item.target, item.label, item.text, enabled)
            : Endpoints::createAutoReply(client, item.label, item.text, enabled);
    const auto saved = co_await std::move(request);
    const OutboxReply reply = savedReply(saved);
    if (saved && !guard.lost())
        co_await reloadAutoReplies();
    co_return reply;
}

QCoro::Task<std::optional<QString>>
SmsController::saveAutoReply(std::optional<QString> id, QString keyword, QString body, bool enabled)
{
    // Taken as typed: a keyword of blanks counts as present.
    if (keyword.isEmpty() || body.isEmpty())
        co_return text("autoReplies.required");
    if (!canLoad())
        co_return std::nullopt;
    const ReplyGuard guard = replyGuard();
    OutboxItem item;
    item.kind = OutboxKinds::autoReply;
    item.target = id.value_or(QString());
    item.label = keyword;
    item.text = body;
    // Travels in the item's extra values, where saveAutoReplyItem picks it up at the time of
    // sending.
    item.extra.insert(QStringLiteral("enabled"), enabled);
    const OutboxItem ended = co_await outbox().submit(item);
    if (guard.lost())
        co_return std::nullopt;
    co_return saveOutcome(ended);
}

QCoro::Task<> SmsController::moveAutoReply(SMSAutoReply item, bool up)
{
    if (!canLoad())
        co_return;
    QStringList ids;
    for (const SMSAutoReply &entry : m_sms.m_autoReplies)
        ids << entry.id.raw;
    const auto order = swappedOrder(ids, item.id.raw, up);
    if (!order)
        co_return;
    const ReplyGuard guard = replyGuard();
    const auto reply = co_await Endpoints::reorderAutoReplies(*client(), *order);
    if (guard.lost() || !reply)
        co_return;
    // This answer holds only the replies, so the match setting stays as last read.
    m_sms.setAutoReplies(*reply);
}
