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

constexpr double watchGraceSeconds = 3;
constexpr double watchRetrySeconds = 30;

bool notYetSent(const SMSScheduledJob &job)
{
    return job.status == QLatin1String("pending") || job.status == QLatin1String("running");
}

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
    const qsizetype index = ids.indexOf(id);
    if (index < 0)
        return std::nullopt;
    const qsizetype neighbour = up ? index - 1 : index + 1;
    if (neighbour < 0 || neighbour >= ids.size())
        return std::nullopt;
    ids.swapItemsAt(index, neighbour);
    return ids;
}

// How far before its send a message may be dated and still be a draft's copy: the service's
// clock and ours differ, and a time read in the wrong zone is hours off.
constexpr qint64 copyWindowBeforeSeconds = 24 * 3600;

// Whether a message can be the service's copy of a draft: an outgoing message with the draft's
// text, a file of the draft's type when the draft had one, dated no earlier than a day before the
// draft left, that the conversation did not hold when the draft was sent.
bool copyOf(const SMSMessage &message, const SMSDraft &draft)
{
    if (message.type != 0 || draft.heldBefore.contains(message.identity()) ||
        UnicodeText::trimmed(message.message.value_or(QString())) != draft.message ||
        message.mediaFiles.isEmpty() != !draft.media.has_value())
        return false;
    if (draft.media) {
        const bool sameType = std::any_of(
            message.mediaFiles.begin(), message.mediaFiles.end(), [&](const SMSMedia &file) {
                return !file.type ||
                       file.type->compare(draft.media->mime, Qt::CaseInsensitive) == 0;
            });
        if (!sameType)
            return false;
    }
    if (draft.sentAt.isValid()) {
        const auto dated = DateDisplay::parseISO(message.date);
        if (dated && *dated < draft.sentAt.addSecs(-copyWindowBeforeSeconds))
            return false;
    }
    return true;
}

// The service's copy of a draft among a conversation's newest messages.
bool holdsDraft(const QList<SMSMessage> &messages, const SMSDraft &draft)
{
    return std::any_of(messages.begin(), messages.end(),
                       [&](const SMSMessage &message) { return copyOf(message, draft); });
}

} // namespace

void SmsController::publishDrafts()
{
    const std::optional<QString> &contact = m_sms.m_threadContact;
    m_sms.setOptimistic(contact && !m_sms.m_composingMessage ? outbox().draftsTo(*contact)
                                                             : QList<SMSDraft>());
}

void SmsController::removeOptimistic(const QString &id)
{
    QList<SMSDraft> drafts = outbox().drafts();
    drafts.removeIf([&](const SMSDraft &entry) { return entry.id == id; });
    outbox().setDrafts(drafts);
    publishDrafts();
}

void SmsController::replaceOptimistic(const SMSDraft &draft)
{
    QList<SMSDraft> drafts = outbox().drafts();
    for (SMSDraft &entry : drafts) {
        if (entry.id == draft.id) {
            entry = draft;
            outbox().setDrafts(drafts);
            publishDrafts();
            return;
        }
    }
}

std::optional<SMSDraft> SmsController::draftByID(const QString &id) const
{
    for (const SMSDraft &draft : outbox().drafts()) {
        if (draft.id == id)
            return draft;
    }
    return std::nullopt;
}

bool SmsController::dropListedDrafts(const QString &contact, const QList<SMSMessage> &messages)
{
    // Each message of the service stands for one draft at most, the oldest draft first. Drafts
    // still being sent or looked for are left to their own send.
    QSet<QString> used;
    QList<SMSDraft> drafts = outbox().drafts();
    const qsizetype before = drafts.size();
    drafts.removeIf([&](const SMSDraft &draft) {
        if (!draft.unconfirmed || draft.sending || draft.failed || draft.contact != contact)
            return false;
        for (const SMSMessage &message : messages) {
            if (!used.contains(message.identity()) && copyOf(message, draft)) {
                used.insert(message.identity());
                return true;
            }
        }
        return false;
    });
    if (drafts.size() == before)
        return false;
    outbox().setDrafts(drafts);
    publishDrafts();
    return true;
}

QCoro::Task<> SmsController::reconcileOutbox()
{
    if (!canLoad())
        co_return;
    const ReplyGuard guard = replyGuard();
    QStringList contacts;
    for (const SMSDraft &draft : outbox().drafts()) {
        if (draft.unconfirmed && !draft.sending && !contacts.contains(draft.contact))
            contacts << draft.contact;
    }
    for (const QString &contact : std::as_const(contacts)) {
        co_await loadThreadPage(contact, true);
        if (guard.lost())
            co_return;
    }
    // Template and auto-reply saves whose outcome is unknown: their lists are read again.
    const auto unknownOf = [this](const char *kind) {
        const QList<OutboxSave> saves = outbox().savesOf(QString::fromLatin1(kind));
        return std::any_of(saves.begin(), saves.end(),
                           [](const OutboxSave &save) { return save.unknown(); });
    };
    if (unknownOf("template")) {
        co_await lookForTemplates();
        if (guard.lost())
            co_return;
    }
    if (unknownOf("autoReply"))
        co_await lookForAutoReplies();
}

void SmsController::lookAgainLater(const QString &id)
{
    lookAgain(m_account->task(), id);
}

QCoro::Task<> SmsController::lookAgain(CancelToken token, QString id)
{
    const QPointer<SmsController> self(this);
    Clock *clock = &this->clock();
    for (const double wait : lookAgainWaits) {
        const bool woke = co_await clock->sleep(wait, token);
        if (!woke || token->isCancelled() || !self)
            co_return;
        const std::optional<SMSDraft> draft = self->draftByID(id);
        // Gone (listed, deleted) or no longer unknown: nothing left to look for.
        if (!draft || !draft->unconfirmed)
            co_return;
        if (draft->sending)
            continue;
        const auto messages = co_await self->loadThreadPage(draft->contact, true);
        if (!self || token->isCancelled())
            co_return;
        if (messages && !self->draftByID(id))
            co_return;
    }
}

QCoro::Task<> SmsController::sendDraft()
{
    co_await sendContent(m_sms.m_draft, m_sms.m_attachment, true);
}

QCoro::Task<> SmsController::retry(SMSDraft draft)
{
    // The outbox's copy decides: the bubble may be older than what is known now.
    if (const std::optional<SMSDraft> held = draftByID(draft.id))
        draft = *held;
    else
        co_return;
    if (draft.sending)
        co_return;
    if (draft.unconfirmed) {
        // The service may hold it already: looked for first, sent again only when absent.
        SMSDraft checking = draft;
        checking.sending = true;
        checking.failed = false;
        replaceOptimistic(checking);
        co_await confirmSent(draft, true, std::nullopt);
        co_return;
    }
    removeOptimistic(draft.id);
    // The failed draft's own text and file go again; what the composer holds now stays there.
    co_await sendContent(draft.message, draft.media, false, draft.contact);
}

QCoro::Task<> SmsController::sendContent(QString typed, std::optional<SMSAttachment> media,
                                         bool fromComposer, std::optional<QString> to)
{
    if (!canLoad())
        co_return;
    const ReplyGuard guard = replyGuard();
    if (!to) {
        if (m_sms.m_composingMessage) {
            const QString recipient = smsContact(m_sms.m_composeRecipient);
            if (recipient.isEmpty())
                co_return;
            m_sms.setComposingMessage(false);
            m_sms.setThreadContact(recipient);
        }
        to = m_sms.m_threadContact;
    }
    if (!to)
        co_return;
    const QString contact = *to;
    const QString body = UnicodeText::trimmed(typed);
    if (body.isEmpty() && !media)
        co_return;
    if (fromComposer) {
        m_sms.setDraft(QString());
        m_sms.setAttachment(std::nullopt);
    }

    SMSDraft draft;
    draft.id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    draft.messageType = QString::fromLatin1("sms");
    draft.contact = contact;
    draft.message = body;
    draft.type = 0;
    draft.sending = true;
    draft.media = media;
    draft.sentAt = clock().now();
    if (showsThread(contact)) {
        for (const SMSMessage &message : std::as_const(m_sms.m_thread))
            draft.heldBefore << message.identity();
    } else if (const auto stored = loadThreadSnapshot(*cache(), contact)) {
        for (const SMSMessage &message : stored->value.messages)
            draft.heldBefore << message.identity();
    }
    // Kept before the request leaves: whatever happens next, the text is not lost.
    QList<SMSDraft> drafts = outbox().drafts();
    drafts.append(draft);
    outbox().setDrafts(drafts);
    publishDrafts();

    SMSDraft failed = draft;
    failed.sending = false;
    failed.failed = true;
    // A failure's text shows only over the conversation it belongs to.
    const auto report = [this, contact](const QString &error) {
        if (showsThread(contact))
            showListBanner(error);
    };

    std::optional<MultipartFile> upload;
    if (media) {
        const bool image = media->mime.startsWith(QLatin1String("image/"));
        const std::int64_t limit = image ? Config::smsImageMaxBytes : Config::smsFileMaxBytes;
        if (media->data.size() > limit) {
            replaceOptimistic(failed);
            report(text(image ? "messages.tooLarge" : "messages.fileTooLarge"));
            co_return;
        }
        MultipartFile file;
        file.field = QString::fromLatin1("media");
        file.filename = media->filename;
        file.mime = media->mime;
        file.data = media->data;
        upload = file;
    }

    const auto sent = co_await Endpoints::sendSMS(*client(), contact, body, upload);
    if (guard.lost())
        co_return;
    if (sent && sent->confirmed) {
        removeOptimistic(draft.id);
        co_await reloadThread(contact, true);
        if (guard.lost())
            co_return;
        co_await reloadConversations(true);
        co_return;
    }
    if (sent || outcomeUnknown(sent.failure())) {
        // No reply, or one that cannot be read: the service may hold the message. Shown as
        // unconfirmed, with its text, while the conversation is read (now, then again after a
        // while, and at every poll) until it lists the message or the user sends it again.
        SMSDraft unconfirmed = draft;
        unconfirmed.sending = false;
        unconfirmed.unconfirmed = true;
        replaceOptimistic(unconfirmed);
        std::optional<QString> error;
        if (!sent) {
            error = errorText(sent.failure());
            report(*error);
        }
        co_await confirmSent(unconfirmed, false, error);
        co_return;
    }
    replaceOptimistic(failed);
    if (APIErrorText::isSMSDisabled(sent.failure())) {
        applySMS(false, std::nullopt);
        co_return;
    }
    report(errorText(sent.failure()));
}

QCoro::Task<> SmsController::confirmSent(SMSDraft draft, bool resend, std::optional<QString> error)
{
    const ReplyGuard guard = replyGuard();
    const auto messages = co_await loadThreadPage(draft.contact, true);
    if (guard.lost())
        co_return;
    if (messages && holdsDraft(*messages, draft)) {
        // It went: the conversation shows the service's copy, and the list its last message.
        removeOptimistic(draft.id);
        if (showsThread(draft.contact))
            showListBanner(std::nullopt);
        co_await reloadConversations(true);
        co_return;
    }
    if (messages && resend) {
        // Looked for and not there: sent again.
        removeOptimistic(draft.id);
        co_await sendContent(draft.message, draft.media, false, draft.contact);
        co_return;
    }
    // Not listed yet, or the conversation could not be read: the outcome is still unknown (a
    // slow service may store the message later). Looked for again after a while and at every
    // poll; a retry looks first.
    SMSDraft unconfirmed = draft;
    unconfirmed.sending = false;
    unconfirmed.failed = false;
    unconfirmed.unconfirmed = true;
    replaceOptimistic(unconfirmed);
    if (error && showsThread(draft.contact))
        showListBanner(*error);
    if (!resend)
        lookAgainLater(draft.id);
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
                return PhoneMatch::same(r.contact, *m_sms.m_threadContact);
            });
        if (forThread)
            jobs.append(job);
    }
    std::stable_sort(
        jobs.begin(), jobs.end(),
        [](const SMSScheduledJob &a, const SMSScheduledJob &b) { return a.sendAt < b.sendAt; });
    return jobs;
}

QString SmsController::scheduledTimeText(const QDateTime &date)
{
    return date.toUTC().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'"));
}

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
    armScheduledWatch();
}

void SmsController::armScheduledWatch()
{
    CancelToken &scheduledWatch = part().scheduledWatch;
    if (scheduledWatch)
        scheduledWatch->cancel();
    scheduledWatch.reset();
    if (!m_sms.m_threadContact)
        return;
    std::optional<QDateTime> earliest;
    for (const SMSScheduledJob &job : scheduledInThread()) {
        const auto at = DateDisplay::parseISO(job.sendAt);
        if (at && (!earliest || *at < *earliest))
            earliest = at;
    }
    if (!earliest)
        return;
    const QDateTime now = clock().now();
    const double delay = *earliest > now
                             ? double(now.msecsTo(*earliest)) / 1000.0 + watchGraceSeconds
                             : watchRetrySeconds;
    scheduledWatch = m_account->task();
    watchScheduled(scheduledWatch, delay, *m_sms.m_threadContact);
}

QCoro::Task<> SmsController::watchScheduled(CancelToken token, double delay, QString contact)
{
    const QPointer<SmsController> self(this);
    Clock *clock = &this->clock();
    const bool woke = co_await clock->sleep(delay, token);
    if (!woke || token->isCancelled() || !self || self->m_sms.m_threadContact != contact)
        co_return;
    const QSet<QString> before = jobIDs(self->scheduledInThread());
    co_await self->refreshPendingScheduled();
    if (!self || self->m_sms.m_threadContact != contact)
        co_return;
    if (jobIDs(self->scheduledInThread()) != before)
        co_await self->reloadThread(contact, true);
}

QCoro::Task<std::optional<QString>> SmsController::scheduleDraft(QDateTime date)
{
    if (!canLoad())
        co_return std::nullopt;
    const ReplyGuard guard = replyGuard();
    if (m_sms.m_composingMessage) {
        const QString recipient = smsContact(m_sms.m_composeRecipient);
        if (recipient.isEmpty())
            co_return text("common.error");
        m_sms.setThreadContact(recipient);
        m_sms.setComposingMessage(false);
    }
    if (!m_sms.m_threadContact)
        co_return std::nullopt;
    if (m_sms.m_attachment)
        co_return text("scheduled.textOnly");
    if (date <= clock().now())
        co_return text("scheduled.mustBeFuture");
    const QString body = UnicodeText::trimmed(m_sms.m_draft);
    if (body.isEmpty())
        co_return text("common.error");
    const QString contact = *m_sms.m_threadContact;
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
    const quint64 load = ++m_scheduledLoads;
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
    QList<SMSScheduledJob> jobs = m_sms.m_scheduled;
    const auto same = std::find_if(jobs.begin(), jobs.end(),
                                   [&](const SMSScheduledJob &e) { return e.id == job.id; });
    if (same == jobs.end())
        co_return std::nullopt;
    *same = *reply;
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
    if (guard.lost() || !reply)
        co_return;
    m_sms.setTemplates(*reply);
}

QCoro::Task<> SmsController::lookForTemplates()
{
    if (!canLoad())
        co_return;
    const ReplyGuard guard = replyGuard();
    const auto rows = co_await Endpoints::templates(*client());
    if (guard.lost() || !rows)
        co_return;
    m_sms.setTemplates(*rows);
    dropListed(QString::fromLatin1("template"), QString(), *rows, sameTemplate);
}

bool SmsController::sameTemplate(const SMSTemplate &row, const OutboxSave &save)
{
    return row.label == save.label && row.body == save.text;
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
    const QString sentLabel = UnicodeText::leftCharacters(trimmedLabel, Config::cannedLabelMax);
    const ReplyGuard guard = replyGuard();
    APIClient &client = *this->client();
    const QString kind = QString::fromLatin1("template");
    OutboxSave save;
    if (!id) {
        // The same template saved before without an answer: the list is looked at first.
        if (const auto earlier = unknownSave(kind, QString(), sentLabel, trimmedBody)) {
            const auto rows = co_await Endpoints::templates(client);
            if (guard.lost())
                co_return std::nullopt;
            if (!rows)
                co_return errorText(rows.failure());
            m_sms.setTemplates(*rows);
            dropListed(kind, QString(), *rows, sameTemplate);
            if (!outbox().save(earlier->id))
                co_return std::nullopt;
            dropSave(*earlier);
        }
        save.kind = kind;
        save.label = sentLabel;
        save.text = trimmedBody;
        save = keepSave(save, m_sms.m_templates);
    }
    QCoro::Task<APIResult<SMSTemplate>> request =
        id ? Endpoints::updateTemplate(client, *id, sentLabel, trimmedBody)
           : Endpoints::createTemplate(client, sentLabel, trimmedBody);
    const auto saved = co_await std::move(request);
    if (guard.lost())
        co_return std::nullopt;
    if (saved || !outcomeUnknown(saved.failure())) {
        if (!id)
            dropSave(save);
        if (!saved)
            co_return errorText(saved.failure());
        co_await reloadTemplates();
        co_return std::nullopt;
    }
    // No readable answer: the list tells whether the service holds it, now and again later.
    if (!id)
        markUnknown(save.id);
    const auto rows = co_await Endpoints::templates(client);
    if (guard.lost())
        co_return std::nullopt;
    if (rows) {
        m_sms.setTemplates(*rows);
        if (id) {
            const bool edited =
                std::any_of(rows->begin(), rows->end(), [&](const SMSTemplate &row) {
                    return row.id.raw == *id && row.label == sentLabel && row.body == trimmedBody;
                });
            if (edited)
                co_return std::nullopt;
        } else if (dropListed(kind, QString(), *rows, sameTemplate) && !outbox().save(save.id)) {
            co_return std::nullopt;
        }
    }
    if (!id)
        lookForSaveLater(save.id, [this] { return lookForTemplates(); });
    co_return text("outbox.saveUnconfirmed");
}

QCoro::Task<> SmsController::moveTemplate(SMSTemplate item, bool up)
{
    if (!canLoad())
        co_return;
    QStringList ids;
    for (const SMSTemplate &entry : m_sms.m_templates)
        ids << entry.id.raw;
    const auto order = swappedOrder(ids, item.id.raw, up);
    if (!order)
        co_return;
    const ReplyGuard guard = replyGuard();
    const auto reply = co_await Endpoints::reorderTemplates(*client(), *order);
    if (guard.lost() || !reply)
        co_return;
    m_sms.setTemplates(*reply);
}

void SmsController::insertTemplate(const SMSTemplate &item, bool replacing)
{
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
    m_sms.setAutoReplies(reply->replies);
    m_sms.setAutoMatch(reply->match);
}

QCoro::Task<> SmsController::lookForAutoReplies()
{
    if (!canLoad())
        co_return;
    const ReplyGuard guard = replyGuard();
    const auto rows = co_await Endpoints::autoReplies(*client());
    if (guard.lost() || !rows)
        co_return;
    m_sms.setAutoReplies(rows->replies);
    m_sms.setAutoMatch(rows->match);
    dropListed(QString::fromLatin1("autoReply"), QString(), rows->replies, sameAutoReply);
}

bool SmsController::sameAutoReply(const SMSAutoReply &row, const OutboxSave &save)
{
    return row.keyword == save.label && row.body == save.text;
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
    APIClient &client = *this->client();
    const QString kind = QString::fromLatin1("autoReply");
    OutboxSave save;
    if (!id) {
        // The same reply saved before without an answer: the list is looked at first.
        if (const auto earlier = unknownSave(kind, QString(), keyword, body)) {
            const auto rows = co_await Endpoints::autoReplies(client);
            if (guard.lost())
                co_return std::nullopt;
            if (!rows)
                co_return errorText(rows.failure());
            m_sms.setAutoReplies(rows->replies);
            m_sms.setAutoMatch(rows->match);
            dropListed(kind, QString(), rows->replies, sameAutoReply);
            if (!outbox().save(earlier->id))
                co_return std::nullopt;
            dropSave(*earlier);
        }
        save.kind = kind;
        save.label = keyword;
        save.text = body;
        save = keepSave(save, m_sms.m_autoReplies);
    }
    QCoro::Task<APIResult<SMSAutoReply>> request =
        id ? Endpoints::updateAutoReply(client, *id, keyword, body, enabled)
           : Endpoints::createAutoReply(client, keyword, body, enabled);
    const auto saved = co_await std::move(request);
    if (guard.lost())
        co_return std::nullopt;
    if (saved || !outcomeUnknown(saved.failure())) {
        if (!id)
            dropSave(save);
        if (!saved)
            co_return errorText(saved.failure());
        co_await reloadAutoReplies();
        co_return std::nullopt;
    }
    // No readable answer: the list tells whether the service holds it, now and again later.
    if (!id)
        markUnknown(save.id);
    const auto rows = co_await Endpoints::autoReplies(client);
    if (guard.lost())
        co_return std::nullopt;
    if (rows) {
        m_sms.setAutoReplies(rows->replies);
        m_sms.setAutoMatch(rows->match);
        if (id) {
            const bool edited = std::any_of(
                rows->replies.begin(), rows->replies.end(), [&](const SMSAutoReply &row) {
                    return row.id.raw == *id && row.keyword == keyword && row.body == body;
                });
            if (edited)
                co_return std::nullopt;
        } else if (dropListed(kind, QString(), rows->replies, sameAutoReply) &&
                   !outbox().save(save.id)) {
            co_return std::nullopt;
        }
    }
    if (!id)
        lookForSaveLater(save.id, [this] { return lookForAutoReplies(); });
    co_return text("outbox.saveUnconfirmed");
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
    m_sms.setAutoReplies(*reply);
}
