// The media module: the program's Qt Multimedia code, loaded by the program when it first plays a
// sound, loads a recording or opens the camera (see MediaModule).
#include "media_audio_clip.h"
#include "media_module_build.h"
#include "media_sound_player.h"
#include "platform/media_backend.h"

#include <QAudioDevice>
#include <QCamera>
#include <QCoreApplication>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QMediaPlayer>
#include <QPointer>
#include <QTimer>
#include <QVideoFrame>
#include <QVideoSink>

namespace {

// Qt Multimedia's default camera into a video sink.
class SystemCamera final : public CameraCapture
{
public:
    SystemCamera(const QCameraDevice &device, std::function<void(const QImage &)> frame,
                 std::function<void()> failed)
        : m_camera(device)
    {
        m_session.setCamera(&m_camera);
        m_session.setVideoSink(&m_sink);
        QObject::connect(&m_sink, &QVideoSink::videoFrameChanged, &m_sink,
                         [frame = std::move(frame)](const QVideoFrame &picture) {
                             if (frame)
                                 frame(picture.toImage());
                         });
        QObject::connect(&m_camera, &QCamera::errorOccurred, &m_camera,
                         [failed = std::move(failed)](QCamera::Error error) {
                             if (error != QCamera::NoError && failed)
                                 failed();
                         });
    }
    ~SystemCamera() override
    {
        m_session.setVideoSink(nullptr);
        m_session.setCamera(nullptr);
    }

    void start() override { m_camera.start(); }
    void stop() override { m_camera.stop(); }
    bool isActive() const override { return m_camera.isActive(); }

private:
    QCamera m_camera;
    QVideoSink m_sink;
    QMediaCaptureSession m_session;
};

// The player the next playing of `sound` takes: made ahead, or given back by the one before.
// Owned by the application object, so that it goes with it, before Qt Multimedia does.
class KeptPlayer final : public QObject
{
public:
    using QObject::QObject;
    QUrl sound;
    std::unique_ptr<MediaSoundPlayer> player;
};

// A sound played by a player that goes back to the kept one when the sound ends, loaded and at
// its start, ready for the next time (the next ring).
class ReturningSound final : public SoundPlayer
{
public:
    ReturningSound(std::unique_ptr<MediaSoundPlayer> player, QPointer<KeptPlayer> home)
        : m_player(std::move(player)), m_home(std::move(home))
    {}
    ~ReturningSound() override
    {
        m_player->stop();
        if (m_home && !m_home->player && m_player->source() == m_home->sound &&
            m_player->reusable())
            m_home->player = std::move(m_player);
    }
    void stop() override { m_player->stop(); }
    bool isPlaying() const override { return m_player->isPlaying(); }

private:
    std::unique_ptr<MediaSoundPlayer> m_player;
    QPointer<KeptPlayer> m_home;
};

class QtMediaBackend final : public MediaBackend
{
public:
    void warmUp(const QUrl &firstSound) override
    {
        QMediaDevices::defaultAudioOutput();
        QCoreApplication *app = QCoreApplication::instance();
        if (!app || firstSound.isEmpty())
            return;
        if (!m_kept)
            m_kept = new KeptPlayer(app);
        m_kept->sound = firstSound;
        // The player of the first sound, in a turn of the event loop of its own (the back end's
        // playing elements take a while to make), then loaded in the next one.
        QTimer::singleShot(0, m_kept, [kept = m_kept.data()] {
            if (kept->player)
                return;
            kept->player = std::make_unique<MediaSoundPlayer>();
            QTimer::singleShot(0, kept, [kept] {
                if (kept->player && kept->player->source().isEmpty())
                    kept->player->load(kept->sound);
            });
        });
    }

    std::unique_ptr<SoundPlayer> play(const QUrl &source, int loops, float volume) override
    {
        // The kept player of this sound: the sound then only starts (it is loaded, or being).
        if (m_kept && m_kept->player && m_kept->sound == source) {
            std::unique_ptr<MediaSoundPlayer> player = std::move(m_kept->player);
            player->start(source, loops, volume);
            return std::make_unique<ReturningSound>(std::move(player), m_kept);
        }
        auto player = std::make_unique<MediaSoundPlayer>();
        player->start(source, loops, volume);
        return player;
    }

    QCoro::Task<std::unique_ptr<AudioClip>> loadClip(QString path, double timeout) override
    {
        return MediaAudioClip::load(std::move(path), timeout);
    }

    std::unique_ptr<CameraCapture> openDefaultCamera(std::function<void(const QImage &)> frame,
                                                     std::function<void()> failed) override
    {
        const QCameraDevice device = QMediaDevices::defaultVideoInput();
        if (device.isNull())
            return nullptr;
        return std::make_unique<SystemCamera>(device, std::move(frame), std::move(failed));
    }

private:
    QPointer<KeptPlayer> m_kept;
};

} // namespace

// The version of the interface this module was built for, read by the program before it calls
// anything here.
extern "C" __attribute__((visibility("default"))) const char brivane_media_version[] =
    BRIVANE_MEDIA_MODULE_VERSION;

// The one backend of the process, kept until it ends.
extern "C" __attribute__((visibility("default"))) MediaBackend *brivane_media_create()
{
    static QtMediaBackend backend;
    return &backend;
}
