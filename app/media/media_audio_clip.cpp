/*
 * Plays one local audio file through Qt Multimedia and loads it without blocking the caller. The
 * load coroutine builds the clip, gives its player the file and sleeps until a signal wakes it,
 * judging the player's state anew each time. The clip is handed out only once its media is ready;
 * on failure or timeout it is destroyed with the coroutine's other locals.
 */
#include "media_audio_clip.h"

#include <QAudioOutput>
#include <QFileInfo>
#include <QMediaPlayer>
#include <QPointer>
#include <QTimer>

#include <QCoroSignal>

MediaAudioClip::MediaAudioClip()
    : m_output(std::make_unique<QAudioOutput>()), m_player(std::make_unique<QMediaPlayer>())
{
    m_player->setAudioOutput(m_output.get());
    QObject::connect(m_player.get(), &QMediaPlayer::mediaStatusChanged, m_player.get(),
                     [this](QMediaPlayer::MediaStatus status) {
                         // Only reaching the end reports finished; pausing or stopping does not.
                         if (status == QMediaPlayer::EndOfMedia)
                             finished();
                     });
}

MediaAudioClip::~MediaAudioClip()
{
    m_player->stop();
}

void MediaAudioClip::play()
{
    m_player->play();
}

void MediaAudioClip::pause()
{
    m_player->pause();
}

void MediaAudioClip::stop()
{
    m_player->stop();
}

bool MediaAudioClip::isPlaying() const
{
    return m_player->playbackState() == QMediaPlayer::PlayingState;
}

namespace {
// Wakes the loading wait: on every status change, on an error and at the deadline.
class LoadWaker : public QObject
{
    Q_OBJECT
Q_SIGNALS:
    void wake();
};

enum class Outcome { pending, ready, failed };

// An error outweighs any status. NoMedia counts as failed, so ask only after a source has been
// set.
Outcome outcomeOf(const QMediaPlayer &player)
{
    if (player.error() != QMediaPlayer::NoError)
        return Outcome::failed;
    switch (player.mediaStatus()) {
    case QMediaPlayer::LoadedMedia:
    case QMediaPlayer::BufferedMedia:
        return Outcome::ready;
    case QMediaPlayer::InvalidMedia:
    case QMediaPlayer::NoMedia:
        return Outcome::failed;
    default:
        return Outcome::pending;
    }
}
} // namespace

QCoro::Task<std::unique_ptr<AudioClip>> MediaAudioClip::load(QString path, double timeout)
{
    if (!QFileInfo(path).isFile())
        co_return std::unique_ptr<AudioClip>();
    std::unique_ptr<MediaAudioClip> clip(new MediaAudioClip());
    QMediaPlayer *player = clip->m_player.get();
    // As receiver of the player's signals, it takes those connections with it when the coroutine
    // ends, while the player lives on in the returned clip.
    LoadWaker waker;
    QTimer deadline;
    deadline.setSingleShot(true);
    bool timedOut = false;
    QObject::connect(&deadline, &QTimer::timeout, &waker, [&timedOut, &waker] {
        timedOut = true;
        Q_EMIT waker.wake();
    });
    QObject::connect(player, &QMediaPlayer::mediaStatusChanged, &waker, &LoadWaker::wake);
    QObject::connect(player, &QMediaPlayer::errorOccurred, &waker, &LoadWaker::wake);
    player->setSource(QUrl::fromLocalFile(path));
    // Seconds become milliseconds: the default 10.0 gives 10000.
    deadline.start(int(timeout * 1000));
    for (;;) {
        // Judged before the first wait, as setting the source may already have settled it, and
        // before the timeout, so media ready at the deadline still counts.
        const Outcome outcome = outcomeOf(*player);
        if (outcome == Outcome::ready)
            co_return std::unique_ptr<AudioClip>(clip.release());
        if (outcome == Outcome::failed || timedOut)
            co_return std::unique_ptr<AudioClip>();
        co_await qCoro(&waker, &LoadWaker::wake);
    }
}

#include "media_audio_clip.moc"
