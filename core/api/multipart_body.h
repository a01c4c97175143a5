#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

// One file to upload, with its own form field name.
struct MultipartFile {
    QString field;
    QString filename;
    QString mime;
    QByteArray data;

    bool operator==(const MultipartFile &) const = default;
};

namespace MultipartBody {

struct Encoded {
    QByteArray body;
    QString contentType;
};

// A multipart/form-data body: every text field in order, then every file, under a new random
// boundary. Field and file names are escaped as browsers do ('"' as %22, CR as %0D, LF as %0A)
// so that a name cannot end its header line or its part; line breaks are dropped from MIME types.
Encoded encode(const QList<QPair<QString, QString>> &fields, const QList<MultipartFile> &files);

// The escaping used for names inside Content-Disposition.
QByteArray escapedName(const QString &name);

} // namespace MultipartBody
