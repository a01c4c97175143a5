#pragma once

#include "state/audio_state.h"
#include "util/clock.h"

#include <QList>
#include <QObject>

#include <QCoroTask>

#include <functional>

struct BXAudioDevice;
class CallState;
class DiagnosticLog;
class HeadsetControl;
class QSettings;
class SipCommands;

// The audio devices: the engine's lists of inputs and outputs, the user's choice of each (kept in
// the user defaults, by id and by name), the engine's audio test, the microphone access and the
// headset's buttons. Owns the audio slice. Main thread only.
class AudioController final : public QObject
{
    Q_OBJECT

public:
    // What the audio devices work with. Every pointer is Not owned and outlives the controller.
    struct Services {
        SipCommands *sip = nullptr;
        Clock *clock = nullptr;
        // The user defaults ("audioInput", "audioOutput", "audioInputName", "audioOutputName").
        QSettings *defaults = nullptr;
        // The headset's buttons and lights, and the log its own lines go to; either may be absent.
        HeadsetControl *headset = nullptr;
        DiagnosticLog *log = nullptr;

        // What the devices need of the other features.
        // A device was chosen: the live calls move to it.
        std::function<void()> devicesChosen;
        // The headset's hook and mute buttons were pressed (on the main thread).
        std::function<void()> headsetHook;
        std::function<void()> headsetMute;
    };

    // `call`: read for whether a call is live (the engine does not rescan during a call).
    AudioController(Services services, const CallState &call, QObject *parent = nullptr);

    const AudioState &state() const { return m_audio; }
    AudioState &state() { return m_audio; }

    // Asks the engine for its devices; the lists change when it answers.
    void refreshDevices(bool rescan);
    void chooseInput(int id);
    void chooseOutput(int id);
    // The engine's audio test (microphone monitor with its levels, test tone), for the
    // microphone test screen; see SipCommands.
    void startMicMonitor(std::function<void(float)> handler, std::function<void(bool)> started);
    void playTestTone(std::function<void(bool)> played);
    void stopAudioTest();
    // Sent to the engine for a side (capture or playback) the user never chose.
    static constexpr int keepDevice = -1;
    // The system's audio devices changed: rescans once, 0.8 s after the last of a burst.
    void audioDevicesChanged();
    // Connects the headset's buttons and log, then starts the headset.
    void wireHeadset();
    // The microphone was refused.
    void noteMicrophoneDenied();
    // Whether the program can play sounds: known once its media module is loaded, or when a
    // sound could not start.
    void noteSoundAvailable(bool available);

private:
    friend class StateSeed;

    QSettings &defaults() const { return *m_services.defaults; }
    // The chosen devices as stored in the user defaults.
    void loadUserDefaults();
    void applyDevices(const QList<BXAudioDevice> &devices);
    void sendDeviceChoice();
    QCoro::Task<> rescanDevicesLater(CancelToken token);

    Services m_services;
    const CallState &m_call;
    AudioState m_audio;
    CancelToken m_deviceRescan;
};
