// The colleague search of the chat sheets: each sheet's PeerDirectory is driven from here, with
// the REST client the sheets do not hold.
#include "state/app_model.h"

#include "state/peer_directory.h"

QCoro::Task<> AppModel::searchPeers(std::shared_ptr<PeerDirectory> directory)
{
    if (!m_services.client || !directory)
        co_return;
    // The directory lives on until its request ends, whatever happens to the sheet.
    co_await directory->search(*m_services.client);
}

QCoro::Task<> AppModel::loadMorePeers(std::shared_ptr<PeerDirectory> directory)
{
    if (!m_services.client || !directory)
        co_return;
    co_await directory->loadMore(*m_services.client);
}
