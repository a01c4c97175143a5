#pragma once

#include "platform/audio_clip.h"

#include <memory>

class QAudioOutput;
class QMediaPlayer;

// A recording played through Qt Multimedia to the default output. Part of the media module.
class MediaAudioClip final : public AudioClip
{
public:
    ~MediaAudioClip() override;

    void play() override;
    void pause() override;
    void stop() override;
    bool isPlaying() const override;

    // Loads the file and resolves once the media is ready, or to nothing when it cannot be
    // played (not audio, unreadable, or no answer from the media back end within `timeout`
    // seconds).
    static QCoro::Task<std::unique_ptr<AudioClip>> load(QString path, double timeout = 10.0);

private:
    MediaAudioClip();
    std::unique_ptr<QAudioOutput> m_output;
    std::unique_ptr<QMediaPlayer> m_player;
};
