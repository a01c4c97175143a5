#pragma once

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class AppModel;
class CameraCapture;

// The one camera of the process, used to read the pairing QR code. It is configured once, on
// the first start, and then only started and stopped. Frames are decoded one at a time on a
// worker thread; frames that arrive meanwhile are dropped. The first code found stops the camera
// and goes to AppModel::acceptQR unchanged; a code found after a stop is dropped. When the
// camera cannot be used, the banner says so. Main thread.
class QRCamera : public QObject
{
    Q_OBJECT
public:
    static QRCamera &shared();

    // Starts the camera for a screen that shows its pictures. `model`: Not owned; it receives
    // the code and the banner.
    void start(AppModel *model);
    // Stops the camera; a frame still being decoded gives nothing.
    void stop();

    bool wantsToRun() const { return m_wantsToRun; }
    bool acceptingFrames() const { return m_acceptingFrames; }
    bool configured() const { return m_configured; }
    bool running() const;

    // Examines a picture of the camera (the video sink's frames come here); ignored unless
    // frames are accepted and no other one is being decoded.
    void offerFrame(const QImage &image);

    // Sets up the capture of the system's default camera once (through the media module, loaded
    // then); false when there is no camera, it cannot be used or the module cannot be loaded. Tests
    // replace it (true: frames come only through offerFrame).
    std::function<bool()> configureDevice;
    // Whether a frame is being decoded now.
    bool decoding() const { return m_decoding; }

Q_SIGNALS:
    // The latest picture, for the preview.
    void frame(const QImage &image);

private:
    QRCamera();
    ~QRCamera() override;
    bool configureSystemCamera();
    void reportUnavailable();
    void found(quint64 generation, const QString &text);

    QPointer<AppModel> m_model;
    // The media module's camera, once set up.
    std::unique_ptr<CameraCapture> m_camera;
    bool m_configured = false;
    bool m_wantsToRun = false;
    bool m_acceptingFrames = false;
    bool m_decoding = false;
    // Moves on with every start and stop: a decoded frame of an earlier run is dropped.
    quint64 m_generation = 0;
};

// The camera's pictures, filling the widget with the aspect kept (overflow cropped), clipped to
// a rounded rectangle of radius 10. Creating it starts the camera; destroying it stops it.
class QRCameraView : public QWidget
{
    Q_OBJECT
public:
    explicit QRCameraView(AppModel &model, QWidget *parent = nullptr);
    ~QRCameraView() override;

    static constexpr int previewHeight = 180;
    static constexpr int cornerRadius = 10;
    bool hasPicture() const { return !m_image.isNull(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QImage m_image;
};
