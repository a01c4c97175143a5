#pragma once

#include "platform/sound_player.h"

#include <QObject>
#include <QUrl>

#include <functional>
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

    // Loads `source`, paused at its start, so that starting it later loads nothing: the back end
    // reaches the sound server and reads the sound's start now. Holds the output's stream,
    // paused, from here on.
    void load(const QUrl &source);
    // Starts playing `source` at `volume` (0 to 1), `loops` times (-1: without end), to the
    // default output of the moment. After a stop, starts it again from its start.
    void start(const QUrl &source, int loops, float volume);
    // The sound loaded or played.
    QUrl source() const;
    // Whether it can play again: nothing went wrong with the sound or the output.
    bool reusable() const;

    void stop() override;
    bool isPlaying() const override;

    // Runs `handler` on the player's thread each time it starts or stops playing (false too when
    // the sound or the output fails). An empty one ends it.
    void setPlayingHandler(std::function<void(bool playing)> handler);

private:
    std::unique_ptr<QAudioOutput> m_output;
    std::unique_ptr<QMediaPlayer> m_player;
    QMetaObject::Connection m_stateWatch;
    QMetaObject::Connection m_errorWatch;
};
