#pragma once

#include "api/api_client.h"
#include "records/account.h"
#include "records/sms.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include <cstdint>
#include <optional>

// The SMS and MMS endpoints: status, conversations, message pages, sending, read marker and
// search. The GETs are shared with an identical one in flight; writes never are.
namespace Endpoints {

// GET /sms/status: the whole reply as SMSStatus ("enabled" lenient, false when absent).
QCoro::Task<APIResult<SMSStatus>> smsStatus(APIClient &client);

// GET /sms/conversations: the list under "conversations" (or "items", "data", "results").
QCoro::Task<APIResult<QList<Conversation>>> conversations(APIClient &client);

// GET /sms/messages?contact=&limit=[&offset=]: one window of a thread, counted from its oldest
// message; without an offset the service answers the newest window.
QCoro::Task<APIResult<SMSMessagePage>> smsMessages(APIClient &client, QString contact,
                                                   std::int64_t limit,
                                                   std::optional<std::int64_t> offset);

// What a send's successful reply says: whether its body could be read, and the message's
// identifier when it gave one.
struct SMSSent {
    // False when the body is not JSON (empty, cut short, garbled): the status says the request
    // was taken, but nothing confirms the message.
    bool confirmed = false;
    // The reply's "message_id" when it is a JSON string, else the empty text.
    QString messageID;
    bool operator==(const SMSSent &) const = default;
};

// POST /sms/send: {"contact", "message"} as JSON, or, with media, a multipart form with
// "contact", "message" (only when not empty) and the file. A success whose body cannot be read
// is still a success, unconfirmed.
QCoro::Task<APIResult<SMSSent>> sendSMS(APIClient &client, QString contact, QString message,
                                        std::optional<MultipartFile> media);

// POST /sms/read with {"contact"}; the reply body is not read.
QCoro::Task<APIResult<void>> markSMSRead(APIClient &client, QString contact);

// GET /sms/search?query=: the list under "results". The text goes unchanged; an empty one sends
// no "query" item.
QCoro::Task<APIResult<QList<SMSSearchHit>>> searchSMS(APIClient &client, QString query);

} // namespace Endpoints
