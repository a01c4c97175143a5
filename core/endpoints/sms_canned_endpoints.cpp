/*
 * Manages the canned side of SMS: templates, keyword auto-replies with their match mode, and
 * scheduled messages. Each group follows the same path: a small JSON body is built, sent through
 * the client or detail::send, and the stored record is unwrapped from its key in the reply.
 * Reorders send the identifiers through detail::orderIDs and return the list the service answers
 * with, so callers can replace theirs with it. Auto-reply lists are checked more strictly than the
 * others, as a missing array there is an error rather than an empty list.
 */
#include "sms_canned_endpoints.h"

#include "endpoint_call.h"
#include "records/json_flex.h"

#include <QJsonObject>

namespace {

// The reply of a match change: {"match"?}.
struct MatchReply {
    // Empty when the reply does not name the mode; setAutoReplyMatch then falls back to the mode
    // it sent.
    std::optional<QString> match;

    static Decoded<MatchReply> fromJson(const QJsonValue &value)
    {
        JsonObjectReader r(value);
        MatchReply reply{r.optionalString(u"match")};
        return r.finish(std::move(reply));
    }
};

// The reply of a reorder of auto-replies: {"replies"}, the whole list in its new order.
struct RepliesReply {
    QList<SMSAutoReply> replies;

    static Decoded<RepliesReply> fromJson(const QJsonValue &value)
    {
        JsonObjectReader r(value);
        // The list is required, so a reply without "replies" fails to decode instead of looking
        // like a reorder that left nothing.
        RepliesReply reply{r.requiredList<SMSAutoReply>(u"replies")};
        return r.finish(std::move(reply));
    }
};

// Shared by create and update, so an update sends both texts each time; a caller changing only the
// label must pass the current body too.
QJsonObject templateBody(const QString &label, const QString &body)
{
    return QJsonObject{{QString::fromLatin1("label"), label}, {QString::fromLatin1("body"), body}};
}

// Also shared by create and update: switching a reply on or off means sending its keyword and body
// again along with the flag.
QJsonObject autoReplyBody(const QString &keyword, const QString &body, bool enabled)
{
    return QJsonObject{{QString::fromLatin1("keyword"), keyword},
                       {QString::fromLatin1("body"), body},
                       {QString::fromLatin1("enabled"), enabled}};
}

} // namespace

namespace Endpoints {

// --- templates ---

QCoro::Task<APIResult<QList<SMSTemplate>>> templates(APIClient &client)
{
    co_return co_await detail::getList<SMSTemplate>(client, QString::fromLatin1("/sms/templates"),
                                                    QString::fromLatin1("templates"));
}

QCoro::Task<APIResult<SMSTemplate>> createTemplate(APIClient &client, QString label, QString body)
{
    auto reply =
        co_await client.request(QString::fromLatin1("POST"), QString::fromLatin1("/sms/templates"),
                                {}, QJsonValue(templateBody(label, body)));
    if (!reply) {
        co_return reply.failure();
    }
    // Returns the template from the reply, which is where a newly created one gets its identifier
    // from.
    co_return APIDecoding::unwrap<SMSTemplate>(*reply, QString::fromLatin1("template"));
}

QCoro::Task<APIResult<SMSTemplate>> updateTemplate(APIClient &client, QString id, QString label,
                                                   QString body)
{
    QStringList ids;
    ids.append(id);
    auto path = APIPath::format(QString::fromLatin1("/sms/templates/{}"), ids);
    // The id is only in the path, not in the body; an id refused by APIPath::format ends in the
    // failure below with nothing sent.
    auto reply = co_await detail::send(client, QString::fromLatin1("PUT"), std::move(path), {},
                                       QJsonValue(templateBody(label, body)));
    if (!reply) {
        co_return reply.failure();
    }
    co_return APIDecoding::unwrap<SMSTemplate>(*reply, QString::fromLatin1("template"));
}

QCoro::Task<APIResult<void>> deleteTemplate(APIClient &client, QString id)
{
    return detail::sendIgnoringBody(
        client, QString::fromLatin1("DELETE"),
        APIPath::format(QString::fromLatin1("/sms/templates/{}"), {id}));
}

QCoro::Task<APIResult<QList<SMSTemplate>>> reorderTemplates(APIClient &client, QStringList ids)
{
    // Identifiers are held as text but go out as numbers where they parse as such: "3", "1", "x"
    // are sent as [3, 1, "x"].
    const QJsonObject request{{QString::fromLatin1("ids"), detail::orderIDs(ids)}};
    auto reply = co_await client.request(QString::fromLatin1("PUT"),
                                         QString::fromLatin1("/sms/templates/order"), {}, request);
    if (!reply) {
        co_return reply.failure();
    }
    // The new order is read from the reply, not assumed from ids, so it shows what the service
    // holds after the change.
    co_return APIDecoding::list<SMSTemplate>(*reply, QString::fromLatin1("templates"));
}

// --- auto-replies ---

QCoro::Task<APIResult<SMSAutoReplies>> autoReplies(APIClient &client)
{
    auto body = co_await client.request(QString::fromLatin1("GET"),
                                        QString::fromLatin1("/sms/auto-replies"));
    if (!body) {
        co_return body.failure();
    }
    // The list is required here (a snapshot may lack it): a reply without its array of
    // auto-replies must not read as the empty list.
    auto parsed = APIDecoding::detail::parseContainer(*body);
    // The tests run left to right, so toObject is reached only for a parsed object. A top-level
    // array, an object without "replies" and {"replies": null} all end in the decode error.
    if (!parsed || !parsed->isObject() ||
        !parsed->toObject().value(QLatin1String("replies")).isArray()) {
        co_return APIError::decode();
    }
    // Reads the body a second time, now into the typed record; the check above looked only at the
    // outer shape.
    co_return APIDecoding::value<SMSAutoReplies>(*body);
}

QCoro::Task<APIResult<AutoReplyMatchMode>> setAutoReplyMatch(APIClient &client,
                                                             AutoReplyMatchMode mode)
{
    // The mode travels as its raw text, and the same mapping is used in reverse on the answer
    // below.
    const QJsonObject request{{QString::fromLatin1("match"), AutoReplyMatchModes::rawValue(mode)}};
    auto body = co_await client.request(
        QString::fromLatin1("PUT"), QString::fromLatin1("/sms/auto-replies/match"), {}, request);
    if (!body) {
        co_return body.failure();
    }
    auto reply = APIDecoding::value<MatchReply>(*body);
    if (!reply) {
        co_return reply.failure();
    }
    // The answer wins when it names a known mode. If "match" is missing or its text is unknown,
    // the request has still succeeded, so the mode sent is returned; only a failed request or an
    // undecodable reply gives an error.
    if (reply->match) {
        if (auto answered = AutoReplyMatchModes::fromRawValue(*reply->match)) {
            co_return *answered;
        }
    }
    co_return mode;
}

QCoro::Task<APIResult<SMSAutoReply>> createAutoReply(APIClient &client, QString keyword,
                                                     QString body, bool enabled)
{
    auto reply = co_await client.request(QString::fromLatin1("POST"),
                                         QString::fromLatin1("/sms/auto-replies"), {},
                                         QJsonValue(autoReplyBody(keyword, body, enabled)));
    if (!reply) {
        co_return reply.failure();
    }
    co_return APIDecoding::unwrap<SMSAutoReply>(*reply, QString::fromLatin1("reply"));
}

QCoro::Task<APIResult<SMSAutoReply>> updateAutoReply(APIClient &client, QString id, QString keyword,
                                                     QString body, bool enabled)
{
    QStringList ids;
    ids.append(id);
    auto path = APIPath::format(QString::fromLatin1("/sms/auto-replies/{}"), ids);
    // A full replacement by PUT: keyword, body and enabled are all sent, whichever of them
    // changed.
    auto reply = co_await detail::send(client, QString::fromLatin1("PUT"), std::move(path), {},
                                       QJsonValue(autoReplyBody(keyword, body, enabled)));
    if (!reply) {
        co_return reply.failure();
    }
    co_return APIDecoding::unwrap<SMSAutoReply>(*reply, QString::fromLatin1("reply"));
}

QCoro::Task<APIResult<void>> deleteAutoReply(APIClient &client, QString id)
{
    // Only success or failure comes back, so the caller has to remove the entry from its own list.
    return detail::sendIgnoringBody(
        client, QString::fromLatin1("DELETE"),
        APIPath::format(QString::fromLatin1("/sms/auto-replies/{}"), {id}));
}

QCoro::Task<APIResult<QList<SMSAutoReply>>> reorderAutoReplies(APIClient &client, QStringList ids)
{
    const QJsonObject request{{QString::fromLatin1("ids"), detail::orderIDs(ids)}};
    auto body = co_await client.request(
        QString::fromLatin1("PUT"), QString::fromLatin1("/sms/auto-replies/order"), {}, request);
    if (!body) {
        co_return body.failure();
    }
    // Decoded as a record with a required list, unlike reorderTemplates, which reads its list by
    // key.
    auto reply = APIDecoding::value<RepliesReply>(*body);
    if (!reply) {
        co_return reply.failure();
    }
    // The list is a member of reply and would be copied without the explicit move.
    co_return std::move(reply->replies);
}

// --- scheduled messages ---

QCoro::Task<APIResult<QList<SMSScheduledJob>>> scheduledJobs(APIClient &client,
                                                             std::optional<QString> status,
                                                             std::int64_t limit,
                                                             std::int64_t offset)
{
    // "status" stays in the map even when absent, so that an absent and an empty status share
    // one request; the client leaves it out of the URL in both cases.
    const Query query{{QString::fromLatin1("status"), status},
                      {QString::fromLatin1("limit"), QString::number(limit)},
                      {QString::fromLatin1("offset"), QString::number(offset)}};
    // With no status, limit 50 and offset 0, the URL carries only limit=50 and offset=0. Neither
    // number is clamped here.
    co_return co_await detail::getList<SMSScheduledJob>(
        client, QString::fromLatin1("/sms/scheduled"), QString::fromLatin1("jobs"), query);
}

QCoro::Task<APIResult<SMSScheduledJob>> createScheduled(APIClient &client, QString contact,
                                                        QString message, QString sendAt)
{
    // sendAt goes out exactly as given; no parsing, time zone conversion or check against the
    // current time happens here, so the caller must supply it in its final form.
    const QJsonObject request{
        {QString::fromLatin1("contact"), contact},
        {QString::fromLatin1("message"), message},
        {QString::fromLatin1("send_at"), sendAt},
    };
    auto reply = co_await client.request(QString::fromLatin1("POST"),
                                         QString::fromLatin1("/sms/scheduled"), {}, request);
    if (!reply) {
        co_return reply.failure();
    }
    co_return APIDecoding::unwrap<SMSScheduledJob>(*reply, QString::fromLatin1("job"));
}

QCoro::Task<APIResult<SMSScheduledJob>> cancelScheduled(APIClient &client, QString id)
{
    QStringList ids;
    ids.append(id);
    auto path = APIPath::format(QString::fromLatin1("/sms/scheduled/{}/cancel"), ids);
    // Uses send rather than sendIgnoringBody because the reply matters: it carries the job as it
    // stands after the cancellation request. The POST itself has no body.
    auto reply = co_await detail::send(client, QString::fromLatin1("POST"), std::move(path));
    if (!reply) {
        co_return reply.failure();
    }
    co_return APIDecoding::unwrap<SMSScheduledJob>(*reply, QString::fromLatin1("job"));
}

} // namespace Endpoints
