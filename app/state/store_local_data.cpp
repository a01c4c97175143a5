#include "state/store_local_data.h"

#include "api/api_client.h"
#include "store/disk_cache.h"
#include "store/keychain_store.h"
#include "store/media_cache.h"

StoreLocalData::StoreLocalData(KeychainStore *keychain, APIClient *client, DiskCache *cache,
                               MediaCache *media, std::function<void()> clearBadge)
    : m_keychain(keychain), m_client(client), m_cache(cache), m_media(media),
      m_clearBadge(std::move(clearBadge))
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
    if (m_cache)
        m_cache->removeAll();
}

void StoreLocalData::removeAllMedia()
{
    if (m_media)
        m_media->removeAll();
}

void StoreLocalData::clearBadge()
{
    if (m_clearBadge)
        m_clearBadge();
}
