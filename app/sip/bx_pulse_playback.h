#pragma once

// The speaker side of calls on PulseAudio. The media library's own PulseAudio writer asks the
// sound server for 20 ms of buffer, so that a media thread a little late on a busy machine lets
// the server run dry, each time adding the gap to the delay; and it trims what piles up only once
// every 5 s, by dropping audio whenever 40 ms stayed queued, which on a clean line cuts 10-16 ms
// out of the call every 5 s. This writer asks for a buffer that rides out a late media thread.
// When the media thread is later still, the server runs dry and waits for its buffer to fill
// again, and the audio that came meanwhile piles up here. Audio can also pile up without the
// server running dry, wherever the media graph hands over more than the time that passed (a
// packet filled in for and then played as well, a far end whose clock runs fast): in the server's
// buffer while it has room, then here. In a call, a backlog (audio that stayed queued here beyond
// the server's buffer, or handed over ahead of the time the call settled at, for a third of a
// second) leaves in the quiet stretches of what is played; only audio loud for a second on end
// is played slightly faster, one sample in fifty left out (one in twenty-five while the backlog
// is longer than 100 ms). A backlog past 200 ms (the start of a call on a busy machine) is
// removed at once.
// The thread that carries its writes to the server runs at a real-time priority where the system
// allows it, as the media thread does.
//
// What is played is either a call or a sound to be heard whole (the device test's tone). A call
// is live: after the server ran dry, what then piles up here is late, and it is dropped at once
// (from its quiet stretches where it has any, else after a short wait for one) so that the far
// end's voice comes back at the delay it had. A sound to be heard whole loses none of its audio,
// however late it is played.
//
// install() makes every PulseAudio device of the media library play through this writer: the
// devices, their names and their microphones stay the library's own. Once per process, from any
// thread, before or after sound devices are listed; idempotent.
//
// worn() tells whether a device's speaker is worn by the user (a headset, headphones, a handset),
// so that what it plays cannot reach the microphone and calls need no echo canceller.

#include <cstddef>
#include <cstdint>
#include <vector>

struct _MSSndCard;
struct _MSFilter;

namespace BXPulsePlayback {

// What the writer asks the sound server to hold (its target buffer), in ms.
constexpr int serverBufferMs = 100;
// How often the server asks for more, in ms: at most this much is written at once.
constexpr int requestMs = 10;
// The backlog kept beside the server's buffer: more than this for a whole window is removed. A
// call whose media thread keeps time leaves nothing queued here at some tick of every window, so
// that what stays is delay, down to a single 10 ms fill.
constexpr int backlogMs = 5;
constexpr int backlogWindowMs = 300;
// How fast a backlog is removed: one frame left out of this many, or of the second figure while
// more than longBacklogMs remain.
constexpr int thinningStride = 50;
constexpr int fastThinningStride = 25;
constexpr int longBacklogMs = 100;
// A backlog goes first where the audio is quiet (a pause between words, the silence between two
// sounds), a whole stretch of quietSliceMs at a time, which nobody hears: audio played faster
// changes its pitch and its timing. Only audio that stays loud for loudWaitMs while a backlog
// waits is played faster. Quiet: no sample louder than quietLevel (of 32767, about -40 dBFS).
constexpr int quietSliceMs = 5;
constexpr int quietLevel = 320;
constexpr int loudWaitMs = 1000;
// A backlog longer than this (the start of a call on a busy machine, a sound server held up for
// long) is removed at once: played faster it would keep the delay up for seconds.
constexpr int cutBacklogMs = 200;

// After the server ran dry, a call keeps at most this much queued beside the server's buffer; the
// rest is late. Late audio waits at most lateLoudWaitMs for quiet stretches to leave from, then
// what is left of it is cut; a server that ran dry more than lateWindowMs ago has nothing late.
constexpr int lateQueueMs = 20;
constexpr int lateLoudWaitMs = 200;
constexpr int lateWindowMs = 1000;

// A call whose server ran dry keeps a cushion in the server's buffer beyond what it asked for:
// the media thread of a busy desktop (a thread the system gave no real-time priority, or one held
// up behind the sound server) was measured to come 70-140 ms late now and then while the server's
// buffer held 30-50 ms, each time a click of silence. Each time the server runs dry, the buffer
// holds cushionStepMs more, cushionMaxMs in all, so that the next hold-up of the same size is
// ridden out: that click lasts as much longer, filled by the late audio that would have been
// dropped where there is some, and the call's delay grows by as much, and only then. After
// cushionHoldMs without the server running dry the cushion shrinks by cushionShrinkMs, and again
// after each further cushionHoldMs, its audio leaving from the quiet stretches as any backlog does.
// The server running dry in the first cushionFromMs of a call (measured in every call, quiet or
// not, as its audio begins) leaves the cushion as it is.
constexpr int cushionStepMs = 60;
constexpr int cushionMaxMs = 120;
constexpr int cushionHoldMs = 20000;
constexpr int cushionShrinkMs = 20;
constexpr int cushionFromMs = 3000;

// False when the media library has no PulseAudio devices (another build of it).
bool install();

// How many times the sound server ran dry while it played a call and the media thread was away,
// since the process started: each is a click of silence the user heard. The server that ran dry
// because the call had nothing more to play (the far end's audio had not begun, or paused) while
// the media thread kept time is not counted: nothing was missing.
std::uint64_t callRanDry();

enum class Content { call, whole };

// Tells a writer of the devices install() took over what it plays (a call, unless told): before
// its media graph runs. False for another filter.
bool setContent(_MSFilter *writer, Content content);

// How much of a writer's stream the sound server has played (taken from the stream's buffer), in
// ms from the stream's start, as of the server's last report; a writer of a sound played whole
// asks for a report at every tick. -1 for another filter, or before its stream is open. Any
// thread, while the filter exists.
std::int64_t playedMs(const _MSFilter *writer);

// A tick this much later than the media thread's most punctual one came after the thread was held
// up: the sound server running dry soon after is a dropout (callRanDry()).
constexpr std::uint64_t awayMs = 20;

// How many times the sound server ran dry on a writer's stream: played all it had been handed and
// waited for more, whether audio was missing (the media thread was away, counted by callRanDry())
// or the call had nothing more to play. 0 for another filter. Any thread, while the filter exists.
std::uint64_t emptied(const _MSFilter *writer);

// For tests: the sound server reads nothing of the writer's stream for its first `ms` of the
// media clock, as a server held up on a busy machine would (the stream starts corked). Before its
// media graph runs. False for another filter.
bool holdUp(_MSFilter *writer, int ms);

// The backlog to remove, in frames, from a queue whose least fill over the last window was
// `leastFill` bytes (frames of `frameBytes` each): all of it past the limit, none below it.
std::size_t backlogFrames(std::size_t leastFill, std::size_t frameBytes, int sampleRate);

// A backlog being removed: the frames still to leave out, the frames played since the last one
// left out (so that the rate holds across blocks), and the frames of loud audio played while it
// waited for a quiet stretch.
struct Thinning {
    std::size_t backlog = 0;
    std::size_t sinceLast = 0;
    std::size_t loud = 0;
};

// Leaves out frames of the `frames` frames of `data` (`frameBytes` each, 16-bit samples) while
// the backlog lasts and returns how many it left out; the frames kept close up at the start of
// `data`. Quiet stretches of quietSliceMs go whole; after loudWaitMs of loud audio without one,
// one frame every thinningStride frames (fastThinningStride while more than longBacklogMs remain
// at `sampleRate`).
std::size_t thin(unsigned char *data, std::size_t frames, std::size_t frameBytes, int sampleRate,
                 Thinning &state);

// Leaves out up to `late` frames of `data` (`frames` frames of `frameBytes` each, 16-bit samples)
// from its quiet stretches: whole slices of quietSliceMs counted from the start, no sample louder
// than quietLevel, the earliest first. The frames kept close up at the start of `data`; returns how
// many it left out.
std::size_t dropQuiet(unsigned char *data, std::size_t frames, std::size_t frameBytes,
                      int sampleRate, std::size_t late);

// What a writer holds beside the sound server's buffer, on the media thread: the audio that came
// and what of it goes, tick by tick, apart from the server itself.
class Playout
{
public:
    void start(Content content, std::size_t frameBytes, int sampleRate, std::uint64_t nowMs);
    void put(const unsigned char *data, std::size_t bytes);
    // One media tick at `nowMs`: the audio to write now: `writable` bytes at most (what the server
    // asks for), and the call's cushion beyond it, less `heldBeyond` bytes the server holds beyond
    // what it asks for already (as its last report of what it played tells; unknown: as much as the
    // cushion). `ranDry`: the server ran dry since the last tick.
    static constexpr std::size_t unknown = SIZE_MAX;
    const std::vector<unsigned char> &take(std::size_t writable, bool ranDry, std::uint64_t nowMs,
                                           std::size_t heldBeyond = unknown);
    // The server played all it had and waits to fill its buffer again, whether or not the media
    // thread was away (then take() is told it ran dry too): the delay the call settles at, against
    // which audio handed over ahead of time is found, is learnt anew.
    void serverEmptied() { m_settled = INT64_MAX; }
    Content content() const { return m_content; }
    std::size_t queuedBytes() const { return m_queue.size(); }
    // Late audio of a call dropped since the last time this was asked, in frames.
    std::size_t lateDropped();
    // The cushion the server's buffer holds beyond what was asked for, in ms.
    int cushionMs() const;

private:
    void dropLate(std::uint64_t nowMs);
    std::size_t frames(int ms) const;

    Content m_content = Content::call;
    std::size_t m_frame = 2;
    int m_rate = 8000;
    std::vector<unsigned char> m_queue;
    std::vector<unsigned char> m_out;
    std::uint64_t m_windowStart = 0;
    std::size_t m_leastFill = SIZE_MAX;
    Thinning m_thinning;
    // Set while the server ran dry within lateWindowMs: the tick it was seen at, plus one.
    std::uint64_t m_dryAt = 0;
    // Frames handed over less frames left out, less the frames of media time that passed: it
    // grows by what was filled in upstream, and its least over a window once the call settled
    // (the first window without the server running dry) is the delay to keep.
    std::int64_t m_balance = 0;
    std::int64_t m_leastBalance = INT64_MAX;
    std::int64_t m_settled = INT64_MAX;
    std::uint64_t m_lastTick = 0;
    std::size_t m_late = 0;
    std::uint64_t m_lateSince = 0;
    std::size_t m_lateDropped = 0;
    // The cushion, in frames, and since when it has its size.
    std::size_t m_cushion = 0;
    std::uint64_t m_cushionSince = 0;
    std::uint64_t m_startedAt = 0;
};

// Whether the PulseAudio sink of one of the media library's devices is worn by the user: its form
// factor or its active port says headset, headphones, handset or hands-free. False for another
// kind of device, an unknown sink, or a sound server that does not answer within a second.
bool worn(const _MSSndCard *card);

// The rule itself: a sink's "device.form_factor" property and its active port's type (PulseAudio's
// pa_device_port_type_t; 0 when unknown).
bool wornBy(const char *formFactor, int portType);

} // namespace BXPulsePlayback
