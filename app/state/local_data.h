#pragma once

// What the local wipe erases outside the state object. The application's implementation works
// on the secret store, the REST client, the two caches and the launcher badge; each operation
// ignores its own failures.
class LocalData
{
public:
    virtual ~LocalData() = default;
    // Every secret but the device identifier.
    virtual void removeAllSecrets() = 0;
    // The REST client forgets its tokens (called later on the main thread, not awaited).
    virtual void clearTokens() = 0;
    // All disk snapshots and all downloaded media.
    virtual void removeAllSnapshots() = 0;
    virtual void removeAllMedia() = 0;
    // The unread badge of the launcher entry.
    virtual void clearBadge() = 0;
};
