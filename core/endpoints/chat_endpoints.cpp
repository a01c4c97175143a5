/*
 * Maps each internal-chat operation to HTTP requests on the APIClient and turns the JSON replies
 * into typed records. Operations on a fixed path call the client directly; those with an
 * identifier build the path through APIPath::format and send it through the detail helpers, which
 * also serve the writes whose reply is not read. The structs at the top describe replies that wrap
 * or page the real records and are decoded here only. The client is held by reference across
 * suspensions, so it must outlive the returned task; nothing is kept between calls.
 */
#include "chat_endpoints.h"

#include "endpoint_call.h"
#include "records/json_flex.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QSet>

#include <algorithm>

namespace {

// The text is digits with at most a leading minus, so it is never empty, "." or "..", the
// identifiers for which a path is refused.
QString decimal(std::int64_t id)
{
    return QString::number(id);
}

// "retention" of a thread-list reply; either count may be missing.
struct RetentionReply {
    std::optional<std::int64_t> messagesDays;
    std::optional<std::int64_t> filesDays;

    static Decoded<RetentionReply> fromJson(const QJsonValue &value)
    {
        JsonObjectReader r(value);
        RetentionReply reply;
        reply.messagesDays = r.optionalInteger(u"messages_days");
        reply.filesDays = r.optionalInteger(u"files_days");
        // The reads above return plain values, so a field of the wrong type can only show in the
        // result of finish; it has to come after the last read.
        return r.finish(std::move(reply));
    }
};

// One reply of the thread list: {"retention"?, "has_more"?, "threads"}, each strictly typed
// when present; a page without its array of threads is no page.
struct ThreadListReply {
    std::optional<RetentionReply> retention;
    std::optional<bool> hasMore;
    QList<ChatThread> threads;

    static Decoded<ThreadListReply> fromJson(const QJsonValue &value)
    {
        JsonObjectReader r(value);
        ThreadListReply reply;
        reply.retention = r.optionalRecord<RetentionReply>(u"retention");
        reply.hasMore = r.optionalBool(u"has_more");
        reply.threads = r.requiredList<ChatThread>(u"threads");
        return r.finish(std::move(reply));
    }
};

// The wrapped form of a direct-thread reply: {"thread"?}.
struct DirectChatReply {
    std::optional<ChatThread> thread;

    static Decoded<DirectChatReply> fromJson(const QJsonValue &value)
    {
        JsonObjectReader r(value);
        // A missing "thread" leaves the optional empty and still decodes, so callers must test the
        // field as well as the result.
        DirectChatReply reply{r.optionalRecord<ChatThread>(u"thread")};
        return r.finish(std::move(reply));
    }
};

} // namespace

namespace Endpoints {

QCoro::Task<APIResult<ChatPeerPage>> peers(APIClient &client, QString query, std::int64_t limit,
                                           std::int64_t offset)
{
    // Out-of-range values are corrected rather than refused: limit 0 goes out as 1, limit 500 as
    // 100, and offset -5 as 0.
    Query items{
        {QString::fromLatin1("limit"),
         QString::number(std::clamp<std::int64_t>(limit, 1, chatPeerMaxLimit))},
        {QString::fromLatin1("offset"), QString::number(std::max<std::int64_t>(offset, 0))},
    };
    if (!query.isEmpty()) {
        items.insert(QString::fromLatin1("query"), query);
    }
    auto body = co_await client.request(QString::fromLatin1("GET"),
                                        QString::fromLatin1("/chat/peers"), items);
    if (!body) {
        co_return body.failure();
    }
    co_return APIDecoding::value<ChatPeerPage>(*body);
}

QCoro::Task<APIResult<ChatThreadPage>> chatThreads(APIClient &client)
{
    // Collects over all rounds of the loop; a failed round returns its error and drops what was
    // gathered so far.
    ChatThreadPage page;
    QSet<std::int64_t> seen;
    // One query serves all rounds: the limit stays, and from the second request on "before_id" is
    // set to the newest cursor.
    Query query{{QString::fromLatin1("limit"), QString::number(chatThreadPageSize)}};
    for (int sent = 1;; ++sent) {
        auto body = co_await client.request(QString::fromLatin1("GET"),
                                            QString::fromLatin1("/chat/threads"), query);
        if (!body) {
            co_return body.failure();
        }
        auto reply = APIDecoding::value<ThreadListReply>(*body);
        if (!reply) {
            co_return reply.failure();
        }
        // Both day counts must come from the same reply; a reply with only one is skipped, not
        // completed from a later page. This runs before the empty-page test, so a reply without
        // threads can still supply the retention.
        if (!page.retention && reply->retention && reply->retention->messagesDays &&
            reply->retention->filesDays) {
            page.retention =
                ChatRetention{*reply->retention->messagesDays, *reply->retention->filesDays};
        }
        // Ends the paging whatever "has_more" says. It also guards the cursor step below, since
        // last() must not be called on an empty list.
        if (reply->threads.isEmpty()) {
            break;
        }
        for (const ChatThread &thread : reply->threads) {
            // Pages may overlap, for example 9, 8, 7 followed by 7, 6; the second 7 is dropped and
            // the result reads 9, 8, 7, 6.
            if (!seen.contains(thread.id)) {
                seen.insert(thread.id);
                page.threads.append(thread);
            }
        }
        // A missing "has_more" counts as false. Since sent starts at 1, the test stops the loop
        // after the 20th reply, so 20 full pages of 200 give at most 4,000 threads; reaching that
        // cap is a success, not an error.
        if (!reply->hasMore.value_or(false) || sent >= chatThreadMaxRequests) {
            break;
        }
        // The cursor is the last thread as received, even when it was a copy.
        query.insert(QString::fromLatin1("before_id"), decimal(reply->threads.last().id));
    }
    co_return page;
}

QCoro::Task<APIResult<ChatThread>> openDirectChat(APIClient &client, std::int64_t peerID)
{
    // The qint64 cast picks the integer constructor of QJsonValue; where std::int64_t is long
    // rather than long long, the call would be ambiguous without it.
    const QJsonObject request{{QString::fromLatin1("peer_id"), qint64(peerID)}};
    auto body = co_await client.request(QString::fromLatin1("POST"),
                                        QString::fromLatin1("/chat/threads"), {}, request);
    if (!body) {
        co_return body.failure();
    }
    // A failed decode is not yet an error here: its result is dropped and the same body is read
    // again as the wrapped form.
    if (auto thread = APIDecoding::value<ChatThread>(*body)) {
        co_return std::move(*thread);
    }
    auto wrapped = APIDecoding::value<DirectChatReply>(*body);
    // Both tests are needed, because an object without "thread" decodes well but holds nothing to
    // return; that case ends in the decode error below.
    if (wrapped && wrapped->thread) {
        co_return std::move(*wrapped->thread);
    }
    co_return APIError::decode();
}

QCoro::Task<APIResult<ChatThread>> createGroup(APIClient &client, QString title,
                                               QList<std::int64_t> memberIDs)
{
    // Order and duplicates are kept, and an empty list is sent as [] rather than left out.
    QJsonArray members;
    for (std::int64_t id : memberIDs) {
        members.append(qint64(id));
    }
    const QJsonObject request{{QString::fromLatin1("title"), title},
                              {QString::fromLatin1("member_ids"), members}};
    auto body = co_await client.request(QString::fromLatin1("POST"),
                                        QString::fromLatin1("/chat/groups"), {}, request);
    if (!body) {
        co_return body.failure();
    }
    co_return APIDecoding::value<ChatThread>(*body);
}

QCoro::Task<APIResult<ChatThreadDetail>> chatThread(APIClient &client, std::int64_t id)
{
    QStringList ids;
    ids.append(decimal(id));
    auto path = APIPath::format(QString::fromLatin1("/chat/threads/{}"), ids);
    auto body = co_await detail::send(client, QString::fromLatin1("GET"), std::move(path));
    if (!body) {
        co_return body.failure();
    }
    co_return APIDecoding::value<ChatThreadDetail>(*body);
}

QCoro::Task<APIResult<void>> renameChat(APIClient &client, std::int64_t id, QString title)
{
    // Not a coroutine itself: it hands on the helper's task. The title is already copied into the
    // JSON object, so only the client has to stay alive.
    return detail::sendIgnoringBody(
        client, QString::fromLatin1("PATCH"),
        APIPath::format(QString::fromLatin1("/chat/threads/{}"), {decimal(id)}),
        QJsonObject{{QString::fromLatin1("title"), title}});
}

QCoro::Task<APIResult<void>> addChatMember(APIClient &client, std::int64_t id, std::int64_t peerID)
{
    return detail::sendIgnoringBody(
        client, QString::fromLatin1("POST"),
        APIPath::format(QString::fromLatin1("/chat/threads/{}/members"), {decimal(id)}),
        QJsonObject{{QString::fromLatin1("peer_id"), qint64(peerID)}});
}

QCoro::Task<APIResult<void>> removeChatMember(APIClient &client, std::int64_t id,
                                              std::int64_t peerID)
{
    // The placeholders are filled in order, so thread 7 and peer 42 give
    // /chat/threads/7/members/42; swapping the two identifiers would still compile.
    return detail::sendIgnoringBody(
        client, QString::fromLatin1("DELETE"),
        APIPath::format(QString::fromLatin1("/chat/threads/{}/members/{}"),
                        {decimal(id), decimal(peerID)}));
}

QCoro::Task<APIResult<ChatMessagePage>> chatMessages(APIClient &client, std::int64_t id,
                                                     std::int64_t limit,
                                                     std::optional<std::int64_t> offset)
{
    Query query{{QString::fromLatin1("limit"), QString::number(limit)}};
    // An absent offset leaves the key out, which differs from offset 0, sent as "offset=0".
    // Neither value is clamped here, unlike in peers.
    if (offset) {
        query.insert(QString::fromLatin1("offset"), QString::number(*offset));
    }
    QStringList ids;
    ids.append(decimal(id));
    auto path = APIPath::format(QString::fromLatin1("/chat/threads/{}/messages"), ids);
    auto body = co_await detail::send(client, QString::fromLatin1("GET"), std::move(path), query);
    if (!body) {
        co_return body.failure();
    }
    auto page = APIDecoding::messagePage<ChatMessage>(*body);
    if (!page) {
        co_return page.failure();
    }
    // The offset is the one decoded from the reply, not the argument, so callers should place the
    // window by the returned value.
    co_return ChatMessagePage{std::move(page->messages), page->total, page->offset};
}

QCoro::Task<APIResult<ChatMessage>> sendChat(APIClient &client, std::int64_t id,
                                             std::optional<QString> body,
                                             QList<MultipartFile> files)
{
    QJsonObject fields;
    std::optional<QList<MultipartFile>> upload;
    // upload stays unset without files, which makes this a JSON request; the text is then sent
    // even when empty. With files it becomes a multipart form.
    if (files.isEmpty()) {
        fields.insert(QString::fromLatin1("body"), body.value_or(QString()));
    } else {
        // An absent and an empty text are treated alike here: both leave "body" out of the form,
        // and fields may be an empty object.
        if (body && !body->isEmpty()) {
            fields.insert(QString::fromLatin1("body"), *body);
        }
        upload = std::move(files);
    }
    QStringList ids;
    ids.append(decimal(id));
    auto path = APIPath::format(QString::fromLatin1("/chat/threads/{}/messages"), ids);
    auto reply = co_await detail::send(client, QString::fromLatin1("POST"), std::move(path), {},
                                       QJsonValue(fields), std::move(upload));
    if (!reply) {
        co_return reply.failure();
    }
    co_return APIDecoding::unwrap<ChatMessage>(*reply, QString::fromLatin1("message"));
}

QCoro::Task<APIResult<void>> markChatRead(APIClient &client, std::int64_t id)
{
    return detail::sendIgnoringBody(
        client, QString::fromLatin1("POST"),
        APIPath::format(QString::fromLatin1("/chat/threads/{}/read"), {decimal(id)}));
}

} // namespace Endpoints
