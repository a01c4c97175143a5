#include "bx_sip_media.h"

#include "bx_echo_canceller.h"
#include "bx_pulse_capture.h"
#include "bx_pulse_connection.h"
#include "bx_pulse_playback.h"
#include "bx_text.h"

#include <linphone++/linphone.hh>
#include <linphone/core.h>
#include <mediastreamer2/allfilters.h>
#include <mediastreamer2/dtmfgen.h>
#include <mediastreamer2/msfactory.h>
#include <mediastreamer2/msfilter.h>
#include <mediastreamer2/mssndcard.h>
#include <mediastreamer2/msticker.h>
#include <mediastreamer2/msvolume.h>

#include <cstring>
#include <mutex>
#include <optional>

extern "C" MSSndCardDesc pulse_card_desc;

namespace {

constexpr int sampleRate = 16000;
constexpr int channels = 1;

// The level meter: passes audio through and measures each block on the media thread.
void levelProcess(MSFilter *f)
{
    auto *owner = static_cast<BXSipCore *>(f->data);
    mblk_t *m;
    while ((m = ms_queue_get(f->inputs[0])) != nullptr) {
        const auto bytes = std::size_t(m->b_wptr - m->b_rptr);
        if (owner && bytes >= 2)
            owner->emitLevel(
                BXText::level(reinterpret_cast<const std::int16_t *>(m->b_rptr), bytes / 2));
        ms_queue_put(f->outputs[0], m);
    }
}

MSFilterDesc levelDesc = {
    MS_FILTER_PLUGIN_ID,
    "BXLevel",
    "microphone level meter",
    MS_FILTER_OTHER,
    nullptr,
    1,
    1,
    nullptr,
    nullptr,
    levelProcess,
    nullptr,
    nullptr,
    nullptr,
    0,
};

void setFormat(MSFilter *f)
{
    int rate = sampleRate;
    int nch = channels;
    ms_filter_call_method(f, MS_FILTER_SET_SAMPLE_RATE, &rate);
    ms_filter_call_method(f, MS_FILTER_SET_NCHANNELS, &nch);
}

} // namespace

struct BXSipMedia::DefaultsQuery {
    std::mutex mutex;
    bool answered = false;
    std::optional<BXPulseDefaults> answer;
    BXSipMedia *media = nullptr; // SIP thread only; null once the media is gone
};

namespace {
// Held while the media library looks for sound devices, and while it is kept from looking.
std::mutex &detectionLock()
{
    static std::mutex lock;
    return lock;
}
} // namespace

void BXSipMedia::makeWithoutDevices(const std::function<void()> &make)
{
    std::lock_guard lock(detectionLock());
    ms_snd_card_manager_bypass_soundcard_detection(TRUE);
    make();
    ms_snd_card_manager_bypass_soundcard_detection(FALSE);
}

void BXSipMedia::reloadDevices()
{
    std::lock_guard lock(detectionLock());
    m_core->reloadSoundDevices();
}

BXSipMedia::BXSipMedia(std::shared_ptr<linphone::Core> core, BXSipCore *owner, Post post)
    : m_core(std::move(core)), m_owner(owner), m_post(std::move(post))
{
    // Calls, the test tone and the monitor play through the engine's own PulseAudio writer and
    // capture through its own reader.
    if (!BXPulsePlayback::install() || !BXPulseCapture::install())
        m_owner->emitLog(QStringLiteral("audio: the sound library's PulseAudio devices are "
                                        "missing; its own playback and capture are used"));
    // Calls on a loudspeaker cancel the echo with the engine's own canceller, which plays the far
    // end as it comes rather than in step with the microphone.
    BXEchoCanceller::install(linphone_core_get_ms_factory(m_core->cPtr()));
    m_core->setEchoCancellerFilterName(BXEchoCanceller::filterName);
}

void BXSipMedia::detect()
{
    if (m_detected)
        return;
    m_detected = true;
    // The library chooses its default devices among those found, as it does when it looks for
    // them as the core is made.
    reloadDevices();
    m_owner->emitLog(QStringLiteral("audio: %1 sound devices found")
                         .arg(m_core->getExtendedAudioDevices().size()));
    // The sound server's defaults come back later, on the SIP thread; until then the library's
    // own defaults stand. Whether the speaker is worn is looked at then.
    auto query = std::make_shared<DefaultsQuery>();
    query->media = this;
    m_defaultsQuery = query;
    m_defaultsAsker = std::thread([query, post = m_post] {
        std::optional<BXPulseDefaults> answer = bxPulseServerDefaults();
        {
            std::lock_guard lock(query->mutex);
            query->answer = std::move(answer);
            query->answered = true;
        }
        post([query] {
            if (query->media)
                query->media->settleDefaults();
        });
    });
}

void BXSipMedia::leaveDevicesUncounted()
{
    if (m_detected)
        return;
    m_detected = true;
    leaveDevicesUncounted(*m_core);
}

void BXSipMedia::leaveDevicesUncounted(linphone::Core &core)
{
    // Taking the description off the list does not end it: only the list's end does.
    ms_snd_card_manager_unregister_desc(
        ms_factory_get_snd_card_manager(linphone_core_get_ms_factory(core.cPtr())),
        &pulse_card_desc);
}

BXSipMedia::~BXSipMedia()
{
    stopTone();
    stopMonitor();
    if (m_defaultsQuery)
        m_defaultsQuery->media = nullptr;
    if (m_defaultsAsker.joinable())
        m_defaultsAsker.join();
}

void BXSipMedia::settleDefaults()
{
    detect();
    if (!m_defaultsQuery)
        return;
    if (m_defaultsAsker.joinable())
        m_defaultsAsker.join();
    std::optional<BXPulseDefaults> answer;
    {
        std::lock_guard lock(m_defaultsQuery->mutex);
        answer = std::move(m_defaultsQuery->answer);
    }
    m_defaultsQuery->media = nullptr;
    m_defaultsQuery.reset();
    if (answer)
        applyServerDefaults(*answer);
    // Asks the sound server too: done with the defaults, off the start's path.
    followSpeaker();
    for (const std::function<void()> &work : std::exchange(m_afterDefaults, {}))
        work();
}

void BXSipMedia::whenDefaultsKnown(std::function<void()> work)
{
    if (!m_detected || m_defaultsQuery)
        m_afterDefaults.push_back(std::move(work));
    else if (work)
        work();
}

QList<BXAudioDevice> BXSipMedia::devices(bool rescan)
{
    // Looked for now the first time: no need to look again.
    const bool found = m_detected;
    settleDefaults();
    if (rescan && found) {
        reloadDevices();
        followServerDefaults();
        followSpeaker();
    }
    QList<BXAudioDevice> list;
    auto idOf = [](const std::shared_ptr<const linphone::AudioDevice> &device) {
        return device ? device->getId() : std::string();
    };
    const std::string defaultInput = idOf(m_core->getDefaultInputAudioDevice());
    const std::string defaultOutput = idOf(m_core->getDefaultOutputAudioDevice());
    for (const auto &device : m_core->getExtendedAudioDevices()) {
        const std::string id = device->getId();
        auto it = m_numbers.find(id);
        if (it == m_numbers.end())
            it = m_numbers.emplace(id, m_nextNumber++).first;
        BXAudioDevice entry;
        entry.id = it->second;
        entry.name = BXString(device->getDeviceName());
        entry.input = device->hasCapability(linphone::AudioDevice::Capabilities::CapabilityRecord);
        entry.output = device->hasCapability(linphone::AudioDevice::Capabilities::CapabilityPlay);
        entry.defaultInput = entry.input && id == defaultInput;
        entry.defaultOutput = entry.output && id == defaultOutput;
        list << entry;
    }
    return list;
}

std::string BXSipMedia::deviceIdFor(int number) const
{
    for (const auto &[id, n] : m_numbers) {
        if (n == number)
            return id;
    }
    return {};
}

void BXSipMedia::choose(int input, int output)
{
    settleDefaults();
    auto find = [this](int number) -> std::shared_ptr<linphone::AudioDevice> {
        const std::string id = deviceIdFor(number);
        if (id.empty())
            return nullptr;
        for (const auto &device : m_core->getExtendedAudioDevices()) {
            if (device->getId() == id)
                return device;
        }
        return nullptr;
    };
    if (input >= 0) {
        auto device = find(input);
        if (!device ||
            !device->hasCapability(linphone::AudioDevice::Capabilities::CapabilityRecord))
            return;
        m_core->setDefaultInputAudioDevice(device);
        m_core->setInputAudioDevice(device);
        m_inputChosen = true;
    }
    if (output >= 0) {
        auto device = find(output);
        if (!device || !device->hasCapability(linphone::AudioDevice::Capabilities::CapabilityPlay))
            return;
        m_core->setDefaultOutputAudioDevice(device);
        m_core->setOutputAudioDevice(device);
        m_outputChosen = true;
        followSpeaker();
    }
}

void BXSipMedia::followServerDefaults()
{
    if (m_inputChosen && m_outputChosen)
        return;
    if (const std::optional<BXPulseDefaults> defaults = bxPulseServerDefaults())
        applyServerDefaults(*defaults);
}

void BXSipMedia::applyServerDefaults(const BXPulseDefaults &defaults)
{
    if (m_inputChosen && m_outputChosen)
        return;
    MSSndCardManager *manager =
        ms_factory_get_snd_card_manager(linphone_core_get_ms_factory(m_core->cPtr()));
    bool inputFound = m_inputChosen;
    bool outputFound = m_outputChosen;
    for (const auto &device : m_core->getExtendedAudioDevices()) {
        const BXPulseDeviceData *data =
            bxPulseDataOf(ms_snd_card_manager_get_card(manager, device->getId().c_str()));
        if (!data)
            continue;
        if (!inputFound && data->source && defaults.source == data->source &&
            device->hasCapability(linphone::AudioDevice::Capabilities::CapabilityRecord)) {
            inputFound = true;
            m_core->setDefaultInputAudioDevice(device);
            m_core->setInputAudioDevice(device);
        }
        if (!outputFound && data->sink && defaults.sink == data->sink &&
            device->hasCapability(linphone::AudioDevice::Capabilities::CapabilityPlay)) {
            outputFound = true;
            m_core->setDefaultOutputAudioDevice(device);
            m_core->setOutputAudioDevice(device);
        }
    }
}

void BXSipMedia::followSpeaker()
{
    const int worn = BXPulsePlayback::worn(card(false)) ? 1 : 0;
    if (worn == m_worn)
        return;
    m_worn = worn;
    m_core->enableEchoCancellation(worn == 0);
    for (const auto &call : m_core->getCalls())
        call->enableEchoCancellation(worn == 0);
    m_owner->emitLog(worn ? QStringLiteral("audio: the speaker is worn (headset or headphones): "
                                           "calls run without the echo canceller")
                          : QStringLiteral("audio: calls run with the echo canceller"));
}

MSSndCard *BXSipMedia::card(bool input) const
{
    auto device =
        input ? m_core->getDefaultInputAudioDevice() : m_core->getDefaultOutputAudioDevice();
    MSFactory *factory = linphone_core_get_ms_factory(m_core->cPtr());
    MSSndCardManager *manager = ms_factory_get_snd_card_manager(factory);
    if (device) {
        if (MSSndCard *c = ms_snd_card_manager_get_card(manager, device->getId().c_str()))
            return c;
    }
    return input ? ms_snd_card_manager_get_default_capture_card(manager)
                 : ms_snd_card_manager_get_default_playback_card(manager);
}

std::int64_t BXSipMedia::playTone()
{
    settleDefaults();
    stopMonitor();
    stopTone();
    MSSndCard *speaker = card(false);
    if (!speaker)
        return -1;
    MSFactory *factory = linphone_core_get_ms_factory(m_core->cPtr());
    m_toneSource = ms_factory_create_filter(factory, MS_VOID_SOURCE_ID);
    m_toneGen = ms_factory_create_filter(factory, MS_DTMF_GEN_ID);
    m_toneSink = ms_snd_card_create_writer(speaker);
    if (!m_toneSource || !m_toneGen || !m_toneSink) {
        stopTone();
        return -1;
    }
    for (MSFilter *f : {m_toneSource, m_toneGen, m_toneSink})
        setFormat(f);
    // The tone is heard whole, however late a busy machine plays it.
    BXPulsePlayback::setContent(m_toneSink, BXPulsePlayback::Content::whole);
    if (m_toneHeldUp.count() > 0)
        BXPulsePlayback::holdUp(m_toneSink, int(m_toneHeldUp.count()));
    // Silence after the tone, at every tick: the writer works only when audio comes, and what of
    // the tone a busy machine's sound server has not taken yet must go on to it.
    bool_t silence = TRUE;
    ms_filter_call_method(m_toneSource, MS_VOID_SOURCE_SEND_SILENCE, &silence);
    ms_filter_link(m_toneSource, 0, m_toneGen, 0);
    ms_filter_link(m_toneGen, 0, m_toneSink, 0);
    MSDtmfGenCustomTone tone{};
    std::strncpy(tone.tone_name, "test", sizeof(tone.tone_name) - 1);
    tone.duration = 900;
    tone.frequencies[0] = 440;
    tone.frequencies[1] = 0;
    tone.amplitude = 16000.0F / 32767.0F;
    tone.interval = 100;
    // Once: with a pause after it, the generator starts the tone again until its count is reached
    // (0 repeats it for ever, and the tone would be heard again until it is removed).
    tone.repeat_count = 1;
    ms_filter_call_method(m_toneGen, MS_DTMF_GEN_PLAY_CUSTOM, &tone);
    m_toneTicker = ms_ticker_new();
    ms_ticker_attach(m_toneTicker, m_toneSource);
    return ++m_toneID;
}

std::int64_t BXSipMedia::tonePlayedMs(std::int64_t generation) const
{
    if (generation != m_toneID || !m_toneTicker)
        return -1;
    // On a busy machine the sound server plays the tone later than the media graph hands it over:
    // what it has played is what counts, where the writer tells.
    if (const std::int64_t played = BXPulsePlayback::playedMs(m_toneSink); played >= 0)
        return played;
    // Written by the ticker's own thread as it runs.
    return std::int64_t(__atomic_load_n(&m_toneTicker->time, __ATOMIC_RELAXED));
}

void BXSipMedia::stopTone(std::int64_t generation)
{
    if (generation >= 0 && generation != m_toneID)
        return;
    if (m_toneTicker) {
        ms_ticker_detach(m_toneTicker, m_toneSource);
        ms_ticker_destroy(m_toneTicker);
        m_toneTicker = nullptr;
        ms_filter_unlink(m_toneSource, 0, m_toneGen, 0);
        ms_filter_unlink(m_toneGen, 0, m_toneSink, 0);
    }
    for (MSFilter **f : {&m_toneSource, &m_toneGen, &m_toneSink}) {
        if (*f)
            ms_filter_destroy(*f);
        *f = nullptr;
    }
}

bool BXSipMedia::startMonitor()
{
    settleDefaults();
    stopTone();
    stopMonitor();
    MSSndCard *mic = card(true);
    MSSndCard *speaker = card(false);
    if (!mic || !speaker)
        return false;
    MSFactory *factory = linphone_core_get_ms_factory(m_core->cPtr());
    m_monSource = ms_snd_card_create_reader(mic);
    m_monLevel = ms_factory_create_filter_from_desc(factory, &levelDesc);
    m_monVolume = ms_factory_create_filter(factory, MS_VOLUME_ID);
    m_monSink = ms_snd_card_create_writer(speaker);
    if (!m_monSource || !m_monLevel || !m_monVolume || !m_monSink) {
        stopMonitor();
        return false;
    }
    m_monLevel->data = m_owner;
    for (MSFilter *f : {m_monSource, m_monVolume, m_monSink})
        setFormat(f);
    float gain = 0.45F;
    ms_filter_call_method(m_monVolume, MS_VOLUME_SET_GAIN, &gain);
    ms_filter_link(m_monSource, 0, m_monLevel, 0);
    ms_filter_link(m_monLevel, 0, m_monVolume, 0);
    ms_filter_link(m_monVolume, 0, m_monSink, 0);
    m_monTicker = ms_ticker_new();
    ms_ticker_attach(m_monTicker, m_monSource);
    return true;
}

void BXSipMedia::stopMonitor()
{
    if (m_monTicker) {
        ms_ticker_detach(m_monTicker, m_monSource);
        ms_ticker_destroy(m_monTicker);
        m_monTicker = nullptr;
        ms_filter_unlink(m_monSource, 0, m_monLevel, 0);
        ms_filter_unlink(m_monLevel, 0, m_monVolume, 0);
        ms_filter_unlink(m_monVolume, 0, m_monSink, 0);
    }
    if (m_monLevel)
        m_monLevel->data = nullptr;
    for (MSFilter **f : {&m_monSource, &m_monLevel, &m_monVolume, &m_monSink}) {
        if (*f)
            ms_filter_destroy(*f);
        *f = nullptr;
    }
}
