/*
 * Converts the chat records between JSON and their structs and hashes some of them for Qt's hashed
 * containers. Records nest: a thread may hold a peer, a thread detail adds the members, and a
 * message holds its media files, each decoded by its own type. Reading is lenient, with defaults
 * for most missing fields, but ids and retention periods must be present. Where a record has a
 * toJson(), it writes the same keys that its fromJson() reads, so the two have to be changed
 * together.
 */
#include "records/chat.h"

Decoded<ChatPeer> ChatPeer::fromJson(const QJsonValue &value)
{
    JsonObjectReader r(value);
    ChatPeer p;
    p.id = r.requiredInteger(u"id");
    // May be a text or an integer in the reply and becomes "0" when absent; toJson() writes it as
    // a text, which is accepted here as well.
    p.extensionNumber = r.stringOrIntegerOr(u"extension", QStringLiteral("0"));
    p.name = r.stringOr(u"name", {});
    p.reachable = r.flexBool(u"reachable", false);
    return r.finish(std::move(p));
}

QJsonObject ChatPeer::toJson() const
{
    QJsonObject o;
    o.insert(QLatin1String("id"), qint64(id));
    o.insert(QLatin1String("extension"), extensionNumber);
    o.insert(QLatin1String("name"), name);
    o.insert(QLatin1String("reachable"), reachable);
    return o;
}

// Records that compare equal must hash equal, so a field that equality ignores must not be added
// here.
size_t qHash(const ChatPeer &p, size_t seed) noexcept
{
    return qHashMulti(seed, qint64(p.id), p.extensionNumber, p.name, p.reachable);
}

Decoded<ChatPeerPage> ChatPeerPage::fromJson(const QJsonValue &value)
{
    JsonObjectReader r(value);
    ChatPeerPage page;
    page.query = r.stringOr(u"query", {});
    // Has to be read before the two counts below, which fall back to its size: three peers without
    // "total" or "limit" give 3 for both. Read later, the list would still be empty and the
    // defaults 0.
    page.peers = r.listOrEmpty<ChatPeer>(u"peers");
    page.total = r.integerOr(u"total", page.peers.size());
    page.limit = r.integerOr(u"limit", page.peers.size());
    page.offset = r.integerOr(u"offset", 0);
    page.hasMore = r.flexBool(u"has_more", false);
    return r.finish(std::move(page));
}

// Both periods are required: with only one of them the record is refused, as no default is assumed
// for how long something is kept.
Decoded<ChatRetention> ChatRetention::fromJson(const QJsonValue &value)
{
    JsonObjectReader r(value);
    ChatRetention retention;
    retention.messagesDays = r.requiredInteger(u"messages_days");
    retention.filesDays = r.requiredInteger(u"files_days");
    return r.finish(std::move(retention));
}

QJsonObject ChatRetention::toJson() const
{
    QJsonObject o;
    o.insert(QLatin1String("messages_days"), qint64(messagesDays));
    o.insert(QLatin1String("files_days"), qint64(filesDays));
    return o;
}

Decoded<ChatThread> ChatThread::fromJson(const QJsonValue &value)
{
    JsonObjectReader r(value);
    ChatThread t;
    // The id is looked for only while the reader has no failure yet.
    if (r.ok()) {
        const QJsonValue id = r.value(u"id");
        std::int64_t parsed = 0;
        // The id may be a number or a decimal text: 42 and "42" both give 42. A missing id, null,
        // "abc" or a number that is not an exact integer ends in the failure below, because a
        // thread cannot be told apart without its id.
        if (const auto integer = JSONFlex::exactInteger(id))
            t.id = *integer;
        else if (id.isString() && JSONFlex::parseDecimalInteger(id.toString(), &parsed))
            t.id = parsed;
        else
            r.fail(u"id", DecodeError::Kind::DataCorrupted, QStringLiteral("Missing thread id"));
    }
    t.kind = r.stringOr(u"kind", QStringLiteral("direct"));
    t.title = r.optionalString(u"title");
    t.peer = r.optionalRecord<ChatPeer>(u"peer");
    t.memberCount = r.integerOr(u"member_count", 0);
    t.lastMessage = r.optionalString(u"last_message");
    t.lastMessageAt = r.optionalString(u"last_message_at");
    t.unreadCount = r.integerOr(u"unread_count", 0);
    return r.finish(std::move(t));
}

// The id is written as a number even if it came as a text. Absent optionals are left out, so they
// are still absent when read back.
QJsonObject ChatThread::toJson() const
{
    QJsonObject o;
    o.insert(QLatin1String("id"), qint64(id));
    o.insert(QLatin1String("kind"), kind);
    if (title)
        o.insert(QLatin1String("title"), *title);
    if (peer)
        o.insert(QLatin1String("peer"), peer->toJson());
    o.insert(QLatin1String("member_count"), qint64(memberCount));
    if (lastMessage)
        o.insert(QLatin1String("last_message"), *lastMessage);
    if (lastMessageAt)
        o.insert(QLatin1String("last_message_at"), *lastMessageAt);
    o.insert(QLatin1String("unread_count"), qint64(unreadCount));
    return o;
}

// The optional fields are folded in one at a time, each result seeding the next, and the plain
// fields are mixed in last.
size_t qHash(const ChatThread &t, size_t seed) noexcept
{
    seed = qHashOptional(t.title, seed);
    seed = qHashOptional(t.peer, seed);
    seed = qHashOptional(t.lastMessage, seed);
    seed = qHashOptional(t.lastMessageAt, seed);
    return qHashMulti(seed, qint64(t.id), t.kind, qint64(t.memberCount), qint64(t.unreadCount));
}

Decoded<ChatThreadDetail> ChatThreadDetail::fromJson(const QJsonValue &value)
{
    // The thread's keys and "members" sit in the same object, so the value is read twice: once as
    // a thread, then for its members.
    Decoded<ChatThread> thread = ChatThread::fromJson(value);
    // Must come before value() is taken below, since a failed thread has none. The thread's own
    // error is passed on.
    if (!thread)
        return thread.error();
    JsonObjectReader r(value);
    // A missing "members" gives an empty list, not a failure.
    ChatThreadDetail detail{std::move(thread).value(), r.listOrEmpty<ChatPeer>(u"members")};
    return r.finish(std::move(detail));
}

Decoded<ChatMedia> ChatMedia::fromJson(const QJsonValue &value)
{
    JsonObjectReader r(value);
    ChatMedia m;
    m.url = r.optionalString(u"url");
    m.type = r.stringOr(u"type", {});
    m.name = r.stringOr(u"name", {});
    m.size = r.integerOr(u"size", 0);
    // Unlike the other flags in these records, this one defaults to true: a file counts as
    // available unless the service says otherwise.
    m.available = r.flexBool(u"available", true);
    return r.finish(std::move(m));
}

QJsonObject ChatMedia::toJson() const
{
    QJsonObject o;
    // A file without a URL keeps its type, name and size, and the key is left out.
    if (url)
        o.insert(QLatin1String("url"), *url);
    o.insert(QLatin1String("type"), type);
    o.insert(QLatin1String("name"), name);
    o.insert(QLatin1String("size"), qint64(size));
    o.insert(QLatin1String("available"), available);
    return o;
}

size_t qHash(const ChatMedia &m, size_t seed) noexcept
{
    seed = qHashOptional(m.url, seed);
    return qHashMulti(seed, m.type, m.name, qint64(m.size), m.available);
}

// Only the id is required. A missing sender becomes id 0 with an empty name, and the date is kept
// as the text received, so an odd format does not make the message unreadable.
Decoded<ChatMessage> ChatMessage::fromJson(const QJsonValue &value)
{
    JsonObjectReader r(value);
    ChatMessage m;
    m.id = r.requiredInteger(u"id");
    m.kind = r.stringOr(u"kind", QStringLiteral("text"));
    m.senderId = r.integerOr(u"sender_id", 0);
    m.senderName = r.stringOr(u"sender_name", {});
    m.body = r.optionalString(u"body");
    m.systemCode = r.optionalString(u"system_code");
    m.systemTargetName = r.optionalString(u"system_target_name");
    m.date = r.stringOr(u"date", {});
    m.mediaFiles = r.listOrEmpty<ChatMedia>(u"media_files");
    return r.finish(std::move(m));
}

QJsonObject ChatMessage::toJson() const
{
    QJsonObject o;
    o.insert(QLatin1String("id"), qint64(id));
    o.insert(QLatin1String("kind"), kind);
    o.insert(QLatin1String("sender_id"), qint64(senderId));
    o.insert(QLatin1String("sender_name"), senderName);
    if (body)
        o.insert(QLatin1String("body"), *body);
    if (systemCode)
        o.insert(QLatin1String("system_code"), *systemCode);
    if (systemTargetName)
        o.insert(QLatin1String("system_target_name"), *systemTargetName);
    o.insert(QLatin1String("date"), date);
    // Written even when there are no files, unlike the optional keys above.
    o.insert(QLatin1String("media_files"), encodeList(mediaFiles));
    return o;
}

size_t qHash(const ChatMessage &m, size_t seed) noexcept
{
    seed = qHashOptional(m.body, seed);
    seed = qHashOptional(m.systemCode, seed);
    seed = qHashOptional(m.systemTargetName, seed);
    // Combines the files' own hashes in order, so the same files in another order usually give
    // another hash.
    seed = qHashRange(m.mediaFiles.cbegin(), m.mediaFiles.cend(), seed);
    return qHashMulti(seed, qint64(m.id), m.kind, qint64(m.senderId), m.senderName, m.date);
}
