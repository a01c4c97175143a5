#pragma once

#include <QString>

#include <functional>

// The engine's events as the application receives them, on the main thread, in the order the
// engine emitted them. An empty handler drops its event.
struct SipEvents {
    std::function<void(const QString &line)> onLog;
    std::function<void(const QString &state)> onRegistration;
    std::function<void(const QString &callID, const QString &number, const QString &name,
                       bool autoAnswer)>
        onIncoming;
    std::function<void(const QString &callID, const QString &phase, int code,
                       const QString &remote)>
        onCall;
    // A call asked for could not be placed; `code`: the library's status, 0 when none.
    std::function<void(int code)> onCallNotPlaced;
    std::function<void(const QString &callID, bool secure)> onMedia;
    std::function<void(const QString &callID)> onHeld;
    std::function<void(const QString &extension, const QString &state, bool known)> onBLF;
};
