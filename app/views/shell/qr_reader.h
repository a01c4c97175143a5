#pragma once

#include <QImage>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class QMimeData;

// Finds QR codes in pictures: in one image, and in what is dropped on the onboarding screen.
namespace QRReader {

// The text of the first QR code found in the image, or nothing. Any thread.
std::optional<QString> detect(const QImage &image);

// Dropped pictures larger than this are not read.
inline constexpr qint64 maximumFileBytes = 50 * 1024 * 1024;

// Reads a drop off the main thread: each local file (a regular file of known size within the
// limit) that is a readable image, else the dropped image data when no file came with it. Remote
// links (a browser's http or https drag) are never fetched. `done` runs on the main thread once
// for every item in which a code was found, while `context` lives; items without a code end
// silently. Returns the number of items handed to the worker.
int read(const QMimeData *data, QObject *context, std::function<void(const QString &)> done);

} // namespace QRReader
