// The engine's writer of the program's own sounds, against a private sound server: each sound
// opens its stream when it starts and closes it when it ends, and nothing of it (stream, thread)
// is left between sounds.
#include "bx_pulse_sound.h"
#include "platform/call_sounds.h"
#include "private_pulse.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTest>

#include <algorithm>
#include <cstdlib>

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

    // Nothing to play: no sound.
    void anEmptyClipPlaysNothing()
    {
        QCOMPARE(BXPulseSound::play(SipSoundClip{}, -1), nullptr);
        QCOMPARE(BXPulseSound::play(CallSounds::ringtone(), 0), nullptr);
    }
};

QTEST_MAIN(TestSounds)
#include "tst_sounds.moc"
