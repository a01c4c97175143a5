// The engine's writer of the program's own sounds, against a private sound server: each sound
// opens its stream when it starts and closes it when it ends, and nothing of it (stream, thread)
// is left between sounds.
#include "bx_pulse_sound.h"
#include "bx_sound_file.h"
#include "platform/call_sounds.h"
#include "private_pulse.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTest>
#include <QThread>

#include <QTemporaryDir>

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace {
// The threads of this process that carry sounds: each sound's own, and the sound library's loop
// beside it (the device watch's loop is not in these tests).
int soundThreads()
{
    int count = 0;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(task) + QStringLiteral("/comm"));
        if (!comm.open(QIODevice::ReadOnly))
            continue;
        const QByteArray name = comm.readAll().trimmed();
        if (name == "sound" || name == "threaded-ml")
            ++count;
    }
    return count;
}
// Writes `seconds` of a 440 Hz sine at half the full scale, in `format`, with the sound file
// library; false when it cannot.
bool writeSine(const QString &path, int format, int rate, int channels, double seconds)
{
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    SNDFILE *file = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
    if (!file)
        return false;
    const auto frames = sf_count_t(seconds * rate);
    std::vector<short> samples(std::size_t(frames * channels));
    for (sf_count_t i = 0; i < frames; ++i) {
        const auto value = short(16383 * std::sin(2 * M_PI * 440 * double(i) / rate));
        for (int c = 0; c < channels; ++c)
            samples[std::size_t(i * channels + c)] = value;
    }
    const bool written = sf_writef_short(file, samples.data(), frames) == frames;
    return sf_close(file) == 0 && written;
}

// The clip's loudness: the root mean square of its samples.
double rms(const SipSoundClip &clip)
{
    double sum = 0;
    const std::size_t count = clip.frames * std::size_t(clip.channels);
    for (std::size_t i = 0; i < count; ++i)
        sum += double(clip.samples[i]) * double(clip.samples[i]);
    return count ? std::sqrt(sum / double(count)) : 0.0;
}

} // namespace

class TestSounds : public QObject
{
    Q_OBJECT

    PrivatePulse m_pulse;

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_pulse.start()); }

    // The ringtone the build decoded: the whole of it, and sound, not silence.
    void theRingtoneIsDecodedWhole()
    {
        const SipSoundClip &clip = CallSounds::ringtone();
        QVERIFY(clip.samples);
        QCOMPARE(clip.rate, 22050);
        QCOMPARE(clip.channels, 1);
        // About three seconds of it.
        QVERIFY2(clip.frames > std::size_t(2 * clip.rate) &&
                     clip.frames < std::size_t(10 * clip.rate),
                 qPrintable(QString::number(clip.frames)));
        int peak = 0;
        for (std::size_t i = 0; i < clip.frames; ++i)
            peak = std::max(peak, std::abs(int(clip.samples[i])));
        QVERIFY2(peak > 3000, qPrintable(QString::number(peak)));
    }

    // Played until stopped (the ringtone), stopped at once (a call answered as it rang), or played
    // whole once or twice: the server plays a stream of this process from the start, and once the
    // sound is over the stream is closed and its threads are gone.
    void aSoundHoldsItsStreamOnlyWhileItPlays_data()
    {
        QTest::addColumn<int>("loops");
        QTest::addColumn<bool>("stopped");
        QTest::addColumn<bool>("heard");
        QTest::newRow("looping until stopped") << -1 << true << true;
        QTest::newRow("stopped at once") << -1 << true << false;
        QTest::newRow("once, to its end") << 1 << false << true;
        QTest::newRow("twice, to its end") << 2 << false << true;
    }
    void aSoundHoldsItsStreamOnlyWhileItPlays()
    {
        QFETCH(int, loops);
        QFETCH(bool, stopped);
        QFETCH(bool, heard);
        QVERIFY(BXPulseSound::waitForEnd(std::chrono::seconds(30)));
        const int threadsBefore = soundThreads();
        QCOMPARE(m_pulse.streams(true), 0);
        QVERIFY(m_pulse.watchStreams());
        const SipSoundClip &clip = CallSounds::ringtone();
        QElapsedTimer played;
        played.start();
        std::unique_ptr<SipSound> sound = BXPulseSound::play(clip, loops);
        QVERIFY(sound);
        QVERIFY(sound->isPlaying());
        if (heard) {
            QTRY_COMPARE_WITH_TIMEOUT(m_pulse.playbackStreamsOpened(), 1, 30000);
            if (stopped) {
                QTRY_COMPARE_WITH_TIMEOUT(m_pulse.playingStreams(), 1, 30000);
                QVERIFY(sound->isPlaying());
            }
        }
        if (stopped) {
            sound->stop();
            QVERIFY(!sound->isPlaying());
        } else {
            // Played whole: not before its length has passed.
            QTRY_VERIFY_WITH_TIMEOUT(!sound->isPlaying(), 60000);
            const qint64 length = qint64(clip.frames) * loops * 1000 / clip.rate;
            QVERIFY2(played.elapsed() >= length - 100,
                     qPrintable(QStringLiteral("%1 ms of %2").arg(played.elapsed()).arg(length)));
        }
        QVERIFY(BXPulseSound::waitForEnd(std::chrono::seconds(30)));
        QCOMPARE(m_pulse.streams(true), 0);
        QCOMPARE(soundThreads(), threadsBefore);
        sound.reset();
    }

    // No sound server: the sound ends by itself, without a stream or a thread left.
    void withoutASoundServerTheSoundEnds()
    {
        const QByteArray server = qgetenv("PULSE_SERVER");
        qputenv("PULSE_SERVER", "unix:/nonexistent/brivane-no-server");
        const int threadsBefore = soundThreads();
        std::unique_ptr<SipSound> sound = BXPulseSound::play(CallSounds::ringtone(), -1);
        QVERIFY(sound);
        const bool ended = QTest::qWaitFor([&] { return !sound->isPlaying(); }, 30000) &&
                           BXPulseSound::waitForEnd(std::chrono::seconds(30));
        qputenv("PULSE_SERVER", server);
        QVERIFY(ended);
        QCOMPARE(soundThreads(), threadsBefore);
    }

    // A voicemail's recording in the formats a voice mail service gives: decoded whole, at its
    // own rate and channels, into the sound it holds.
    void recordingsAreDecoded_data()
    {
        QTest::addColumn<int>("format");
        QTest::addColumn<int>("rate");
        QTest::addColumn<int>("channels");
        QTest::newRow("WAV, 16-bit") << (SF_FORMAT_WAV | SF_FORMAT_PCM_16) << 8000 << 1;
        QTest::newRow("WAV, u-law") << (SF_FORMAT_WAV | SF_FORMAT_ULAW) << 8000 << 1;
        QTest::newRow("WAV, GSM 6.10") << (SF_FORMAT_WAV | SF_FORMAT_GSM610) << 8000 << 1;
        QTest::newRow("WAV, stereo") << (SF_FORMAT_WAV | SF_FORMAT_PCM_16) << 44100 << 2;
        QTest::newRow("FLAC") << (SF_FORMAT_FLAC | SF_FORMAT_PCM_16) << 16000 << 1;
        QTest::newRow("Ogg Vorbis") << (SF_FORMAT_OGG | SF_FORMAT_VORBIS) << 44100 << 1;
        QTest::newRow("MP3") << (SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III) << 44100 << 1;
    }
    void recordingsAreDecoded()
    {
        QFETCH(int, format);
        QFETCH(int, rate);
        QFETCH(int, channels);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("vm-9"));
        QVERIFY(writeSine(path, format, rate, channels, 1.0));
        const SipSoundClip clip = BXSoundFile::decode(path);
        QVERIFY(!clip.empty());
        QVERIFY(clip.keep);
        QCOMPARE(clip.rate, rate);
        QCOMPARE(clip.channels, channels);
        // A second of it (an encoder may add a little silence at either end).
        QVERIFY2(clip.frames >= std::size_t(rate * 95 / 100) &&
                     clip.frames <= std::size_t(rate * 12 / 10),
                 qPrintable(QString::number(clip.frames)));
        // The sine (half the full scale: 11585 of loudness), not silence nor noise at full scale.
        QVERIFY2(rms(clip) > 9000 && rms(clip) < 14000, qPrintable(QString::number(rms(clip))));
    }

    void whatIsNotARecordingDecodesToNothing_data()
    {
        QTest::addColumn<QByteArray>("contents");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("not audio") << QByteArray("RIFF-some-audio");
        QTest::newRow("a web page") << QByteArray("<html><body>Not found</body></html>");
    }
    void whatIsNotARecordingDecodesToNothing()
    {
        QFETCH(QByteArray, contents);
        QTemporaryDir dir;
        QFile file(dir.filePath(QStringLiteral("vm-1")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(contents);
        file.close();
        QVERIFY(BXSoundFile::decode(file.fileName()).empty());
        QVERIFY(BXSoundFile::decode(dir.filePath(QStringLiteral("missing"))).empty());
    }

    // Decoded off the main thread, and handed over on it, later.
    void decodedLaterOnTheMainThread()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("vm-9"));
        QVERIFY(writeSine(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 8000, 1, 0.5));
        std::optional<SipSoundClip> decoded;
        bool onMainThread = false;
        BXSoundFile::decodeLater(path, [&](SipSoundClip clip) {
            onMainThread = QThread::currentThread() == QCoreApplication::instance()->thread();
            decoded = std::move(clip);
        });
        QVERIFY(!decoded);
        QTRY_VERIFY_WITH_TIMEOUT(decoded.has_value(), 30000);
        QVERIFY(onMainThread);
        QCOMPARE(decoded->frames, std::size_t(4000));
    }

    // Whoever plays a sound is told on the main thread when it ends by itself (played to its end,
    // or no sound server), never once it was stopped or let go.
    void aSoundThatEndsByItselfIsTold_data()
    {
        QTest::addColumn<QString>("end");
        QTest::addColumn<bool>("told");
        QTest::newRow("played to its end") << QStringLiteral("played") << true;
        QTest::newRow("no sound server") << QStringLiteral("no server") << true;
        QTest::newRow("stopped") << QStringLiteral("stopped") << false;
        QTest::newRow("let go") << QStringLiteral("deleted") << false;
    }
    void aSoundThatEndsByItselfIsTold()
    {
        QFETCH(QString, end);
        QFETCH(bool, told);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("vm-9"));
        QVERIFY(writeSine(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 8000, 1, 0.3));
        const SipSoundClip clip = BXSoundFile::decode(path);
        QVERIFY(BXPulseSound::waitForEnd(std::chrono::seconds(30)));
        const QByteArray server = qgetenv("PULSE_SERVER");
        if (end == QLatin1String("no server"))
            qputenv("PULSE_SERVER", "unix:/nonexistent/brivane-no-server");
        int ended = 0;
        bool onMainThread = false;
        std::unique_ptr<SipSound> sound = BXPulseSound::play(clip, 1, [&] {
            onMainThread = QThread::currentThread() == QCoreApplication::instance()->thread();
            ++ended;
        });
        QVERIFY(sound);
        if (end == QLatin1String("stopped"))
            sound->stop();
        else if (end == QLatin1String("deleted"))
            sound.reset();
        // The samples are the clip's own: the sound holds them while it plays.
        const bool ends = BXPulseSound::waitForEnd(std::chrono::seconds(30));
        qputenv("PULSE_SERVER", server);
        QVERIFY(ends);
        // What the sound's end posted has run.
        QCoreApplication::processEvents();
        QCOMPARE(ended, told ? 1 : 0);
        if (told)
            QVERIFY(onMainThread);
    }

    // Nothing to play: no sound.
    void anEmptyClipPlaysNothing()
    {
        QCOMPARE(BXPulseSound::play(SipSoundClip{}, -1), nullptr);
        QCOMPARE(BXPulseSound::play(CallSounds::ringtone(), 0), nullptr);
        QCOMPARE(BXPulseSound::play(BXSoundFile::decode(QStringLiteral("/nonexistent")), 1),
                 nullptr);
    }
};

QTEST_MAIN(TestSounds)
#include "tst_sounds.moc"
