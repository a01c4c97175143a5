#pragma once

// The engine's writer of the program's own sounds (the ringtone) to the sound server's default
// output, apart from calls: each sound connects to the server when it starts and disconnects when
// it ends, on a short-lived thread of its own (with the sound library's loop thread beside it), so
// that between sounds the process holds no stream, no connection and no thread for them, and the
// main thread never waits for the server. The samples are played as they are, looped as asked;
// the stream's volume is the server's.

#include "sip_sound.h"

#include <chrono>
#include <functional>
#include <memory>

namespace BXPulseSound {

// What the writer asks the sound server to hold, in ms: a sound is not live, and a busy machine
// must not make it stutter.
constexpr int serverBufferMs = 200;

// Starts playing `clip` `loops` times (-1: until stopped). Returns at once; null for an empty
// clip. `ended` (may be empty) runs on the main thread when the sound ends by itself (played to
// its end, or unable to play: no sound server, a stream refused or lost), unless it was stopped
// or its handle deleted before. Any thread; `ended` needs the application object.
std::unique_ptr<SipSound> play(const SipSoundClip &clip, int loops,
                               std::function<void()> ended = {});

// Waits at most `timeout` for the sounds still ending (stopped, their streams closing) to be gone.
// False when some were not. Any thread.
bool waitForEnd(std::chrono::milliseconds timeout);

} // namespace BXPulseSound
