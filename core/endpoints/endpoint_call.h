#pragma once

#include "api/api_client.h"
#include "api/api_decoding.h"

#include <QByteArray>
#include <QCoroTask>
#include <QJsonArray>
#include <QJsonValue>
#include <QString>
#include <QStringList>

#include <optional>

// What the endpoint operations share. An endpoint builds its request, sends it through
// APIClient::request (bearer token, one 401 recovery, shared GETs) and decodes the body with
// APIDecoding; none keeps state between calls.
namespace Endpoints::detail {

// Sends one authenticated request whose path was built with APIPath::format; a refused path
// (an identifier that is empty, "." or "..") fails here and nothing is sent.
QCoro::Task<APIResult<QByteArray>> send(APIClient &client, QString method, APIResult<QString> path,
                                        Query query = {},
                                        std::optional<QJsonValue> json = std::nullopt,
                                        std::optional<QList<MultipartFile>> files = std::nullopt);

// The same for a write whose reply body is not read: any 2xx reply is success.
QCoro::Task<APIResult<void>> sendIgnoringBody(APIClient &client, QString method,
                                              APIResult<QString> path,
                                              std::optional<QJsonValue> json = std::nullopt);

// GETs a fixed path (no identifier in it) and reads the list of records under `key`.
template <typename T>
QCoro::Task<APIResult<QList<T>>> getList(APIClient &client, QString path, QString key,
                                         Query query = {})
{
    auto body = co_await client.request(QString::fromLatin1("GET"), path, std::move(query));
    if (!body) {
        co_return body.failure();
    }
    co_return APIDecoding::list<T>(*body, key);
}

// The identifiers of a reorder request: a text that is in full a decimal integer within 64 bits
// ("42", "+5", "-0", "007") goes as that JSON number, any other text as a JSON string.
QJsonArray orderIDs(const QStringList &ids);

} // namespace Endpoints::detail
