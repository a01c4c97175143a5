#pragma once
// The microphone side of calls on PulseAudio. The media library's own PulseAudio reader asks the
// sound server for the microphone 20 ms at a time and fetches it on the media thread, under the
// lock of the library's one connection to the server: each packet waits for a whole fragment, and
// the far end hears the caller later. This reader asks for 10 ms at a time, on a connection of its
// own: its thread takes each fragment as the server sends it.
//
// The media thread hands the media graph as much of it as the media clock advanced, tick by tick,
// and never more than a tick and a short slack at once: on a busy desktop the server's fragments
// can come after a wait of 100-200 ms and then all at once, and what piled up, handed over at once,
// left as a burst of packets that the far end's jitter buffer kept as delay for the rest of the
// call. A microphone later than the slack is filled in with silence, so that packets keep leaving
// every 20 ms; the late audio that then comes leaves from its quiet stretches, or is cut when it
// stays loud too long, so that the far end hears the caller at the delay the call had.
//
// The media clock is the media library's ticker: when the media thread comes back late, the
// library runs the ticks it missed back to back, each a tick later on that clock, and the packets'
// timestamps follow the audio handed over. Paced on the system's clock, those ticks handed over
// next to nothing and the timestamps fell behind the time that passed; paced on the media clock,
// the audio that came while the thread was away leaves in them, and none of it counts as late.
//
// install() makes every PulseAudio device of the media library capture through this reader: the
// devices, their names and their speakers stay the library's own (the speakers play through the
// engine's own writer). Once per process, from any thread; idempotent.

#include "bx_tick_lateness.h"

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

namespace BXPulseCapture {

// How much the reader asks the server to send at once, in ms.
constexpr int fragmentMs = 10;

// False when the media library has no PulseAudio devices (another build of it).
bool install();

// The microphone's audio between the connection's thread, which delivers it as the server sends
// it, and the media thread, which takes all that came at each tick. Holes the server reports
// (audio it lost) come as silence of their length, so that the media clock, which follows the
// audio taken, keeps time.
class Captured
{
public:
    // On the connection's thread: `bytes` of audio at `nowMs` (a monotonic clock); null `data`
    // for a hole.
    void deliver(const unsigned char *data, std::size_t bytes, std::uint64_t nowMs);
    // On the media thread: all that came since the last take, in `out`.
    void take(std::vector<unsigned char> &out);
    // The longest wait between two deliveries since the last time this was asked, in ms.
    std::uint64_t longestWait();

private:
    std::mutex m_mutex;
    std::vector<unsigned char> m_queue;
    std::uint64_t m_last = 0;
    std::uint64_t m_longest = 0;
};

// The microphone's audio may fall this far behind the clock before silence fills in for it.
constexpr int slackMs = 20;
// The audio kept queued beyond what is due: more than this for a whole window (a microphone whose
// clock runs fast) leaves from the quiet stretches.
constexpr int backlogMs = 20;
constexpr int backlogWindowMs = 300;
// Late audio (after silence filled in for it, or a backlog) waits at most this long for quiet
// stretches to leave from, then is cut; a backlog past cutBacklogMs is cut at once.
constexpr int loudWaitMs = 200;
constexpr int cutBacklogMs = 200;
// The silence filled in that late audio may still make up for (a microphone whose clock runs slow
// is filled in now and then, and may run fast later).
constexpr int owedMs = 1000;

// The microphone's audio of the time the media thread was away leaves late, in the ticks it runs
// to catch up, and the far end's buffer keeps that delay. Afterwards, as long as that time is not
// made up for, whole packets of writeOffMs whose samples all stay under writeOffLevel (the room's
// noise, not speech) are written off rather than sent, at most one in writeOffEvery: the packets'
// clock steps over them, as after a pause in which nothing was sent, and the far end hears the
// caller at the delay the call had again. Never more than the time away, at most writeOffMaxMs
// owed at once; speech is never written off.
constexpr int writeOffMs = 20;
constexpr int writeOffLevel = 320;
constexpr int writeOffEvery = 4;
constexpr int writeOffMaxMs = 1000;

// The microphone's audio between what came and what the media graph is handed, on the media
// thread.
class Pacer
{
public:
    // `tickMs` on the media clock, `nowMs` on the system's monotonic clock, both in ms.
    void start(std::size_t frameBytes, int sampleRate, std::uint64_t tickMs, std::uint64_t nowMs);
    void put(const std::vector<unsigned char> &data);
    // One media tick at `tickMs` on the media clock (which advances a tick per run, in the runs
    // that catch up after a hold-up too), `nowMs` on the system's: the audio to hand over, as much
    // as the media clock advanced less what was handed before, at most 10 ms and slackMs; silence
    // where the microphone is later than slackMs. The audio that came for the ticks the media
    // clock has still to run, by how far it is behind the system's, is no backlog.
    const std::vector<unsigned char> &take(std::uint64_t tickMs, std::uint64_t nowMs);
    std::size_t queuedBytes() const { return m_queue.size(); }
    // Frames of silence filled in, and frames of late audio left out, since the last time asked.
    std::size_t filled() { return std::exchange(m_filledSince, 0); }
    std::size_t dropped() { return std::exchange(m_droppedSince, 0); }
    // Frames of quiet audio written off since the last time asked: the packets' clock steps over
    // them, so that what was handed over and what was written off keep up with the media clock.
    std::size_t writtenOff() { return std::exchange(m_writtenOffSince, 0); }
    // The time the media thread was away not yet made up for by audio written off, in frames.
    std::size_t writeOffOwed() const { return m_writeOffOwed; }
    // Nothing more is owed (the far end takes the packets afresh).
    void dropWriteOffOwed()
    {
        m_writeOffOwed = 0;
        m_writeOffLeft = 0;
    }
    // Whether the packets' clock can step over audio written off (a call's one RTP sender found);
    // nothing is written off until it can.
    void setWriteOff(bool possible);
    // How far the media clock was behind the system's at most, in ms, since the last time asked:
    // the time the media thread was away.
    std::uint64_t longestAway() { return std::exchange(m_longestAway, 0); }

private:
    std::size_t framesIn(std::uint64_t ms) const;
    // Leaves out the oldest `frames` queued.
    void leave(std::size_t frames, std::uint64_t nowMs);
    // Counts `frames` of late audio left out at `nowMs`.
    void noteDropped(std::size_t frames, std::uint64_t nowMs);
    // Of the `n` frames at the head of the queue due now, how many to write off.
    std::size_t writeOff(std::size_t n);

    std::size_t m_frame = 2;
    int m_rate = 8000;
    bool m_started = false;
    std::uint64_t m_start = 0;
    std::uint64_t m_handed = 0;
    std::vector<unsigned char> m_queue;
    std::vector<unsigned char> m_out;
    // Silence filled in, or time the media thread was away, not yet made up for by late audio
    // left out, in frames.
    std::size_t m_owed = 0;
    // Late audio still to leave, and since when it waits.
    std::size_t m_excess = 0;
    std::uint64_t m_excessSince = 0;
    std::uint64_t m_windowStart = 0;
    std::size_t m_leastQueued = SIZE_MAX;
    std::size_t m_filledSince = 0;
    std::size_t m_droppedSince = 0;
    BXTickLateness m_lateness;
    std::uint64_t m_longestAway = 0;
    std::uint64_t m_lastAway = 0;
    // The time away still to write off; what is left of the packet being written off; the frames
    // handed over since the last packet written off.
    std::size_t m_writeOffOwed = 0;
    std::size_t m_writeOffLeft = 0;
    std::size_t m_sinceWriteOff = 0;
    std::size_t m_writtenOffSince = 0;
    bool m_writeOffPossible = true;
};

// Since the process started, over every call: ms of silence filled in for a late microphone, and
// ms of late microphone audio left out.
std::uint64_t filledMs();
std::uint64_t droppedMs();

} // namespace BXPulseCapture
