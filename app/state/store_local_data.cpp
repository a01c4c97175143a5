/*
 * Passes each operation on the local stores to the store concerned, skipping one that is null.
 * Opening an account points each cache at that account's folder below its root, and closing an
 * account asks for no files to be deleted. The two cache removals empty the cache, close it and
 * then drop its folder, so the cache needs openAccount before it is used again.
 */
#include "state/store_local_data.h"

#include "api/api_client.h"
#include "store/account_folders.h"
#include "store/disk_cache.h"
#include "store/keychain_store.h"
#include "store/media_cache.h"

#include <QDir>

StoreLocalData::StoreLocalData(KeychainStore *keychain, APIClient *client, DiskCache *cache,
                               MediaCache *media, QString snapshotsRoot, QString mediaRoot,
                               std::function<void()> clearBadge)
    : m_keychain(keychain), m_client(client), m_cache(cache), m_media(media),
      m_clearBadge(std::move(clearBadge)), m_snapshotsRoot(std::move(snapshotsRoot)),
      m_mediaRoot(std::move(mediaRoot))
{}

void StoreLocalData::removeAllSecrets()
{
    if (m_keychain)
        m_keychain->removeAllSecrets();
}

void StoreLocalData::clearTokens()
{
    if (m_client)
        m_client->clearTokens();
}

void StoreLocalData::removeAllSnapshots()
{
    if (!m_cache)
        return;
    // The account's folder goes too: nothing says which accounts used this computer.
    const QString folder = m_cache->directory();
    m_cache->removeAll();
    m_cache->close();
    // rmdir deletes only an empty folder, so a file left behind by removeAll keeps the folder in
    // place. The root itself is spared.
    if (!folder.isEmpty() && folder != m_snapshotsRoot)
        QDir().rmdir(folder);
    AccountFolders::removeUnowned(m_snapshotsRoot);
}

void StoreLocalData::removeAllMedia()
{
    if (!m_media)
        return;
    const QString folder = m_media->directory();
    m_media->removeAll();
    m_media->close();
    if (!folder.isEmpty() && folder != m_mediaRoot)
        QDir().rmdir(folder);
    AccountFolders::removeUnowned(m_mediaRoot);
}

void StoreLocalData::clearBadge()
{
    if (m_clearBadge)
        m_clearBadge();
}

void StoreLocalData::openAccount(std::int64_t account)
{
    // Each cache depends on its own root: an empty one leaves that cache unopened while the other
    // still opens.
    if (m_cache && !m_snapshotsRoot.isEmpty()) {
        AccountFolders::removeUnowned(m_snapshotsRoot);
        m_cache->open(AccountFolders::of(m_snapshotsRoot, account));
    }
    if (m_media && !m_mediaRoot.isEmpty()) {
        AccountFolders::removeUnowned(m_mediaRoot);
        m_media->open(AccountFolders::of(m_mediaRoot, account));
    }
}

void StoreLocalData::closeAccount()
{
    if (m_cache)
        m_cache->close();
    if (m_media)
        m_media->close();
}
