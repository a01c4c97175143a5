#pragma once

#include <cstdint>

// What of the account lives outside the state object, and what the local wipe erases there. The
// application's implementation works on the secret store, the REST client, the two caches and
// the launcher badge; each operation ignores its own failures.
class LocalData
{
public:
    virtual ~LocalData() = default;
    // Every secret but the device identifier.
    virtual void removeAllSecrets() = 0;
    // The REST client forgets its tokens (called later on the main thread, not awaited).
    virtual void clearTokens() = 0;
    // The snapshots and the downloaded media of the account in use, and the files of no known
    // account.
    virtual void removeAllSnapshots() = 0;
    virtual void removeAllMedia() = 0;
    // The unread badge of the launcher entry.
    virtual void clearBadge() = 0;
    // The snapshots and media read and written from now on are this account's own; files of no
    // known account (kept before each account had its own) are deleted first.
    virtual void openAccount(std::int64_t account) = 0;
    // No account's: nothing is read or written on disk until the next `openAccount`.
    virtual void closeAccount() = 0;
};
