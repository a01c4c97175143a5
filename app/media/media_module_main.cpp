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

// The player the next sound takes, made ahead: owned by the application object, so that it goes
// with it, before Qt Multimedia does.
class SparePlayer final : public QObject
{
public:
    using QObject::QObject;
    std::unique_ptr<MediaSoundPlayer> player;
};

class QtMediaBackend final : public MediaBackend
{
public:
    void warmUp() override
    {
        QMediaDevices::defaultAudioOutput();
        makeSpareLater();
    }

    std::unique_ptr<SoundPlayer> play(const QUrl &source, int loops, float volume) override
    {
        std::unique_ptr<MediaSoundPlayer> player;
        if (m_spare && m_spare->player) {
            player = std::move(m_spare->player);
            makeSpareLater();
        } else {
            player = std::make_unique<MediaSoundPlayer>();
        }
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
    // The next sound's player, made in a turn of the event loop of its own (the back end's
    // playing elements take a while to make), so that a sound (the first ring) only starts it.
    // A player without a source plays nothing and holds no sound stream.
    void makeSpareLater()
    {
        QCoreApplication *app = QCoreApplication::instance();
        if (!app)
            return;
        if (!m_spare)
            m_spare = new SparePlayer(app);
        QTimer::singleShot(0, m_spare, [spare = m_spare.data()] {
            if (!spare->player)
                spare->player = std::make_unique<MediaSoundPlayer>();
        });
    }

    QPointer<SparePlayer> m_spare;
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
