// The media module: the program's Qt Multimedia code, loaded by the program when it first opens
// the camera (see MediaModule).
#include "media_module_build.h"
#include "platform/media_backend.h"

#include <QCamera>
#include <QMediaCaptureSession>
#include <QMediaDevices>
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

class QtMediaBackend final : public MediaBackend
{
public:
    std::unique_ptr<CameraCapture> openDefaultCamera(std::function<void(const QImage &)> frame,
                                                     std::function<void()> failed) override
    {
        const QCameraDevice device = QMediaDevices::defaultVideoInput();
        if (device.isNull())
            return nullptr;
        return std::make_unique<SystemCamera>(device, std::move(frame), std::move(failed));
    }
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
