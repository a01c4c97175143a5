#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QMutex>
#include <QString>

#include <cstdint>
#include <optional>

// The token session as it is kept between launches.
struct StoredTokens {
    QString accessToken;
    QString refreshToken;
    QDateTime accessExpiresAt;

    bool operator==(const StoredTokens &) const = default;

    static StoredTokens make(const QString &accessToken, const QString &refreshToken,
                             double expiresIn, const QDateTime &now);
    // The whole record under the keys "accessToken", "refreshToken" and "accessExpiresAt"
    // (seconds since 2001-01-01 00:00:00 UTC).
    QJsonObject toJson() const;
};

// Where the token session persists. No operation reports a failure: a store that loads nothing
// means no session.
class TokenStoring
{
public:
    virtual ~TokenStoring() = default;
    virtual std::optional<StoredTokens> load() = 0;
    virtual void save(const StoredTokens &tokens) = 0;
    virtual void clear() = 0;
};

// Keeps the tokens in memory, under a lock. Counts its loads (tests check that the client reads
// its store once).
class MemoryTokenStore : public TokenStoring
{
public:
    explicit MemoryTokenStore(std::optional<StoredTokens> tokens = std::nullopt);

    std::optional<StoredTokens> load() override;
    void save(const StoredTokens &tokens) override;
    void clear() override;

    int loadCount() const;
    // What the store holds now, without counting a load.
    std::optional<StoredTokens> peek() const;

private:
    mutable QMutex m_lock;
    std::optional<StoredTokens> m_tokens;
    int m_loads = 0;
};

// The service's token answer (sign-in, pairing and renewal).
struct TokenPair {
    QString accessToken;
    QString refreshToken;
    std::int64_t expiresIn = 0;

    bool operator==(const TokenPair &) const = default;

    // "access_token" and "refresh_token" (strings) and "expires_in" (integer) are required;
    // other keys are ignored.
    static std::optional<TokenPair> fromJson(const QJsonValue &json);
};
