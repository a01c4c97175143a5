#pragma once

#include "bx_sip_core.h"

#include <QList>
#include <QString>

#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace linphone {
class Core;
}
struct _MSFilter;
struct _MSTicker;

// Sound devices, the test tone and the microphone monitor. Lives on the SIP thread only.
class BXSipMedia
{
public:
    BXSipMedia(std::shared_ptr<linphone::Core> core, BXSipCore *owner);
    ~BXSipMedia();

    // Device numbers stay the same for a device across rescans for the life of the engine.
    QList<BXAudioDevice> devices(bool rescan);
    void choose(int input, int output);
    // Calls through a speaker the user wears (a headset, headphones) run without the echo
    // canceller: nothing it plays reaches the microphone, and the canceller, which paces the
    // speaker by the microphone, would only add and drop audio on a busy machine. Other speakers
    // keep it. Follows the chosen speaker, for calls to come and calls running.
    void followSpeaker();

    // Returns the tone's generation (0 or more), or -1 when it cannot play.
    std::int64_t playTone();
    // Stops the tone; with a generation, only if no newer tone replaced it.
    void stopTone(std::int64_t generation = -1);
    bool startMonitor();
    void stopMonitor();

private:
    std::string deviceIdFor(int number) const;
    struct _MSSndCard *card(bool input) const;

    std::shared_ptr<linphone::Core> m_core;
    BXSipCore *m_owner;                   // Not owned.
    std::map<std::string, int> m_numbers; // library device id -> application number
    int m_nextNumber = 0;
    int m_worn = -1; // whether the chosen speaker is worn; -1 before the first look
    std::int64_t m_toneID = 0;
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
