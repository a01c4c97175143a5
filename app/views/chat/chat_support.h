#pragma once

#include "records/chat.h"

#include <QString>

#include <optional>

class AppModel;

namespace ChatTexts {
// The title of a thread: its title when it has one (an empty one included), else its peer's
// name, else the text of "tabs.chat".
QString threadTitle(const std::optional<ChatThread> &thread, const AppModel &model);
// The peer line's trailing text: the extension when reachable, else "chat.notOnApp".
QString peerDetail(const ChatPeer &peer, const AppModel &model);
} // namespace ChatTexts
