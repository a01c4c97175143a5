#include "qr_reader.h"

#include "util/main_thread.h"

#include <ZXing/ReadBarcode.h>

#include <QFileInfo>
#include <QImageReader>
#include <QMimeData>
#include <QPointer>
#include <QThreadPool>
#include <QUrl>

namespace QRReader {

std::optional<QString> detect(const QImage &image)
{
    if (image.isNull())
        return std::nullopt;
    const QImage grey = image.convertToFormat(QImage::Format_Grayscale8);
    // The row stride is the image's own: odd widths are padded.
    const ZXing::ImageView view(grey.constBits(), grey.width(), grey.height(),
                                ZXing::ImageFormat::Lum, int(grey.bytesPerLine()));
    ZXing::DecodeHints hints;
    hints.setFormats(ZXing::BarcodeFormat::QRCode);
    hints.setTryHarder(true);
    const ZXing::Result result = ZXing::ReadBarcode(view, hints);
    if (!result.isValid())
        return std::nullopt;
    const std::string text = result.text();
    if (text.empty())
        return std::nullopt;
    return QString::fromStdString(text);
}

namespace {

// A local file worth opening: a regular file (not a FIFO or a device) of known size within the
// limit.
bool readableFile(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() && info.isFile() && info.size() > 0 && info.size() <= maximumFileBytes;
}

std::optional<QString> detectFile(const QString &path)
{
    if (!readableFile(path))
        return std::nullopt;
    QImageReader reader(path);
    reader.setAutoTransform(true);
    return detect(reader.read());
}

void deliver(QPointer<QObject> context, std::function<void(const QString &)> done,
             const std::optional<QString> &text)
{
    if (!text)
        return;
    runOnMainThread([context, done, value = *text] {
        if (context && done)
            done(value);
    });
}

} // namespace

int read(const QMimeData *data, QObject *context, std::function<void(const QString &)> done)
{
    if (!data)
        return 0;
    const QPointer<QObject> guard(context);
    int handed = 0;
    // A dropped file is read through its link, and only when it is a local file: links to the
    // web are never fetched.
    const QList<QUrl> urls = data->urls();
    for (const QUrl &url : urls) {
        if (!url.isLocalFile())
            continue;
        const QString path = url.toLocalFile();
        QThreadPool::globalInstance()->start(
            [guard, done, path] { deliver(guard, done, detectFile(path)); });
        ++handed;
    }
    if (handed > 0)
        return handed;
    // A picture dragged from a web page brings its links and the picture itself: the picture is
    // read.
    if (data->hasImage()) {
        const QImage image = qvariant_cast<QImage>(data->imageData());
        if (!image.isNull()) {
            QThreadPool::globalInstance()->start(
                [guard, done, image] { deliver(guard, done, detect(image)); });
            return 1;
        }
    }
    // Some sources offer only the encoded picture under its image type.
    const QStringList formats = data->formats();
    for (const QString &format : formats) {
        if (!format.startsWith(QLatin1String("image/")))
            continue;
        const QByteArray bytes = data->data(format);
        if (bytes.isEmpty() || bytes.size() > maximumFileBytes)
            continue;
        QThreadPool::globalInstance()->start(
            [guard, done, bytes] { deliver(guard, done, detect(QImage::fromData(bytes))); });
        return 1;
    }
    return 0;
}

} // namespace QRReader
