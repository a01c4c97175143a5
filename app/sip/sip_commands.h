#pragma once

#include "bx_sip_core.h"
#include "sip_sound.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <memory>

// The engine commands the application sends. Every one is queued to the SIP thread and returns
// at once; a Call-ID the engine does not hold is ignored there.
class SipCommands
{
public:
    virtual ~SipCommands() = default;

    // The session's SIP account: a registration over TLS with digest credentials (port 5061 when
    // below 1), replacing any earlier account; the display name, renewing the registration; and
    // the un-registration. Nothing happens while the engine is not running.
    virtual void registerHost(const QString &host, int port, const QString &user,
                              const QString &password, const QString &display, int expires,
                              const QString &instance) = 0;
    virtual void updateDisplay(const QString &display) = 0;
    virtual void unregister() = 0;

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
    // A negative device number leaves that side (capture or playback) as it is.
    virtual void setInputDevice(int input, int output) = 0;
    virtual void handleNetworkChange() = 0;
    virtual void subscribeBLF(const QStringList &extensions, const QString &domain) = 0;
    virtual void unsubscribeBLF() = 0;

    // The sound devices, after a rescan of the sound system when asked, handed to `deliver` on
    // the main thread once the engine has them (empty while it is not running). Lists asked for
    // one after the other arrive in that order.
    virtual void audioDevices(bool rescan, std::function<void(QList<BXAudioDevice>)> deliver) = 0;
    // Plays a sound `loops` times (-1: until stopped) on the sound server's default output,
    // whatever devices calls use, through the engine's own writer (see SipSound); returns at
    // once. `ended` (may be empty) is called on the main thread when the sound ends by itself
    // (played to its end, or unable to play), never once it was stopped or its handle deleted.
    // Null when the engine cannot play it.
    virtual std::unique_ptr<SipSound> playSound(const SipSoundClip &clip, int loops,
                                                std::function<void()> ended)
    {
        Q_UNUSED(clip);
        Q_UNUSED(loops);
        Q_UNUSED(ended);
        return nullptr;
    }
    // Decodes a recording (a voicemail's audio: WAV, MP3, Ogg, FLAC) into a clip for playSound,
    // off the main thread, and hands it to `decoded` on the main thread, later, never inside the
    // call; an empty clip when it cannot be decoded or the engine cannot play.
    virtual void loadSound(const QString &path, std::function<void(SipSoundClip)> decoded)
    {
        Q_UNUSED(path);
        if (decoded)
            QTimer::singleShot(0, [decoded = std::move(decoded)] { decoded({}); });
    }
    // Starts the endpoint trusting the authorities of this PEM file, without waiting for it:
    // commands given afterwards run once it has started (and do nothing when it could not).
    // `started` is called on the main thread with the outcome when it is known (at once when
    // the engine already ran); a start undone by stop() may still answer.
    // `instance`: the SIP instance ("<urn:uuid:...>") announced in the registration's contact.
    virtual void start(const QString &caFile, const QString &instance,
                       std::function<void(bool started)> started) = 0;
    // Tears the endpoint down without waiting for it: its calls, subscriptions and endpoint end on
    // the engine's side, after the commands given before, and a start given afterwards runs once
    // they have. `stopped` (may be empty) is called on the main thread once the engine is down,
    // later, never inside this call (also when it was not running).
    virtual void stop(std::function<void()> stopped) = 0;

    // The audio test (main thread only). Nothing waits for the SIP thread: each start is
    // answered on the main thread once the engine has run it, later, never inside the call. An
    // engine that is not running answers false to both starts and ignores the stop.
    // Starts the microphone monitor (the microphone heard on the speaker) with a handler of
    // levels from 0 to 1, called on the main thread; `started` says whether it runs. When it
    // cannot start, no handler stays.
    virtual void startMicMonitor(std::function<void(float)> handler,
                                 std::function<void(bool started)> started)
    {
        Q_UNUSED(handler);
        answerLater(std::move(started));
    }
    // Plays the 440 Hz test tone once on the speaker; `played` says whether it plays.
    virtual void playTestTone(std::function<void(bool played)> played)
    {
        answerLater(std::move(played));
    }
    // Drops the level handler at once, then stops the tone and the monitor, after the commands
    // given before (a monitor still starting is stopped once it has).
    virtual void stopAudioTest() {}

protected:
    // Answers false on the main thread, in a later turn.
    static void answerLater(std::function<void(bool)> answer)
    {
        if (answer)
            QTimer::singleShot(0, [answer = std::move(answer)] { answer(false); });
    }
};
