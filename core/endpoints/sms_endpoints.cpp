/*
 * Each function makes one request through the APIClient it is given and turns the reply into
 * records. A failed request is handed back before anything is decoded, and lists share one helper
 * that reads them from a named key. Nothing is kept between calls. The texts are taken by value so
 * that they outlive a suspension, while the client is only referenced and must outlive the task.
 */
#include "sms_endpoints.h"

#include "endpoint_call.h"

#include <QJsonObject>

namespace Endpoints {

QCoro::Task<APIResult<SMSStatus>> smsStatus(APIClient &client)
{
    auto body =
        co_await client.request(QString::fromLatin1("GET"), QString::fromLatin1("/sms/status"));
    if (!body) {
        co_return body.failure();
    }
    co_return APIDecoding::value<SMSStatus>(*body);
}

QCoro::Task<APIResult<QList<Conversation>>> conversations(APIClient &client)
{
    co_return co_await detail::getList<Conversation>(
        client, QString::fromLatin1("/sms/conversations"), QString::fromLatin1("conversations"));
}

QCoro::Task<APIResult<SMSMessagePage>> smsMessages(APIClient &client, QString contact,
                                                   std::int64_t limit,
                                                   std::optional<std::int64_t> offset)
{
    Query query{{QString::fromLatin1("contact"), contact},
                {QString::fromLatin1("limit"), QString::number(limit)}};
    // An offset of 0 is sent and asks for the oldest window; only an absent one leaves the item
    // out, which asks for the newest.
    if (offset) {
        query.insert(QString::fromLatin1("offset"), QString::number(*offset));
    }
    auto body = co_await client.request(QString::fromLatin1("GET"),
                                        QString::fromLatin1("/sms/messages"), query);
    if (!body) {
        co_return body.failure();
    }
    auto page = APIDecoding::messagePage<SMSMessage>(*body);
    if (!page) {
        co_return page.failure();
    }
    co_return SMSMessagePage{std::move(page->messages), page->total, page->offset};
}

QCoro::Task<APIResult<SMSSent>> sendSMS(APIClient &client, QString contact, QString message,
                                        std::optional<MultipartFile> media)
{
    QJsonObject fields{{QString::fromLatin1("contact"), contact}};
    std::optional<QList<MultipartFile>> files;
    // An empty message is left out beside a file, but without one it is still sent as "message":
    // "".
    if (media) {
        if (!message.isEmpty()) {
            fields.insert(QString::fromLatin1("message"), message);
        }
        files = QList<MultipartFile>{*media};
    } else {
        fields.insert(QString::fromLatin1("message"), message);
    }
    auto body =
        co_await client.request(QString::fromLatin1("POST"), QString::fromLatin1("/sms/send"), {},
                                QJsonValue(fields), std::move(files));
    if (!body) {
        co_return body.failure();
    }
    // The service took the request; a reply body that cannot be read does not confirm the
    // message (the identifier itself is only informative).
    SMSSent sent;
    auto parsed = APIDecoding::detail::parseContainer(*body);
    if (!parsed) {
        co_return sent;
    }
    sent.confirmed = true;
    // A reply that parses but holds an array gives an empty object here, and a numeric id such as
    // 42 is not a string: both leave messageID empty with confirmed true.
    const QJsonValue id = parsed->toObject().value(QLatin1String("message_id"));
    if (id.isString()) {
        sent.messageID = id.toString();
    }
    co_return sent;
}

QCoro::Task<APIResult<void>> markSMSRead(APIClient &client, QString contact)
{
    // Not a coroutine itself: the helper's task is returned as it is, so there is no reply to
    // examine here.
    return detail::sendIgnoringBody(client, QString::fromLatin1("POST"),
                                    QString::fromLatin1("/sms/read"),
                                    QJsonObject{{QString::fromLatin1("contact"), contact}});
}

QCoro::Task<APIResult<QList<SMSSearchHit>>> searchSMS(APIClient &client, QString query)
{
    const Query items{{QString::fromLatin1("query"), query}};
    co_return co_await detail::getList<SMSSearchHit>(client, QString::fromLatin1("/sms/search"),
                                                     QString::fromLatin1("results"), items);
}

} // namespace Endpoints
