#pragma once

#include <QString>

#include <optional>

// The few secret values kept between launches, by key. Reads never fail (unreadable data is
// absent); writes do not report failures.
class SecretStore
{
public:
    virtual ~SecretStore() = default;
    virtual std::optional<QString> string(const QString &key) = 0;
    // A value stores it, nothing removes the key.
    virtual void set(const std::optional<QString> &value, const QString &key) = 0;
};
