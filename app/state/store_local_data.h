#pragma once

#include "state/local_data.h"

#include <QString>

#include <functional>

class APIClient;
class DiskCache;
class KeychainStore;
class MediaCache;

// The application's stores as the state object sees them. Every pointer is Not owned and may be
// null (that part is then skipped); each store ignores its own failures. Each account's
// snapshots and media are in a folder of their own (AccountFolders) below `snapshotsRoot` and
// `mediaRoot`; the caches are closed until an account is opened.
class StoreLocalData final : public LocalData
{
public:
    StoreLocalData(KeychainStore *keychain, APIClient *client, DiskCache *cache, MediaCache *media,
                   QString snapshotsRoot, QString mediaRoot, std::function<void()> clearBadge = {});

    void removeAllSecrets() override;
    void clearTokens() override;
    void removeAllSnapshots() override;
    void removeAllMedia() override;
    void clearBadge() override;
    void openAccount(std::int64_t account) override;
    void closeAccount() override;

private:
    KeychainStore *m_keychain;
    APIClient *m_client;
    DiskCache *m_cache;
    MediaCache *m_media;
    std::function<void()> m_clearBadge;
    QString m_snapshotsRoot;
    QString m_mediaRoot;
};
