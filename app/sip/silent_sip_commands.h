/*
 * Takes the account, call and line subscription commands and drops them, holding no core and no
 * event handlers, so no event ever follows a command: a caller waiting for a registration or a
 * call to change state waits forever. Playing sounds, decoding recordings and the audio test are
 * left to the base class, which gives a null sound, an empty clip and a refusal, the last two in a
 * later turn.
 */
#pragma once

#include "sip_commands.h"

// An engine that does nothing and has no devices: for measuring the state object and the views
// without SIP.
class SilentSipCommands final : public SipCommands
{
public:
    void registerHost(const QString &, int, const QString &, const QString &, const QString &, int,
                      const QString &) override
    {}
    void updateDisplay(const QString &) override {}
    void unregister() override {}
    void placeCall(const QString &, bool) override {}
    void answerCall(const QString &) override {}
    void hangupCall(const QString &, int, const QString &) override {}
    void setHeld(bool, const QString &) override {}
    void sendDTMF(const QString &, const QString &) override {}
    void transferCall(const QString &, const QString &) override {}
    void transferCallReplacing(const QString &, const QString &) override {}
    void setMuted(bool, const QStringList &, const QStringList &, bool) override {}
    void setInputDevice(int, int) override {}
    void handleNetworkChange() override {}
    void subscribeBLF(const QStringList &, const QString &) override {}
    void unsubscribeBLF() override {}
    QList<BXAudioDevice> audioDevices(bool) override { return {}; }
    bool start(const QString &, const QString &) override { return true; }
    void stop() override {}
};
