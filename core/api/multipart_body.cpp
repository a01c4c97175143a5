/*
 * Builds an upload body in one buffer: encode draws a boundary, reserves room, then appends the
 * text parts, the file parts and the closing delimiter, passing names through escapedName. The
 * content type it returns carries the same boundary, so a body can only be parsed with the type
 * from the same call.
 */
#include "multipart_body.h"

#include <QUuid>

namespace MultipartBody {

QByteArray escapedName(const QString &name)
{
    QByteArray out = name.toUtf8();
    out.replace('"', "%22");
    out.replace('\r', "%0D");
    out.replace('\n', "%0A");
    return out;
}

Encoded encode(const QList<QPair<QString, QString>> &fields, const QList<MultipartFile> &files)
{
    const QByteArray boundary = "Brivane" + QUuid::createUuid().toByteArray(QUuid::Id128).toUpper();
    // The reservation is only an estimate that spares reallocations: a file counts its data plus
    // 256 bytes, a text field a flat 128 whatever its value's length, and append still grows the
    // buffer when that falls short.
    qsizetype size = boundary.size() + 8;
    for (const MultipartFile &file : files) {
        size += file.data.size() + 256;
    }
    QByteArray body;
    body.reserve(size + fields.size() * 128);
    for (const auto &[name, value] : fields) {
        body.append("--").append(boundary).append("\r\n");
        body.append("Content-Disposition: form-data; name=\"").append(escapedName(name));
        body.append("\"\r\n\r\n").append(value.toUtf8()).append("\r\n");
    }
    for (const MultipartFile &file : files) {
        QByteArray mime = file.mime.toUtf8();
        mime.replace('\r', QByteArray()).replace('\n', QByteArray());
        body.append("--").append(boundary).append("\r\n");
        body.append("Content-Disposition: form-data; name=\"").append(escapedName(file.field));
        body.append("\"; filename=\"").append(escapedName(file.filename)).append("\"\r\n");
        body.append("Content-Type: ").append(mime).append("\r\n\r\n");
        body.append(file.data).append("\r\n");
    }
    body.append("--").append(boundary).append("--\r\n");
    return {body, QStringLiteral("multipart/form-data; boundary=") + QString::fromLatin1(boundary)};
}

} // namespace MultipartBody
