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
    // Starts playing `source` at `volume` (0 to 1), `loops` times (-1: without end).
    MediaSoundPlayer(const QUrl &source, int loops, float volume);
    ~MediaSoundPlayer() override;

    void stop() override;
    bool isPlaying() const override;

private:
    std::unique_ptr<QAudioOutput> m_output;
    std::unique_ptr<QMediaPlayer> m_player;
};
