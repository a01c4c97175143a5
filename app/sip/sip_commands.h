#pragma once

#include <QString>
#include <QStringList>

// The engine commands the application sends. Every one is queued to the SIP thread and returns
// at once; a Call-ID the engine does not hold is ignored there.
class SipCommands
{
public:
    virtual ~SipCommands() = default;

    virtual void placeCall(const QString &number, bool anonymous) = 0;
    virtual void answerCall(const QString &callID) = 0;
    virtual void hangupCall(const QString &callID, int status, const QString &reason) = 0;
    virtual void setHeld(bool held, const QString &callID) = 0;
    virtual void sendDTMF(const QString &digits, const QString &callID) = 0;
    virtual void transferCall(const QString &callID, const QString &target) = 0;
    virtual void transferCallReplacing(const QString &callID, const QString &consultCallID) = 0;
    // The whole audio wiring: talking calls, held calls, and whether the talking ones are
    // bridged together.
    virtual void setMuted(bool muted, const QStringList &active, const QStringList &held,
                          bool conference) = 0;
    virtual void setInputDevice(int input, int output) = 0;
    virtual void handleNetworkChange() = 0;
    virtual void subscribeBLF(const QStringList &extensions, const QString &domain) = 0;
    virtual void unsubscribeBLF() = 0;
};
