#pragma once

#include "sip_commands.h"
#include "sound_player.h"

#include <memory>

// The sounds of calls (the ringtone), played by the SIP engine's own writer to the sound server's
// default output: decoded by the build into the program, a stream opened when a sound starts and
// closed when it ends. Nothing of a media stack is loaded for them, and nothing is kept between
// them. Main thread.
namespace CallSounds {
// The ringtone shipped with the program, decoded.
const SipSoundClip &ringtone();
// The ringtone through `engine`, looping at the server's volume, started; null when the engine
// cannot play it.
std::unique_ptr<SoundPlayer> startRingtone(SipCommands &engine);
// An engine's sound as the state object holds sounds; null for none.
std::unique_ptr<SoundPlayer> held(std::unique_ptr<SipSound> sound);
} // namespace CallSounds
