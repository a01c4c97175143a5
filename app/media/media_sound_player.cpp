#include "media_sound_player.h"

#include <QAudioDevice>
#include <QAudioOutput>
#include <QMediaDevices>
#include <QMediaPlayer>

MediaSoundPlayer::MediaSoundPlayer()
    : m_output(std::make_unique<QAudioOutput>()), m_player(std::make_unique<QMediaPlayer>())
{
    m_player->setAudioOutput(m_output.get());
}

void MediaSoundPlayer::load(const QUrl &source)
{
    m_player->setSource(source);
}

void MediaSoundPlayer::start(const QUrl &source, int loops, float volume)
{
    // The default output may have changed since the player was made.
    m_output->setDevice(QMediaDevices::defaultAudioOutput());
    m_output->setVolume(volume);
    m_player->setLoops(loops < 0 ? QMediaPlayer::Infinite : loops);
    if (m_player->source() != source)
        m_player->setSource(source);
    m_player->play();
}

QUrl MediaSoundPlayer::source() const
{
    return m_player->source();
}

bool MediaSoundPlayer::reusable() const
{
    return m_player->error() == QMediaPlayer::NoError;
}

MediaSoundPlayer::~MediaSoundPlayer()
{
    m_player->stop();
    // The media backend tears its decoder down while the player is still whole: a decoder left
    // to the player's destructor reports its removed pads to a half-destroyed player (a crash
    // when a ringtone ends soon after it started).
    m_player->setSource(QUrl());
}

void MediaSoundPlayer::stop()
{
    m_player->stop();
}

bool MediaSoundPlayer::isPlaying() const
{
    return m_player->playbackState() == QMediaPlayer::PlayingState;
}

void MediaSoundPlayer::setPlayingHandler(std::function<void(bool)> handler)
{
    QObject::disconnect(m_stateWatch);
    QObject::disconnect(m_errorWatch);
    if (!handler)
        return;
    m_stateWatch = QObject::connect(m_player.get(), &QMediaPlayer::playbackStateChanged,
                                    m_player.get(), [handler](QMediaPlayer::PlaybackState state) {
                                        handler(state == QMediaPlayer::PlayingState);
                                    });
    m_errorWatch = QObject::connect(m_player.get(), &QMediaPlayer::errorOccurred, m_player.get(),
                                    [handler](QMediaPlayer::Error error) {
                                        if (error != QMediaPlayer::NoError)
                                            handler(false);
                                    });
}
