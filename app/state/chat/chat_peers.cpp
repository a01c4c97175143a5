// The colleague search of the chat sheets: each sheet's PeerDirectory is driven from here, with
// the REST client the sheets do not hold.
#include "state/chat/chat_controller.h"

#include "state/chat/peer_directory.h"

QCoro::Task<> ChatController::searchPeers(std::shared_ptr<PeerDirectory> directory)
{
    if (!client() || !directory)
        co_return;
    // The directory lives on until its request ends, whatever happens to the sheet.
    co_await directory->search(*client());
}

QCoro::Task<> ChatController::loadMorePeers(std::shared_ptr<PeerDirectory> directory)
{
    if (!client() || !directory)
        co_return;
    co_await directory->loadMore(*client());
}
