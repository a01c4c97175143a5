// Sign-in, pairing, sign-out and device registration.
#include "api_client.h"

#include "config.h"

#include <QJsonObject>

// Shared by login and pair, which differ only in path and body. Success is reported only once the
// new tokens are set, so a caller can send authenticated requests as soon as this returns.
QCoro::Task<APIResult<void>> APIClient::signIn(QString path, QJsonObject body)
{
    // The last argument turns authentication off: no bearer token is sent or renewed, and a 401
    // comes straight back as the failure instead of starting a renewal and a retry.
    auto reply = co_await request(QString::fromLatin1("POST"), path, {}, QJsonValue(body),
                                  std::nullopt, false);
    if (!reply) {
        co_return reply.failure();
    }
    // A reply that is not a token pair ends here with the decode error, before setTokens, so a
    // session already in place is kept.
    auto pair = APIDecoding::value<TokenPair>(*reply);
    if (!pair) {
        co_return pair.failure();
    }
    setTokens(pair->accessToken, pair->refreshToken, static_cast<double>(pair->expiresIn));
    co_return {};
}

QCoro::Task<APIResult<void>> APIClient::login(QString account, QString password, QString deviceUUID,
                                              QString deviceName)
{
    // Not a coroutine itself: the strings are copied into the JSON object before signIn starts, so
    // its task never refers to the parameters of this call.
    return signIn(
        QString::fromLatin1("/auth/login"),
        QJsonObject{
            {QString::fromLatin1("account"), account},
            {QString::fromLatin1("password"), password},
            {QString::fromLatin1("device_uuid"), deviceUUID},
            {QString::fromLatin1("platform"), QString::fromLatin1(Config::authPlatform)},
            {QString::fromLatin1("device_name"), deviceName},
            {QString::fromLatin1("app_version"), QString::fromLatin1(Config::marketingVersion)},
        });
}

QCoro::Task<APIResult<void>> APIClient::pair(QString code, QString deviceUUID, QString deviceName)
{
    return signIn(
        QString::fromLatin1("/auth/pair"),
        QJsonObject{
            {QString::fromLatin1("code"), code},
            {QString::fromLatin1("device_uuid"), deviceUUID},
            {QString::fromLatin1("platform"), QString::fromLatin1(Config::authPlatform)},
            {QString::fromLatin1("device_name"), deviceName},
            {QString::fromLatin1("app_version"), QString::fromLatin1(Config::marketingVersion)},
        });
}

// The parameters are taken by value because the coroutine outlives the caller's temporaries;
// references could dangle once it suspends.
QCoro::Task<APIResult<void>> APIClient::ignoringBody(QString method, QString path,
                                                     std::optional<QJsonValue> json)
{
    auto reply = co_await request(method, path, {}, json, std::nullopt, true);
    if (!reply) {
        co_return reply.failure();
    }
    co_return {};
}

// Only tells the service. The tokens stay in place, and because the request carries the bearer
// token, clearTokens has to come after it.
QCoro::Task<APIResult<void>> APIClient::logout()
{
    return ignoringBody(QString::fromLatin1("POST"), QString::fromLatin1("/auth/logout"),
                        std::nullopt);
}

QCoro::Task<APIResult<void>> APIClient::unregisterDevice()
{
    return ignoringBody(QString::fromLatin1("DELETE"), QString::fromLatin1("/devices"),
                        std::nullopt);
}

QCoro::Task<APIResult<void>> APIClient::registerDevice(QString deviceName)
{
    // An explicit null keeps "push_token" in the body; an undefined value would drop the key from
    // the object.
    return ignoringBody(
        QString::fromLatin1("POST"), QString::fromLatin1("/devices"),
        QJsonObject{
            {QString::fromLatin1("push_token"), QJsonValue::Null},
            {QString::fromLatin1("app_version"), QString::fromLatin1(Config::marketingVersion)},
            {QString::fromLatin1("device_name"), deviceName},
        });
}

QCoro::Task<APIResult<MeResponse>> APIClient::me()
{
    // The defaults matter: with no query and no body this GET can be shared, and it is
    // authenticated. Each caller decodes the bytes for itself.
    auto reply = co_await request(QString::fromLatin1("GET"), QString::fromLatin1("/me"));
    if (!reply) {
        co_return reply.failure();
    }
    co_return APIDecoding::value<MeResponse>(*reply);
}
