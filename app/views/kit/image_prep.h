#pragma once

#include <QByteArray>

#include <optional>

// Turns the bytes of a picked image into a smaller JPEG for a message attachment. Pure: bytes in,
// bytes or nothing out; safe on any thread.
namespace ImagePrep {

inline constexpr double chatMaxEdge = 2048;
inline constexpr double chatQuality = 0.8;
inline constexpr double smsMaxEdge = 1600;
inline constexpr double smsQuality = 0.8;
// The MMS image limit (decimal bytes).
inline constexpr qsizetype smsMaxBytes = 1'000'000;

// The first image of the data, turned upright by its orientation tag, scaled down (never up) so
// that its longer side is at most `maxEdge` pixels, encoded as JPEG at `quality` (0 to 1).
// Nothing when the data is not a whole image this system decodes: a JPEG without its end marker
// after the last scan, or any image the reader reports broken, gives nothing rather than a
// partly grey picture.
std::optional<QByteArray> jpeg(const QByteArray &data, double maxEdge, double quality);

// The SMS variant: 1600 pixels, quality 0.8, and nothing when the result is over 1,000,000
// bytes (no second try).
std::optional<QByteArray> smsJPEG(const QByteArray &data);

// The SMS size rule alone: the JPEG when it is at most `limit` bytes.
std::optional<QByteArray> withinLimit(std::optional<QByteArray> jpeg, qsizetype limit);

// Whether JPEG data runs to its end-of-image marker after its last scan.
bool jpegIsComplete(const QByteArray &data);

} // namespace ImagePrep
