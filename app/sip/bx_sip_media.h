#pragma once

#include "bx_sip_core.h"

#include <QList>
#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace linphone {
class Core;
}
struct _MSFilter;
struct _MSTicker;
struct BXPulseDefaults;

// Sound devices, the test tone and the microphone monitor. Lives on the SIP thread only.
class BXSipMedia
{
public:
    // Queues work on the SIP thread, from any thread.
    using Post = std::function<void(std::function<void()>)>;
    // The library's core is made without looking for sound devices (makeWithoutDevices): they
    // are looked for later, once (detect), when something needs them (a call, the audio test, a
    // list shown), and the sound server's defaults are then asked for on a thread of their own
    // (see whenDefaultsKnown). The engine signed in and idle never looks for them. The start, and
    // the registration queued behind it, never wait for the sound system. `post` brings the answer
    // to the SIP thread.
    BXSipMedia(std::shared_ptr<linphone::Core> core, BXSipCore *owner, Post post);
    ~BXSipMedia();
    // The media library's PulseAudio devices share one connection among the library's cores in
    // the process, counted up at each look for devices and down as a core ends: a core ending
    // without ever having looked would take another's count, and the next core's look would then
    // abort the process. A core that never looked (the engine signed in and idle, or ended within
    // seconds of its start) takes the PulseAudio devices off its own list before it ends, so that
    // its end leaves the count alone, without a look it never needed.
    void leaveDevicesUncounted();
    // The same for a core whose start failed before its media was made.
    static void leaveDevicesUncounted(linphone::Core &core);

    // Runs `make` (the making of a library core) with the media library looking for no sound
    // devices meanwhile. The switch is the process's: no engine looks for devices while another
    // is made. Any thread.
    static void makeWithoutDevices(const std::function<void()> &make);
    // Looks for the sound devices and asks the sound server for its defaults, the first time;
    // nothing afterwards.
    void detect();
    bool detected() const { return m_detected; }
    // Runs `work` on the SIP thread once the devices are known and the answer to the question
    // about the sound server's defaults is applied (at once when it is). Does not look for the
    // devices itself.
    void whenDefaultsKnown(std::function<void()> work);
    // Looks for the devices when not done yet, waits for the question about the sound server's
    // defaults (at most a second) and applies the answer, for what needs the devices now (the
    // tone, the monitor, a rescan, a choice).
    void settleDefaults();

    // Device numbers stay the same for a device across rescans for the life of the engine. Waits
    // for the start's question about the defaults (settleDefaults).
    QList<BXAudioDevice> devices(bool rescan);
    // A number below 0 leaves that side as it is. A side chosen here stays chosen for the life of
    // the engine.
    void choose(int input, int output);
    // A side the user never chose is the sound server's default device, which the desktop's
    // settings choose, rather than the first device the media library lists (on a desktop whose
    // headset is the default, the library would take the built-in microphone). Looked up at start
    // (off the SIP thread) and at each rescan; a default the library has no device for leaves
    // that side as it is.
    void followServerDefaults();
    // Calls through a speaker the user wears (a headset, headphones) run without the echo
    // canceller: nothing it plays reaches the microphone, and the canceller, which paces the
    // speaker by the microphone, would only add and drop audio on a busy machine. Other speakers
    // keep it. Follows the chosen speaker, for calls to come and calls running.
    void followSpeaker();

    // For tests: the sound server reads nothing of each tone for its first `ms` of the media
    // clock (see BXPulsePlayback::holdUp).
    void setToneHeldUp(std::chrono::milliseconds ms) { m_toneHeldUp = ms; }
    // Returns the tone's generation (0 or more), or -1 when it cannot play.
    std::int64_t playTone();
    // Stops the tone; with a generation, only if no newer tone replaced it.
    void stopTone(std::int64_t generation = -1);
    // How much of the tone of `generation` the speaker has played, in ms: as far as the sound
    // server has played the writer's stream, or, where the writer does not tell, the media clock;
    // -1 when that tone is gone.
    std::int64_t tonePlayedMs(std::int64_t generation) const;
    // The tone (900 ms, a 100 ms pause) and time for the sound device to play out what the server
    // handed it.
    static constexpr std::int64_t toneSpanMs = 1300;
    // Whether the tone is over and may be stopped: played through by the speaker, which on a busy
    // machine runs behind the wall clock (a wall-clock stop cut it short) and behind the media
    // clock (a stop by the media clock cut the tail the server still held), or gone, or asked for
    // 5 s ago (a sound server or a media clock that stands still).
    static bool toneOver(std::int64_t playedMs, std::int64_t sinceAskedMs)
    {
        return playedMs < 0 || playedMs >= toneSpanMs || sinceAskedMs >= 5000;
    }
    bool startMonitor();
    void stopMonitor();

private:
    // The start's question to the sound server, asked on its own thread.
    struct DefaultsQuery;
    void applyServerDefaults(const BXPulseDefaults &defaults);
    std::string deviceIdFor(int number) const;
    struct _MSSndCard *card(bool input) const;

    std::shared_ptr<linphone::Core> m_core;
    BXSipCore *m_owner;                   // Not owned.
    std::map<std::string, int> m_numbers; // library device id -> application number
    int m_nextNumber = 0;
    bool m_inputChosen = false;
    bool m_outputChosen = false;
    int m_worn = -1; // whether the chosen speaker is worn; -1 before the first look
    // Reloads the library's list of sound devices (see makeWithoutDevices).
    void reloadDevices();
    Post m_post;
    bool m_detected = false;
    std::shared_ptr<DefaultsQuery> m_defaultsQuery; // until its answer is applied
    std::thread m_defaultsAsker;
    std::vector<std::function<void()>> m_afterDefaults;
    std::int64_t m_toneID = 0;
    std::chrono::milliseconds m_toneHeldUp{0};
    // Test tone graph: silence -> tone generator -> speaker.
    _MSTicker *m_toneTicker = nullptr;
    _MSFilter *m_toneSource = nullptr;
    _MSFilter *m_toneGen = nullptr;
    _MSFilter *m_toneSink = nullptr;
    // Monitor graph: microphone -> level meter -> volume (45 %) -> speaker.
    _MSTicker *m_monTicker = nullptr;
    _MSFilter *m_monSource = nullptr;
    _MSFilter *m_monLevel = nullptr;
    _MSFilter *m_monVolume = nullptr;
    _MSFilter *m_monSink = nullptr;
};
