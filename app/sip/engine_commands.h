/*
 * Turns the application's commands into calls on a BXSipCore held by reference, while playing a
 * clip and decoding a recording go to BXPulseSound and BXSoundFile and do not touch the core.
 * Callbacks are moved on to whatever does the work; the two of the microphone monitor are wrapped
 * first. The only state kept here besides the core is a count raised by each monitor start and
 * each audio test stop, by which the answer to a start can tell whether it is still the latest
 * request.
 */
#pragma once

#include "bx_pulse_sound.h"
#include "bx_sip_core.h"
#include "bx_sound_file.h"
#include "sip_commands.h"

#include <memory>

// The application's engine commands, sent to the one BXSipCore of the SipEngine. Main thread.
class EngineCommands : public SipCommands
{
public:
    // The core must outlive this object, since the commands reach it through a plain reference.
    explicit EngineCommands(BXSipCore &core) : m_core(core) {} // `core`: Not owned.

    void registerHost(const QString &host, int port, const QString &user, const QString &password,
                      const QString &display, int expires, const QString &instance) override
    {
        m_core.registerHost(host, port, user, password, display, expires, instance);
    }
    void updateDisplay(const QString &display) override { m_core.updateDisplay(display); }
    void unregister() override { m_core.unregister(); }
    void placeCall(const QString &number, bool anonymous) override
    {
        m_core.placeCall(number, anonymous);
    }
    void answerCall(const QString &callID) override { m_core.answerCall(callID); }
    void hangupCall(const QString &callID, int status, const QString &reason) override
    {
        m_core.hangupCall(callID, status, reason);
    }
    void setHeld(bool held, const QString &callID) override { m_core.setHeld(held, callID); }
    void sendDTMF(const QString &digits, const QString &callID) override
    {
        m_core.sendDTMF(digits, callID);
    }
    void transferCall(const QString &callID, const QString &target) override
    {
        m_core.transferCall(callID, target);
    }
    void transferCallReplacing(const QString &callID, const QString &consultCallID) override
    {
        m_core.transferCallReplacing(callID, consultCallID);
    }
    void setMuted(bool muted, const QStringList &active, const QStringList &held,
                  bool conference) override
    {
        m_core.setMuted(muted, active, held, conference);
    }
    void setInputDevice(int input, int output) override { m_core.setInputDevice(input, output); }
    void handleNetworkChange() override { m_core.handleNetworkChange(); }
    void subscribeBLF(const QStringList &extensions, const QString &domain) override
    {
        m_core.subscribeBLF(extensions, domain);
    }
    void unsubscribeBLF() override { m_core.unsubscribeBLF(); }
    void audioDevices(bool rescan, std::function<void(QList<BXAudioDevice>)> deliver) override
    {
        m_core.audioDevicesLater(rescan, std::move(deliver));
    }
    std::unique_ptr<SipSound> playSound(const SipSoundClip &clip, int loops,
                                        std::function<void()> ended) override
    {
        // Both the clip and `ended` are handed over here; the returned handle belongs to the
        // caller, and deleting it stops the sound.
        return BXPulseSound::play(clip, loops, std::move(ended));
    }
    void loadSound(const QString &path, std::function<void(SipSoundClip)> decoded) override
    {
        BXSoundFile::decodeLater(path, std::move(decoded));
    }
    // The instance goes out in the Contact of each registration (registerHost), not at start.
    void start(const QString &caFile, const QString & /*instance*/,
               std::function<void(bool)> started) override
    {
        m_core.start(caFile, std::move(started));
    }
    void stop(std::function<void()> stopped) override { m_core.stop(std::move(stopped)); }
    void startMicMonitor(std::function<void(float)> handler,
                         std::function<void(bool)> started) override
    {
        // Installed before the start is asked for, so a handler is already in place when the first
        // level arrives. The wrapper lets the caller pass an empty handler.
        m_core.setLevelHandler([handler = std::move(handler)](float level) {
            if (handler)
                handler(level);
        });
        // A refusal drops the handler unless a later start installed its own meanwhile.
        const quint64 attempt = ++*m_monitorAttempt;
        // The answer comes later, so it carries its own attempt number and a share of the counter,
        // which stays readable even if this object has gone by then.
        m_core.startMicMonitor([core = &m_core, attempts = m_monitorAttempt, attempt,
                                started = std::move(started)](bool ok) {
            // With a start (1), a stop (2) and a second start (3), a refusal of the first finds 3
            // instead of 1 and leaves the second start's handler alone. With nothing in between
            // the numbers match and the handler is dropped.
            if (!ok && *attempts == attempt)
                core->setLevelHandler(nullptr);
            // Told of the outcome even when the attempt is out of date, and after the handler was
            // dropped, so a caller that hears false finds it already gone.
            if (started)
                started(ok);
        });
    }
    void playTestTone(std::function<void(bool)> played) override
    {
        m_core.playTestTone(std::move(played));
    }
    void stopAudioTest() override
    {
        // Makes the answer to a start still under way out of date, so its refusal no longer
        // touches the level handler.
        ++*m_monitorAttempt;
        m_core.stopAudioTestLater();
    }

private:
    BXSipCore &m_core;
    // Counts the monitor's starts and stops (main thread); shared with their answers.
    std::shared_ptr<quint64> m_monitorAttempt = std::make_shared<quint64>(0);
};
