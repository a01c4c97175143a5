/*
 * Turns SMS JSON into records and back, and hashes the records. Each fromJson sends its reads
 * through one JsonObjectReader, so a failure midway does not stop the code: later reads yield
 * defaults, and finish() returns the error in place of the half-filled record. toJson writes an
 * optional field only when it holds a value, so a null member that was read comes back as an
 * absent key. Each qHash covers the same fields as the record's defaulted operator==, which keeps
 * equal records on equal hashes.
 */
#include "records/sms.h"

Decoded<Conversation> Conversation::fromJson(const QJsonValue &value)
{
    JsonObjectReader r(value);
    Conversation c;
    // The order of the reads decides which error is reported: with "contact" missing and
    // "unread_count" a string, the failure names "contact".
    c.contact = r.requiredString(u"contact");
    c.contactName = r.optionalString(u"contact_name");
    c.lastMessage = r.optionalString(u"last_message");
    c.lastMessageDate = r.optionalString(u"last_message_date");
    c.lastMessageType = r.requiredInteger(u"last_message_type");
    c.unreadCount = r.requiredInteger(u"unread_count");
    return r.finish(std::move(c));
}

QJsonObject Conversation::toJson() const
{
    QJsonObject o;
    o.insert(QLatin1String("contact"), contact);
    if (contactName)
        o.insert(QLatin1String("contact_name"), *contactName);
    if (lastMessage)
        o.insert(QLatin1String("last_message"), *lastMessage);
    if (lastMessageDate)
        o.insert(QLatin1String("last_message_date"), *lastMessageDate);
    // The qint64 cast picks one QJsonValue constructor on platforms where std::int64_t is long,
    // which would otherwise be ambiguous.
    o.insert(QLatin1String("last_message_type"), qint64(lastMessageType));
    o.insert(QLatin1String("unread_count"), qint64(unreadCount));
    return o;
}

size_t qHash(const Conversation &c, size_t seed) noexcept
{
    // Each result seeds the next call, so the order of the fields is part of the hash.
    seed = qHashOptional(c.contactName, seed);
    seed = qHashOptional(c.lastMessage, seed);
    seed = qHashOptional(c.lastMessageDate, seed);
    return qHashMulti(seed, c.contact, qint64(c.lastMessageType), qint64(c.unreadCount));
}

Decoded<SMSMedia> SMSMedia::fromJson(const QJsonValue &value)
{
    JsonObjectReader r(value);
    SMSMedia m;
    m.url = r.requiredString(u"url");
    m.type = r.optionalString(u"type");
    return r.finish(std::move(m));
}

QJsonObject SMSMedia::toJson() const
{
    QJsonObject o;
    o.insert(QLatin1String("url"), url);
    if (type)
        o.insert(QLatin1String("type"), *type);
    return o;
}

size_t qHash(const SMSMedia &m, size_t seed) noexcept
{
    return qHashMulti(qHashOptional(m.type, seed), m.url);
}

Decoded<SMSMessage> SMSMessage::fromJson(const QJsonValue &value)
{
    JsonObjectReader r(value);
    SMSMessage m;
    // "id" is the only key that must be present; a null id fails too, since it is neither string
    // nor number.
    m.id = r.identifier(u"id");
    // With no "message_type", id 42 gets the identity "sms:42".
    m.messageType = r.stringOr(u"message_type", QStringLiteral("sms"));
    m.did = r.stringOr(u"did", {});
    m.contact = r.stringOr(u"contact", {});
    m.message = r.optionalString(u"message");
    m.type = r.integerOr(u"type", 0);
    m.date = r.stringOr(u"date", {});
    m.status = r.stringOr(u"status", {});
    // 1, "1" and "TRUE" read as true, "yes" as false.
    m.read = r.flexBool(u"read", false);
    // One attachment without "url" fails the whole message, with the list index and "media_files"
    // added to the error.
    m.mediaFiles = r.listOrEmpty<SMSMedia>(u"media_files");
    return r.finish(std::move(m));
}

QJsonObject SMSMessage::toJson() const
{
    QJsonObject o;
    // An id read from the string "42" is written as the number 42, which reads back as an equal
    // FlexID.
    o.insert(QLatin1String("id"), id.toJson());
    o.insert(QLatin1String("message_type"), messageType);
    o.insert(QLatin1String("did"), did);
    o.insert(QLatin1String("contact"), contact);
    if (message)
        o.insert(QLatin1String("message"), *message);
    o.insert(QLatin1String("type"), qint64(type));
    o.insert(QLatin1String("date"), date);
    o.insert(QLatin1String("status"), status);
    o.insert(QLatin1String("read"), read);
    o.insert(QLatin1String("media_files"), encodeList(mediaFiles));
    return o;
}

size_t qHash(const SMSMessage &m, size_t seed) noexcept
{
    seed = qHashOptional(m.message, seed);
    // Hashes the attachments in list order through SMSMedia's qHash, matching the ordered
    // comparison of QList.
    seed = qHashRange(m.mediaFiles.cbegin(), m.mediaFiles.cend(), seed);
    return qHashMulti(seed, m.id, m.messageType, m.did, m.contact, qint64(m.type), m.date, m.status,
                      m.read);
}

Decoded<SMSSearchHit> SMSSearchHit::fromJson(const QJsonValue &value)
{
    JsonObjectReader r(value);
    SMSSearchHit h;
    h.id = r.identifier(u"id");
    h.did = r.requiredString(u"did");
    h.contact = r.requiredString(u"contact");
    h.message = r.optionalString(u"message");
    h.type = r.requiredInteger(u"type");
    h.date = r.requiredString(u"date");
    h.status = r.requiredString(u"status");
    // Only JSON true or false passes here; a 1, which SMSMessage accepts, fails the hit.
    h.read = r.requiredBool(u"read");
    h.messageType = r.requiredString(u"message_type");
    return r.finish(std::move(h));
}

QJsonObject SMSSearchHit::toJson() const
{
    QJsonObject o;
    o.insert(QLatin1String("id"), id.toJson());
    o.insert(QLatin1String("did"), did);
    o.insert(QLatin1String("contact"), contact);
    if (message)
        o.insert(QLatin1String("message"), *message);
    o.insert(QLatin1String("type"), qint64(type));
    o.insert(QLatin1String("date"), date);
    o.insert(QLatin1String("status"), status);
    o.insert(QLatin1String("read"), read);
    o.insert(QLatin1String("message_type"), messageType);
    return o;
}

size_t qHash(const SMSSearchHit &h, size_t seed) noexcept
{
    seed = qHashOptional(h.message, seed);
    return qHashMulti(seed, h.id, h.messageType, h.did, h.contact, qint64(h.type), h.date, h.status,
                      h.read);
}
