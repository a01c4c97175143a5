#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <variant>

// The one error of the REST client.
struct APIError {
    enum class Kind { http, network, timeout, unauthorized, rateLimited };

    Kind kind = Kind::http;
    // The HTTP status of the reply that failed; 0 when there was no reply.
    std::int64_t status = 0;
    QString code;
    // A short description for the log: never shown to the user.
    QString message;
    // The wait the service asked for; only on rate-limited errors.
    std::optional<double> retryAfter;
    // The message of the service's error body, when there was one.
    std::optional<QString> serverMessage;

    bool operator==(const APIError &) const = default;

    static const APIError network;
    static const APIError timeout;
    // An authenticated request without any session.
    static APIError noSession();
    // The session ended: its renewal was refused, or there was nothing to renew.
    static APIError sessionExpired(std::optional<QString> serverMessage = std::nullopt);
    // A successful reply whose body does not fit the expected record.
    static APIError decode();
    // A request path that would not address what it names (an identifier that is empty, "."
    // or "..", or a path that does not form a valid URL): refused before anything is sent.
    static APIError invalidPath();
    // A reply whose body passed the transport's cap, with the reply's status: it was not read.
    static APIError replyTooLarge(std::int64_t status);
};

inline const APIError APIError::network{APIError::Kind::network,
                                        0,
                                        QStringLiteral("network"),
                                        QStringLiteral("Network error"),
                                        std::nullopt,
                                        std::nullopt};
inline const APIError APIError::timeout{APIError::Kind::timeout,
                                        0,
                                        QStringLiteral("timeout"),
                                        QStringLiteral("Request timed out"),
                                        std::nullopt,
                                        std::nullopt};

namespace APIErrorKinds {
QString rawValue(APIError::Kind kind);
// Exactly "http", "network", "timeout", "unauthorized" or "rateLimited"; nothing otherwise.
std::optional<APIError::Kind> fromRawValue(const QString &raw);
} // namespace APIErrorKinds

// Any failure of a client operation. Nearly all are an APIError; a few are not: a reply that is
// not JSON at all (given to a list or wrapper decoder), a request body that cannot be written as
// JSON, a renewal reply that is not a token pair, a cancelled wait. Those carry a description.
class Failure
{
public:
    Failure(APIError error) : m_error(std::move(error)) {}
    static Failure other(QString description)
    {
        Failure failure(APIError{});
        failure.m_error.reset();
        failure.m_description = std::move(description);
        return failure;
    }

    // The APIError, or null for the other failures.
    const APIError *apiError() const { return m_error ? &*m_error : nullptr; }
    QString description() const { return m_error ? m_error->message : m_description; }

    bool operator==(const Failure &) const = default;

private:
    std::optional<APIError> m_error;
    QString m_description;
};

// The outcome of a client operation: a value, or the failure.
template <typename T> class APIResult
{
public:
    APIResult(T value) : m_data(std::in_place_index<0>, std::move(value)) {}
    APIResult(Failure failure) : m_data(std::in_place_index<1>, std::move(failure)) {}
    APIResult(APIError error) : m_data(std::in_place_index<1>, Failure(std::move(error))) {}

    bool ok() const { return m_data.index() == 0; }
    explicit operator bool() const { return ok(); }

    T &value() { return std::get<0>(m_data); }
    const T &value() const { return std::get<0>(m_data); }
    T &operator*() { return value(); }
    const T &operator*() const { return value(); }
    T *operator->() { return &value(); }
    const T *operator->() const { return &value(); }

    const Failure &failure() const { return std::get<1>(m_data); }
    // The APIError of a failure, or null (for a success and for the other failures).
    const APIError *apiError() const { return ok() ? nullptr : failure().apiError(); }

private:
    std::variant<T, Failure> m_data;
};

template <> class APIResult<void>
{
public:
    APIResult() = default;
    APIResult(Failure failure) : m_failure(std::move(failure)) {}
    APIResult(APIError error) : m_failure(Failure(std::move(error))) {}

    bool ok() const { return !m_failure.has_value(); }
    explicit operator bool() const { return ok(); }
    const Failure &failure() const { return *m_failure; }
    const APIError *apiError() const { return ok() ? nullptr : m_failure->apiError(); }

private:
    std::optional<Failure> m_failure;
};

class Localizer;

// Turns any failure into the text the user reads.
namespace APIErrorText {
// text: a localization key to its display text (the application passes its string lookup).
QString message(const Failure &failure, const std::function<QString(const QString &)> &text);
// The same, in the localizer's language.
QString message(const Failure &failure, const Localizer &localizer);
// True only for status 403 with the code exactly "sms_disabled".
bool isSMSDisabled(const Failure &failure);
// True only for status 403 with the code exactly "chat_disabled".
bool isChatDisabled(const Failure &failure);
} // namespace APIErrorText
