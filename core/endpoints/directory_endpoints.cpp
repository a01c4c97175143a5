/*
 * Covers the contact book, the extension directory, the call history and the voicemail as calls on
 * the APIClient. Lists go through detail::getList, which moves the decoding of large replies to a
 * worker; single contacts are unwrapped from their reply, and deletions and read marks only report
 * success or failure. Text identifiers pass through APIPath::format, whose refusal comes back as
 * an ordinary failed result without a request.
 */
#include "directory_endpoints.h"

#include "endpoint_call.h"

namespace {

// Both keys are written unconditionally and the values are not clamped: window(50, 100) gives
// limit=50 and offset=100, the third window of 50.
Query window(std::int64_t limit, std::int64_t offset)
{
    return Query{{QString::fromLatin1("limit"), QString::number(limit)},
                 {QString::fromLatin1("offset"), QString::number(offset)}};
}

} // namespace

namespace Endpoints {

// --- contacts ---

QCoro::Task<APIResult<QList<Contact>>> contacts(APIClient &client)
{
    auto list = co_await detail::getList<Contact>(client, QString::fromLatin1("/contacts"),
                                                  QString::fromLatin1("contacts"));
    // Only a successful list is filtered; a failure skips this block and is returned unchanged
    // below.
    if (list) {
        // A contact without any name or number would be a blank row that calls nobody.
        list->removeIf([](const Contact &c) {
            // All six fields must be empty for a contact to be dropped, so one with just a company
            // stays. The texts are not trimmed: a phone of one space also keeps its row. The
            // remaining contacts keep their order.
            return c.displayName.isEmpty() && c.firstName.isEmpty() && c.lastName.isEmpty() &&
                   c.company.isEmpty() && c.phone.isEmpty() && c.extensionNumber.isEmpty();
        });
    }
    co_return list;
}

QCoro::Task<APIResult<Contact>> createContact(APIClient &client, ContactInput input)
{
    auto reply =
        co_await client.request(QString::fromLatin1("POST"), QString::fromLatin1("/contacts"), {},
                                QJsonValue(input.jsonObject()));
    if (!reply) {
        co_return reply.failure();
    }
    // The result is the contact as the reply gives it, not an echo of the input, so callers should
    // take its fields and id from here.
    co_return APIDecoding::unwrap<Contact>(*reply, QString::fromLatin1("contact"));
}

QCoro::Task<APIResult<Contact>> updateContact(APIClient &client, QString id, ContactInput input)
{
    QStringList ids;
    ids.append(id);
    auto path = APIPath::format(QString::fromLatin1("/contacts/{}"), ids);
    // An empty id already made path a failure, which send returns before anything goes out.
    auto reply = co_await detail::send(client, QString::fromLatin1("PATCH"), std::move(path), {},
                                       QJsonValue(input.jsonObject()));
    if (!reply) {
        co_return reply.failure();
    }
    co_return APIDecoding::unwrap<Contact>(*reply, QString::fromLatin1("contact"));
}

QCoro::Task<APIResult<void>> deleteContact(APIClient &client, QString id)
{
    // The refusal of an empty id matters here: the request can never shrink to a DELETE on the
    // collection path itself.
    return detail::sendIgnoringBody(client, QString::fromLatin1("DELETE"),
                                    APIPath::format(QString::fromLatin1("/contacts/{}"), {id}));
}

// --- directory, history, voicemail ---

QCoro::Task<APIResult<QList<ExtensionRow>>> extensions(APIClient &client)
{
    co_return co_await detail::getList<ExtensionRow>(client, QString::fromLatin1("/extensions"),
                                                     QString::fromLatin1("extensions"));
}

QCoro::Task<APIResult<ExtensionStatus>> extensionStatus(APIClient &client)
{
    auto body = co_await client.request(QString::fromLatin1("GET"),
                                        QString::fromLatin1("/extensions/status"));
    if (!body) {
        co_return body.failure();
    }
    // The reply is one record rather than a bare list, so it is decoded whole and getList is not
    // used; the decoding runs on the resuming thread whatever the size.
    co_return APIDecoding::value<ExtensionStatus>(*body);
}

QCoro::Task<APIResult<QList<CallHistoryItem>>> calls(APIClient &client, std::int64_t limit,
                                                     std::int64_t offset)
{
    co_return co_await detail::getList<CallHistoryItem>(
        client, QString::fromLatin1("/calls"), QString::fromLatin1("calls"), window(limit, offset));
}

QCoro::Task<APIResult<QList<Voicemail>>> voicemails(APIClient &client, std::int64_t limit,
                                                    std::int64_t offset)
{
    co_return co_await detail::getList<Voicemail>(client, QString::fromLatin1("/voicemails"),
                                                  QString::fromLatin1("voicemails"),
                                                  window(limit, offset));
}

QCoro::Task<APIResult<void>> markVoicemailRead(APIClient &client, QString id)
{
    // Without a JSON argument the helper's default applies and the POST carries no body.
    return detail::sendIgnoringBody(
        client, QString::fromLatin1("POST"),
        APIPath::format(QString::fromLatin1("/voicemails/{}/read"), {id}));
}

QCoro::Task<APIResult<void>> deleteVoicemail(APIClient &client, QString id)
{
    return detail::sendIgnoringBody(client, QString::fromLatin1("DELETE"),
                                    APIPath::format(QString::fromLatin1("/voicemails/{}"), {id}));
}

} // namespace Endpoints
