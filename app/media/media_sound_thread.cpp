#include "media_sound_thread.h"

#include "media_sound_player.h"

#include <QAudioDevice>
#include <QCoreApplication>
#include <QMediaDevices>

#include <atomic>
#include <map>

// What plays on the sound thread: the sounds by their number, and the player of the first sound
// kept loaded between its playings. Lives on the sound thread and is deleted there.
class SoundHost final : public QObject
{
public:
    using Playing = std::shared_ptr<std::atomic<bool>>;

    ~SoundHost() override
    {
        // Players before the kept one; each tears its decoder down as it goes.
        m_sounds.clear();
        m_kept.reset();
    }

    void warmUp(const QUrl &firstSound)
    {
        // Qt's media back end and its list of devices (which connects to the sound server).
        QMediaDevices::defaultAudioOutput();
        if (firstSound.isEmpty())
            return;
        m_keptSound = firstSound;
        if (!m_kept) {
            m_kept = std::make_unique<MediaSoundPlayer>();
            m_kept->load(firstSound);
        }
    }

    void play(quint64 id, const QUrl &source, int loops, float volume, const Playing &playing)
    {
        std::unique_ptr<MediaSoundPlayer> player;
        if (m_kept && m_keptSound == source)
            player = std::move(m_kept);
        else
            player = std::make_unique<MediaSoundPlayer>();
        player->setPlayingHandler([playing](bool now) { *playing = now; });
        player->start(source, loops, volume);
        if (!player->reusable())
            *playing = false;
        m_sounds[id] = std::move(player);
    }

    void stop(quint64 id)
    {
        const auto sound = m_sounds.find(id);
        if (sound != m_sounds.end())
            sound->second->stop();
    }

    // The sound's end: its player goes back to the kept one when it played the first sound and
    // can play again, loaded and at its start, for the next time.
    void end(quint64 id)
    {
        const auto sound = m_sounds.find(id);
        if (sound == m_sounds.end())
            return;
        std::unique_ptr<MediaSoundPlayer> player = std::move(sound->second);
        m_sounds.erase(sound);
        player->setPlayingHandler({});
        player->stop();
        if (!m_kept && !m_keptSound.isEmpty() && player->source() == m_keptSound &&
            player->reusable())
            m_kept = std::move(player);
    }

private:
    std::map<quint64, std::unique_ptr<MediaSoundPlayer>> m_sounds;
    QUrl m_keptSound;
    std::unique_ptr<MediaSoundPlayer> m_kept;
};

namespace {

// One sound as the main thread holds it.
class SoundHandle final : public SoundPlayer
{
public:
    SoundHandle(SoundThread *thread, quint64 id, SoundHost::Playing playing)
        : m_thread(thread), m_id(id), m_playing(std::move(playing))
    {}
    ~SoundHandle() override
    {
        m_thread->post([id = m_id](SoundHost &host) { host.end(id); });
    }
    void stop() override
    {
        m_stopped = true;
        m_thread->post([id = m_id](SoundHost &host) { host.stop(id); });
    }
    bool isPlaying() const override { return !m_stopped && *m_playing; }

private:
    SoundThread *m_thread; // Not owned; kept for the life of the process.
    quint64 m_id;
    SoundHost::Playing m_playing;
    bool m_stopped = false;
};

// Ends the sound thread with the application object, before Qt Multimedia goes.
class ThreadEnd final : public QObject
{
public:
    ThreadEnd(SoundThread *thread, QObject *parent) : QObject(parent), m_thread(thread) {}
    ~ThreadEnd() override
    {
        m_thread->quit();
        // A sound server that does not answer holds the thread a while at most: the library
        // gives up on it.
        m_thread->wait(QDeadlineTimer(endSeconds * 1000));
    }

private:
    static constexpr int endSeconds = 10;
    SoundThread *m_thread;
};

} // namespace

SoundThread::SoundThread()
{
    setObjectName(QStringLiteral("sounds"));
}

void SoundThread::startOnce()
{
    if (m_started)
        return;
    m_started = true;
    {
        std::lock_guard lock(m_mutex);
        m_host = new SoundHost;
        m_host->moveToThread(this);
    }
    if (QCoreApplication *app = QCoreApplication::instance())
        new ThreadEnd(this, app);
    start();
}

void SoundThread::run()
{
    exec();
    SoundHost *host = nullptr;
    {
        std::lock_guard lock(m_mutex);
        host = std::exchange(m_host, nullptr);
    }
    // What was posted and not run yet goes with it.
    delete host;
}

void SoundThread::post(std::function<void(SoundHost &)> work)
{
    std::lock_guard lock(m_mutex);
    if (!m_host)
        return;
    QMetaObject::invokeMethod(
        m_host, [host = m_host, work = std::move(work)] { work(*host); }, Qt::QueuedConnection);
}

void SoundThread::warmUp(const QUrl &firstSound)
{
    startOnce();
    post([firstSound](SoundHost &host) { host.warmUp(firstSound); });
}

std::unique_ptr<SoundPlayer> SoundThread::play(const QUrl &source, int loops, float volume)
{
    startOnce();
    const quint64 id = ++m_lastSound;
    auto playing = std::make_shared<std::atomic<bool>>(true);
    post([id, source, loops, volume, playing](SoundHost &host) {
        host.play(id, source, loops, volume, playing);
    });
    return std::make_unique<SoundHandle>(this, id, std::move(playing));
}
