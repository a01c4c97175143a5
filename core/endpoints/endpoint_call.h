#pragma once

#include "api/api_client.h"
#include "api/api_decoding.h"
#include "util/on_worker.h"

#include <QByteArray>
#include <QCoroFuture>
#include <QCoroTask>
#include <QFuture>
#include <QJsonArray>
#include <QJsonValue>
#include <QPromise>
#include <QString>
#include <QStringList>
#include <QThreadPool>

#include <memory>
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

// Reply bodies from this size on are read on a worker thread: a few thousand records take long
// enough to read that the window would stall (a 5,000-contact book is about 1.3 MB).
constexpr qsizetype decodeOnWorkerFrom = 64 * 1024;

template <typename T> QFuture<APIResult<QList<T>>> listOnWorker(QByteArray body, QString key)
{
    return onWorker(
        [body = std::move(body), key = std::move(key)] { return APIDecoding::list<T>(body, key); });
}

// GETs a fixed path (no identifier in it) and reads the list of records under `key`, a large
// reply on a worker thread; the caller resumes on its own thread either way.
template <typename T>
QCoro::Task<APIResult<QList<T>>> getList(APIClient &client, QString path, QString key,
                                         Query query = {})
{
    auto body = co_await client.request(QString::fromLatin1("GET"), path, std::move(query));
    if (!body) {
        co_return body.failure();
    }
    if (body->size() < decodeOnWorkerFrom) {
        co_return APIDecoding::list<T>(*body, key);
    }
    auto decoded = co_await listOnWorker<T>(std::move(*body), std::move(key));
    co_return decoded;
}

// The identifiers of a reorder request: a text that is in full a decimal integer within 64 bits
// ("42", "+5", "-0", "007") goes as that JSON number, any other text as a JSON string.
QJsonArray orderIDs(const QStringList &ids);

} // namespace Endpoints::detail
