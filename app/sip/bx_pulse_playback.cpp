#include "bx_pulse_playback.h"

#include "bx_pulse_connection.h"
#include "bx_realtime.h"
#include "bx_tick_lateness.h"

#include <mediastreamer2/msfilter.h>
#include <mediastreamer2/msinterfaces.h>
#include <mediastreamer2/msqueue.h>
#include <mediastreamer2/mssndcard.h>
#include <mediastreamer2/msticker.h>
#include <pulse/pulseaudio.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

// The media library's PulseAudio device kind, which it exports.
extern "C" MSSndCardDesc pulse_card_desc;

namespace {

std::atomic<std::uint64_t> callDryTimes{0};

// One playback stream on its own connection. The media thread alone writes; the connection's
// thread only wakes waiters and counts underflows.
struct Writer {
    std::string sink;
    BXPulseConnection pulse;
    BXPulsePlayback::Content content = BXPulsePlayback::Content::call;
    BXPulsePlayback::Playout playout;
    std::atomic<int> underflows{0};
    std::atomic<std::uint64_t> emptied{0};
    int dryTimes = 0;
    // Times the server played all it had while the media thread kept time, since the last report.
    int emptiedInStep = 0;
    // The longest the media thread waited for the connection's lock since the last report, in
    // microseconds: a connection thread held up while it holds the lock holds the media thread up.
    std::uint64_t longestLockWaitUs = 0;
    std::uint64_t lastReport = 0;
    float gain = 1.0F;
    // How much of the stream the server has played, in ms from its start, as of its last report;
    // -1 until the stream is open. Read by other threads (see playedMs()).
    std::atomic<std::int64_t> playedMs{-1};
    // A sound played whole asks the server for a report at every tick, one at a time.
    pa_operation *timingUpdate = nullptr;
    // For tests: the stream starts corked and is let go once the media clock passed heldUpMs.
    int heldUpMs = 0;
    bool held = false;
    std::uint64_t openedAt = 0;
    // When (system time) a tick last came later than the most punctual one by more than awayMs:
    // the media thread was away.
    BXTickLateness lateness;
    std::uint64_t awayAt = 0;
};

// The sound server tells of its running dry a little after it happened, and the ticks missed while
// the media thread was away are run back to back: it ran dry for the time away if it tells within
// this long of the late tick.
constexpr std::uint64_t awayWindowMs = 500;

std::size_t frameBytes(const Writer &w)
{
    return pa_frame_size(&w.pulse.spec);
}

std::size_t bytesFor(const Writer &w, int ms)
{
    return pa_usec_to_bytes(pa_usec_t(ms) * 1000, &w.pulse.spec);
}

bool connect(Writer &w)
{
    pa_buffer_attr attr;
    attr.maxlength = std::uint32_t(-1);
    attr.tlength = std::uint32_t(bytesFor(w, BXPulsePlayback::serverBufferMs));
    attr.prebuf = std::uint32_t(-1);
    attr.minreq = std::uint32_t(bytesFor(w, BXPulsePlayback::requestMs));
    attr.fragsize = std::uint32_t(-1);
    const auto flags = pa_stream_flags_t(PA_STREAM_ADJUST_LATENCY | PA_STREAM_AUTO_TIMING_UPDATE |
                                         PA_STREAM_INTERPOLATE_TIMING |
                                         (w.heldUpMs > 0 ? PA_STREAM_START_CORKED : 0));
    return w.pulse.open("call", w.sink, BXPulseConnection::Direction::playback, attr, flags,
                        [&w](pa_stream *stream) {
                            pa_stream_set_underflow_callback(
                                stream,
                                [](pa_stream *, void *writer) {
                                    static_cast<Writer *>(writer)->underflows++;
                                    static_cast<Writer *>(writer)->emptied++;
                                },
                                &w);
                        });
}

void writerInit(MSFilter *f)
{
    f->data = new Writer;
}

void writerUninit(MSFilter *f)
{
    auto *w = static_cast<Writer *>(f->data);
    w->pulse.close();
    delete w;
}

void writerPreprocess(MSFilter *f)
{
    auto *w = static_cast<Writer *>(f->data);
    if (!connect(*w)) {
        ms_error("playback: cannot open a stream on [%s]: %s", w->sink.c_str(), w->pulse.error());
        w->pulse.close();
        return;
    }
    bxPulseRaiseSoundServerThreads();
    w->lastReport = f->ticker->time;
    w->openedAt = f->ticker->time;
    w->held = w->heldUpMs > 0;
    w->playedMs = 0;
    w->dryTimes = 0;
    w->emptiedInStep = 0;
    w->underflows = 0;
    w->lateness.reset();
    w->awayAt = 0;
    w->playout.start(w->content, frameBytes(*w), int(w->pulse.spec.rate), f->ticker->time);
    // What the server granted: with the latency adjusted, part of the buffer asked for is the
    // sink's own.
    int grantedMs = -1;
    int prebufMs = -1;
    pa_threaded_mainloop_lock(w->pulse.loop);
    if (const pa_buffer_attr *attr = pa_stream_get_buffer_attr(w->pulse.stream)) {
        grantedMs = int(pa_bytes_to_usec(attr->tlength, &w->pulse.spec) / 1000);
        prebufMs = int(pa_bytes_to_usec(attr->prebuf, &w->pulse.spec) / 1000);
    }
    pa_threaded_mainloop_unlock(w->pulse.loop);
    ms_message("playback: stream on [%s] open (%u Hz, %u ch, %d ms buffer asked, %d ms granted, "
               "%d ms before it plays, %s)",
               w->sink.c_str(), w->pulse.spec.rate, unsigned(w->pulse.spec.channels),
               BXPulsePlayback::serverBufferMs, grantedMs, prebufMs,
               w->content == BXPulsePlayback::Content::call ? "a call" : "a sound played whole");
}

void writerPostprocess(MSFilter *f)
{
    auto *w = static_cast<Writer *>(f->data);
    if (w->timingUpdate) {
        pa_threaded_mainloop_lock(w->pulse.loop);
        pa_operation_unref(w->timingUpdate);
        w->timingUpdate = nullptr;
        pa_threaded_mainloop_unlock(w->pulse.loop);
    }
    w->pulse.close();
}

void writerProcess(MSFilter *f)
{
    // The media library asked the system for real time as its thread began; refused, the desktop's
    // real-time service is asked, without waiting for it.
    BXRealtime::raiseThisThread(BXRealtime::Role::media);
    auto *w = static_cast<Writer *>(f->data);
    if (!w->pulse.stream) {
        ms_queue_flush(f->inputs[0]);
        return;
    }
    while (mblk_t *m = ms_queue_get(f->inputs[0])) {
        for (mblk_t *part = m; part; part = part->b_cont)
            w->playout.put(part->b_rptr, std::size_t(part->b_wptr - part->b_rptr));
        freemsg(m);
    }
    const std::uint64_t now = f->ticker->time;
    const std::uint64_t wall = BXTickLateness::clockMs();
    if (w->lateness.away(now, wall) > BXPulsePlayback::awayMs)
        w->awayAt = wall;
    // The server runs dry too when it played all that came while the media thread kept time: at a
    // call's start the media library hands a second of silence before the far end's first packet,
    // and a far end that sends nothing yet (or pauses beyond what the library fills in) leaves the
    // server nothing more to play. No audio was missing, nothing heard, and what comes next is not
    // late: the server waits for its buffer to fill before it plays again, as at the start. Only
    // the server running dry while the media thread was away is a dropout.
    const int underflows = w->underflows.exchange(0);
    const bool away = w->awayAt != 0 && wall - w->awayAt <= awayWindowMs;
    const int dry = away ? underflows : 0;
    w->dryTimes += dry;
    w->emptiedInStep += underflows - dry;
    if (underflows > 0)
        w->playout.serverEmptied();
    if (dry > 0 && w->content == BXPulsePlayback::Content::call)
        callDryTimes += std::uint64_t(dry);
    const auto lockAsked = std::chrono::steady_clock::now();
    pa_threaded_mainloop_lock(w->pulse.loop);
    w->longestLockWaitUs = std::max(
        w->longestLockWaitUs, std::uint64_t(std::chrono::duration_cast<std::chrono::microseconds>(
                                                std::chrono::steady_clock::now() - lockAsked)
                                                .count()));
    if (w->held && now - w->openedAt >= std::uint64_t(w->heldUpMs)) {
        if (pa_operation *op = pa_stream_cork(w->pulse.stream, 0, nullptr, nullptr))
            pa_operation_unref(op);
        w->held = false;
    }
    std::size_t writable = pa_stream_writable_size(w->pulse.stream);
    if (writable == std::size_t(-1))
        writable = 0;
    // What the server holds beyond its buffer, as of its last report of what it played; a call
    // that keeps a cushion asks for a report at every tick.
    std::size_t heldBeyond = BXPulsePlayback::Playout::unknown;
    const pa_timing_info *timing = pa_stream_get_timing_info(w->pulse.stream);
    const pa_buffer_attr *attr = pa_stream_get_buffer_attr(w->pulse.stream);
    if (timing && attr && !timing->write_index_corrupt && !timing->read_index_corrupt) {
        const std::int64_t held = timing->write_index - timing->read_index;
        heldBeyond = held > std::int64_t(attr->tlength) ? std::size_t(held - attr->tlength) : 0;
    }
    if (timing && !timing->read_index_corrupt) {
        const auto read = std::uint64_t(std::max<std::int64_t>(0, timing->read_index));
        w->playedMs = std::int64_t(pa_bytes_to_usec(read, &w->pulse.spec) / 1000);
    }
    // A sound played whole is over once the server has played it, which the caller learns from
    // the server's reports: without asking, they come seconds apart.
    if (w->content == BXPulsePlayback::Content::whole &&
        (!w->timingUpdate || pa_operation_get_state(w->timingUpdate) != PA_OPERATION_RUNNING)) {
        if (w->timingUpdate)
            pa_operation_unref(w->timingUpdate);
        w->timingUpdate = pa_stream_update_timing_info(w->pulse.stream, nullptr, nullptr);
    }
    const std::vector<unsigned char> &out = w->playout.take(writable, dry > 0, now, heldBeyond);
    if (w->playout.cushionMs() > 0) {
        if (pa_operation *op = pa_stream_update_timing_info(w->pulse.stream, nullptr, nullptr))
            pa_operation_unref(op);
    }
    if (!out.empty())
        pa_stream_write(w->pulse.stream, out.data(), out.size(), nullptr, 0, PA_SEEK_RELATIVE);
    pa_threaded_mainloop_unlock(w->pulse.loop);

    if (now - w->lastReport >= 5000) {
        if (w->dryTimes > 0)
            ms_warning("playback: the sound server ran dry %d times in the last 5 s (its buffer "
                       "now holds %d ms more)",
                       w->dryTimes, w->playout.cushionMs());
        if (w->longestLockWaitUs >= 20000)
            ms_warning("playback: the media thread waited up to %d ms for the sound server's "
                       "connection in the last 5 s",
                       int(w->longestLockWaitUs / 1000));
        w->longestLockWaitUs = 0;
        if (const std::size_t late = w->playout.lateDropped(); late > 0)
            ms_message("playback: %d ms of call audio came late after the sound server ran dry "
                       "and was dropped in the last 5 s",
                       int(std::uint64_t(late) * 1000 / w->pulse.spec.rate));
        // Said apart from the dropouts: a step in the call's delay after it is the server's own
        // wait to fill its buffer again.
        if (w->emptiedInStep > 0)
            ms_warning(
                "playback: the sound server played all the call had %d times in the last 5 s "
                "while the media thread kept time; nothing was missing",
                w->emptiedInStep);
        w->emptiedInStep = 0;
        w->dryTimes = 0;
        w->lastReport = now;
    }
}

MSFilterMethod writerMethods[] = {
    {MS_FILTER_SET_SAMPLE_RATE, BXPulseFilter<Writer>::setRate},
    {MS_FILTER_GET_SAMPLE_RATE, BXPulseFilter<Writer>::getRate},
    {MS_FILTER_SET_NCHANNELS, BXPulseFilter<Writer>::setChannels},
    {MS_FILTER_GET_NCHANNELS, BXPulseFilter<Writer>::getChannels},
    {MS_AUDIO_PLAYBACK_SET_VOLUME_GAIN, BXPulseFilter<Writer>::setGain},
    {MS_AUDIO_PLAYBACK_GET_VOLUME_GAIN, BXPulseFilter<Writer>::getGain},
    {0, nullptr},
};

MSFilterDesc writerDesc = {
    MS_FILTER_PLUGIN_ID,
    "BXPulseWrite",
    "call playback on PulseAudio",
    MS_FILTER_OTHER,
    nullptr,
    1,
    0,
    writerInit,
    writerPreprocess,
    writerProcess,
    writerPostprocess,
    writerUninit,
    writerMethods,
    0,
};

MSFilter *createWriter(MSSndCard *card)
{
    MSFilter *f = ms_factory_create_filter_from_desc(ms_snd_card_get_factory(card), &writerDesc);
    if (!f)
        return nullptr;
    const auto *data = static_cast<const BXPulseDeviceData *>(card->data);
    if (data && data->sink)
        static_cast<Writer *>(f->data)->sink = data->sink;
    return f;
}

} // namespace

namespace BXPulsePlayback {

bool setContent(_MSFilter *writer, Content content)
{
    if (!writer || writer->desc != &writerDesc)
        return false;
    static_cast<Writer *>(writer->data)->content = content;
    return true;
}

bool holdUp(_MSFilter *writer, int ms)
{
    if (!writer || writer->desc != &writerDesc)
        return false;
    static_cast<Writer *>(writer->data)->heldUpMs = std::max(0, ms);
    return true;
}

std::uint64_t emptied(const _MSFilter *writer)
{
    if (!writer || writer->desc != &writerDesc)
        return 0;
    return static_cast<const Writer *>(writer->data)->emptied.load();
}

std::int64_t playedMs(const _MSFilter *writer)
{
    if (!writer || writer->desc != &writerDesc)
        return -1;
    return static_cast<const Writer *>(writer->data)->playedMs.load();
}

std::size_t Playout::frames(int ms) const
{
    return std::size_t(m_rate) * std::size_t(ms) / 1000;
}

void Playout::start(Content content, std::size_t frameBytes, int sampleRate, std::uint64_t nowMs)
{
    m_content = content;
    m_frame = std::max<std::size_t>(1, frameBytes);
    m_rate = std::max(1, sampleRate);
    m_queue.clear();
    m_out.clear();
    m_windowStart = nowMs;
    m_leastFill = SIZE_MAX;
    m_thinning = {};
    // A call starts as after the server ran dry: what piles up before the server plays is late.
    m_dryAt = content == Content::call ? nowMs + 1 : 0;
    m_balance = 0;
    m_leastBalance = INT64_MAX;
    m_settled = INT64_MAX;
    m_lastTick = nowMs;
    m_late = 0;
    m_lateSince = 0;
    m_lateDropped = 0;
    m_cushion = 0;
    m_cushionSince = nowMs;
    m_startedAt = nowMs;
}

void Playout::put(const unsigned char *data, std::size_t bytes)
{
    if (data && bytes > 0) {
        m_queue.insert(m_queue.end(), data, data + bytes);
        m_balance += std::int64_t(bytes / m_frame);
    }
}

std::size_t Playout::lateDropped()
{
    return std::exchange(m_lateDropped, 0);
}

int Playout::cushionMs() const
{
    return int(std::uint64_t(m_cushion) * 1000 / std::uint64_t(m_rate));
}

const std::vector<unsigned char> &Playout::take(std::size_t writable, bool ranDry,
                                                std::uint64_t nowMs, std::size_t heldBeyond)
{
    if (ranDry && m_content == Content::call) {
        m_dryAt = nowMs + 1;
        // The server waited to fill its buffer again: the delay it settles at is learnt anew.
        m_settled = INT64_MAX;
        // The next hold-up of the media thread is ridden out; a call whose audio only begins
        // (its first packets, the server's first fill) keeps the delay it has.
        const bool begun = nowMs - std::min(nowMs, m_startedAt) >= std::uint64_t(cushionFromMs);
        const std::size_t grown =
            begun ? std::min(frames(cushionMaxMs), m_cushion + frames(cushionStepMs)) : m_cushion;
        if (grown > m_cushion) {
            ms_message(
                "playback: the sound server ran dry: its buffer holds %d ms more from now on",
                int(std::uint64_t(grown - m_cushion) * 1000 / std::uint64_t(m_rate)));
            // The gap the user hears grows by as much, once: the late audio alone may fill only
            // part of the cushion. Where more late audio comes than the cushion takes, this
            // silence is what leaves first, being quiet.
            m_queue.insert(m_queue.begin(), (grown - m_cushion) * m_frame, 0);
            m_balance += std::int64_t(grown - m_cushion);
        }
        m_cushion = grown;
        m_cushionSince = nowMs;
    } else if (m_cushion > 0 && nowMs - m_cushionSince >= std::uint64_t(cushionHoldMs)) {
        m_cushion -= std::min(m_cushion, frames(cushionShrinkMs));
        m_cushionSince = nowMs;
    }
    // The media clock moved on: as much audio is due as the time that passed.
    const std::size_t passed = frames(int(nowMs - std::min(nowMs, m_lastTick)));
    m_balance -= std::int64_t(passed);
    m_lastTick = nowMs;
    // What the server takes beyond what it asks for, up to the cushion: only as far as its own
    // report of what it played tells, so that a server that stops playing for a while (it is
    // held up itself) is not handed more meanwhile.
    const std::size_t cushion = m_cushion * m_frame;
    const std::size_t room =
        writable + (heldBeyond == unknown || heldBeyond >= cushion ? 0 : cushion - heldBeyond);
    std::size_t n = std::min(room, m_queue.size());
    n -= n % m_frame;
    m_out.assign(m_queue.begin(), m_queue.begin() + std::ptrdiff_t(n));
    m_queue.erase(m_queue.begin(), m_queue.begin() + std::ptrdiff_t(n));
    if (n > 0) {
        const std::size_t left = thin(m_out.data(), n / m_frame, m_frame, m_rate, m_thinning);
        m_out.resize(n - left * m_frame);
        m_balance -= std::int64_t(left);
    }

    // After the server ran dry, the media thread that was late hands over all it owed at once:
    // the server takes its buffer's worth, and the rest would stay here as delay.
    if (m_content == Content::call) {
        if (m_dryAt != 0 && nowMs + 1 - m_dryAt >= std::uint64_t(lateWindowMs))
            m_dryAt = 0;
        const std::size_t queued = m_queue.size() / m_frame;
        const std::size_t keep = frames(lateQueueMs);
        if (m_dryAt != 0 && queued > keep && queued - keep > m_late) {
            if (m_late == 0)
                m_lateSince = nowMs;
            m_late = queued - keep;
        }
        if (m_late > 0)
            dropLate(nowMs);
    }

    // What stayed queued here while the server's buffer was full: after the server ran dry, the
    // late audio arrives all at once and would otherwise stay as delay for the rest of the call.
    // A sound played whole keeps it.
    if (m_content != Content::call)
        return m_out;
    m_leastFill = std::min(m_leastFill, m_queue.size());
    m_leastBalance = std::min(m_leastBalance, m_balance);
    if (nowMs - m_windowStart >= std::uint64_t(backlogWindowMs)) {
        // A backlog still being removed is not counted twice.
        std::size_t backlog = backlogFrames(m_leastFill, m_frame, m_rate);
        // Audio handed over ahead of the time that passed went on to the server as long as it
        // had room, and stays there as delay.
        if (m_dryAt == 0) {
            if (m_settled == INT64_MAX)
                m_settled = m_leastBalance;
            const std::int64_t ahead = m_leastBalance - m_settled;
            if (ahead > std::int64_t(frames(backlogMs)))
                backlog = std::max(backlog, std::min(std::size_t(ahead), m_queue.size() / m_frame +
                                                                             frames(cutBacklogMs)));
        }
        const int ms = int(std::uint64_t(backlog) * 1000 / std::uint64_t(m_rate));
        if (ms > cutBacklogMs && m_queue.size() / m_frame >= backlog) {
            const std::size_t bytes = std::min(m_queue.size(), backlog * m_frame);
            m_queue.erase(m_queue.begin(), m_queue.begin() + std::ptrdiff_t(bytes));
            m_balance -= std::int64_t(bytes / m_frame);
            m_thinning = {};
            ms_message("playback: %d ms of backlog removed at once", ms);
        } else if (backlog > m_thinning.backlog) {
            if (m_thinning.backlog == 0)
                ms_message("playback: %d ms of backlog after the sound server ran dry, played "
                           "slightly faster until it is gone",
                           ms);
            m_thinning.backlog = backlog;
        }
        m_windowStart = nowMs;
        m_leastFill = SIZE_MAX;
        m_leastBalance = INT64_MAX;
    }
    return m_out;
}

void Playout::dropLate(std::uint64_t nowMs)
{
    const std::size_t queued = m_queue.size() / m_frame;
    m_late = std::min(m_late, queued);
    std::size_t gone = dropQuiet(m_queue.data(), queued, m_frame, m_rate, m_late);
    m_queue.resize((queued - gone) * m_frame);
    m_late -= gone;
    // Loud for too long: what is still late goes at once, the oldest first.
    if (m_late > 0 && nowMs - m_lateSince >= std::uint64_t(lateLoudWaitMs)) {
        m_queue.erase(m_queue.begin(), m_queue.begin() + std::ptrdiff_t(m_late * m_frame));
        gone += m_late;
        m_late = 0;
    }
    if (gone == 0)
        return;
    m_balance -= std::int64_t(gone);
    m_lateDropped += gone;
    // What left as late is no backlog any more.
    m_thinning.backlog = std::min(m_thinning.backlog, m_queue.size() / m_frame);
    m_windowStart = nowMs;
    m_leastFill = SIZE_MAX;
}

std::size_t dropQuiet(unsigned char *data, std::size_t frames, std::size_t frame, int sampleRate,
                      std::size_t late)
{
    if (late == 0 || frame < 2 || sampleRate <= 0)
        return 0;
    const std::size_t slice =
        std::max<std::size_t>(1, std::size_t(sampleRate) * quietSliceMs / 1000);
    const std::size_t samplesPerFrame = frame / 2;
    std::size_t kept = 0;
    std::size_t left = 0;
    for (std::size_t start = 0; start < frames; start += slice) {
        const std::size_t end = std::min(frames, start + slice);
        bool quiet = left < late;
        for (std::size_t i = start * samplesPerFrame; quiet && i < end * samplesPerFrame; ++i) {
            std::int16_t sample;
            std::memcpy(&sample, data + i * 2, 2);
            quiet = std::abs(int(sample)) <= quietLevel;
        }
        std::size_t gone = 0;
        if (quiet)
            gone = std::min(end - start, late - left);
        // The slice's last frames go, the first ones stay.
        const std::size_t keepTo = end - gone;
        if (kept != start && keepTo > start)
            std::memmove(data + kept * frame, data + start * frame, (keepTo - start) * frame);
        kept += keepTo - start;
        left += gone;
    }
    return left;
}

std::size_t backlogFrames(std::size_t leastFill, std::size_t frame, int sampleRate)
{
    if (leastFill == SIZE_MAX || frame == 0 || sampleRate <= 0)
        return 0;
    const std::size_t limit = std::size_t(sampleRate) * backlogMs / 1000 * frame;
    if (leastFill <= limit)
        return 0;
    return leastFill / frame;
}

std::size_t thin(unsigned char *data, std::size_t frames, std::size_t frame, int sampleRate,
                 Thinning &state)
{
    if (state.backlog == 0 || frame < 2 || sampleRate <= 0) {
        state.loud = 0;
        return 0;
    }
    const std::size_t longBacklog = std::size_t(sampleRate) * longBacklogMs / 1000;
    const std::size_t slice =
        std::max<std::size_t>(1, std::size_t(sampleRate) * quietSliceMs / 1000);
    const std::size_t loudWait = std::size_t(sampleRate) * loudWaitMs / 1000;
    const std::size_t samplesPerFrame = frame / 2;
    std::size_t kept = 0;
    std::size_t left = 0;
    auto keep = [&](std::size_t i) {
        if (kept != i)
            std::memmove(data + kept * frame, data + i * frame, frame);
        ++kept;
    };
    for (std::size_t start = 0; start < frames; start += slice) {
        const std::size_t end = std::min(frames, start + slice);
        if (state.backlog == 0) {
            for (std::size_t i = start; i < end; ++i)
                keep(i);
            continue;
        }
        int peak = 0;
        for (std::size_t i = start * samplesPerFrame; i < end * samplesPerFrame; ++i) {
            std::int16_t sample;
            std::memcpy(&sample, data + i * 2, 2);
            peak = std::max(peak, std::abs(int(sample)));
        }
        if (peak <= quietLevel) {
            // A quiet stretch: its last frames go, as many as the backlog holds.
            const std::size_t gone = std::min(end - start, state.backlog);
            for (std::size_t i = start; i < end - gone; ++i)
                keep(i);
            state.backlog -= gone;
            left += gone;
            state.loud = 0;
            state.sinceLast = 0;
            continue;
        }
        if (state.loud < loudWait) {
            state.loud += end - start;
            for (std::size_t i = start; i < end; ++i)
                keep(i);
            continue;
        }
        for (std::size_t i = start; i < end; ++i) {
            const std::size_t stride =
                std::size_t(state.backlog > longBacklog ? fastThinningStride : thinningStride);
            if (state.backlog > 0 && ++state.sinceLast >= stride) {
                state.sinceLast = 0;
                --state.backlog;
                ++left;
                continue;
            }
            keep(i);
        }
    }
    if (state.backlog == 0) {
        state.sinceLast = 0;
        state.loud = 0;
    }
    return left;
}

bool wornBy(const char *formFactor, int portType)
{
    if (formFactor) {
        for (const char *worn : {"headset", "headphone", "handset", "hands-free"}) {
            if (std::strcmp(formFactor, worn) == 0)
                return true;
        }
    }
    switch (portType) {
    case PA_DEVICE_PORT_TYPE_HEADPHONES:
    case PA_DEVICE_PORT_TYPE_HEADSET:
    case PA_DEVICE_PORT_TYPE_HANDSET:
    case PA_DEVICE_PORT_TYPE_HANDSFREE:
    case PA_DEVICE_PORT_TYPE_EARPIECE:
        return true;
    default:
        return false;
    }
}

bool worn(const _MSSndCard *card)
{
    const BXPulseDeviceData *data = bxPulseDataOf(card);
    if (!data || !data->sink)
        return false;
    struct Query {
        bool done = false;
        bool worn = false;
    } query;
    const bool answered = bxPulseAsk(
        "call speaker",
        [&query, data](pa_context *context) {
            return pa_context_get_sink_info_by_name(
                context, data->sink,
                [](pa_context *, const pa_sink_info *info, int eol, void *q) {
                    auto *query = static_cast<Query *>(q);
                    if (eol != 0 || !info) {
                        query->done = true;
                        return;
                    }
                    const int port = info->active_port ? info->active_port->type : 0;
                    query->worn =
                        wornBy(pa_proplist_gets(info->proplist, PA_PROP_DEVICE_FORM_FACTOR), port);
                },
                &query);
        },
        query.done);
    return answered && query.worn;
}

std::uint64_t callRanDry()
{
    return callDryTimes.load();
}

bool install()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // Only the library's own kind is taken over: a device it created keeps its data layout.
        if (pulse_card_desc.create_writer && pulse_card_desc.driver_type &&
            std::string(pulse_card_desc.driver_type) == "PulseAudio")
            pulse_card_desc.create_writer = createWriter;
    });
    return pulse_card_desc.create_writer == createWriter;
}

} // namespace BXPulsePlayback
