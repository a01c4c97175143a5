/*
 * Checks, decodes, scales and re-encodes an image held in memory. Data that starts as a JPEG is
 * first walked marker by marker, so a truncated file is turned down before Qt decodes it. The
 * decoder then scales while reading, transparency is laid on white, and the result is written as
 * JPEG. The SMS variant adds its byte limit at the end; a failure at any step gives an empty
 * optional.
 */
#include "image_prep.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QPainter>

#include <cmath>

namespace {

bool isJpeg(const QByteArray &data)
{
    return data.size() >= 3 && uchar(data[0]) == 0xFF && uchar(data[1]) == 0xD8 &&
           uchar(data[2]) == 0xFF;
}

} // namespace

namespace ImagePrep {

bool jpegIsComplete(const QByteArray &data)
{
    if (!isJpeg(data))
        return false;
    // Bytes are compared as unsigned, because a plain char may be signed and would then never
    // equal 0xFF.
    const auto byte = [&](qsizetype i) { return uchar(data[i]); };
    // Starts behind the two-byte start marker. For FF D8 FF D9 the loop skips the FF at 2, reads
    // D9 at 3 and returns true.
    qsizetype i = 2;
    const qsizetype size = data.size();
    while (i < size) {
        // Markers may be preceded by fill bytes.
        if (byte(i) != 0xFF)
            return false;
        while (i < size && byte(i) == 0xFF)
            ++i;
        if (i >= size)
            return false;
        const uchar marker = byte(i++);
        if (marker == 0xD9)
            return true; // end of image
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7))
            continue; // markers without a length
        if (i + 2 > size)
            return false;
        // The big-endian length counts its own two bytes, so less than 2 is invalid, and 16 means
        // 14 bytes of content follow.
        const qsizetype length = (qsizetype(byte(i)) << 8) | byte(i + 1);
        if (length < 2 || i + length > size)
            return false;
        i += length;
        // Only a start of scan is followed by image data. The loop below stops at the next real
        // marker, which the outer loop reads, so files with several scans are followed to the end.
        if (marker != 0xDA)
            continue;
        // Entropy-coded data of a scan runs to the next marker other than a stuffed zero or a
        // restart marker.
        while (i < size) {
            if (byte(i) == 0xFF && i + 1 < size) {
                const uchar next = byte(i + 1);
                if (next == 0x00 || (next >= 0xD0 && next <= 0xD7) || next == 0xFF) {
                    // After a double FF only one byte is skipped, since the second FF may itself
                    // begin a marker.
                    i += next == 0xFF ? 1 : 2;
                    continue;
                }
                break;
            }
            ++i;
        }
    }
    return false;
}

std::optional<QByteArray> jpeg(const QByteArray &data, double maxEdge, double quality)
{
    // The negated comparison also turns down NaN, which fails every comparison.
    if (data.isEmpty() || !(maxEdge >= 1) || !std::isfinite(maxEdge))
        return std::nullopt;
    // Qt decodes a cut JPEG as a partial image with only a warning.
    if (isJpeg(data) && !jpegIsComplete(data))
        return std::nullopt;
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    reader.setAutoTransform(true);
    // Sizes are in the stored orientation; the upright turn comes after scaling.
    const QSize raw = reader.size();
    // An image whose size the reader cannot tell before decoding is given up here.
    if (!raw.isValid() || raw.isEmpty())
        return std::nullopt;
    const int longer = std::max(raw.width(), raw.height());
    if (longer > maxEdge) {
        // 4000 by 3000 with an edge of 1600 scales by 0.4 to 1600 by 1200. A side that rounds to
        // 0, as in 5000 by 1, is kept at 1. A quarter turn afterwards only swaps the sides, so the
        // limit still holds.
        const double scale = maxEdge / longer;
        reader.setScaledSize(QSize(std::max(1, int(std::lround(raw.width() * scale))),
                                   std::max(1, int(std::lround(raw.height() * scale)))));
    }
    QImage image = reader.read();
    if (image.isNull())
        return std::nullopt;
    if (image.hasAlphaChannel()) {
        // Transparent parts become white, not black.
        QImage flat(image.size(), QImage::Format_RGB32);
        flat.fill(Qt::white);
        QPainter painter(&flat);
        painter.drawImage(0, 0, image);
        painter.end();
        image = flat;
    }
    QByteArray encoded;
    QBuffer out(&encoded);
    out.open(QIODevice::WriteOnly);
    // Qt takes the quality as 0 to 100, so 0.8 becomes 80.
    const int percent = std::clamp(int(std::lround(quality * 100)), 0, 100);
    if (!image.save(&out, "JPEG", percent) || encoded.isEmpty())
        return std::nullopt;
    return encoded;
}

// An empty input passes through as empty, and a size of exactly `limit` is accepted.
std::optional<QByteArray> withinLimit(std::optional<QByteArray> jpeg, qsizetype limit)
{
    if (!jpeg || jpeg->size() > limit)
        return std::nullopt;
    return jpeg;
}

std::optional<QByteArray> smsJPEG(const QByteArray &data)
{
    return withinLimit(jpeg(data, smsMaxEdge, smsQuality), smsMaxBytes);
}

} // namespace ImagePrep
