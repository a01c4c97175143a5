#pragma once

#include "audio_clip.h"
#include "sip_commands.h"
#include "sound_player.h"

#include <memory>

// The sounds of calls (the ringtone) and the recordings of voicemails, played by the SIP engine's
// own writer to the sound server's default output: the ringtone decoded by the build into the
// program, a recording by the engine when it is loaded; a stream opened when a sound starts and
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
// A recording (a voicemail's audio) decoded by `engine` off the main thread, ready to play
// through the engine's writer: each play opens a stream for it and plays it from its start, to its
// end (then the player's finished handler runs) or until paused or stopped, which closes the
// stream. Nothing when it cannot be decoded. `engine` outlives the player.
QCoro::Task<std::unique_ptr<AudioClip>> loadRecording(SipCommands &engine, QString path);
} // namespace CallSounds
