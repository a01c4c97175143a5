/*
 * Builds the fixed APIError values, converts kinds to and from their text form, and chooses what
 * the user reads for a failure. The choice is made in the message overload that takes a lookup
 * function: a server message on a 400 comes first, then the key found by localKey, then the server
 * message of other HTTP errors, and last the general error text.
 */
#include "api_error.h"

#include "localizer.h"

#include <QHash>

APIError APIError::noSession()
{
    return {Kind::unauthorized,           401,          QStringLiteral("no_session"),
            QStringLiteral("No session"), std::nullopt, std::nullopt};
}

// The server message is carried along but not displayed by message: the status is 401, and the
// unauthorized kind already has its own key.
APIError APIError::sessionExpired(std::optional<QString> serverMessage)
{
    return {Kind::unauthorized,
            401,
            QStringLiteral("session_expired"),
            QStringLiteral("Session expired"),
            std::nullopt,
            std::move(serverMessage)};
}

// No rule in localKey matches this code or status 200, so the user reads the general
// "common.error" text.
APIError APIError::decode()
{
    return {Kind::http,   200,         QStringLiteral("decode"), QStringLiteral("Invalid response"),
            std::nullopt, std::nullopt};
}

APIError APIError::invalidPath()
{
    return {Kind::http,
            0,
            QStringLiteral("invalid_path"),
            QStringLiteral("Invalid request path"),
            std::nullopt,
            std::nullopt};
}

// The code is among localKey's known codes, so its own text is used even when the status is 500 or
// above.
APIError APIError::replyTooLarge(std::int64_t status)
{
    return {Kind::http,
            status,
            QStringLiteral("reply_too_large"),
            QStringLiteral("Reply too large"),
            std::nullopt,
            std::nullopt};
}

namespace APIErrorKinds {

QString rawValue(APIError::Kind kind)
{
    switch (kind) {
    case APIError::Kind::http:
        return QStringLiteral("http");
    case APIError::Kind::network:
        return QStringLiteral("network");
    case APIError::Kind::timeout:
        return QStringLiteral("timeout");
    case APIError::Kind::unauthorized:
        return QStringLiteral("unauthorized");
    case APIError::Kind::rateLimited:
        return QStringLiteral("rateLimited");
    }
    // Reached only by a value outside the enumeration; the result is then a null string.
    return {};
}

std::optional<APIError::Kind> fromRawValue(const QString &raw)
{
    // Compares against rawValue, so each spelling exists once and matching is case-sensitive. A
    // new kind must be added to this list as well, or its text will not convert back.
    for (auto kind : {APIError::Kind::http, APIError::Kind::network, APIError::Kind::timeout,
                      APIError::Kind::unauthorized, APIError::Kind::rateLimited}) {
        if (rawValue(kind) == raw) {
            return kind;
        }
    }
    return std::nullopt;
}

} // namespace APIErrorKinds

namespace APIErrorText {

QString message(const Failure &failure, const Localizer &localizer)
{
    // Capturing by reference is enough, since the lookup is used only during this call.
    return message(failure, [&localizer](const QString &key) { return localizer.text(key); });
}
namespace {

// Finds the localization key for an error, or nothing when no rule fits. Every kind except http is
// settled by the kind alone; HTTP errors go on to the code and then the status.
std::optional<QString> localKey(const APIError &error)
{
    switch (error.kind) {
    case APIError::Kind::network:
        return QStringLiteral("errors.network");
    case APIError::Kind::timeout:
        return QStringLiteral("errors.timeout");
    case APIError::Kind::unauthorized:
        return QStringLiteral("errors.session_expired");
    case APIError::Kind::rateLimited:
        return QStringLiteral("errors.rate_limited");
    case APIError::Kind::http:
        break;
    }
    static const QStringList knownCodes = {
        QStringLiteral("invalid_credentials"),
        QStringLiteral("invalid_code"),
        QStringLiteral("locked"),
        QStringLiteral("rate_limited"),
        QStringLiteral("session_expired"),
        QStringLiteral("network"),
        QStringLiteral("timeout"),
        QStringLiteral("server"),
        QStringLiteral("call_failed"),
        QStringLiteral("sip_unavailable"),
        QStringLiteral("reply_too_large"),
    };
    // Lowercased for these rules only, so "LOCKED" also finds "errors.locked".
    const QString code = error.code.toLower();
    if (knownCodes.contains(code)) {
        return QStringLiteral("errors.") + code;
    }
    // Tested before the credential rule: a code like "password_locked" reads as locked, not as
    // wrong credentials.
    if (code.contains(QLatin1String("lock")) || error.status == 423) {
        return QStringLiteral("errors.locked");
    }
    if (code.contains(QLatin1String("credential")) || code.contains(QLatin1String("password"))) {
        return QStringLiteral("errors.invalid_credentials");
    }
    // Comes last so that a more specific code wins: a 503 with "sip_unavailable" keeps its own
    // text, and one with an unknown code becomes "errors.server".
    if (error.status >= 500) {
        return QStringLiteral("errors.server");
    }
    return std::nullopt;
}

bool hasServerMessage(const APIError &error)
{
    return error.serverMessage && !error.serverMessage->isEmpty();
}

} // namespace

QString message(const Failure &failure, const std::function<QString(const QString &)> &text)
{
    const APIError *error = failure.apiError();
    if (!error) {
        return text(QStringLiteral("common.error"));
    }
    // Has to precede localKey: a 400 with code "invalid_code" shows the server's message if there
    // is one, and "errors.invalid_code" otherwise.
    if (error->status == 400 && hasServerMessage(*error)) {
        return *error->serverMessage;
    }
    if (auto key = localKey(*error)) {
        return text(*key);
    }
    // Reached when localKey found nothing, for example a 404 with an unknown code.
    if (error->kind == APIError::Kind::http && hasServerMessage(*error)) {
        return *error->serverMessage;
    }
    return text(QStringLiteral("common.error"));
}

// The code is compared as received, case included, unlike in localKey. A failure without an
// APIError gives false.
bool isSMSDisabled(const Failure &failure)
{
    const APIError *error = failure.apiError();
    return error && error->status == 403 && error->code == QLatin1String("sms_disabled");
}

bool isChatDisabled(const Failure &failure)
{
    const APIError *error = failure.apiError();
    return error && error->status == 403 && error->code == QLatin1String("chat_disabled");
}

} // namespace APIErrorText
