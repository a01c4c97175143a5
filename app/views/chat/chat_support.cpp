/*
 * Chooses a thread's heading and a peer's side text from the records, falling back on localized
 * texts.
 */
#include "chat_support.h"

#include "state/app_model.h"

namespace ChatTexts {

QString threadTitle(const std::optional<ChatThread> &thread, const AppModel &model)
{
    if (thread && thread->title)
        return *thread->title;
    if (thread && thread->peer)
        return thread->peer->name;
    return model.localizer().text(QStringLiteral("tabs.chat"));
}

QString peerDetail(const ChatPeer &peer, const AppModel &model)
{
    // A reachable peer without a number gives an empty text.
    return peer.reachable ? peer.extensionNumber
                          : model.localizer().text(QStringLiteral("chat.notOnApp"));
}

} // namespace ChatTexts
