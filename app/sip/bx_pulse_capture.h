#pragma once
// The microphone side of calls on PulseAudio. The media library's own PulseAudio reader asks the
// sound server for the microphone 20 ms at a time and fetches it on the media thread, under the
// lock of the library's one connection to the server: each packet waits for a whole fragment, and
// the far end hears the caller later. This reader asks for 10 ms at a time, on a connection of its
// own: its thread takes each fragment as the server sends it, and the media thread only picks up
// what came since its last tick.
//
// install() makes every PulseAudio device of the media library capture through this reader: the
// devices, their names and their speakers stay the library's own (the speakers play through the
// engine's own writer). Once per process, from any thread; idempotent.

#include <cstddef>
#include <cstdint>
#include <mutex>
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

} // namespace BXPulseCapture
