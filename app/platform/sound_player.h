#pragma once

// One sound being played: the ringtone (looping, full volume) or a voicemail.
class SoundPlayer
{
public:
    virtual ~SoundPlayer() = default;
    virtual void stop() = 0;
    virtual bool isPlaying() const = 0;
};
