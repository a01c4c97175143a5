#pragma once

#include "api_decoding.h"
#include "api_error.h"
#include "api_path.h"
#include "http_transport.h"
#include "multipart_body.h"
#include "records/account.h"
#include "token_session.h"
#include "util/shared_task.h"

#include <QByteArray>
#include <QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QJsonValue>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>
#include <utility>

class QTimer;

// Query of a request: names to optional values. Entries without a value, or with an empty one,
// are left out of the URL.
using Query = QMap<QString, std::optional<QString>>;
using NowFunction = std::function<QDateTime()>;
// Waits the given number of seconds (the pause before a 429 retry). Tests replace it.
using Sleeper = std::function<QCoro::Task<>(double seconds)>;

// The one REST client of the process. It holds the token session (read lazily from its store),
// renews the access token shortly before it expires with at most one renewal running at a time,
// retries a request once after a 401, shares identical GET requests in flight and reports once
// that the session has ended.
//
// Threading: main thread only. Its state changes only between two awaits, so every
// read-and-change is atomic while the exchanges themselves run concurrently.
//
// Sessions have a generation: signing in, clearing the tokens and the end of a session start a
// new one, and a renewal or a 401 recovery that finishes in an older generation changes nothing
// (it neither writes its tokens back nor ends the newer session).
//
// Writing an endpoint operation:
//     QCoro::Task<APIResult<QList<Contact>>> APIClient::contacts()
//     {
//         auto body = co_await request(QStringLiteral("GET"), QStringLiteral("/contacts"));
//         if (!body) co_return body.failure();
//         co_return APIDecoding::list<Contact>(*body, QStringLiteral("contacts"));
//     }
// Identifiers from the service go into paths only through APIPath::format (which refuses "",
// "." and ".."); query values are encoded by the client.
class APIClient
{
public:
    APIClient(QUrl baseURL, double timeout, double refreshSkew,
              TokenStoring *tokenStore, // Not owned.
              std::function<QString()> language,
              HTTPTransport *transport, // Not owned.
              NowFunction now = {}, std::function<void()> onSessionExpired = {});

    // Called (on the main thread) when the session ends: once, until the next setTokens.
    void setOnSessionExpired(std::function<void()> callback);
    // Replaces the wait before a 429 retry (tests).
    void setSleeper(Sleeper sleeper);

    double timeout() const { return m_timeout; }
    const QUrl &baseURL() const { return m_baseURL; }

    bool hasSession();
    // Starts a new session from a token answer (sign-in, pairing).
    void setTokens(const QString &accessToken, const QString &refreshToken, double expiresIn);
    // Forgets the session without reporting its end (local sign-out).
    void clearTokens();
    // The session in memory (reads the store the first time).
    std::optional<StoredTokens> tokens() { return current(); }

    // Renews the access token when it expires within the given number of seconds; without a
    // session it does nothing.
    QCoro::Task<APIResult<void>> refreshIfNeeded(double within);
    // Renews the access token; concurrent callers share one renewal.
    QCoro::Task<APIResult<StoredTokens>> refresh();

    // Sends one request and returns the reply body. `path` is below the base URL; build it with
    // APIPath::format when it holds identifiers. A GET without body is shared with an identical
    // one in flight. With `auth`, the bearer token is sent (renewed first when it is about to
    // expire) and a 401 is retried once with a renewed token.
    QCoro::Task<APIResult<QByteArray>>
    request(QString method, QString path, Query query = {},
            std::optional<QJsonValue> json = std::nullopt,
            std::optional<QList<MultipartFile>> files = std::nullopt, bool auth = true);

    // Sign-in, pairing, device and account.
    QCoro::Task<APIResult<void>> login(QString account, QString password, QString deviceUUID,
                                       QString deviceName);
    QCoro::Task<APIResult<void>> pair(QString code, QString deviceUUID, QString deviceName);
    QCoro::Task<APIResult<void>> logout();
    QCoro::Task<APIResult<void>> unregisterDevice();
    QCoro::Task<APIResult<void>> registerDevice(QString deviceName);
    // The account with its SIP parameters; shared with an identical request in flight.
    QCoro::Task<APIResult<MeResponse>> me();

    // A record wrapped in an object under `key` (see APIDecoding::unwrap).
    template <typename T> static APIResult<T> unwrap(const QByteArray &body, const QString &key)
    {
        return APIDecoding::unwrap<T>(body, key);
    }

    // Request building, exposed for tests and benchmarks.
    APIResult<QUrl> url(const QString &path, const Query &query) const;
    APIResult<HTTPRequest> buildRequest(const QString &method, const QString &path,
                                        const Query &query, const std::optional<QJsonValue> &json,
                                        const std::optional<QList<MultipartFile>> &files,
                                        const std::optional<QString> &token) const;
    static QString cacheKey(const QString &method, const QString &path, const Query &query);
    // Sets up the timer of the default wait before a 429 retry: single-shot and precise (a
    // coarse timer may fire up to 5 % early, and the service would answer 429 again), its
    // interval rounded up to the next millisecond.
    static void prepareRetryTimer(QTimer &timer, double seconds);
    // "Retry-After" (any letter case) as a number of seconds; an HTTP date counts as absent.
    static std::optional<double> retryAfter(const HTTPResponse &response);
    // The service's error body {"error": {"code": ..., "message": ...}} as (code, message).
    static std::optional<std::pair<QString, QString>> serverMessage(const QByteArray &body);
    // Compact JSON with sorted keys; fails (not with an APIError) for a value JSON cannot hold.
    static APIResult<QByteArray> writeJSON(const QJsonValue &value);

private:
    using Bytes = APIResult<QByteArray>;

    QCoro::Task<Bytes> perform(QString method, QString path, Query query,
                               std::optional<QJsonValue> json,
                               std::optional<QList<MultipartFile>> files, bool auth);
    QCoro::Task<Bytes> raw(QString method, QString path, Query query,
                           std::optional<QJsonValue> json,
                           std::optional<QList<MultipartFile>> files, std::optional<QString> token,
                           bool retried429);
    QCoro::Task<APIResult<HTTPResponse>> withTimeout(double seconds, HTTPRequest request);
    QCoro::Task<APIResult<QString>> validAccessToken();
    QCoro::Task<APIResult<StoredTokens>> doRefresh();
    QCoro::Task<APIResult<void>> signIn(QString path, QJsonObject body);
    QCoro::Task<APIResult<void>> ignoringBody(QString method, QString path,
                                              std::optional<QJsonValue> json);
    std::optional<StoredTokens> current();
    void storeTokens(const QString &accessToken, const QString &refreshToken, double expiresIn);
    void expire();

    const QUrl m_baseURL;
    const double m_timeout;
    const double m_refreshSkew;
    TokenStoring *const m_tokenStore; // Not owned.
    const std::function<QString()> m_language;
    HTTPTransport *const m_transport; // Not owned.
    const NowFunction m_now;
    std::function<void()> m_onSessionExpired;
    Sleeper m_sleep;

    std::optional<StoredTokens> m_tokens;
    bool m_loaded = false;
    bool m_didExpire = false;
    quint64 m_generation = 0;
    std::optional<SharedTask<APIResult<StoredTokens>>> m_refreshTask;
    quint64 m_refreshGeneration = 0;
    QHash<QString, SharedTask<Bytes>> m_inflightGET;
    // The context of the client's timers (the limit of each exchange): they go with the client.
    QObject m_timers;
};
