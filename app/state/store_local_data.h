#pragma once

#include "state/local_data.h"

#include <functional>

class APIClient;
class DiskCache;
class KeychainStore;
class MediaCache;

// The local wipe over the application's stores. Every pointer is Not owned and may be null (that
// part is then skipped); each store ignores its own failures.
class StoreLocalData final : public LocalData
{
public:
    StoreLocalData(KeychainStore *keychain, APIClient *client, DiskCache *cache, MediaCache *media,
                   std::function<void()> clearBadge = {});

    void removeAllSecrets() override;
    void clearTokens() override;
    void removeAllSnapshots() override;
    void removeAllMedia() override;
    void clearBadge() override;

private:
    KeychainStore *m_keychain;
    APIClient *m_client;
    DiskCache *m_cache;
    MediaCache *m_media;
    std::function<void()> m_clearBadge;
};
