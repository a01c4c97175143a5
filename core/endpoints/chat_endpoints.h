#pragma once

#include "api/api_client.h"
#include "records/chat.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include <cstdint>
#include <optional>

// The internal-chat endpoints: colleagues, the thread list, direct and group threads, members
// and messages. Thread and colleague identifiers are 64-bit integers: decimal text in paths and
// queries, JSON numbers in bodies. Unlike the other endpoints, a reply that is not JSON gives
// the decode error here, except for sendChat, whose reply is unwrapped.
namespace Endpoints {

// The thread list is read this many threads at a time, in at most this many requests.
inline constexpr std::int64_t chatThreadPageSize = 200;
inline constexpr int chatThreadMaxRequests = 20;
// The colleague search asks for 1 to this many colleagues per request.
inline constexpr std::int64_t chatPeerMaxLimit = 100;

// GET /chat/peers?limit=&offset=[&query=]: the limit is brought into 1...100 and a negative
// offset raised to 0; "query" goes unchanged, only when not empty.
QCoro::Task<APIResult<ChatPeerPage>> peers(APIClient &client, QString query, std::int64_t limit,
                                           std::int64_t offset);

// GET /chat/threads?limit=200[&before_id=], page after page while the service says
// "has_more", at most 20 requests. Threads keep the order received; a thread met again keeps
// its first copy. The retention is that of the first reply giving both day counts. Any failed
// request fails the whole call.
QCoro::Task<APIResult<ChatThreadPage>> chatThreads(APIClient &client);

// POST /chat/threads with {"peer_id"}: the thread, given whole or under "thread".
QCoro::Task<APIResult<ChatThread>> openDirectChat(APIClient &client, std::int64_t peerID);

// POST /chat/groups with {"member_ids", "title"} (both as given): the reply is the thread itself.
QCoro::Task<APIResult<ChatThread>> createGroup(APIClient &client, QString title,
                                               QList<std::int64_t> memberIDs);

// GET /chat/threads/<id>: the thread with its "members".
QCoro::Task<APIResult<ChatThreadDetail>> chatThread(APIClient &client, std::int64_t id);

// PATCH /chat/threads/<id> with {"title"}; the reply body is not read.
QCoro::Task<APIResult<void>> renameChat(APIClient &client, std::int64_t id, QString title);

// POST /chat/threads/<id>/members with {"peer_id"}; the reply body is not read.
QCoro::Task<APIResult<void>> addChatMember(APIClient &client, std::int64_t id, std::int64_t peerID);

// DELETE /chat/threads/<id>/members/<peerID>, no body (also how the user leaves a thread).
QCoro::Task<APIResult<void>> removeChatMember(APIClient &client, std::int64_t id,
                                              std::int64_t peerID);

// GET /chat/threads/<id>/messages?limit=[&offset=]: one window of the thread, oldest first.
QCoro::Task<APIResult<ChatMessagePage>> chatMessages(APIClient &client, std::int64_t id,
                                                     std::int64_t limit,
                                                     std::optional<std::int64_t> offset);

// POST /chat/threads/<id>/messages: without files {"body"} (the empty string when no text);
// with files a multipart form with "body" (only when there is text) and one part per file, in
// order. The stored message is read from "message" of the reply.
QCoro::Task<APIResult<ChatMessage>> sendChat(APIClient &client, std::int64_t id,
                                             std::optional<QString> body,
                                             QList<MultipartFile> files);

// POST /chat/threads/<id>/read, no body; the reply body is not read.
QCoro::Task<APIResult<void>> markChatRead(APIClient &client, std::int64_t id);

} // namespace Endpoints
