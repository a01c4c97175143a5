#pragma once

// Recordings (a voicemail's audio) decoded for the engine's sound writer (BXPulseSound), with the
// sound file library: WAV (linear, A-law, u-law, GSM, ADPCM), FLAC, Ogg Vorbis and Opus, MP3.
// The whole file is decoded at once into 16-bit samples that the clip holds; nothing of the
// library stays open.

#include "sip_sound.h"

#include <QString>

#include <functional>

namespace BXSoundFile {

// A recording longer than this is cut here: far more than a voicemail, and a bound on the memory
// a file that claims an endless length can take.
constexpr int longestSeconds = 30 * 60;

// The recording in `path`; an empty clip when it cannot be read or decoded, or holds no sound.
// Any thread.
SipSoundClip decode(const QString &path);

// Decodes `path` on a thread of its own, which ends once the clip is handed over, and hands the
// clip to `decoded` on the main thread (later, never inside this call). Needs the application
// object.
void decodeLater(const QString &path, std::function<void(SipSoundClip)> decoded);

} // namespace BXSoundFile
