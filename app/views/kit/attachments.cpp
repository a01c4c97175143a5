/*
 * Turns a picked path, or bytes already in memory, into either a file ready to attach or a reason
 * for refusing it; a result built here holds exactly one of the two. One reader does the checks on
 * file kind and size, and the chat and SMS entry points choose its limit, then either keep the
 * bytes as they are or pass them through a JPEG conversion that also replaces name and type.
 */
#include "attachments.h"

#include "config.h"
#include "kit/image_prep.h"
#include "rules/directory_rules.h"

#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>

namespace Attachments {

namespace {

Result refused(Refusal refusal)
{
    Result result;
    result.refusal = refusal;
    return result;
}

Result accepted(QString fileName, QString mime, QByteArray data)
{
    Result result;
    result.file = File{std::move(fileName), std::move(mime), std::move(data)};
    return result;
}

Result jpegOf(const std::optional<QByteArray> &jpeg)
{
    if (!jpeg)
        return refused(Refusal::NotAnImage);
    return accepted(QStringLiteral("image.jpg"), QStringLiteral("image/jpeg"), *jpeg);
}

} // namespace

QThreadPool &workers()
{
    static QThreadPool *pool = [] {
        auto *made = new QThreadPool; // lives as long as the program: a task may outlive a view
        made->setMaxThreadCount(2);
        return made;
    }();
    return *pool;
}

QString mimeForName(const QString &fileName)
{
    const QString suffix = QFileInfo(fileName).suffix();
    if (!suffix.isEmpty()) {
        static const QMimeDatabase database;
        // The lookup uses the last suffix on a fixed stem, so the rest of the name has no say:
        // "a.tar.gz" is looked up as "file.gz".
        const QList<QMimeType> types =
            database.mimeTypesForFileName(QStringLiteral("file.") + suffix);
        if (!types.isEmpty() && types.first().isValid())
            return types.first().name();
    }
    return QStringLiteral("application/octet-stream");
}

bool isImageName(const QString &fileName)
{
    return mimeForName(fileName).startsWith(QStringLiteral("image/"));
}

Result read(const QString &path, qint64 maxBytes)
{
    const QFileInfo info(path);
    if (!info.exists() || !info.isFile() || !info.isReadable())
        return refused(Refusal::Unreadable);
    if (info.size() > maxBytes)
        return refused(Refusal::TooLarge);
    if (info.size() == 0)
        return refused(Refusal::Empty);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return refused(Refusal::Unreadable);
    // Asking for one byte more than allowed reveals growth: with a limit of 100, a file now 150
    // long yields 101 bytes and is refused.
    QByteArray data = file.read(maxBytes + 1);
    if (file.error() != QFileDevice::NoError)
        return refused(Refusal::Unreadable);
    // The file grew after it was looked at.
    if (data.size() > maxBytes)
        return refused(Refusal::TooLarge);
    if (data.isEmpty())
        return refused(Refusal::Empty);
    const QString name = info.fileName();
    return accepted(name, mimeForName(name), std::move(data));
}

Result chatDocument(const QString &path)
{
    if (AttachmentRules::imageExtensions().contains(QFileInfo(path).suffix().toLower()))
        return refused(Refusal::ImageExtension);
    // The chat limit is exclusive and read takes an inclusive one, hence the minus one:
    // 104,857,599 bytes pass, 104,857,600 do not.
    return read(path, chatReadLimit - 1);
}

Result chatPhoto(const QString &path)
{
    const Result raw = read(path, chatReadLimit - 1);
    if (!raw.file)
        return raw;
    return jpegOf(ImagePrep::jpeg(raw.file->data, ImagePrep::chatMaxEdge, ImagePrep::chatQuality));
}

Result smsFile(const QString &path)
{
    // The suffix decides, not the content: image bytes under a non-image name are sent
    // unconverted, within the file limit.
    if (isImageName(path))
        return smsImage(path);
    return read(path, Config::smsFileMaxBytes);
}

Result smsImage(const QString &path)
{
    const Result raw = read(path, Config::smsImageMaxBytes * 100);
    if (!raw.file)
        return raw;
    return smsImageBytes(raw.file->data);
}

Result smsImageBytes(const QByteArray &data)
{
    return jpegOf(ImagePrep::smsJPEG(data));
}

} // namespace Attachments
