#pragma once

// The speaker side of calls on PulseAudio. The media library's own PulseAudio writer asks the
// sound server for 20 ms of buffer, so that a media thread a little late on a busy machine lets
// the server run dry, each time adding the gap to the delay; and it trims what piles up only once
// every 5 s, by dropping audio whenever 40 ms stayed queued, which on a clean line cuts 10-16 ms
// out of the call every 5 s. This writer asks for a buffer that rides out a late media thread,
// never drops audio while the queue drains, and removes a backlog (audio that stayed queued
// beyond the server's buffer for a whole second, after the server ran dry) at once. The thread
// that carries its writes to the server runs at a real-time priority where the system allows it,
// as the media thread does.
//
// install() makes every PulseAudio device of the media library play through this writer: the
// devices, their names and their microphones stay the library's own. Once per process, from any
// thread, before or after sound devices are listed; idempotent.

#include <cstddef>

namespace BXPulsePlayback {

// What the writer asks the sound server to hold (its target buffer), in ms.
constexpr int serverBufferMs = 60;
// How often the server asks for more, in ms: at most this much is written at once.
constexpr int requestMs = 10;
// The backlog kept beside the server's buffer: more than this for a whole window is removed.
constexpr int backlogMs = 20;
constexpr int backlogWindowMs = 1000;

// False when the media library has no PulseAudio devices (another build of it).
bool install();

// How many bytes to remove from a queue whose least fill over the last window was `leastFill`
// bytes (frames of `frameBytes` each), to bring it back to nothing. Zero below the backlog limit.
std::size_t backlogToDrop(std::size_t leastFill, std::size_t frameBytes, int sampleRate);

} // namespace BXPulsePlayback
