/*
 * Converts the snapshot records to and from JSON, builds the cache keys of single conversations,
 * and loads and saves SMS threads with a check on whose thread it is. Reader and writer of a
 * record share nothing but the key names spelled in both, so a key has to be changed in both
 * places.
 */
#include "state/snapshots.h"

// A failed field does not return early: the rest is still read, and `finish` gives either the
// record or the failure.
Decoded<SMSFlag> SMSFlag::fromJson(const QJsonValue &value)
{
    JsonObjectReader r(value);
    SMSFlag flag;
    flag.enabled = r.requiredBool(u"enabled");
    flag.did = r.optionalString(u"did");
    return r.finish(std::move(flag));
}

QJsonObject SMSFlag::toJson() const
{
    QJsonObject o;
    o.insert(QLatin1String("enabled"), enabled);
    if (did)
        o.insert(QLatin1String("did"), *did);
    return o;
}

Decoded<ThreadSnapshot> ThreadSnapshot::fromJson(const QJsonValue &value)
{
    JsonObjectReader r(value);
    ThreadSnapshot s;
    s.messages = r.requiredList<SMSMessage>(u"messages");
    s.total = r.requiredInteger(u"total");
    s.offset = r.requiredInteger(u"offset");
    s.contact = r.optionalString(u"contact");
    return r.finish(std::move(s));
}

QJsonObject ThreadSnapshot::toJson() const
{
    QJsonObject o;
    o.insert(QLatin1String("messages"), encodeList(messages));
    // The cast picks one QJsonValue constructor: where std::int64_t is `long` and qint64 is `long
    // long`, the plain value would be ambiguous.
    o.insert(QLatin1String("total"), qint64(total));
    o.insert(QLatin1String("offset"), qint64(offset));
    if (contact)
        o.insert(QLatin1String("contact"), *contact);
    return o;
}

// Has no owner field, unlike the SMS thread: chat keys come from a number, so different threads
// get different keys.
Decoded<ChatSnapshot> ChatSnapshot::fromJson(const QJsonValue &value)
{
    JsonObjectReader r(value);
    ChatSnapshot s;
    s.messages = r.requiredList<ChatMessage>(u"messages");
    s.total = r.requiredInteger(u"total");
    s.offset = r.requiredInteger(u"offset");
    return r.finish(std::move(s));
}

QJsonObject ChatSnapshot::toJson() const
{
    QJsonObject o;
    o.insert(QLatin1String("messages"), encodeList(messages));
    o.insert(QLatin1String("total"), qint64(total));
    o.insert(QLatin1String("offset"), qint64(offset));
    return o;
}

Decoded<SipPublic> SipPublic::fromJson(const QJsonValue &value)
{
    JsonObjectReader r(value);
    SipPublic s;
    s.server = r.requiredString(u"server");
    s.port = r.requiredInteger(u"port");
    s.username = r.requiredString(u"username");
    return r.finish(std::move(s));
}

QJsonObject SipPublic::toJson() const
{
    QJsonObject o;
    o.insert(QLatin1String("server"), server);
    o.insert(QLatin1String("port"), qint64(port));
    o.insert(QLatin1String("username"), username);
    return o;
}

Decoded<ChatThreadPageBox> ChatThreadPageBox::fromJson(const QJsonValue &value)
{
    JsonObjectReader r(value);
    ChatThreadPageBox box;
    box.retention = r.optionalRecord<ChatRetention>(u"retention");
    box.threads = r.requiredList<ChatThread>(u"threads");
    return r.finish(std::move(box));
}

QJsonObject ChatThreadPageBox::toJson() const
{
    QJsonObject o;
    // Left out when absent, which the reader's optionalRecord takes back as no retention.
    if (retention)
        o.insert(QLatin1String("retention"), retention->toJson());
    o.insert(QLatin1String("threads"), encodeList(threads));
    return o;
}

// The contact goes in as it is, without normalising; numbers that end up in one file are told
// apart in loadThreadSnapshot.
QString SnapshotKeys::thread(const QString &contact)
{
    return QStringLiteral("sms-thread-") + contact;
}

QString SnapshotKeys::chat(std::int64_t id)
{
    return QStringLiteral("chat-thread-") + QString::number(qint64(id));
}

std::optional<CachedValue<ThreadSnapshot>> loadThreadSnapshot(const DiskCache &cache,
                                                              const QString &contact)
{
    auto stored = cache.load<ThreadSnapshot>(SnapshotKeys::thread(contact));
    // With a file saved for "+1 555 0100" and a request for "+1(555)0100", the contacts differ and
    // the result is none, so one conversation never shows another's messages. A snapshot without a
    // contact cannot be checked and is accepted.
    if (stored && stored->value.contact && *stored->value.contact != contact)
        return std::nullopt;
    return stored;
}

void saveThreadSnapshot(DiskCache &cache, const QString &contact, ThreadSnapshot snapshot,
                        const QDateTime &at)
{
    // Overwrites any contact the caller left in the record and must come before the move below;
    // without it the check on loading has nothing to compare.
    snapshot.contact = contact;
    // The key is built from `contact`, not from the snapshot being moved, so the order in which
    // the arguments are evaluated does not matter.
    cache.saveLater(std::move(snapshot), SnapshotKeys::thread(contact), at);
}
