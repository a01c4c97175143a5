#include "bx_sip_media.h"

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

BXSipMedia::BXSipMedia(std::shared_ptr<linphone::Core> core, BXSipCore *owner)
    : core_(std::move(core)), owner_(owner)
{}

BXSipMedia::~BXSipMedia()
{
    stopTone();
    stopMonitor();
}

QList<BXAudioDevice> BXSipMedia::devices(bool rescan)
{
    if (rescan)
        core_->reloadSoundDevices();
    QList<BXAudioDevice> list;
    auto idOf = [](const std::shared_ptr<const linphone::AudioDevice> &device) {
        return device ? device->getId() : std::string();
    };
    const std::string defaultInput = idOf(core_->getDefaultInputAudioDevice());
    const std::string defaultOutput = idOf(core_->getDefaultOutputAudioDevice());
    for (const auto &device : core_->getExtendedAudioDevices()) {
        const std::string id = device->getId();
        auto it = numbers_.find(id);
        if (it == numbers_.end())
            it = numbers_.emplace(id, nextNumber_++).first;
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
    for (const auto &[id, n] : numbers_) {
        if (n == number)
            return id;
    }
    return {};
}

void BXSipMedia::choose(int input, int output)
{
    auto find = [this](int number) -> std::shared_ptr<linphone::AudioDevice> {
        const std::string id = deviceIdFor(number);
        if (id.empty())
            return nullptr;
        for (const auto &device : core_->getExtendedAudioDevices()) {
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
        core_->setDefaultInputAudioDevice(device);
        core_->setInputAudioDevice(device);
    }
    if (output >= 0) {
        auto device = find(output);
        if (!device || !device->hasCapability(linphone::AudioDevice::Capabilities::CapabilityPlay))
            return;
        core_->setDefaultOutputAudioDevice(device);
        core_->setOutputAudioDevice(device);
    }
}

MSSndCard *BXSipMedia::card(bool input) const
{
    auto device =
        input ? core_->getDefaultInputAudioDevice() : core_->getDefaultOutputAudioDevice();
    MSFactory *factory = linphone_core_get_ms_factory(core_->cPtr());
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
    stopMonitor();
    stopTone();
    MSSndCard *speaker = card(false);
    if (!speaker)
        return -1;
    MSFactory *factory = linphone_core_get_ms_factory(core_->cPtr());
    toneSource_ = ms_factory_create_filter(factory, MS_VOID_SOURCE_ID);
    toneGen_ = ms_factory_create_filter(factory, MS_DTMF_GEN_ID);
    toneSink_ = ms_snd_card_create_writer(speaker);
    if (!toneSource_ || !toneGen_ || !toneSink_) {
        stopTone();
        return -1;
    }
    for (MSFilter *f : {toneSource_, toneGen_, toneSink_})
        setFormat(f);
    ms_filter_link(toneSource_, 0, toneGen_, 0);
    ms_filter_link(toneGen_, 0, toneSink_, 0);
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
    ms_filter_call_method(toneGen_, MS_DTMF_GEN_PLAY_CUSTOM, &tone);
    toneTicker_ = ms_ticker_new();
    ms_ticker_attach(toneTicker_, toneSource_);
    return ++toneID_;
}

void BXSipMedia::stopTone(std::int64_t generation)
{
    if (generation >= 0 && generation != toneID_)
        return;
    if (toneTicker_) {
        ms_ticker_detach(toneTicker_, toneSource_);
        ms_ticker_destroy(toneTicker_);
        toneTicker_ = nullptr;
        ms_filter_unlink(toneSource_, 0, toneGen_, 0);
        ms_filter_unlink(toneGen_, 0, toneSink_, 0);
    }
    for (MSFilter **f : {&toneSource_, &toneGen_, &toneSink_}) {
        if (*f)
            ms_filter_destroy(*f);
        *f = nullptr;
    }
}

bool BXSipMedia::startMonitor()
{
    stopTone();
    stopMonitor();
    MSSndCard *mic = card(true);
    MSSndCard *speaker = card(false);
    if (!mic || !speaker)
        return false;
    MSFactory *factory = linphone_core_get_ms_factory(core_->cPtr());
    monSource_ = ms_snd_card_create_reader(mic);
    monLevel_ = ms_factory_create_filter_from_desc(factory, &levelDesc);
    monVolume_ = ms_factory_create_filter(factory, MS_VOLUME_ID);
    monSink_ = ms_snd_card_create_writer(speaker);
    if (!monSource_ || !monLevel_ || !monVolume_ || !monSink_) {
        stopMonitor();
        return false;
    }
    monLevel_->data = owner_;
    for (MSFilter *f : {monSource_, monVolume_, monSink_})
        setFormat(f);
    float gain = 0.45F;
    ms_filter_call_method(monVolume_, MS_VOLUME_SET_GAIN, &gain);
    ms_filter_link(monSource_, 0, monLevel_, 0);
    ms_filter_link(monLevel_, 0, monVolume_, 0);
    ms_filter_link(monVolume_, 0, monSink_, 0);
    monTicker_ = ms_ticker_new();
    ms_ticker_attach(monTicker_, monSource_);
    return true;
}

void BXSipMedia::stopMonitor()
{
    if (monTicker_) {
        ms_ticker_detach(monTicker_, monSource_);
        ms_ticker_destroy(monTicker_);
        monTicker_ = nullptr;
        ms_filter_unlink(monSource_, 0, monLevel_, 0);
        ms_filter_unlink(monLevel_, 0, monVolume_, 0);
        ms_filter_unlink(monVolume_, 0, monSink_, 0);
    }
    if (monLevel_)
        monLevel_->data = nullptr;
    for (MSFilter **f : {&monSource_, &monLevel_, &monVolume_, &monSink_}) {
        if (*f)
            ms_filter_destroy(*f);
        *f = nullptr;
    }
}
