// Sound devices, the test tone and the microphone level, on a private PulseAudio server.

#include "bx_pulse_playback.h"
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
    void levelRisesWithInput();
    void notStartedGivesNothing();
    void engineCommandsRunTheTest();
    void theSpeakerRidesOutALateMediaThread();
    void backlogIsRemovedOnlyPastItsLimit_data();
    void backlogIsRemovedOnlyPastItsLimit();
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
    // At most one level every 0.05 s (with some slack for the event loop).
    engine_->core().stopAudioTest();
    const qsizetype stopped = levels.size();
    QTest::qWait(200);
    QVERIFY(levels.size() - stopped <= 1);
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
    QTest::addColumn<qulonglong>("drop");
    // 8 kHz mono: 16 bytes a ms, the limit (20 ms) is 320 bytes.
    QTest::newRow("nothing played in the window") << qulonglong(SIZE_MAX) << 2 << 8000 << 0ULL;
    QTest::newRow("drained") << 0ULL << 2 << 8000 << 0ULL;
    QTest::newRow("at the limit") << 320ULL << 2 << 8000 << 0ULL;
    QTest::newRow("past the limit: all of it") << 336ULL << 2 << 8000 << 336ULL;
    QTest::newRow("whole frames only") << 337ULL << 2 << 8000 << 336ULL;
    QTest::newRow("16 kHz at the limit") << 640ULL << 2 << 16000 << 0ULL;
    QTest::newRow("16 kHz stereo past it") << 1400ULL << 4 << 16000 << 1400ULL;
    QTest::newRow("16 kHz stereo, part frame") << 1402ULL << 4 << 16000 << 1400ULL;
}

void TestAudio::backlogIsRemovedOnlyPastItsLimit()
{
    QFETCH(qulonglong, leastFill);
    QFETCH(int, frame);
    QFETCH(int, rate);
    QFETCH(qulonglong, drop);
    QCOMPARE(qulonglong(
                 BXPulsePlayback::backlogToDrop(std::size_t(leastFill), std::size_t(frame), rate)),
             drop);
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
