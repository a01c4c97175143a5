#include "bx_pulse_capture.h"

#include "bx_pulse_connection.h"
#include "bx_pulse_playback.h"
#include "bx_realtime.h"

#include <mediastreamer2/allfilters.h>
#include <mediastreamer2/msfilter.h>
#include <mediastreamer2/msinterfaces.h>
#include <mediastreamer2/msqueue.h>
#include <mediastreamer2/mssndcard.h>
#include <mediastreamer2/msticker.h>
#include <ortp/rtpsession.h>
#include <pulse/pulseaudio.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

// The media library's PulseAudio device kind, which it exports.
extern "C" MSSndCardDesc pulse_card_desc;

namespace {

std::atomic<std::uint64_t> filledUs{0};
std::atomic<std::uint64_t> droppedUs{0};

// The RTP sender whose session's offset holds the reader's steps over audio written off, as last
// looked at (every tick): see watchSender().
struct SenderWatch {
    // The session, and the sum of the steps in its clock since its sender last aligned its
    // timestamps on the media clock.
    RtpSession *session = nullptr;
    std::uint32_t steps = 0;
    // The packets sent and the last one's timestamp, the steps since, the media time of the look
    // and of the tick it last sent in, and a packet's timestamp advance (0 until seen).
    std::uint64_t sentPackets = 0;
    std::uint32_t sentTs = 0;
    std::uint32_t stepsSinceLook = 0;
    std::uint64_t lookedAt = 0;
    std::uint64_t sentAt = 0;
    std::uint32_t packetTs = 0;

    // Watches `s` from media time `now`, no step made yet; null: nothing is watched.
    void reset(RtpSession *s = nullptr, std::uint64_t now = 0)
    {
        *this = SenderWatch{};
        if (!s)
            return;
        session = s;
        sentPackets = rtp_session_get_stats(s)->packet_sent;
        sentTs = s->rtp.snd_last_ts;
        lookedAt = now;
        // Mid-call, the sender sent a moment ago.
        sentAt = now;
    }
};

// One record stream on its own connection.
struct Reader {
    std::string source;
    BXPulseConnection pulse;
    BXPulseCapture::Captured captured;
    BXPulseCapture::Pacer pacer;
    std::vector<unsigned char> taken;
    bool running = false;
    std::uint64_t lastReport = 0;
    std::size_t filled = 0;
    std::size_t dropped = 0;
    std::size_t writtenOff = 0;
    // The graph's one RTP sender after the reader (see rtpSenderAfter()), looked for at most once
    // each time the graph is prepared: the media library changes a graph only while it is off the
    // media thread, and prepares each of its filters again as it puts it back.
    MSFilter *sender = nullptr;
    bool senderLooked = false;
    // The RTP session the microphone's packets leave by, while time away is owed.
    RtpSession *rtp = nullptr;
    SenderWatch watch;
    float gain = 1.0F;
};

// The one RTP sender the filter's audio reaches in its graph (through encoders, the echo
// canceller and the like), or null when there is none or more than one (a conference's mixer).
MSFilter *rtpSenderAfter(MSFilter *from)
{
    std::vector<MSFilter *> todo{from};
    std::vector<MSFilter *> seen;
    MSFilter *found = nullptr;
    while (!todo.empty() && seen.size() < 64) {
        MSFilter *f = todo.back();
        todo.pop_back();
        if (!f || !f->desc || std::find(seen.begin(), seen.end(), f) != seen.end())
            continue;
        seen.push_back(f);
        if (f != from && f->desc->id == MS_RTP_SEND_ID) {
            if (found)
                return nullptr;
            found = f;
            continue;
        }
        for (int i = 0; f->outputs && i < f->desc->noutputs; ++i) {
            if (f->outputs[i])
                todo.push_back(f->outputs[i]->next.filter);
        }
    }
    return found;
}

// The RTP session the reader's audio leaves by, or null (no single sender, or one without a
// session). The graph is walked once after it was prepared; the sender's session is read at each
// call, as the library may give it another. The library's RTP sender has no getter for its
// session: it keeps it as the first member of its state.
RtpSession *senderSession(MSFilter *f, Reader *r)
{
    if (!r->senderLooked) {
        r->sender = rtpSenderAfter(f);
        r->senderLooked = true;
    }
    if (!r->sender || !r->sender->data)
        return nullptr;
    return *static_cast<RtpSession **>(r->sender->data);
}

// The graph may change before it runs again: its sender is looked for afresh.
void forgetSender(Reader *r)
{
    r->sender = nullptr;
    r->senderLooked = false;
}

// The clock rate of the packets the session sends, `fallback` when it has no payload type.
int packetClock(RtpSession *session, int fallback)
{
    if (const PayloadType *pt = rtp_profile_get_payload(rtp_session_get_send_profile(session),
                                                        rtp_session_get_send_payload_type(session)))
        return std::max(1, pt->clock_rate);
    return std::max(1, fallback);
}

// Steps the packets' clock over `frames` at the microphone's rate `rate`, which no audio stands
// for: the session adds the step to every later packet's timestamp, after the RTP sender has put
// the encoder's timestamps on the media clock. The reader keeps the sum of its steps for as long
// as the sender keeps its alignment (see watchSender()).
void stepOver(Reader *r, RtpSession *session, std::size_t frames, unsigned rate, std::uint64_t now)
{
    const auto step =
        std::uint32_t(std::uint64_t(frames) * std::uint64_t(packetClock(session, int(rate))) /
                      std::max(1U, rate));
    SenderWatch &w = r->watch;
    if (w.session != session)
        w.reset(session, now);
    w.steps += step;
    w.stepsSinceLook += step;
    rtp_session_set_send_ts_offset(session, rtp_session_get_send_ts_offset(session) + step);
}

// The media library's RTP sender keeps the encoder's timestamps, offset once to the media clock,
// and aligns them on the media clock afresh at the first packet after a pause in its packets
// longer than a fifth of a second of its clock beyond the packet's own length (the reader started
// again after its graph was taken off the media thread and put back, its microphone slow to come
// again, the media clock moved). The audio written off until then is in that alignment: the steps
// over it, left in the session's offset, put the packets as far ahead of the media clock as was
// ever written off. Before the sender runs in each tick (it runs after the reader): when the
// pause since its last packet is past that, whenever its next packet comes it aligns, and the
// steps are taken back now. The time away still owed goes too: the far end's buffer ran dry over
// the pause and takes the packets after it afresh.
void watchSender(MSFilter *f, Reader *r)
{
    SenderWatch &w = r->watch;
    if (!w.session)
        return;
    const std::uint64_t now = f->ticker->time;
    RtpSession *session = senderSession(f, r);
    if (session != w.session) {
        // Another sender (or none) now: the steps went with the one they were made for.
        w.reset();
        return;
    }
    const int clock = packetClock(session, int(std::max(1U, r->pulse.spec.rate)));
    const auto threshold = std::int64_t(clock / 5);
    const std::uint64_t packets = rtp_session_get_stats(session)->packet_sent;
    if (packets != w.sentPackets) {
        // Sent in the last tick, after the reader ran.
        const std::uint32_t advance = session->rtp.snd_last_ts - w.sentTs - w.stepsSinceLook;
        if (packets - w.sentPackets == 1 && std::int64_t(advance) < threshold)
            w.packetTs = advance;
        w.sentPackets = packets;
        w.sentTs = session->rtp.snd_last_ts;
        w.stepsSinceLook = 0;
        w.sentAt = w.lookedAt;
    }
    w.lookedAt = now;
    if (w.steps == 0 || w.packetTs == 0 || now < w.sentAt)
        return;
    // As the sender reckons it at its next packet, which can only come later.
    const auto elapsed = std::int64_t((now - w.sentAt) * std::uint64_t(clock) / 1000);
    if (elapsed - std::int64_t(w.packetTs) <= threshold)
        return;
    rtp_session_set_send_ts_offset(session, rtp_session_get_send_ts_offset(session) - w.steps);
    ms_message(
        "capture: %d ms of steps over quiet audio written off taken back: the packets paused "
        "for %d ms and their sender aligns them on the media clock again",
        int(std::uint64_t(w.steps) * 1000 / std::uint64_t(clock)), int(now - w.sentAt));
    w.steps = 0;
    r->pacer.dropWriteOffOwed();
}

// On the connection's thread, with its loop locked.
void readable(pa_stream *stream, std::size_t, void *reader)
{
    auto *r = static_cast<Reader *>(reader);
    const std::uint64_t now = BXTickLateness::clockMs();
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
    delete r;
}

void readerPreprocess(MSFilter *f)
{
    auto *r = static_cast<Reader *>(f->data);
    forgetSender(r);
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
    r->filled = 0;
    r->dropped = 0;
    r->writtenOff = 0;
    r->rtp = nullptr;
    r->lastReport = f->ticker->time;
    // The microphone is handed over in step with the media clock, which the packets' timestamps
    // follow.
    r->pacer.start(pa_frame_size(&r->pulse.spec), int(r->pulse.spec.rate), f->ticker->time,
                   BXTickLateness::clockMs());
    // Nothing is written off until the packets' clock is found to step over it.
    r->pacer.setWriteOff(false);
    ms_message("capture: stream on [%s] open (%u Hz, %u ch, %d ms fragments)", r->source.c_str(),
               r->pulse.spec.rate, unsigned(r->pulse.spec.channels), BXPulseCapture::fragmentMs);
}

void readerPostprocess(MSFilter *f)
{
    auto *r = static_cast<Reader *>(f->data);
    forgetSender(r);
    r->pulse.close();
}

void readerProcess(MSFilter *f)
{
    // The media library asked the system for real time as its thread began; refused, the desktop's
    // real-time service is asked, without waiting for it.
    BXRealtime::raiseThisThread(BXRealtime::Role::media);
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
    watchSender(f, r);
    r->captured.take(r->taken);
    r->pacer.put(r->taken);
    const std::vector<unsigned char> &out =
        r->pacer.take(f->ticker->time, BXTickLateness::clockMs());
    if (!out.empty()) {
        mblk_t *m = allocb(out.size(), 0);
        std::memcpy(m->b_wptr, out.data(), out.size());
        m->b_wptr += out.size();
        ms_queue_put(f->outputs[0], m);
    }
    const std::uint64_t rate = std::max(1U, r->pulse.spec.rate);
    if (const std::size_t off = r->pacer.writtenOff(); off > 0) {
        r->writtenOff += off;
        if (r->rtp)
            stepOver(r, r->rtp, off, unsigned(rate), f->ticker->time);
    }
    // The sender's session, read again each tick while time away is owed.
    if (r->pacer.writeOffOwed() > 0) {
        r->rtp = senderSession(f, r);
        r->pacer.setWriteOff(r->rtp != nullptr);
    }
    if (const std::size_t filled = r->pacer.filled(); filled > 0) {
        r->filled += filled;
        filledUs += std::uint64_t(filled) * 1000000 / rate;
    }
    if (const std::size_t dropped = r->pacer.dropped(); dropped > 0) {
        r->dropped += dropped;
        droppedUs += std::uint64_t(dropped) * 1000000 / rate;
    }
    const std::uint64_t now = f->ticker->time;
    if (now - r->lastReport >= 5000) {
        const std::uint64_t wait = r->captured.longestWait();
        if (wait >= 100)
            ms_warning("capture: the microphone's audio came after a wait of %d ms in the last 5 s",
                       int(wait));
        // With the longest wait for the microphone, which tells a microphone that came late from
        // a media thread that did.
        if (r->filled > 0 || r->dropped > 0)
            ms_warning("capture: %d ms of silence filled in for the late microphone and %d ms of "
                       "its late audio left out in the last 5 s; the longest wait for it was %d ms",
                       int(std::uint64_t(r->filled) * 1000 / rate),
                       int(std::uint64_t(r->dropped) * 1000 / rate), int(wait));
        if (const std::uint64_t away = r->pacer.longestAway(); away >= 50)
            ms_warning("capture: the media thread was away for %d ms at most in the last 5 s; the "
                       "microphone's audio of that time left as it caught up",
                       int(away));
        if (r->writtenOff > 0)
            ms_warning("capture: %d ms of quiet audio written off in the last 5 s for the time the "
                       "media thread was away; %d ms still owed",
                       int(std::uint64_t(r->writtenOff) * 1000 / rate),
                       int(std::uint64_t(r->pacer.writeOffOwed()) * 1000 / rate));
        r->filled = 0;
        r->dropped = 0;
        r->writtenOff = 0;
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

std::size_t Pacer::framesIn(std::uint64_t ms) const
{
    return std::size_t(std::uint64_t(m_rate) * ms / 1000);
}

void Pacer::start(std::size_t frameBytes, int sampleRate, std::uint64_t tickMs, std::uint64_t nowMs)
{
    m_frame = std::max<std::size_t>(1, frameBytes);
    m_rate = std::max(1, sampleRate);
    m_started = false;
    m_start = 0;
    m_handed = 0;
    m_queue.clear();
    m_out.clear();
    m_owed = 0;
    m_excess = 0;
    m_excessSince = 0;
    m_windowStart = tickMs;
    m_leastQueued = SIZE_MAX;
    m_filledSince = 0;
    m_droppedSince = 0;
    m_lateness.reset();
    m_lateness.away(tickMs, nowMs);
    m_longestAway = 0;
    m_lastAway = 0;
    m_writeOffOwed = 0;
    m_writeOffLeft = 0;
    m_sinceWriteOff = 0;
    m_writtenOffSince = 0;
}

void Pacer::put(const std::vector<unsigned char> &data)
{
    m_queue.insert(m_queue.end(), data.begin(), data.end());
}

void Pacer::leave(std::size_t frames, std::uint64_t nowMs)
{
    frames = std::min(frames, m_queue.size() / m_frame);
    m_queue.erase(m_queue.begin(), m_queue.begin() + std::ptrdiff_t(frames * m_frame));
    noteDropped(frames, nowMs);
}

void Pacer::noteDropped(std::size_t frames, std::uint64_t nowMs)
{
    if (frames == 0)
        return;
    m_droppedSince += frames;
    m_owed -= std::min(m_owed, frames);
    m_excess -= std::min(m_excess, frames);
    // What left is no backlog of the window any more.
    m_windowStart = nowMs;
    m_leastQueued = SIZE_MAX;
}

void Pacer::setWriteOff(bool possible)
{
    m_writeOffPossible = possible;
    if (!possible)
        m_writeOffLeft = 0;
}

std::size_t Pacer::writeOff(std::size_t n)
{
    if (n == 0 || !m_writeOffPossible)
        return 0;
    const std::size_t packet = framesIn(writeOffMs);
    if (m_writeOffLeft == 0) {
        // A packet's worth at a time, after writeOffEvery - 1 packets handed over.
        if (m_writeOffOwed < packet || m_sinceWriteOff < packet * (writeOffEvery - 1))
            return 0;
        m_writeOffLeft = packet;
        m_sinceWriteOff = 0;
    }
    const std::size_t off = std::min({n, m_writeOffLeft, m_writeOffOwed});
    const std::size_t samples = off * m_frame / 2;
    for (std::size_t i = 0; i < samples; ++i) {
        std::int16_t sample;
        std::memcpy(&sample, m_queue.data() + i * 2, 2);
        if (std::abs(int(sample)) > writeOffLevel) {
            // Speech: the rest of the packet leaves.
            m_writeOffLeft = 0;
            return 0;
        }
    }
    m_writeOffLeft -= off;
    m_writeOffOwed -= off;
    m_writtenOffSince += off;
    return off;
}

const std::vector<unsigned char> &Pacer::take(std::uint64_t tickMs, std::uint64_t nowMs)
{
    m_out.clear();
    // How far the media clock is behind the system's: the audio that came for that time leaves in
    // the ticks run to catch up, and is no backlog.
    const std::uint64_t awayMs = m_lateness.away(tickMs, nowMs);
    m_longestAway = std::max(m_longestAway, awayMs);
    // The far end heard the audio of the time away late, beyond what its buffer rides out (a tick
    // and the slack): that much is owed, to be written off.
    const std::uint64_t riddenOut = std::uint64_t(slackMs) + 10;
    if (awayMs > riddenOut && awayMs > m_lastAway)
        m_writeOffOwed =
            std::min(m_writeOffOwed + framesIn(awayMs - std::max(m_lastAway, riddenOut)),
                     framesIn(writeOffMaxMs));
    m_lastAway = awayMs;
    const std::size_t ahead = framesIn(awayMs);
    std::size_t queued = m_queue.size() / m_frame;
    if (!m_started) {
        if (queued == 0)
            return m_out;
        // The clock starts with the first audio, as if it had come in time up to now.
        m_started = true;
        const std::uint64_t inTime =
            std::uint64_t(queued - std::min(queued, ahead)) * 1000 / std::uint64_t(m_rate);
        m_start = tickMs - std::min(tickMs, inTime);
        m_windowStart = tickMs;
    }
    // As much as the media clock advanced, at most a tick and the slack at once; the rest waits
    // for the next tick.
    const std::uint64_t due = framesIn(tickMs - std::min(tickMs, m_start));
    std::size_t lag = due > m_handed ? std::size_t(due - m_handed) : 0;
    const std::size_t slack = framesIn(slackMs);
    const std::size_t tick = std::max<std::size_t>(1, framesIn(10));
    std::size_t n = std::min({lag, queued, slack + tick});
    // Quiet audio owed to the time away is written off rather than handed over: the media time it
    // stood for is covered all the same, by the packets' clock stepping over it.
    if (const std::size_t off = writeOff(n); off > 0) {
        m_queue.erase(m_queue.begin(), m_queue.begin() + std::ptrdiff_t(off * m_frame));
        m_handed += off;
        lag -= off;
        queued -= off;
        n -= off;
    }
    m_sinceWriteOff += n;
    m_out.assign(m_queue.begin(), m_queue.begin() + std::ptrdiff_t(n * m_frame));
    m_queue.erase(m_queue.begin(), m_queue.begin() + std::ptrdiff_t(n * m_frame));
    m_handed += n;
    lag -= n;
    queued -= n;
    if (queued == 0 && lag >= slack + tick) {
        // A microphone later than the slack: silence keeps the packets leaving on time, in whole
        // ticks of 10 ms, and the audio it stands for is owed.
        const std::size_t fill = (lag - slack) / tick * tick;
        m_out.resize(m_out.size() + fill * m_frame, 0);
        m_handed += fill;
        m_filledSince += fill;
        m_owed = std::min(m_owed + fill, framesIn(owedMs));
    }
    // More media time than a tick and the slack due at once (a microphone that came back after a
    // wait that began part of a tick late) stays due: the audio queued for it leaves in the next
    // ticks, a tick and the slack at most each. Counted as handed over without audio, it put the
    // packets' timestamps behind the media clock for the rest of the call, a few ms at each wait,
    // and the far end's jitter buffer grew by as much.

    // What comes after silence was filled in is late by as much: as much as is owed leaves; and a
    // queue that stays beyond the target for a whole window is late too. The audio that came for
    // the ticks still to run is not.
    const auto backlogOf = [ahead](std::size_t frames) { return frames - std::min(frames, ahead); };
    std::size_t backlog = backlogOf(queued);
    const std::size_t target = framesIn(backlogMs);
    auto late = [&](std::size_t frames) {
        if (frames <= m_excess)
            return;
        if (m_excess == 0)
            m_excessSince = tickMs;
        m_excess = frames;
    };
    if (m_owed > 0 && backlog > 0)
        late(std::min(m_owed, backlog));
    m_leastQueued = std::min(m_leastQueued, backlog);
    if (tickMs - m_windowStart >= std::uint64_t(backlogWindowMs)) {
        if (m_leastQueued > target)
            late(m_leastQueued - target);
        m_windowStart = tickMs;
        m_leastQueued = SIZE_MAX;
    }
    if (backlog > framesIn(cutBacklogMs)) {
        // Too late to wait for a quiet stretch: what is owed goes at once, and what stays beyond
        // the target.
        leave(std::min(m_owed, backlog), tickMs);
        backlog = backlogOf(m_queue.size() / m_frame);
        if (backlog > framesIn(cutBacklogMs))
            leave(backlog - target, tickMs);
        m_excess = 0;
    } else if (m_excess > 0) {
        const std::size_t gone = BXPulsePlayback::dropQuiet(m_queue.data(), queued, m_frame, m_rate,
                                                            std::min(m_excess, backlog));
        m_queue.resize((queued - gone) * m_frame);
        noteDropped(gone, tickMs);
        // Loud for too long: what is still late goes at once, the oldest first.
        if (m_excess > 0 && tickMs - m_excessSince >= std::uint64_t(loudWaitMs))
            leave(std::min(m_excess, backlogOf(m_queue.size() / m_frame)), tickMs);
    }
    return m_out;
}

std::uint64_t filledMs()
{
    return filledUs.load() / 1000;
}

std::uint64_t droppedMs()
{
    return droppedUs.load() / 1000;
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
