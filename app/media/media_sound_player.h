#pragma once

#include "platform/sound_player.h"

#include <QUrl>

#include <memory>

class QAudioOutput;
class QMediaPlayer;

// A sound played through Qt Multimedia to the default output. Part of the media module.
class MediaSoundPlayer final : public SoundPlayer
{
public:
    // A player with nothing to play yet: its output and the back end's playing elements are
    // made, no sound stream is held.
    MediaSoundPlayer();
    ~MediaSoundPlayer() override;

    // Starts playing `source` at `volume` (0 to 1), `loops` times (-1: without end), to the
    // default output of the moment. Once.
    void start(const QUrl &source, int loops, float volume);

    void stop() override;
    bool isPlaying() const override;

private:
    std::unique_ptr<QAudioOutput> m_output;
    std::unique_ptr<QMediaPlayer> m_player;
};
