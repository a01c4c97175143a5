/*
 * Carries the shared sending steps of the endpoints: sendIgnoringBody builds on send, which stops
 * at a refused path, and orderIDs prepares the identifiers of reorder requests.
 */
#include "endpoint_call.h"

#include "records/json_flex.h"

namespace Endpoints::detail {

QCoro::Task<APIResult<QByteArray>> send(APIClient &client, QString method, APIResult<QString> path,
                                        Query query, std::optional<QJsonValue> json,
                                        std::optional<QList<MultipartFile>> files)
{
    // Must come before the request, which dereferences path; the caller gets the path's own error.
    if (!path) {
        co_return path.failure();
    }
    co_return co_await client.request(std::move(method), *path, std::move(query), std::move(json),
                                      std::move(files), true);
}

QCoro::Task<APIResult<void>> sendIgnoringBody(APIClient &client, QString method,
                                              APIResult<QString> path,
                                              std::optional<QJsonValue> json)
{
    auto reply = co_await send(client, std::move(method), std::move(path), {}, std::move(json));
    if (!reply) {
        co_return reply.failure();
    }
    co_return {};
}

QJsonArray orderIDs(const QStringList &ids)
{
    QJsonArray array;
    for (const QString &id : ids) {
        std::int64_t number = 0;
        // Order and duplicates survive: "42", "abc", "007" become 42, "abc", 7. A number too large
        // for 64 bits fails the parse and stays text.
        if (JSONFlex::parseDecimalInteger(id, &number)) {
            array.append(QJsonValue(qint64(number)));
        } else {
            array.append(id);
        }
    }
    return array;
}

} // namespace Endpoints::detail
