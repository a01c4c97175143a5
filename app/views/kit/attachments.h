#pragma once

#include <QByteArray>
#include <QFuture>
#include <QPromise>
#include <QString>
#include <QThreadPool>

#include <functional>
#include <memory>
#include <optional>

// The checks a picked file goes through before it becomes an attachment, for the chat and the
// SMS composers alike: only a regular, readable file is opened (never a pipe, a device or a
// folder), its size is checked before anything is read, a file that grows past the limit while
// read is refused rather than cut, and the MIME type comes from the name's suffix alone. Each
// composer keeps its own limits and texts. The checks read and convert files: the composers run
// them through `inBackground`, never on the window's thread.
namespace Attachments {

// Why a picked file is not attached.
enum class Refusal {
    Unreadable,     // not a regular readable file
    Empty,          // a file of no bytes: there is nothing to send
    TooLarge,       // over the composer's limit
    NotAnImage,     // an image choice whose bytes do not decode (or cannot be made small enough)
    ImageExtension, // a document choice with an image's extension (left to the photo choice)
};

struct File {
    QString fileName;
    QString mime;
    QByteArray data;
    bool operator==(const File &) const = default;
};

// Either a file or a refusal.
struct Result {
    std::optional<File> file;
    std::optional<Refusal> refusal;
};

// The threads that read and convert picked files.
QThreadPool &workers();

// Runs `work` (checks of picked files) on the attachment workers; the future is awaited on the
// caller's thread.
template <typename T> QFuture<T> inBackground(std::function<T()> work)
{
    auto promise = std::make_shared<QPromise<T>>();
    QFuture<T> future = promise->future();
    promise->start();
    workers().start([promise, work = std::move(work)] {
        promise->addResult(work());
        promise->finish();
    });
    return future;
}

// The MIME type of a file name's extension, or "application/octet-stream".
QString mimeForName(const QString &fileName);
// Whether the name's extension gives an "image/" type.
bool isImageName(const QString &fileName);
// The bytes of a regular, readable, non-empty file of at most `maxBytes` bytes, with its name
// and type.
Result read(const QString &path, qint64 maxBytes);

// Chat: the service refuses files of this size or more, so a bigger one is never read.
inline constexpr qint64 chatReadLimit = 104'857'600;
// A chat document: its own name and type; image extensions are refused (ImageExtension).
Result chatDocument(const QString &path);
// A chat photo: "image.jpg", "image/jpeg", the JPEG made at the chat's edge and quality.
Result chatPhoto(const QString &path);

// SMS: any file up to the SMS file limit; a file whose name says image goes through smsImage.
Result smsFile(const QString &path);
// An SMS image: files over a hundred times the image limit are refused unread; the bytes become
// "image.jpg" within the image limit, or NotAnImage.
Result smsImage(const QString &path);
// The same for bytes already read (a paste or a drop).
Result smsImageBytes(const QByteArray &data);

} // namespace Attachments
