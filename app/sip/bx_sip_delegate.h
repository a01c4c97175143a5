#pragma once

#include <QObject>
#include <QString>

// The receiver of the engine's events. Every operation is called on the main thread, in the
// order the engine emitted the events. The object that implements it must be a QObject living
// on the main thread (BXSipCore holds it weakly through QPointer).
class BXSipDelegate
{
public:
    virtual ~BXSipDelegate() = default;

    // One log line of the library, or the text of a library error while registering or placing.
    virtual void sipLog(const QString &line) = 0;
    // "connecting", "online", "offline" or "failed".
    virtual void sipRegistrationState(const QString &state) = 0;
    virtual void sipIncomingCall(const QString &callID, const QString &from, const QString &name,
                                 bool autoAnswer) = 0;
    // The phase of a call: "calling", "ringing", "incoming", "connecting", "active" or "ended".
    virtual void sipCall(const QString &callID, const QString &state, int code,
                         const QString &remote) = 0;
    // A call asked for could not be placed (its INVITE never left); `code` is the library's
    // status, 0 when there is none.
    virtual void sipCallNotPlaced(int code) = 0;
    // The call's audio is available; secure false means it was refused with 488.
    virtual void sipCallMedia(const QString &callID, bool secure) = 0;
    // A local hold took effect.
    virtual void sipCallHeld(const QString &callID) = 0;
    virtual void sipBLF(const QString &extension, const QString &state, bool known) = 0;
};

#define BXSipDelegate_iid "com.brivane.BXSipDelegate"
Q_DECLARE_INTERFACE(BXSipDelegate, BXSipDelegate_iid)
