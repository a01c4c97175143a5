/*
 * Turns a recording on disk into 16-bit samples held in memory. Decoding blocks its caller until
 * the file is read; the deferred form runs the same decoding on a detached thread and then posts
 * the clip to the application object's event loop. Calls share no state, and a failed decoding
 * yields an empty clip.
 */
#include "bx_sound_file.h"

#include <QCoreApplication>
#include <QFile>

#include <sndfile.h>

#include <thread>
#include <vector>

namespace BXSoundFile {

SipSoundClip decode(const QString &path)
{
    SF_INFO info{};
    SNDFILE *file = sf_open(QFile::encodeName(path).constData(), SFM_READ, &info);
    if (!file)
        return {};
    if (info.samplerate <= 0 || info.samplerate > 384000 || info.channels <= 0 ||
        info.channels > 8) {
        sf_close(file);
        return {};
    }
    // At 8000 Hz this is 14,400,000 frames; of a longer recording the beginning is kept.
    const sf_count_t most = sf_count_t(longestSeconds) * info.samplerate;
    auto samples = std::make_shared<std::vector<std::int16_t>>();
    // The length a file gives may be wrong or unknown: read until its end, a block at a time.
    constexpr sf_count_t block = 4096;
    sf_count_t frames = 0;
    while (frames < most) {
        const sf_count_t wanted = std::min(block, most - frames);
        samples->resize(std::size_t((frames + wanted) * info.channels));
        const sf_count_t read =
            sf_readf_short(file, samples->data() + frames * info.channels, wanted);
        if (read <= 0)
            break;
        frames += read;
    }
    sf_close(file);
    // The last block may have come back short. Both calls precede taking the data pointer, since
    // shrinking may move the buffer.
    samples->resize(std::size_t(frames * info.channels));
    samples->shrink_to_fit();
    if (frames == 0)
        return {};
    SipSoundClip clip;
    clip.samples = samples->data();
    clip.frames = std::size_t(frames);
    clip.rate = info.samplerate;
    clip.channels = info.channels;
    // Moving the pointer leaves the vector in place, so clip.samples stays valid while keep lives.
    clip.keep = std::move(samples);
    return clip;
}

void decodeLater(const QString &path, std::function<void(SipSoundClip)> decoded)
{
    std::thread([path, decoded = std::move(decoded)]() mutable {
        SipSoundClip clip = decode(path);
        // Without an application object the clip is dropped and the callback never runs.
        if (QCoreApplication *app = QCoreApplication::instance())
            QMetaObject::invokeMethod(
                app,
                [clip = std::move(clip), decoded = std::move(decoded)] {
                    if (decoded)
                        decoded(clip);
                },
                Qt::QueuedConnection);
    }).detach();
}

} // namespace BXSoundFile
