/*
 * Sends the API's requests over an HTTP transport and keeps the token session that authorises
 * them. request() joins identical GETs and hands on to perform(), which obtains a token and
 * answers a 401 with one more attempt, while raw() builds, sends and judges a single exchange
 * under a time limit. Renewals go through refresh(), which lets concurrent callers wait on one
 * exchange with the server. m_generation numbers the sessions: signing in, signing out and expiry
 * advance it and a renewal does not, so a coroutine that resumes can tell whether its session is
 * still the current one.
 */
#include "api_client.h"

#include "util/json_writable.h"

#include "config.h"

#include <QCoroTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStringList>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>

namespace {

const QString GET = QString::fromLatin1("GET");

// The default sleeper. The timer lives in the coroutine's frame, so it stays alive until the wait
// is over.
QCoro::Task<> sleepSeconds(double seconds)
{
    QTimer timer;
    APIClient::prepareRetryTimer(timer, seconds);
    timer.start();
    co_await qCoro(timer).waitForTimeout();
}

// Sends the request and completes `done` with the reply, unless the race is already over.
QCoro::Task<> sendInto(HTTPTransport *transport, HTTPRequest request,
                       Completion<APIResult<HTTPResponse>> done)
{
    done.complete(co_await transport->send(std::move(request)));
}

} // namespace

// Nothing is read from the token store here; current() does that at the first need. Without a
// clock of its own the client uses the system's UTC time.
APIClient::APIClient(QUrl baseURL, double timeout, double refreshSkew, TokenStoring *tokenStore,
                     std::function<QString()> language, HTTPTransport *transport, NowFunction now,
                     std::function<void()> onSessionExpired)
    : m_baseURL(std::move(baseURL)), m_timeout(timeout), m_refreshSkew(refreshSkew),
      m_tokenStore(tokenStore), m_language(std::move(language)), m_transport(transport),
      m_now(now ? std::move(now) : NowFunction([] { return QDateTime::currentDateTimeUtc(); })),
      m_onSessionExpired(std::move(onSessionExpired)), m_sleep(sleepSeconds)
{}

void APIClient::setOnSessionExpired(std::function<void()> callback)
{
    m_onSessionExpired = std::move(callback);
}

// An empty sleeper brings back the default one, so raw() can call m_sleep without checking it.
void APIClient::setSleeper(Sleeper sleeper)
{
    m_sleep = sleeper ? std::move(sleeper) : Sleeper(sleepSeconds);
}

// --- token session ---

std::optional<StoredTokens> APIClient::current()
{
    // The flag, not the presence of tokens, tells whether the store was read. An empty store is
    // therefore remembered too and not read again on each call.
    if (!m_loaded) {
        m_tokens = m_tokenStore->load();
        m_loaded = true;
    }
    return m_tokens;
}

bool APIClient::hasSession()
{
    return current().has_value();
}

// Shared by sign-in and renewal, so it leaves m_generation alone: requests under way when a
// renewal lands still belong to the session. Clearing m_didExpire lets the next expiry be
// announced again.
void APIClient::storeTokens(const QString &accessToken, const QString &refreshToken,
                            double expiresIn)
{
    m_tokens = StoredTokens::make(accessToken, refreshToken, expiresIn, m_now());
    m_loaded = true;
    m_didExpire = false;
    m_tokenStore->save(*m_tokens);
}

void APIClient::setTokens(const QString &accessToken, const QString &refreshToken, double expiresIn)
{
    // A renewal still waiting for the server now finds a different generation and drops its answer
    // instead of overwriting these tokens.
    ++m_generation;
    storeTokens(accessToken, refreshToken, expiresIn);
}

// Ends the session without calling the expiry callback. Setting m_loaded makes the empty state
// count as known, so current() does not go back to the store.
void APIClient::clearTokens()
{
    ++m_generation;
    m_tokens.reset();
    m_loaded = true;
    m_tokenStore->clear();
}

// Ends the session because it can no longer be renewed. The tokens are gone before the callback
// runs, so hasSession() is already false inside it. The flag is set before the call as well, so
// several failures in a row, or a callback that leads back here, announce the expiry once until
// new tokens are stored.
void APIClient::expire()
{
    ++m_generation;
    m_tokens.reset();
    m_loaded = true;
    m_tokenStore->clear();
    if (!m_didExpire) {
        m_didExpire = true;
        if (m_onSessionExpired) {
            m_onSessionExpired();
        }
    }
}

QCoro::Task<APIResult<QString>> APIClient::validAccessToken()
{
    const auto tokens = current();
    if (!tokens) {
        co_return APIError::noSession();
    }
    // Negative once the token has expired, which also leads to a renewal. With a skew of 60, a
    // token with 45 seconds left is renewed first and one with 61 seconds left is used as it is.
    const double left = m_now().msecsTo(tokens->accessExpiresAt) / 1000.0;
    if (left <= m_refreshSkew) {
        auto renewed = co_await refresh();
        if (!renewed) {
            co_return renewed.failure();
        }
        co_return renewed->accessToken;
    }
    co_return tokens->accessToken;
}

// Renews ahead of need, with the caller's own window in place of m_refreshSkew. Having no session
// counts as success, since there is nothing to renew.
QCoro::Task<APIResult<void>> APIClient::refreshIfNeeded(double within)
{
    const auto tokens = current();
    if (!tokens) {
        co_return {};
    }
    const double left = m_now().msecsTo(tokens->accessExpiresAt) / 1000.0;
    if (left <= within) {
        auto renewed = co_await refresh();
        if (!renewed) {
            co_return renewed.failure();
        }
    }
    co_return {};
}

// Callers that arrive while a renewal of the same session is running wait on that one, so the
// refresh token is not sent once for each of them.
QCoro::Task<APIResult<StoredTokens>> APIClient::refresh()
{
    // A renewal of an older session is never shared with the current one.
    if (!m_refreshTask || m_refreshGeneration != m_generation) {
        m_refreshGeneration = m_generation;
        m_refreshTask.emplace(doRefresh());
    }
    // A copy, because m_refreshTask may be reset or replaced by a newer session's renewal during
    // the wait.
    const SharedTask<APIResult<StoredTokens>> task = *m_refreshTask;
    auto result = co_await task;
    // Each waiter comes through here. The first one back empties the slot; the others find it
    // empty or holding a later renewal, which must stay.
    if (m_refreshTask && *m_refreshTask == task) {
        m_refreshTask.reset();
    }
    co_return result;
}

QCoro::Task<APIResult<StoredTokens>> APIClient::doRefresh()
{
    const auto tokens = current();
    if (!tokens) {
        expire();
        co_return APIError::sessionExpired();
    }
    // Noted before the request goes out, to be compared once the answer is in.
    const quint64 generation = m_generation;
    QJsonObject body;
    body.insert(QLatin1String("refresh_token"), tokens->refreshToken);
    // Goes straight to raw() and without an access token: the authorised way through perform()
    // could call refresh() again and wait on this very renewal.
    auto reply = co_await raw(QString::fromLatin1("POST"), QString::fromLatin1("/auth/refresh"),
                              Query(), QJsonValue(body), std::nullopt, std::nullopt, false);
    // Checked before the reply is looked at. A late 401 would otherwise expire the new session,
    // and a late success would replace its tokens.
    if (generation != m_generation) {
        // Signed out or signed in again meanwhile: this answer belongs to nobody.
        co_return APIError::noSession();
    }
    if (!reply) {
        const APIError *error = reply.apiError();
        // Only these two statuses mean that the refresh token was refused. A timeout, a lost
        // connection, a 429 or a 500 leaves the tokens in place, so a later call can try again.
        if (error && (error->status == 401 || error->status == 403)) {
            auto expired = APIError::sessionExpired(error->serverMessage);
            expire();
            co_return expired;
        }
        co_return reply.failure();
    }
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(*reply, &parseError);
    const auto pair = parseError.error == QJsonParseError::NoError
                          ? TokenPair::fromJson(document.object())
                          : std::nullopt;
    // A JSON array also parses without error, and object() then gives an empty object, so the
    // document's shape is checked by itself. The stored tokens stay as they were.
    if (!pair || !document.isObject()) {
        co_return Failure::other(QString::fromLatin1("The renewal reply is not a token pair"));
    }
    storeTokens(pair->accessToken, pair->refreshToken, static_cast<double>(pair->expiresIn));
    // Never co_return a member lvalue here: QCoro moves from a returned lvalue of another type.
    co_return APIResult<StoredTokens>(StoredTokens(*m_tokens));
}

// --- requests ---

QCoro::Task<APIClient::Bytes> APIClient::request(QString method, QString path, Query query,
                                                 std::optional<QJsonValue> json,
                                                 std::optional<QList<MultipartFile>> files,
                                                 bool auth)
{
    // Only a GET without a body is shared. Anything else may change something on the server, so
    // each call must reach it.
    if (method != GET || json || files) {
        co_return co_await perform(std::move(method), std::move(path), std::move(query),
                                   std::move(json), std::move(files), auth);
    }
    // The table is also keyed by the session, so that a GET of one session never answers
    // another's.
    const QString key =
        QString::number(m_generation) + QLatin1Char(' ') + cacheKey(method, path, query);
    if (auto found = m_inflightGET.find(key); found != m_inflightGET.end()) {
        const SharedTask<Bytes> shared = found.value();
        co_return co_await shared;
    }
    const SharedTask<Bytes> task(perform(method, path, query, std::nullopt, std::nullopt, auth));
    // A task starts running when it is created and may already be finished here; there is then
    // nothing left for others to wait on. The table holds requests in flight, not results, so a
    // GET made after this one has ended goes out again.
    if (!task.isFinished()) {
        m_inflightGET.insert(key, task);
    }
    auto result = co_await task;
    // The table may have changed during the wait, so the entry is looked up anew and erased only
    // if it still holds this task.
    if (auto found = m_inflightGET.find(key);
        found != m_inflightGET.end() && found.value() == task) {
        m_inflightGET.erase(found);
    }
    co_return result;
}

QCoro::Task<APIClient::Bytes> APIClient::perform(QString method, QString path, Query query,
                                                 std::optional<QJsonValue> json,
                                                 std::optional<QList<MultipartFile>> files,
                                                 bool auth)
{
    if (!auth) {
        co_return co_await raw(method, path, query, json, files, std::nullopt, false);
    }
    const quint64 generation = m_generation;
    auto token = co_await validAccessToken();
    if (!token) {
        co_return token.failure();
    }
    auto first = co_await raw(method, path, query, json, files, *token, false);
    const APIError *error = first.apiError();
    // Only a 401 to the session that sent the request is worth a new token. After a sign-out or a
    // new sign-in the answer is returned as it is, so the request is not repeated under another
    // session.
    if (first || !error || error->status != 401 || generation != m_generation) {
        co_return first;
    }
    QString retryToken;
    // Another request may have renewed the token meanwhile. If A and B both went out with T1 and
    // A's 401 has already led to T2, B's 401 finds T2 stored and uses it without a second renewal.
    if (const auto stored = current(); stored && stored->accessToken != *token) {
        retryToken = stored->accessToken;
    } else {
        auto renewed = co_await refresh();
        if (!renewed) {
            co_return renewed.failure();
        }
        retryToken = renewed->accessToken;
    }
    // The last attempt: a second 401 goes to the caller.
    co_return co_await raw(method, path, query, json, files, retryToken, false);
}

QCoro::Task<APIClient::Bytes> APIClient::raw(QString method, QString path, Query query,
                                             std::optional<QJsonValue> json,
                                             std::optional<QList<MultipartFile>> files,
                                             std::optional<QString> token, bool retried429)
{
    auto built = buildRequest(method, path, query, json, files, token);
    if (!built) {
        co_return built.failure();
    }
    auto sent = co_await withTimeout(m_timeout, std::move(*built));
    if (!sent) {
        // A failure that is already an APIError, such as the time limit, passes through; any other
        // transport failure is reported as a network error.
        const APIError *error = sent.apiError();
        co_return error ? *error : APIError::network;
    }
    const HTTPResponse &response = *sent;
    if (response.status == 429) {
        // One second when the header is missing or is not a plain number.
        const double delay = retryAfter(response).value_or(1.0);
        if (retried429) {
            APIError limited{
                APIError::Kind::rateLimited,         429,   QString::fromLatin1("rate_limited"),
                QString::fromLatin1("rate limited"), delay, std::nullopt};
            if (auto server = serverMessage(response.body)) {
                limited.code = server->first;
                limited.serverMessage = server->second;
            }
            co_return limited;
        }
        if (delay > 0) {
            // At most 15 minutes: a Retry-After of 3600 waits 900 seconds and then tries again.
            // Zero or a negative number retries at once.
            co_await m_sleep(std::min(delay, 900.0));
        }
        // Passing true makes a second 429 end in the rateLimited error above, so this recursion
        // goes one level deep. The request is built again from the same arguments and token.
        co_return co_await raw(std::move(method), std::move(path), std::move(query),
                               std::move(json), std::move(files), std::move(token), true);
    }
    if (response.status >= 200 && response.status <= 299) {
        co_return Bytes(QByteArray(response.body));
    }
    // Stands when the body carries no usable error object: a bare 503 gives the code "http_503"
    // and the message "HTTP 503".
    APIError failed{APIError::Kind::http,
                    response.status,
                    QString::fromLatin1("http_%1").arg(response.status),
                    QString::fromLatin1("HTTP %1").arg(response.status),
                    std::nullopt,
                    std::nullopt};
    if (auto server = serverMessage(response.body)) {
        failed.code = server->first;
        failed.message = server->second;
        failed.serverMessage = server->second;
    }
    co_return failed;
}

QCoro::Task<APIResult<HTTPResponse>> APIClient::withTimeout(double seconds, HTTPRequest request)
{
    // The race's result is held only while this coroutine waits: the timer keeps a weak
    // reference, so a reply body is not kept alive until the timer would have fired.
    auto done = std::make_shared<Completion<APIResult<HTTPResponse>>>();
    // Runs on its own, with its own copy of the completion. When the timer wins, the transport's
    // request is not cancelled here; its later answer finds the race over.
    sendInto(m_transport, std::move(request), *done);
    if (!done->isDone()) {
        // Capped below the largest int (2,147,483,647), which the conversion could otherwise
        // exceed. A limit of 30 becomes 30000 ms; zero or less fires as soon as the event loop
        // turns.
        const int ms = seconds > 0 ? static_cast<int>(std::min(seconds * 1000.0, 2.0e9)) : 0;
        // The limit belongs to this client: it ends with it, and never resumes a request into
        // a client that is gone.
        QTimer::singleShot(ms, &m_timers, [weak = std::weak_ptr(done)] {
            if (auto race = weak.lock()) {
                race->complete(APIError::timeout);
            }
        });
    }
    co_return co_await *done;
}

// --- building ---

APIResult<QUrl> APIClient::url(const QString &path, const Query &query) const
{
    QString base = m_baseURL.toString(QUrl::FullyEncoded);
    // Exactly one slash joins the two parts: a base ending in "/api/" with the path "items" gives
    // "/api/items".
    if (base.endsWith(QLatin1Char('/'))) {
        base.chop(1);
    }
    const QString p = path.startsWith(QLatin1Char('/')) ? path : QLatin1Char('/') + path;
    // The path must address exactly what it names: no query or fragment hidden in it and no
    // dot segments (identifiers go in through APIPath, which encodes them).
    if (p.contains(QLatin1Char('?')) || p.contains(QLatin1Char('#'))) {
        return APIError::invalidPath();
    }
    const QStringList segments = p.split(QLatin1Char('/'));
    for (const QString &segment : segments) {
        // Compared after decoding, so that "%2e%2e" is refused just like "..".
        const QString decoded = QUrl::fromPercentEncoding(segment.toUtf8());
        if (decoded == QLatin1String(".") || decoded == QLatin1String("..")) {
            return APIError::invalidPath();
        }
    }
    QUrl result(base + p, QUrl::StrictMode);
    if (!result.isValid() || result.isRelative()) {
        return APIError::invalidPath();
    }
    QStringList items;
    for (auto it = query.begin(); it != query.end(); ++it) {
        // A parameter with no value or an empty one is left out of the address altogether.
        if (it.value() && !it.value()->isEmpty()) {
            items.append(QString::fromLatin1(APIPath::queryComponent(it.key())) + QLatin1Char('=') +
                         QString::fromLatin1(APIPath::queryComponent(*it.value())));
        }
    }
    if (!items.isEmpty()) {
        result.setQuery(items.join(QLatin1Char('&')), QUrl::StrictMode);
    }
    return result;
}

// Names a request by its method, path and sorted query, for example "GET /items?limit=20&page=2";
// request() puts the generation in front. A missing value is written like an empty one, which fits
// url(), where both are left out.
QString APIClient::cacheKey(const QString &method, const QString &path, const Query &query)
{
    QStringList pieces;
    // QMap iterates in ascending order of names.
    for (auto it = query.begin(); it != query.end(); ++it) {
        pieces.append(it.key() + QLatin1Char('=') + it.value().value_or(QString()));
    }
    return method + QLatin1Char(' ') + path + QLatin1Char('?') + pieces.join(QLatin1Char('&'));
}

APIResult<QByteArray> APIClient::writeJSON(const QJsonValue &value)
{
    if (!isWritableJson(value)) {
        return Failure::other(QString::fromLatin1("The request body cannot be written as JSON"));
    }
    if (value.isObject()) {
        return QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
    }
    if (value.isArray()) {
        return QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact);
    }
    // A bare value: written inside an array, then taken out of it.
    QByteArray wrapped = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    // Drops the two brackets: 42 is written as "[42]", four bytes, and the two from position 1 are
    // kept.
    return wrapped.mid(1, wrapped.size() - 2);
}

APIResult<HTTPRequest> APIClient::buildRequest(const QString &method, const QString &path,
                                               const Query &query,
                                               const std::optional<QJsonValue> &json,
                                               const std::optional<QList<MultipartFile>> &files,
                                               const std::optional<QString> &token) const
{
    auto address = url(path, query);
    if (!address) {
        return address.failure();
    }
    HTTPRequest request;
    request.url = std::move(*address);
    request.method = method.toUtf8();
    request.timeout = m_timeout;
    // The language is asked for at each build, so a change applies from the next request on,
    // including a repeat after a 429.
    request.headers = {
        {"Accept", "application/json"},
        {"Accept-Language", (m_language ? m_language() : QString()).toUtf8()},
        {"User-Agent", Config::userAgent},
    };
    if (token) {
        request.headers.append(qMakePair(QByteArray("Authorization"), "Bearer " + token->toUtf8()));
    }
    if (files) {
        QList<QPair<QString, QString>> fields;
        if (json && json->isObject()) {
            const QJsonObject object = json->toObject();
            // Beside files, the JSON object travels as form fields, and those are text. It is all
            // or nothing: a single value that is not a string means that no fields are added.
            const bool allText = std::all_of(object.begin(), object.end(),
                                             [](const QJsonValue &v) { return v.isString(); });
            if (allText) {
                for (auto it = object.begin(); it != object.end(); ++it) {
                    fields.append({it.key(), it.value().toString()});
                }
            }
        }
        auto encoded = MultipartBody::encode(fields, *files);
        request.body = std::move(encoded.body);
        request.headers.append(qMakePair(QByteArray("Content-Type"), encoded.contentType.toUtf8()));
    } else if (json) {
        auto body = writeJSON(*json);
        if (!body) {
            return body.failure();
        }
        request.body = std::move(*body);
        request.headers.append(
            qMakePair(QByteArray("Content-Type"), QByteArray("application/json")));
    }
    return request;
}

void APIClient::prepareRetryTimer(QTimer &timer, double seconds)
{
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    // Rounded up so that the wait is never shorter than asked: 1.2345 seconds become 1235 ms. The
    // precise timer type serves the same end, since a coarse one may fire early.
    const double milliseconds = seconds > 0 ? std::ceil(seconds * 1000.0) : 0.0;
    timer.setInterval(static_cast<int>(std::min(milliseconds, 2.0e9)));
}

std::optional<double> APIClient::retryAfter(const HTTPResponse &response)
{
    const auto value = response.header(QString::fromLatin1("Retry-After"));
    if (!value) {
        return std::nullopt;
    }
    static const QRegularExpression number(
        QString::fromLatin1("^[+-]?([0-9]+\\.?[0-9]*|\\.[0-9]+)([eE][+-]?[0-9]+)?$"));
    if (!number.match(*value).hasMatch()) {
        return std::nullopt;
    }
    bool ok = false;
    const double seconds = value->toDouble(&ok);
    // A number too large for a double, such as 1e999, passes the pattern but fails here.
    return ok ? std::optional<double>(seconds) : std::nullopt;
}

// Reads bodies of the form {"error": {"code": "...", "message": "..."}}. A part that is missing or
// not a string comes back empty; with both empty there is no result, and the caller keeps its own
// wording.
std::optional<std::pair<QString, QString>> APIClient::serverMessage(const QByteArray &body)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
        return std::nullopt;
    }
    const QJsonValue error = document.object().value(QLatin1String("error"));
    if (!error.isObject()) {
        return std::nullopt;
    }
    const QJsonObject object = error.toObject();
    const QJsonValue code = object.value(QLatin1String("code"));
    const QJsonValue message = object.value(QLatin1String("message"));
    std::pair<QString, QString> pair{code.isString() ? code.toString() : QString(),
                                     message.isString() ? message.toString() : QString()};
    if (pair.first.isEmpty() && pair.second.isEmpty()) {
        return std::nullopt;
    }
    return pair;
}
