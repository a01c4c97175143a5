/*
 * Reads a token answer from JSON, turns a lifetime into an absolute expiry time, and keeps a
 * session in memory. Parsing is all or nothing: one missing or mistyped key yields no pair. The
 * memory store takes its lock in every operation and hands out copies, so callers share no state
 * with it.
 */
#include "token_session.h"

#include <QJsonValue>
#include <QTimeZone>

#include <cmath>

namespace {
const QDateTime referenceDate(QDate(2001, 1, 1), QTime(0, 0), QTimeZone::utc());
}

StoredTokens StoredTokens::make(const QString &accessToken, const QString &refreshToken,
                                double expiresIn, const QDateTime &now)
{
    // A lifetime that is not finite counts as zero, so the token expires at `now`. The clamp keeps
    // the value within what the cast to qint64 can hold; 3600 seconds become 3,600,000 ms.
    const double ms = std::isfinite(expiresIn) ? std::clamp(expiresIn * 1000.0, -1e15, 1e15) : 0;
    return {accessToken, refreshToken, now.addMSecs(static_cast<qint64>(ms))};
}

QJsonObject StoredTokens::toJson() const
{
    // Dividing by 1000.0 keeps the milliseconds: an expiry 1,500 ms after the reference date is
    // written as 1.5, and one before it is negative.
    return {{QStringLiteral("accessToken"), accessToken},
            {QStringLiteral("refreshToken"), refreshToken},
            {QStringLiteral("accessExpiresAt"), referenceDate.msecsTo(accessExpiresAt) / 1000.0}};
}

MemoryTokenStore::MemoryTokenStore(std::optional<StoredTokens> tokens) : m_tokens(std::move(tokens))
{}

std::optional<StoredTokens> MemoryTokenStore::load()
{
    QMutexLocker locker(&m_lock);
    ++m_loads;
    return m_tokens;
}

void MemoryTokenStore::save(const StoredTokens &tokens)
{
    QMutexLocker locker(&m_lock);
    m_tokens = tokens;
}

void MemoryTokenStore::clear()
{
    QMutexLocker locker(&m_lock);
    m_tokens.reset();
}

int MemoryTokenStore::loadCount() const
{
    QMutexLocker locker(&m_lock);
    return m_loads;
}

std::optional<StoredTokens> MemoryTokenStore::peek() const
{
    QMutexLocker locker(&m_lock);
    return m_tokens;
}

std::optional<TokenPair> TokenPair::fromJson(const QJsonValue &json)
{
    if (!json.isObject()) {
        return std::nullopt;
    }
    const QJsonObject object = json.toObject();
    const QJsonValue access = object.value(QLatin1String("access_token"));
    const QJsonValue refresh = object.value(QLatin1String("refresh_token"));
    const QJsonValue expires = object.value(QLatin1String("expires_in"));
    if (!access.isString() || !refresh.isString() || !expires.isDouble()) {
        return std::nullopt;
    }
    // An integer: exactly integral and within 64 bits.
    const QVariant number = expires.toVariant();
    std::int64_t seconds = 0;
    // A number held as a 64-bit integer is taken directly, since a double cannot represent every
    // integer above 2^53.
    if (number.typeId() == QMetaType::LongLong) {
        seconds = number.toLongLong();
    } else {
        const double value = expires.toDouble();
        // 3600.5 is refused. The bounds lie just inside the 64-bit range, because casting a double
        // beyond it is undefined. Zero and negative lifetimes pass.
        if (!std::isfinite(value) || std::trunc(value) != value || value < -9.2e18 ||
            value > 9.2e18) {
            return std::nullopt;
        }
        seconds = static_cast<std::int64_t>(value);
    }
    return TokenPair{access.toString(), refresh.toString(), seconds};
}
