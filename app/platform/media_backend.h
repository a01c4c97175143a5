#pragma once

#include <QImage>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

// The system's camera as the media module drives it for the QR pairing: set up once, then only
// started and stopped. Main thread.
class CameraCapture
{
public:
    virtual ~CameraCapture() = default;
    virtual void start() = 0;
    virtual void stop() = 0;
    virtual bool isActive() const = 0;
};

// The camera, through Qt Multimedia in the media module, which the program loads when the camera
// is first needed (see MediaModule): Qt Multimedia and what it loads stay out of the program's
// start, and out of its sounds (the engine plays them). Everything is called on the main thread,
// and every handler runs there. What the backend hands out may outlive nothing but the process
// (the module is never unloaded).
class MediaBackend
{
public:
    virtual ~MediaBackend() = default;

    // The system's default camera, not started: its pictures go to `frame`, and `failed` runs
    // when it stops working. Null when there is no camera.
    virtual std::unique_ptr<CameraCapture>
    openDefaultCamera(std::function<void(const QImage &)> frame, std::function<void()> failed) = 0;
};
