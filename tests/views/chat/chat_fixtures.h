/*
 * Builds chat records with workable defaults and turns them into the scripted replies the fake
 * service hands back. Lists are serialised through the records' own toJson(), so a reply body
 * follows the same field names as the types the tests compare against. Replies and handlers are
 * set on the harness's server, and requestsTo() later reads what the client really sent. Ids tie
 * the pieces together: names and extensions derive from them, and the id `me` marks the signed-in
 * user.
 */
#pragma once

// What the chat screen tests share: records, service answers and a file picker that answers
// with the paths it is given.

#include "chat/chat_support.h"
#include "fake_service.h"
#include "platform/file_picker.h"
#include "service_app_harness.h"
#include "view_test.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

namespace ChatFixtures {

// The signed-in user's id. The leave test spells it out in the path /chat/threads/8/members/4, so
// a new value has to be changed there too.
inline constexpr std::int64_t me = 4;

inline ChatMessage message(std::int64_t id, std::int64_t sender = 9,
                           const QString &date = QStringLiteral("2026-03-01T10:00:00Z"),
                           std::optional<QString> body = std::nullopt)
{
    ChatMessage m;
    m.id = id;
    m.senderId = sender;
    m.senderName = sender == me ? QStringLiteral("Me") : QStringLiteral("Ann Roy");
    // Leaving the body out gives a text made from the id, such as "Message 7" for id 7, so a
    // message without a body has to be reset afterwards, as systemMessage() does.
    m.body = body ? body : std::optional<QString>(QStringLiteral("Message %1").arg(id));
    m.date = date;
    return m;
}

inline ChatMessage systemMessage(std::int64_t id, const QString &code,
                                 const QString &date = QStringLiteral("2026-03-01T10:00:00Z"))
{
    ChatMessage m = message(id, 9, date);
    m.kind = QStringLiteral("system");
    m.systemCode = code;
    m.systemTargetName = QStringLiteral("Luc Côté");
    m.body.reset();
    return m;
}

inline ChatPeer peer(std::int64_t id, bool reachable = true, const QString &name = {})
{
    ChatPeer p;
    p.id = id;
    // The extension follows from the id: peer(9) gets "209". Tests compare against that number,
    // and profile() carries the matching "204" for id 4.
    p.extensionNumber = QString::number(200 + id);
    p.name = name.isEmpty() ? QStringLiteral("Peer %1").arg(id) : name;
    p.reachable = reachable;
    return p;
}

inline ChatThread chatThread(std::int64_t id, const QString &kind = QStringLiteral("group"),
                             std::optional<QString> title = std::nullopt, std::int64_t unread = 0)
{
    ChatThread t;
    t.id = id;
    t.kind = kind;
    t.title = title;
    t.unreadCount = unread;
    return t;
}

inline AccountProfile profile()
{
    AccountProfile p;
    p.id = me;
    p.name = QStringLiteral("Me");
    p.extensionNumber = QStringLiteral("204");
    return p;
}

inline ScriptedReply messagesReply(const QList<ChatMessage> &messages, qint64 total, qint64 offset,
                                   int delayMs = 0)
{
    QJsonArray array;
    for (const ChatMessage &m : messages)
        array.append(m.toJson());
    // The total and offset come from the caller and not from the list, so a short page can stand
    // for part of a longer history.
    const QJsonObject body{{QStringLiteral("messages"), array},
                           {QStringLiteral("total"), total},
                           {QStringLiteral("offset"), offset}};
    ScriptedReply reply = ScriptedReply::json(200, QJsonDocument(body).toJson());
    reply.delayMs = delayMs;
    return reply;
}

inline ScriptedReply threadsReply(const QList<ChatThread> &threads)
{
    QJsonArray array;
    for (const ChatThread &t : threads)
        array.append(t.toJson());
    return ScriptedReply::json(
        200, QJsonDocument(QJsonObject{{QStringLiteral("threads"), array}}).toJson());
}

// One page of the colleague search.
inline ScriptedReply peersPage(const QString &query, const QList<ChatPeer> &peers, qint64 offset,
                               bool hasMore, int delayMs = 0)
{
    QJsonArray array;
    for (const ChatPeer &p : peers)
        array.append(p.toJson());
    // The total of 500 and the limit of 50 stay the same however many peers are passed; a test
    // steers paging through offset and has_more.
    const QJsonObject body{
        {QStringLiteral("query"), query},   {QStringLiteral("peers"), array},
        {QStringLiteral("total"), 500},     {QStringLiteral("limit"), 50},
        {QStringLiteral("offset"), offset}, {QStringLiteral("has_more"), hasMore}};
    ScriptedReply reply = ScriptedReply::json(200, QJsonDocument(body).toJson());
    reply.delayMs = delayMs;
    return reply;
}

inline QList<ChatPeer> peerRange(std::int64_t first, int count)
{
    QList<ChatPeer> peers;
    for (int i = 0; i < count; ++i)
        peers << peer(first + i);
    return peers;
}

// The requests received of one method and path.
inline QList<RecordedRequest> requestsTo(const ServiceAppHarness &h, const QByteArray &method,
                                         const QByteArray &path)
{
    QList<RecordedRequest> found;
    for (const RecordedRequest &r : h.server.requests())
        if (r.method == method && r.path == path)
            found << r;
    return found;
}

// Answers each pick with the paths queued for it.
class FakePicker final : public FilePicker
{
public:
    QList<Kind> asked;
    QStringList answer;
    // Calls done before returning, and passes the whole answer without using it up, so a second
    // pick gets the same paths unless the test changes them.
    void pickFiles(QWidget *, Kind kind, std::function<void(QStringList)> done) override
    {
        asked << kind;
        done(answer);
    }
};

// Looks the key up in the harness's own localizer, so an expected text follows the language the
// test has set.
inline QString text(ServiceAppHarness &h, const char *key, const TextArgs &args = {})
{
    return h.model.localizer().text(QString::fromLatin1(key), args);
}

} // namespace ChatFixtures
