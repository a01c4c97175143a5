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
    const QByteArray crlf = "\r\n";
    QByteArray body;
    for (const auto &[name, value] : fields) {
        body += "--" + boundary + crlf;
        body += "Content-Disposition: form-data; name=\"" + escapedName(name) + "\"" + crlf + crlf;
        body += value.toUtf8() + crlf;
    }
    for (const MultipartFile &file : files) {
        QByteArray mime = file.mime.toUtf8();
        mime.replace('\r', QByteArray()).replace('\n', QByteArray());
        body += "--" + boundary + crlf;
        body += "Content-Disposition: form-data; name=\"" + escapedName(file.field) +
                "\"; filename=\"" + escapedName(file.filename) + "\"" + crlf;
        body += "Content-Type: " + mime + crlf + crlf;
        body += file.data + crlf;
    }
    body += "--" + boundary + "--" + crlf;
    return {body, QStringLiteral("multipart/form-data; boundary=") + QString::fromLatin1(boundary)};
}

} // namespace MultipartBody
