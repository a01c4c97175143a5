#include "bx_pulse_capture.h"

#include "bx_pulse_connection.h"

#include <mediastreamer2/msfilter.h>
#include <mediastreamer2/msinterfaces.h>
#include <mediastreamer2/msqueue.h>
#include <mediastreamer2/mssndcard.h>
#include <mediastreamer2/msticker.h>
#include <pulse/pulseaudio.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <utility>

// The media library's PulseAudio device kind, which it exports.
extern "C" MSSndCardDesc pulse_card_desc;

namespace {

std::uint64_t monotonicMs()
{
    return std::uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::steady_clock::now().time_since_epoch())
                             .count());
}

// One record stream on its own connection.
struct Reader {
    std::string source;
    BXPulseConnection pulse;
    BXPulseCapture::Captured captured;
    std::vector<unsigned char> taken;
    MSTickerSynchronizer *clock = nullptr;
    std::uint64_t frames = 0;
    bool running = false;
    std::uint64_t lastReport = 0;
    float gain = 1.0F;
};

// On the connection's thread, with its loop locked.
void readable(pa_stream *stream, std::size_t, void *reader)
{
    auto *r = static_cast<Reader *>(reader);
    const std::uint64_t now = monotonicMs();
    while (pa_stream_readable_size(stream) > 0) {
        const void *data = nullptr;
        std::size_t bytes = 0;
        if (pa_stream_peek(stream, &data, &bytes) < 0)
            break;
        if (bytes == 0)
            break;
        r->captured.deliver(static_cast<const unsigned char *>(data), bytes, now);
        pa_stream_drop(stream);
    }
}

void readerInit(MSFilter *f)
{
    f->data = new Reader;
}

void readerUninit(MSFilter *f)
{
    auto *r = static_cast<Reader *>(f->data);
    r->pulse.close();
    if (r->clock)
        ms_ticker_synchronizer_destroy(r->clock);
    delete r;
}

void readerPreprocess(MSFilter *f)
{
    auto *r = static_cast<Reader *>(f->data);
    pa_buffer_attr attr;
    attr.maxlength = std::uint32_t(-1);
    attr.tlength = std::uint32_t(-1);
    attr.prebuf = std::uint32_t(-1);
    attr.minreq = std::uint32_t(-1);
    attr.fragsize = std::uint32_t(
        pa_usec_to_bytes(pa_usec_t(BXPulseCapture::fragmentMs) * 1000, &r->pulse.spec));
    // Corked until the media graph first runs, so that nothing stale is sent.
    const auto flags = pa_stream_flags_t(PA_STREAM_ADJUST_LATENCY | PA_STREAM_START_CORKED);
    if (!r->pulse.open(
            "call microphone", r->source, BXPulseConnection::Direction::record, attr, flags,
            [r](pa_stream *stream) { pa_stream_set_read_callback(stream, readable, r); })) {
        ms_error("capture: cannot open a stream on [%s]: %s", r->source.c_str(), r->pulse.error());
        r->pulse.close();
        return;
    }
    r->captured.take(r->taken);
    r->captured.longestWait();
    r->running = false;
    r->frames = 0;
    r->lastReport = f->ticker->time;
    if (!r->clock)
        r->clock = ms_ticker_synchronizer_new();
    // The media clock follows the microphone's.
    ms_ticker_set_synchronizer(f->ticker, r->clock);
    ms_message("capture: stream on [%s] open (%u Hz, %u ch, %d ms fragments)", r->source.c_str(),
               r->pulse.spec.rate, unsigned(r->pulse.spec.channels), BXPulseCapture::fragmentMs);
}

void readerPostprocess(MSFilter *f)
{
    auto *r = static_cast<Reader *>(f->data);
    if (r->pulse.stream)
        ms_ticker_set_synchronizer(f->ticker, nullptr);
    r->pulse.close();
}

void readerProcess(MSFilter *f)
{
    auto *r = static_cast<Reader *>(f->data);
    if (!r->pulse.stream)
        return;
    if (!r->running) {
        r->running = true;
        pa_threaded_mainloop_lock(r->pulse.loop);
        pa_operation *op = pa_stream_cork(r->pulse.stream, 0, nullptr, nullptr);
        if (op)
            pa_operation_unref(op);
        pa_threaded_mainloop_unlock(r->pulse.loop);
    }
    r->captured.take(r->taken);
    if (!r->taken.empty()) {
        mblk_t *m = allocb(r->taken.size(), 0);
        std::memcpy(m->b_wptr, r->taken.data(), r->taken.size());
        m->b_wptr += r->taken.size();
        ms_queue_put(f->outputs[0], m);
        r->frames += r->taken.size() / pa_frame_size(&r->pulse.spec);
        ms_ticker_synchronizer_update(r->clock, r->frames, r->pulse.spec.rate);
    }
    const std::uint64_t now = f->ticker->time;
    if (now - r->lastReport >= 5000) {
        const std::uint64_t wait = r->captured.longestWait();
        if (wait >= 100)
            ms_warning("capture: the microphone's audio came after a wait of %d ms in the last 5 s",
                       int(wait));
        r->lastReport = now;
    }
}

MSFilterMethod readerMethods[] = {
    {MS_FILTER_SET_SAMPLE_RATE, BXPulseFilter<Reader>::setRate},
    {MS_FILTER_GET_SAMPLE_RATE, BXPulseFilter<Reader>::getRate},
    {MS_FILTER_SET_NCHANNELS, BXPulseFilter<Reader>::setChannels},
    {MS_FILTER_GET_NCHANNELS, BXPulseFilter<Reader>::getChannels},
    {MS_AUDIO_CAPTURE_SET_VOLUME_GAIN, BXPulseFilter<Reader>::setGain},
    {MS_AUDIO_CAPTURE_GET_VOLUME_GAIN, BXPulseFilter<Reader>::getGain},
    {0, nullptr},
};

MSFilterDesc readerDesc = {
    MS_FILTER_PLUGIN_ID,
    "BXPulseRead",
    "call capture on PulseAudio",
    MS_FILTER_OTHER,
    nullptr,
    0,
    1,
    readerInit,
    readerPreprocess,
    readerProcess,
    readerPostprocess,
    readerUninit,
    readerMethods,
    0,
};

MSFilter *createReader(MSSndCard *card)
{
    MSFilter *f = ms_factory_create_filter_from_desc(ms_snd_card_get_factory(card), &readerDesc);
    if (!f)
        return nullptr;
    const auto *data = static_cast<const BXPulseDeviceData *>(card->data);
    if (data && data->source)
        static_cast<Reader *>(f->data)->source = data->source;
    return f;
}

} // namespace

namespace BXPulseCapture {

void Captured::deliver(const unsigned char *data, std::size_t bytes, std::uint64_t nowMs)
{
    std::lock_guard lock(m_mutex);
    if (data)
        m_queue.insert(m_queue.end(), data, data + bytes);
    else
        m_queue.resize(m_queue.size() + bytes, 0);
    if (m_last != 0)
        m_longest = std::max(m_longest, nowMs - std::min(nowMs, m_last));
    m_last = nowMs;
}

void Captured::take(std::vector<unsigned char> &out)
{
    out.clear();
    std::lock_guard lock(m_mutex);
    out.swap(m_queue);
}

std::uint64_t Captured::longestWait()
{
    std::lock_guard lock(m_mutex);
    return std::exchange(m_longest, 0);
}

bool install()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // Only the library's own kind is taken over: a device it created keeps its data layout.
        if (pulse_card_desc.create_reader && pulse_card_desc.driver_type &&
            std::string(pulse_card_desc.driver_type) == "PulseAudio")
            pulse_card_desc.create_reader = createReader;
    });
    return pulse_card_desc.create_reader == createReader;
}

} // namespace BXPulseCapture
