/*
 * Reads, writes and hashes the templates, auto-replies and scheduled sends. Every fromJson fills a
 * record through one JsonObjectReader and lets finish() choose between the record and the first
 * error. Nested lists decode whole, so one bad reply fails the SMSAutoReplies and one bad
 * recipient fails its SMSScheduledJob. The match text is translated by AutoReplyMatchModes, the
 * mode that AutoReplyMatcher::matches later takes. SMSAutoReplies is only read here, while the
 * other records also have toJson and a qHash over the fields that operator== compares.
 */
#include "records/sms_canned.h"

Decoded<SMSTemplate> SMSTemplate::fromJson(const QJsonValue &value)
{
    JsonObjectReader r(value);
    SMSTemplate t;
    t.id = r.identifier(u"id");
    t.label = r.requiredString(u"label");
    t.body = r.requiredString(u"body");
    // Must be a JSON integer: a missing "sort_order" fails a template, whereas an auto-reply takes
    // 0.
    t.sortOrder = r.requiredInteger(u"sort_order");
    return r.finish(std::move(t));
}

QJsonObject SMSTemplate::toJson() const
{
    QJsonObject o;
    o.insert(QLatin1String("id"), id.toJson());
    o.insert(QLatin1String("label"), label);
    o.insert(QLatin1String("body"), body);
    o.insert(QLatin1String("sort_order"), qint64(sortOrder));
    return o;
}

size_t qHash(const SMSTemplate &t, size_t seed) noexcept
{
    return qHashMulti(seed, t.id, t.label, t.body, qint64(t.sortOrder));
}

Decoded<SMSAutoReply> SMSAutoReply::fromJson(const QJsonValue &value)
{
    JsonObjectReader r(value);
    SMSAutoReply a;
    a.id = r.identifier(u"id");
    // A missing keyword becomes empty text, which AutoReplyMatcher::matches never matches, so such
    // a reply loads but does not trigger.
    a.keyword = r.stringOr(u"keyword", {});
    a.body = r.stringOr(u"body", {});
    // Absent or null means enabled; 0, false and any string other than "1" or "true" in any letter
    // case mean disabled.
    a.enabled = r.flexBool(u"enabled", true);
    a.sortOrder = r.integerOr(u"sort_order", 0);
    return r.finish(std::move(a));
}

QJsonObject SMSAutoReply::toJson() const
{
    QJsonObject o;
    o.insert(QLatin1String("id"), id.toJson());
    o.insert(QLatin1String("keyword"), keyword);
    o.insert(QLatin1String("body"), body);
    o.insert(QLatin1String("enabled"), enabled);
    o.insert(QLatin1String("sort_order"), qint64(sortOrder));
    return o;
}

size_t qHash(const SMSAutoReply &a, size_t seed) noexcept
{
    return qHashMulti(seed, a.id, a.keyword, a.body, a.enabled, qint64(a.sortOrder));
}

Decoded<SMSAutoReplies> SMSAutoReplies::fromJson(const QJsonValue &value)
{
    JsonObjectReader r(value);
    SMSAutoReplies all;
    all.did = r.optionalString(u"did");
    // Two different outcomes for a bad mode: an unknown string such as "ANYWHERE" falls back to
    // Whole, while a number is recorded as an error and finish() then rejects the setting.
    const std::optional<QString> match = r.optionalString(u"match");
    all.match = match
                    ? AutoReplyMatchModes::fromRawValue(*match).value_or(AutoReplyMatchMode::Whole)
                    : AutoReplyMatchMode::Whole;
    all.replies = r.listOrEmpty<SMSAutoReply>(u"replies");
    return r.finish(std::move(all));
}

Decoded<SMSScheduledRecipient> SMSScheduledRecipient::fromJson(const QJsonValue &value)
{
    JsonObjectReader r(value);
    SMSScheduledRecipient p;
    p.id = r.identifier(u"id");
    p.contact = r.requiredString(u"contact");
    p.status = r.requiredString(u"status");
    p.error = r.optionalString(u"error");
    // Must be a string when present: a numeric "message_id" fails the recipient, although a
    // numeric "id" is accepted.
    p.messageId = r.optionalString(u"message_id");
    p.messageType = r.optionalString(u"message_type");
    p.sentAt = r.optionalString(u"sent_at");
    return r.finish(std::move(p));
}

QJsonObject SMSScheduledRecipient::toJson() const
{
    QJsonObject o;
    o.insert(QLatin1String("id"), id.toJson());
    o.insert(QLatin1String("contact"), contact);
    o.insert(QLatin1String("status"), status);
    // Tests presence, not content, so an empty error text is still written.
    if (error)
        o.insert(QLatin1String("error"), *error);
    if (messageId)
        o.insert(QLatin1String("message_id"), *messageId);
    if (messageType)
        o.insert(QLatin1String("message_type"), *messageType);
    if (sentAt)
        o.insert(QLatin1String("sent_at"), *sentAt);
    return o;
}

size_t qHash(const SMSScheduledRecipient &p, size_t seed) noexcept
{
    // The four optional fields are chained in a fixed order, and an absent one hashes differently
    // from one holding empty text.
    seed = qHashOptional(p.error, seed);
    seed = qHashOptional(p.messageId, seed);
    seed = qHashOptional(p.messageType, seed);
    seed = qHashOptional(p.sentAt, seed);
    return qHashMulti(seed, p.id, p.contact, p.status);
}

Decoded<SMSScheduledJob> SMSScheduledJob::fromJson(const QJsonValue &value)
{
    JsonObjectReader r(value);
    SMSScheduledJob j;
    j.id = r.identifier(u"id");
    j.did = r.optionalString(u"did");
    j.kind = r.requiredString(u"kind");
    j.body = r.requiredString(u"body");
    j.status = r.requiredString(u"status");
    // The key must be present and hold an array, but an empty array passes. A third recipient
    // without "contact" is reported under "recipients", "[2]" and "contact".
    j.recipients = r.requiredList<SMSScheduledRecipient>(u"recipients");
    j.sendAt = r.requiredString(u"send_at");
    j.etaSeconds = r.optionalInteger(u"eta_seconds");
    j.etaHuman = r.optionalString(u"eta_human");
    return r.finish(std::move(j));
}

QJsonObject SMSScheduledJob::toJson() const
{
    QJsonObject o;
    o.insert(QLatin1String("id"), id.toJson());
    if (did)
        o.insert(QLatin1String("did"), *did);
    o.insert(QLatin1String("kind"), kind);
    o.insert(QLatin1String("body"), body);
    o.insert(QLatin1String("status"), status);
    o.insert(QLatin1String("recipients"), encodeList(recipients));
    o.insert(QLatin1String("send_at"), sendAt);
    // An eta of 0 seconds is a value and is written; only an absent one is left out.
    if (etaSeconds)
        o.insert(QLatin1String("eta_seconds"), qint64(*etaSeconds));
    if (etaHuman)
        o.insert(QLatin1String("eta_human"), *etaHuman);
    return o;
}

size_t qHash(const SMSScheduledJob &j, size_t seed) noexcept
{
    seed = qHashOptional(j.did, seed);
    seed = qHashOptional(j.etaSeconds, seed);
    seed = qHashOptional(j.etaHuman, seed);
    // Recipients are hashed in order, as operator== compares them, so the same recipients
    // rearranged make a different job.
    seed = qHashRange(j.recipients.cbegin(), j.recipients.cend(), seed);
    return qHashMulti(seed, j.id, j.kind, j.body, j.sendAt, j.status);
}
