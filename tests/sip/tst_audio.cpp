// Sound devices, the test tone and the microphone level, on a private PulseAudio server.

#include "bx_pulse_playback.h"
#include "bx_sip_media.h"
#include "private_pulse.h"
#include "sip/engine_commands.h"
#include "sip_harness.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>

class TestAudio : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void deviceListIsStableAndFlagged();
    void toneAndMonitorReplaceEachOther();
    void theToneIsHeardWholeAndOnce();
    void theToneStopsByTheMediaClock_data();
    void theToneStopsByTheMediaClock();
    void levelRisesWithInput();
    void notStartedGivesNothing();
    void engineCommandsRunTheTest();
    void theSpeakerRidesOutALateMediaThread();
    void backlogIsRemovedOnlyPastItsLimit_data();
    void backlogIsRemovedOnlyPastItsLimit();
    void backlogIsPlayedFasterNotCut_data();
    void backlogIsPlayedFasterNotCut();
    void backlogLeavesInQuietStretches_data();
    void backlogLeavesInQuietStretches();
    void wornSpeakersNeedNoEchoCanceller_data();
    void wornSpeakersNeedNoEchoCanceller();
    void callsThroughAHeadsetRunWithoutEchoCanceller();
    void holdTriesNoMissingSound();

private:
    std::unique_ptr<PrivatePulse> pulse_;
    std::unique_ptr<SipEngine> engine_;
    QTemporaryDir dir_;
};

void TestAudio::initTestCase()
{
    pulse_ = std::make_unique<PrivatePulse>();
    QVERIFY(pulse_->start());
    // The microphone hears what is played into the null sink.
    QVERIFY(pulse_->pactl({QStringLiteral("set-default-source"), QStringLiteral("null.monitor")}));
    QVERIFY(pulse_->pactl({QStringLiteral("set-default-sink"), QStringLiteral("null")}));
    engine_ = std::make_unique<SipEngine>();
    QVERIFY(engine_->core().startWithCAFile(QString()));
}

void TestAudio::cleanupTestCase()
{
    engine_.reset();
    pulse_.reset();
}

void TestAudio::deviceListIsStableAndFlagged()
{
    const QList<BXAudioDevice> first = engine_->core().audioDevices();
    QVERIFY(!first.isEmpty());
    bool inputOnly = false;
    bool outputOnly = false;
    for (const BXAudioDevice &d : first) {
        QVERIFY(!d.name.isEmpty());
        inputOnly |= d.input && !d.output;
        outputOnly |= d.output && !d.input;
    }
    QVERIFY(inputOnly);
    QVERIFY(outputOnly);
    const QList<BXAudioDevice> again = engine_->core().refreshedAudioDevices();
    for (const BXAudioDevice &d : first) {
        const auto same = std::find_if(again.begin(), again.end(),
                                       [&](const BXAudioDevice &o) { return o.name == d.name; });
        QVERIFY(same != again.end());
        QCOMPARE(same->id, d.id); // numbers survive a rescan
    }
    // The devices the engine uses by default are flagged: one input, one output.
    auto flagged = [](const QList<BXAudioDevice> &list, bool input) {
        QList<int> ids;
        for (const BXAudioDevice &d : list) {
            if (input ? d.defaultInput : d.defaultOutput) {
                ids << d.id;
                if (!(input ? d.input : d.output))
                    return QList<int>{-1}; // flagged on the wrong side
            }
        }
        return ids;
    };
    QCOMPARE(flagged(again, true).size(), 1);
    QCOMPARE(flagged(again, false).size(), 1);
    const int output = flagged(again, false).first();
    // Choosing devices by number: -1 leaves the output alone; the flag follows the choice.
    for (const BXAudioDevice &d : again) {
        if (!d.input)
            continue;
        engine_->core().setInputDevice(d.id, -1);
        const QList<BXAudioDevice> now = engine_->core().audioDevices();
        QCOMPARE(now.size(), again.size());
        QCOMPARE(flagged(now, true), QList<int>{d.id});
        QCOMPARE(flagged(now, false), QList<int>{output});
    }
}

void TestAudio::toneAndMonitorReplaceEachOther()
{
    QCOMPARE(pulse_->streams(true), 0);
    // The tone lives 1.3 s: on a busy machine a listing can come too late to see it, the
    // server's events do not.
    QVERIFY(pulse_->watchStreams());
    QVERIFY(engine_->core().playTestTone());
    QTRY_COMPARE(pulse_->playbackStreamsOpened(), 1);
    QVERIFY(engine_->core().playTestTone()); // a second tone replaces the first
    QTRY_COMPARE(pulse_->playbackStreamsOpened(), 2);
    QVERIFY(pulse_->streams(true) <= 1);
    // The tone stops by itself (1.3 s after the last one started).
    QTRY_COMPARE_WITH_TIMEOUT(pulse_->streams(true), 0, 5000);

    // The monitor captures the microphone and plays it back.
    QVERIFY(engine_->startMicMonitor([](float) {}));
    QTRY_COMPARE(pulse_->streams(false), 1);
    QVERIFY(engine_->core().playTestTone()); // stops the monitor
    QTRY_COMPARE(pulse_->streams(false), 0);
    engine_->core().stopAudioTest();
    QTRY_COMPARE(pulse_->streams(true), 0);
}

namespace {

// The sound in a raw recording (16-bit mono at 16 kHz), in 10 ms blocks: how long it is loud in
// all (a busy machine may hold the sound back in the middle: the loud time stays), and whether
// 300 ms of silence follow the last loud block.
struct Heard {
    int loudMs = 0;
    bool over = false;
};

Heard heardIn(const QByteArray &raw)
{
    constexpr qsizetype block = 160;
    const auto *samples = reinterpret_cast<const std::int16_t *>(raw.constData());
    const qsizetype count = raw.size() / 2;
    qsizetype first = -1;
    qsizetype last = -1;
    qsizetype blocks = 0;
    Heard heard;
    for (qsizetype start = 0; start + block <= count; start += block, ++blocks) {
        double sum = 0;
        for (qsizetype i = start; i < start + block; ++i)
            sum += double(samples[i]) * samples[i];
        if (std::sqrt(sum / block) / 32768.0 > 0.05) {
            if (first < 0)
                first = blocks;
            last = blocks;
            heard.loudMs += 10;
        }
    }
    heard.over = first >= 0 && blocks - 1 - last >= 30;
    return heard;
}

} // namespace

void TestAudio::theToneIsHeardWholeAndOnce()
{
    // What reaches the speaker: the null sink's monitor, recorded at a short latency (a long one
    // makes the sink play in large blocks) while the tone plays. The user hears one tone of
    // 900 ms, then nothing.
    const QString file = dir_.filePath(QStringLiteral("heard.raw"));
    QProcess recorder;
    recorder.start(QStringLiteral("parec"),
                   {"--device=null.monitor", "--latency-msec=20", "--format=s16le", "--rate=16000",
                    "--channels=1", "--raw", file});
    QVERIFY(recorder.waitForStarted(5000));
    QTRY_VERIFY_WITH_TIMEOUT(QFile(file).size() > 0, 30000);
    QVERIFY(engine_->core().playTestTone());
    Heard heard;
    const bool over = QTest::qWaitFor(
        [&] {
            QFile recording(file);
            if (!recording.open(QIODevice::ReadOnly))
                return false;
            heard = heardIn(recording.readAll());
            return heard.over;
        },
        30000);
    recorder.terminate();
    recorder.waitForFinished(5000);
    QVERIFY2(over, qPrintable(QStringLiteral("no whole tone was heard (%1 ms)").arg(heard.loudMs)));
    // Whole: at least 850 of its 900 ms. Once: well under two tones; a machine loaded far beyond
    // its cores was measured to stretch the recording of one tone to 970 ms.
    QVERIFY2(heard.loudMs >= 850 && heard.loudMs < 1350, qPrintable(QString::number(heard.loudMs)));
    QTRY_COMPARE(pulse_->streams(true), 0);
}

// The tone stops once the media clock has played it through, not after a time of the wall
// clock: on a busy machine the media clock runs behind, and a stop by the wall clock cut the
// tone short (780 ms of 900 heard).
void TestAudio::theToneStopsByTheMediaClock_data()
{
    QTest::addColumn<qint64>("playedMs");
    QTest::addColumn<qint64>("sinceAskedMs");
    QTest::addColumn<bool>("over");
    QTest::newRow("in step, not through") << qint64(1000) << qint64(1000) << false;
    QTest::newRow("media clock behind the wall clock") << qint64(1000) << qint64(1300) << false;
    QTest::newRow("far behind") << qint64(400) << qint64(2500) << false;
    QTest::newRow("played through") << qint64(BXSipMedia::toneSpanMs) << qint64(1300) << true;
    QTest::newRow("played through, late") << qint64(1400) << qint64(2000) << true;
    QTest::newRow("media clock stands still") << qint64(200) << qint64(5000) << true;
    QTest::newRow("tone gone") << qint64(-1) << qint64(100) << true;
}

void TestAudio::theToneStopsByTheMediaClock()
{
    QFETCH(qint64, playedMs);
    QFETCH(qint64, sinceAskedMs);
    QFETCH(bool, over);
    QCOMPARE(BXSipMedia::toneOver(playedMs, sinceAskedMs), over);
}

void TestAudio::levelRisesWithInput()
{
    QList<float> levels;
    QVERIFY(engine_->startMicMonitor([&](float level) { levels << level; }));
    QTRY_VERIFY_WITH_TIMEOUT(levels.size() >= 5, 5000);
    float quiet = 0;
    for (float l : levels)
        quiet = std::max(quiet, l);
    QVERIFY2(quiet < 0.05F, qPrintable(QString::number(quiet)));
    const QString sine = dir_.filePath(QStringLiteral("sine.wav"));
    QVERIFY(writeSineWav(sine, 16000, 3.0));
    const qsizetype before = levels.size();
    QVERIFY(pulse_->play(sine));
    QTRY_VERIFY_WITH_TIMEOUT(
        std::any_of(levels.begin() + before, levels.end(), [](float l) { return l > 0.3F; }), 5000);
    // Once stopped, nothing more is reported: not even the levels measured before the stop and
    // still on their way to this thread.
    engine_->core().stopAudioTest();
    const qsizetype stopped = levels.size();
    QCoreApplication::sendPostedEvents();
    QCOMPARE(levels.size(), stopped);
}

void TestAudio::notStartedGivesNothing()
{
    SipEngine idle;
    QVERIFY(idle.core().audioDevices().isEmpty());
    QVERIFY(!idle.core().playTestTone());
    QVERIFY(!idle.startMicMonitor([](float) {}));
    idle.core().stopAudioTest();
    // The application's commands over an idle engine refuse both starts too.
    EngineCommands commands(idle.core());
    QVERIFY(!commands.playTestTone());
    QVERIFY(!commands.startMicMonitor([](float) {}));
    commands.stopAudioTest();
}

// The commands the state object uses for the microphone test: the monitor with its levels, the
// stop that drops the handler, and the tone.
void TestAudio::engineCommandsRunTheTest()
{
    EngineCommands commands(engine_->core());
    int levels = 0;
    QVERIFY(commands.startMicMonitor([&](float) { ++levels; }));
    QTRY_COMPARE(pulse_->streams(false), 1);
    QTRY_VERIFY_WITH_TIMEOUT(levels >= 2, 5000);
    commands.stopAudioTest();
    QTRY_COMPARE(pulse_->streams(false), 0);
    QVERIFY(pulse_->watchStreams());
    QVERIFY(commands.playTestTone());
    QTRY_COMPARE(pulse_->playbackStreamsOpened(), 1);
    commands.stopAudioTest();
    QTRY_COMPARE(pulse_->streams(true), 0);
}

// On a busy desktop the media thread runs tens of milliseconds late: a speaker stream that asks
// the sound server for less than that lets it run dry, and every gap stays in the call as delay.
// What the stream asked for is what the server says it was asked.
void TestAudio::theSpeakerRidesOutALateMediaThread()
{
    const qsizetype mark = pulse_->log().size();
    QVERIFY(engine_->startMicMonitor([](float) {}));
    QTRY_VERIFY_WITH_TIMEOUT(!pulse_->requestedPlaybackBuffers(mark).isEmpty(), 10000);
    const QList<double> buffers = pulse_->requestedPlaybackBuffers(mark);
    engine_->core().stopAudioTest();
    QTRY_COMPARE(pulse_->streams(true), 0);
    QCOMPARE(buffers.size(), 1);
    QCOMPARE(buffers.first(), double(BXPulsePlayback::serverBufferMs));
    QVERIFY(buffers.first() >= 40.0);
}

void TestAudio::backlogIsRemovedOnlyPastItsLimit_data()
{
    QTest::addColumn<qulonglong>("leastFill");
    QTest::addColumn<int>("frame");
    QTest::addColumn<int>("rate");
    QTest::addColumn<qulonglong>("frames");
    // 8 kHz mono: 16 bytes a ms, the limit (20 ms) is 320 bytes.
    QTest::newRow("nothing played in the window") << qulonglong(SIZE_MAX) << 2 << 8000 << 0ULL;
    QTest::newRow("drained") << 0ULL << 2 << 8000 << 0ULL;
    QTest::newRow("at the limit") << 320ULL << 2 << 8000 << 0ULL;
    QTest::newRow("past the limit: all of it") << 336ULL << 2 << 8000 << 168ULL;
    QTest::newRow("whole frames only") << 337ULL << 2 << 8000 << 168ULL;
    QTest::newRow("16 kHz at the limit") << 640ULL << 2 << 16000 << 0ULL;
    QTest::newRow("16 kHz stereo past it") << 1400ULL << 4 << 16000 << 350ULL;
    QTest::newRow("16 kHz stereo, part frame") << 1402ULL << 4 << 16000 << 350ULL;
}

void TestAudio::backlogIsRemovedOnlyPastItsLimit()
{
    QFETCH(qulonglong, leastFill);
    QFETCH(int, frame);
    QFETCH(int, rate);
    QFETCH(qulonglong, frames);
    QCOMPARE(qulonglong(
                 BXPulsePlayback::backlogFrames(std::size_t(leastFill), std::size_t(frame), rate)),
             frames);
}

void TestAudio::backlogIsPlayedFasterNotCut_data()
{
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("channels");
    QTest::addColumn<int>("backlogMs");
    QTest::addColumn<int>("blockMs");
    QTest::addColumn<int>("stride");
    QTest::newRow("none") << 8000 << 1 << 0 << 10 << 0;
    QTest::newRow("short, 8 kHz") << 8000 << 1 << 40 << 10 << BXPulsePlayback::thinningStride;
    QTest::newRow("short, 16 kHz stereo")
        << 16000 << 2 << 60 << 20 << BXPulsePlayback::thinningStride;
    QTest::newRow("long: faster until short")
        << 8000 << 1 << 180 << 10 << BXPulsePlayback::fastThinningStride;
    QTest::newRow("one frame, blocks of one frame") << 48000 << 1 << 0 << 0 << 0;
}

// Audio that stays loud (music, a voice that never pauses): after a second without a quiet
// stretch, a backlog goes one frame at a time, evenly spread, across as many blocks as it takes:
// no run of audio is ever cut, the frames kept are in order, and once it is gone nothing more goes.
void TestAudio::backlogIsPlayedFasterNotCut()
{
    QFETCH(int, rate);
    QFETCH(int, channels);
    QFETCH(int, backlogMs);
    QFETCH(int, blockMs);
    QFETCH(int, stride);
    const std::size_t frame = std::size_t(channels) * 2;
    const std::size_t backlog =
        backlogMs == 0 && blockMs == 0 ? 1 : std::size_t(rate) * backlogMs / 1000;
    const std::size_t block = blockMs == 0 ? 1 : std::size_t(rate) * blockMs / 1000;
    BXPulsePlayback::Thinning state;
    state.backlog = backlog;
    // Every frame holds its own number (modulo 2^14), loud, in each channel.
    constexpr std::uint16_t loud = 0x4000;
    constexpr std::uint16_t numbers = 0x3fff;
    std::uint16_t next = 0;
    std::size_t played = 0;
    std::size_t firstLeft = SIZE_MAX;
    std::size_t left = 0;
    std::size_t sinceLeft = 0;
    std::size_t fewestBetween = SIZE_MAX;
    bool seenLeft = false;
    for (int b = 0; b < 100000 && (state.backlog > 0 || b < 3); ++b) {
        std::vector<std::uint16_t> samples(block * std::size_t(channels));
        for (std::size_t i = 0; i < block; ++i, next = std::uint16_t((next + 1) & numbers))
            for (int c = 0; c < channels; ++c)
                samples[i * std::size_t(channels) + std::size_t(c)] = loud | next;
        const std::uint16_t first = samples.front() & numbers;
        const std::size_t gone = BXPulsePlayback::thin(
            reinterpret_cast<unsigned char *>(samples.data()), block, frame, rate, state);
        QVERIFY(gone <= block);
        if (gone > 0 && firstLeft == SIZE_MAX)
            firstLeft = played;
        played += block;
        left += gone;
        std::uint16_t expected = first;
        for (std::size_t i = 0; i < block - gone; ++i) {
            const std::uint16_t kept = samples[i * std::size_t(channels)];
            QVERIFY(kept & loud);
            for (int c = 1; c < channels; ++c)
                QCOMPARE(samples[i * std::size_t(channels) + std::size_t(c)], kept);
            // In order, and one frame at most left out between two kept ones.
            const auto step = std::uint16_t((kept - expected) & numbers);
            QVERIFY2(step <= 1, qPrintable(QStringLiteral("%1 after %2").arg(kept).arg(expected)));
            if (step == 1) {
                if (seenLeft)
                    fewestBetween = std::min(fewestBetween, sinceLeft);
                seenLeft = true;
                sinceLeft = 0;
            }
            ++sinceLeft;
            expected = std::uint16_t((kept + 1) & numbers);
        }
    }
    QCOMPARE(left, backlog);
    QCOMPARE(state.backlog, std::size_t(0));
    if (stride > 0) {
        QVERIFY2(fewestBetween >= std::size_t(stride) - 1,
                 qPrintable(QString::number(fewestBetween)));
        // Not before the audio stayed loud for the wait.
        QVERIFY2(firstLeft >= std::size_t(rate) * BXPulsePlayback::loudWaitMs / 1000 - block,
                 qPrintable(QString::number(firstLeft)));
    }
}

void TestAudio::backlogLeavesInQuietStretches_data()
{
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("channels");
    QTest::addColumn<int>("backlogMs");
    QTest::addColumn<int>("blockMs");
    QTest::addColumn<int>("soundMs");
    QTest::addColumn<int>("pauseMs");
    // Sounds and pauses as in the rig's bursts, in speech, and blocks that do not line up with
    // either.
    QTest::newRow("8 kHz, bursts") << 8000 << 1 << 60 << 10 << 150 << 850;
    QTest::newRow("16 kHz stereo, bursts") << 16000 << 2 << 180 << 20 << 150 << 850;
    QTest::newRow("8 kHz, words") << 8000 << 1 << 120 << 10 << 300 << 60;
    QTest::newRow("odd blocks, short pauses") << 8000 << 1 << 40 << 7 << 230 << 15;
    QTest::newRow("one frame at a time") << 8000 << 1 << 20 << 0 << 100 << 30;
}

// Sounds with pauses between them: the backlog goes from the pauses only, every sound is played
// whole, at its own pace (the audio played faster would sound higher and be a different signal),
// and the backlog is gone within the first few pauses.
void TestAudio::backlogLeavesInQuietStretches()
{
    QFETCH(int, rate);
    QFETCH(int, channels);
    QFETCH(int, backlogMs);
    QFETCH(int, blockMs);
    QFETCH(int, soundMs);
    QFETCH(int, pauseMs);
    const std::size_t frame = std::size_t(channels) * 2;
    const std::size_t backlog = std::size_t(rate) * backlogMs / 1000;
    const std::size_t block = blockMs == 0 ? 1 : std::size_t(rate) * blockMs / 1000;
    const std::size_t sound = std::size_t(rate) * soundMs / 1000;
    const std::size_t cycle = sound + std::size_t(rate) * pauseMs / 1000;
    // A sound's frames hold their number within the sound, loud; a pause is faint noise.
    auto sample = [&](std::size_t n) {
        const std::size_t at = n % cycle;
        if (at < sound)
            return std::int16_t(1000 + int(at % 30000));
        return std::int16_t(int(n % 7) * 40 - 120);
    };
    BXPulsePlayback::Thinning state;
    state.backlog = backlog;
    std::vector<std::int16_t> out;
    std::size_t fed = 0;
    std::size_t left = 0;
    const std::size_t total = 20 * cycle;
    while (fed < total) {
        std::vector<std::int16_t> samples(block * std::size_t(channels));
        for (std::size_t i = 0; i < block; ++i)
            for (int c = 0; c < channels; ++c)
                samples[i * std::size_t(channels) + std::size_t(c)] = sample(fed + i);
        const std::size_t gone = BXPulsePlayback::thin(
            reinterpret_cast<unsigned char *>(samples.data()), block, frame, rate, state);
        QVERIFY(gone <= block);
        left += gone;
        for (std::size_t i = 0; i < block - gone; ++i) {
            for (int c = 1; c < channels; ++c)
                QCOMPARE(samples[i * std::size_t(channels) + std::size_t(c)],
                         samples[i * std::size_t(channels)]);
            out.push_back(samples[i * std::size_t(channels)]);
        }
        fed += block;
        if (state.backlog == 0 && fed > 3 * cycle)
            break;
    }
    QCOMPARE(left, backlog);
    QCOMPARE(state.backlog, std::size_t(0));
    // What was played: every sound whole and in order, only pauses shorter.
    std::size_t sounds = 0;
    for (std::size_t i = 0; i < out.size();) {
        if (out[i] < 1000) {
            ++i;
            continue;
        }
        for (std::size_t k = 0; k < sound && i + k < out.size(); ++k)
            QVERIFY2(out[i + k] == std::int16_t(1000 + int(k % 30000)),
                     qPrintable(QStringLiteral("sound %1, frame %2").arg(sounds).arg(k)));
        ++sounds;
        i += sound;
    }
    QCOMPARE(sounds, (fed + cycle - 1) / cycle);
    // Gone within the pauses it needed, not later.
    // A pause gives all its slices but the two it shares with the sounds around it.
    const std::size_t slice = std::size_t(rate) * BXPulsePlayback::quietSliceMs / 1000;
    const std::size_t usable = cycle - sound - 2 * std::min(slice, block);
    const std::size_t pausesNeeded = (backlog + usable - 1) / usable;
    QVERIFY2(fed <= std::max<std::size_t>(3, pausesNeeded + 1) * cycle + block,
             qPrintable(QString::number(fed)));
}

void TestAudio::wornSpeakersNeedNoEchoCanceller_data()
{
    QTest::addColumn<QByteArray>("formFactor");
    QTest::addColumn<int>("portType");
    QTest::addColumn<bool>("worn");
    QTest::newRow("nothing known") << QByteArray() << 0 << false;
    QTest::newRow("internal speaker") << QByteArray("internal") << 1 << false;
    QTest::newRow("loudspeakers") << QByteArray("speaker") << 1 << false;
    QTest::newRow("USB headset") << QByteArray("headset") << 0 << true;
    QTest::newRow("headphones") << QByteArray("headphone") << 0 << true;
    QTest::newRow("handset") << QByteArray("handset") << 0 << true;
    QTest::newRow("Bluetooth hands-free") << QByteArray("hands-free") << 0 << true;
    QTest::newRow("headphone jack of a sound card") << QByteArray() << 3 << true;
    QTest::newRow("headset port") << QByteArray("internal") << 6 << true;
    QTest::newRow("microphone port") << QByteArray() << 5 << false;
    QTest::newRow("line out") << QByteArray() << 14 << false;
    QTest::newRow("HDMI") << QByteArray("tv") << 9 << false;
}

void TestAudio::wornSpeakersNeedNoEchoCanceller()
{
    QFETCH(QByteArray, formFactor);
    QFETCH(int, portType);
    QFETCH(bool, worn);
    QCOMPARE(
        BXPulsePlayback::wornBy(formFactor.isNull() ? nullptr : formFactor.constData(), portType),
        worn);
}

// A headset on the sound server: chosen as the speaker, calls run without the echo canceller;
// the loudspeaker chosen again, with it.
void TestAudio::callsThroughAHeadsetRunWithoutEchoCanceller()
{
    QVERIFY(pulse_->pactl({QStringLiteral("load-module"), QStringLiteral("module-null-sink"),
                           QStringLiteral("sink_name=headset"),
                           QStringLiteral("sink_properties='device.description=Headset "
                                          "device.form_factor=headset'")}));
    QStringList logs;
    engine_->onLog = [&logs](const QString &line) { logs << line; };
    int headset = -1;
    int speaker = -1;
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            for (const BXAudioDevice &d : engine_->core().refreshedAudioDevices()) {
                if (d.output && d.name.contains(QLatin1String("Headset")))
                    headset = d.id;
                else if (d.output && d.name.contains(QLatin1String("Null")))
                    speaker = d.id;
            }
            return headset >= 0 && speaker >= 0;
        }(),
        10000);
    const QString without = QStringLiteral("calls run without the echo canceller");
    const QString with = QStringLiteral("calls run with the echo canceller");
    auto said = [&logs](const QString &text) {
        return std::any_of(logs.begin(), logs.end(),
                           [&text](const QString &l) { return l.contains(text); });
    };
    engine_->core().setInputDevice(-1, headset);
    QTRY_VERIFY_WITH_TIMEOUT(said(without), 10000);
    QVERIFY(!said(with));
    logs.clear();
    engine_->core().setInputDevice(-1, speaker);
    QTRY_VERIFY_WITH_TIMEOUT(said(with), 10000);
    QVERIFY(!said(without));
    engine_->onLog = nullptr;
}

// A call put on hold by an engine on sound devices (as the program runs) plays the library's hold
// sound when one is installed, and else nothing: no file is tried, and missed, at each hold.
void TestAudio::holdTriesNoMissingSound()
{
    QTemporaryDir dir;
    SipRegistrar registrar;
    for (const char *user : {"alice", "bob"})
        registrar.addUser(QString::fromLatin1(user), QStringLiteral("pw-test"));
    QVERIFY(registrar.start());
    SipParty alice(QStringLiteral("alice"));
    ProcessParty bob(QStringLiteral("bob"), dir.path());
    QVERIFY(startAllOnline(registrar, alice, bob));
    const QString id = connectCall(alice, bob);
    QVERIFY(!id.isEmpty());
    for (int round = 0; round < 2; ++round) {
        const qsizetype held = alice.events.size();
        alice.core().setHeld(true, id);
        QVERIFY(alice.waitForEvent(QStringLiteral("held ") + id, 30000, held));
        const qsizetype resumed = alice.events.size();
        alice.core().setHeld(false, id);
        QVERIFY(alice.waitForEvent(QStringLiteral("media %1 secure").arg(id), 30000, resumed));
    }
    const QStringList missed =
        alice.logs.filter(QRegularExpression(QStringLiteral("(cannot|failed to|could not) open"),
                                             QRegularExpression::CaseInsensitiveOption));
    QVERIFY2(missed.isEmpty(), qPrintable(missed.join(u'\n')));
    alice.core().hangupCall(id, 0, QString());
    QVERIFY2(bob.finish(), qPrintable(bob.status()));
}

QTEST_GUILESS_MAIN(TestAudio)
#include "tst_audio.moc"
