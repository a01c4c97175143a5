#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

// A sound, decoded: 16-bit samples with the channels interleaved. Every sound made of it may use
// them until it ends: `keep` holds them meanwhile (a recording), or the program keeps them for as
// long as it runs (its own sounds, with nothing in `keep`).
struct SipSoundClip {
    const std::int16_t *samples = nullptr;
    std::size_t frames = 0;
    int rate = 0;
    int channels = 0;
    std::shared_ptr<const void> keep;

    bool empty() const { return !samples || frames == 0 || rate <= 0 || channels <= 0; }
};

// One sound the engine plays on the sound server's default output: its stream is opened when it
// starts and closed when it ends, and nothing of it is kept between sounds. Its handle is held on
// the main thread and never waits for the sound server there. Deleting it stops the sound.
// Whoever plays it may be told on the main thread when it ends by itself (see
// SipCommands::playSound).
class SipSound
{
public:
    virtual ~SipSound() = default;
    // Stops the sound at once; its stream closes soon after.
    virtual void stop() = 0;
    // True from the start until it is stopped, played to its end, or found unable to play (no
    // sound server, a stream refused or lost).
    virtual bool isPlaying() const = 0;
};
