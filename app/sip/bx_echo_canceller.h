#pragma once

// The echo canceller of calls played on a loudspeaker. The media library's own canceller plays
// the far end's voice in step with the microphone: each block of the microphone lets one block of
// the voice through, and when the microphone hands over more at once than the voice has (after
// the media thread was held up, which a busy desktop does many times a call) it plays silence and
// keeps the voice waiting. The voice then comes later and later through the call, and the
// library trims it back only every 5 s. This canceller plays the voice at once, as it comes, and
// gives the library's canceller, which it runs inside, as much of the voice as the microphone
// hands over, so that the echo is still removed against what was played.
//
// install() registers it with a media factory under filterName; the core then names it as the
// canceller of its calls.

#include <cstddef>
#include <cstdint>
#include <vector>

struct _MSFactory;

namespace BXEchoCanceller {

constexpr const char *filterName = "BXEchoCanceller";

// The voice kept for the library's canceller beside what the microphone asked for, in ms: more
// is dropped, the oldest first, so that what the canceller compares stays close to what was
// played.
constexpr int referenceMs = 60;

// Registers the canceller with `factory`; idempotent.
void install(_MSFactory *factory);

// The voice handed to the library's canceller, apart from the media graph: the voice played, the
// microphone's audio as it comes, and for each of its blocks as much voice (silence where none
// was played since), no more than referenceMs queued beside it.
class Reference
{
public:
    void start(int sampleRate);
    // The voice played, as it comes.
    void played(const unsigned char *data, std::size_t bytes);
    // The reference for `bytes` of the microphone.
    std::vector<unsigned char> take(std::size_t bytes);
    std::size_t queuedBytes() const { return m_queue.size(); }

private:
    std::size_t m_limit = 0;
    std::vector<unsigned char> m_queue;
};

} // namespace BXEchoCanceller
