/*
 * Carries camera frames to the preview and to the QR reader. Each frame let through is emitted for
 * the preview and offered for decoding; one at a time goes to a pool thread, and its result
 * returns to the main thread, where found() stops the camera and passes the text to the model. The
 * run number m_generation ties a result to the run it came from. The view starts the shared camera
 * when created and stops it when destroyed.
 */
#include "qr_camera.h"

#include "kit/theme.h"
#include "localizer.h"
#include "platform/media_module.h"
#include "shell/qr_reader.h"
#include "state/app_model.h"
#include "util/main_thread.h"

#include <QPainter>
#include <QPainterPath>
#include <QThreadPool>

QRCamera &QRCamera::shared()
{
    // Worker tasks and posted calls hold a bare `this`, so the object must outlive them all.
    static QRCamera *camera = new QRCamera; // kept for the life of the process
    return *camera;
}

QRCamera::QRCamera()
{
    configureDevice = [this] { return configureSystemCamera(); };
}

QRCamera::~QRCamera() = default;

bool QRCamera::running() const
{
    return m_camera && m_camera->isActive();
}

void QRCamera::start(AppModel *model)
{
    // Set before the set-up, because reportUnavailable() reads it when that fails.
    m_model = model;
    m_wantsToRun = true;
    ++m_generation;
    if (!m_configured) {
        // A failed set-up is tried again at the next start.
        m_configured = configureDevice && configureDevice();
        if (!m_configured) {
            reportUnavailable();
            return;
        }
    }
    // Opened before the capture starts, so that the first frame is not refused. With a replaced
    // configureDevice m_camera stays null and only this flag matters.
    m_acceptingFrames = true;
    if (m_camera && !m_camera->isActive())
        m_camera->start();
}

bool QRCamera::configureSystemCamera()
{
    MediaBackend *media = MediaModule::backend(MediaModule::programFolders());
    if (!media)
        return false;
    m_camera = media->openDefaultCamera(
        [this](const QImage &image) {
            if (!m_acceptingFrames && !m_wantsToRun)
                return;
            Q_EMIT frame(image);
            offerFrame(image);
        },
        [this] {
            if (m_wantsToRun) {
                m_acceptingFrames = false;
                reportUnavailable();
            }
        });
    return m_camera != nullptr;
}

void QRCamera::stop()
{
    m_wantsToRun = false;
    m_acceptingFrames = false;
    // Example: start makes the run 1, stop 2, the next start 3. A frame taken in run 1 and decoded
    // now fails the comparison in found(), though frames are accepted again.
    ++m_generation;
    if (m_camera && m_camera->isActive())
        m_camera->stop();
}

void QRCamera::offerFrame(const QImage &image)
{
    if (!m_acceptingFrames || m_decoding || image.isNull())
        return;
    m_decoding = true;
    const quint64 generation = m_generation;
    QThreadPool::globalInstance()->start([this, generation, image] {
        const std::optional<QString> text = QRReader::detect(image);
        runOnMainThread([this, generation, text] {
            // Cleared whatever the run; otherwise a result that outlived its run would block
            // decoding for good.
            m_decoding = false;
            if (text)
                found(generation, *text);
        });
    });
}

void QRCamera::found(quint64 generation, const QString &text)
{
    // Frames decoded after a stop or from an earlier run are dropped.
    if (generation != m_generation || !m_acceptingFrames)
        return;
    m_acceptingFrames = false;
    stop();
    const QPointer<AppModel> model = m_model;
    runOnMainThread([model, text] {
        if (model)
            model->acceptQR(text);
    });
}

void QRCamera::reportUnavailable()
{
    const QPointer<AppModel> model = m_model;
    runOnMainThread([model] {
        if (model)
            model->showBanner(DesktopCopy::text(QStringLiteral("cameraUnavailable"),
                                                model->settings().language()));
    });
}

QRCameraView::QRCameraView(AppModel &model, QWidget *parent) : QWidget(parent)
{
    setFixedHeight(previewHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(&QRCamera::shared(), &QRCamera::frame, this, [this](const QImage &image) {
        m_image = image;
        update();
    });
    // Connected first, so that no early frame misses the preview.
    QRCamera::shared().start(&model);
}

QRCameraView::~QRCameraView()
{
    QRCamera::shared().stop();
}

void QRCameraView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(rect()), cornerRadius, cornerRadius);
    painter.setClipPath(clip);
    painter.fillRect(rect(), Theme::quaternaryFill(palette()));
    if (m_image.isNull())
        return;
    // Aspect fill: scale until both sides cover the widget, centred, overflow cropped.
    const QSizeF source = m_image.size();
    // Example: a 640x480 picture in a 320x180 widget gives max(0.5, 0.375) = 0.5, so 320x240 is
    // drawn from y = -30 and 30 pixels are cut above and below.
    const qreal scale = std::max(width() / source.width(), height() / source.height());
    const QSizeF shown = source * scale;
    const QRectF target((width() - shown.width()) / 2, (height() - shown.height()) / 2,
                        shown.width(), shown.height());
    painter.drawImage(target, m_image);
}
