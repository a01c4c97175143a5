// Sound devices, the test tone and the microphone level, on a private PulseAudio server.

#include "bx_echo_canceller.h"
#include "bx_pulse_capture.h"
#include "bx_pulse_playback.h"
#include "bx_sip_media.h"
#include "bx_tick_lateness.h"
#include "private_pulse.h"
#include "sip/engine_commands.h"
#include "sip_harness.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QMutex>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QWaitCondition>

#include <mediastreamer2/allfilters.h>
#include <mediastreamer2/msfactory.h>
#include <mediastreamer2/msfilter.h>
#include <mediastreamer2/msinterfaces.h>
#include <mediastreamer2/msqueue.h>
#include <mediastreamer2/msrtp.h>
#include <mediastreamer2/mssndcard.h>
#include <mediastreamer2/msticker.h>
#include <ortp/rtpsession.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <numeric>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

class TestAudio : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void deviceListIsStableAndFlagged();
    void unchosenSidesFollowTheServersDefaults();
    void theStoredChoiceHoldsForTheFirstCall_data();
    void theStoredChoiceHoldsForTheFirstCall();
    void toneAndMonitorReplaceEachOther();
    void theToneIsHeardWholeAndOnce_data();
    void theToneIsHeardWholeAndOnce();
    void theToneOfAStuckSoundServerStopsAtItsBound();
    void theToneStopsByTheMediaClock_data();
    void theToneStopsByTheMediaClock();
    void levelRisesWithInput();
    void notStartedGivesNothing();
    void engineCommandsRunTheTest();
    void theAudioTestWaitsForNothingOnTheWindowsThread();
    void theSpeakerRidesOutALateMediaThread();
    void theMicrophoneIsSentAsItComes();
    void capturedAudioKeepsTime_data();
    void capturedAudioKeepsTime();
    void theMicrophoneLeavesInStepWithTheClock_data();
    void theMicrophoneLeavesInStepWithTheClock();
    void theTimeAwayIsWrittenOffInQuietPackets_data();
    void theTimeAwayIsWrittenOffInQuietPackets();
    void theSpeakersDropoutsAreCounted_data();
    void theSpeakersDropoutsAreCounted();
    void theMicrophoneKeepsUpWithTheMediaClockAfterAHoldUp();
    void quietPacketsWrittenOffAreSteppedOverOnTheWire_data();
    void quietPacketsWrittenOffAreSteppedOverOnTheWire();
    void theStepsOverQuietPacketsAreNotCountedTwiceAfterAPause_data();
    void theStepsOverQuietPacketsAreNotCountedTwiceAfterAPause();
    void quietPacketsAreSteppedOverOnTheSenderOfAChangedGraph_data();
    void quietPacketsAreSteppedOverOnTheSenderOfAChangedGraph();
    void callsUseAFixedJitterBuffer();
    void loudspeakerCallsUseTheEnginesEchoCanceller();
    void backlogIsRemovedOnlyPastItsLimit_data();
    void backlogIsRemovedOnlyPastItsLimit();
    void backlogIsPlayedFasterNotCut_data();
    void backlogIsPlayedFasterNotCut();
    void backlogLeavesInQuietStretches_data();
    void backlogLeavesInQuietStretches();
    void audioAheadIsFoundAfterAPause();
    void lateCallAudioIsDroppedAfterTheServerRanDry_data();
    void lateCallAudioIsDroppedAfterTheServerRanDry();
    void aStarvedSpeakerRidesOutTheNextHoldUp_data();
    void aStarvedSpeakerRidesOutTheNextHoldUp();
    void theFarEndLeavesTheEchoCancellerAsItComes_data();
    void theFarEndLeavesTheEchoCancellerAsItComes();
    void wornSpeakersNeedNoEchoCanceller_data();
    void wornSpeakersNeedNoEchoCanceller();
    void callsThroughAHeadsetRunWithoutEchoCanceller();
    void holdTriesNoMissingSound();
    void microphoneStateIsAppliedWithoutFailures();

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

// The sinks the playback streams opened after `logMark` (a size of the server's log) went to, by
// name, as the server logs them: a short-lived stream is seen however late a listing would come.
static QStringList sinksPlayedInto(const PrivatePulse &pulse, qsizetype logMark)
{
    static const QRegularExpression created(
        QStringLiteral(R"(Created input \d+ ".*" on (\S+) with)"));
    QStringList sinks;
    auto it = created.globalMatch(pulse.log().mid(logMark));
    while (it.hasNext())
        sinks << it.next().captured(1);
    return sinks;
}

// A side the user never chose is the sound server's default device, which the desktop's own
// settings choose (a headset plugged in and made the default, say), rather than the first device
// the media library happens to list. A side the user chose stays chosen; the other still follows
// the server's default when the devices are scanned again.
void TestAudio::unchosenSidesFollowTheServersDefaults()
{
    const QString sinkModule =
        pulse_
            ->pactlOutput({QStringLiteral("load-module"), QStringLiteral("module-null-sink"),
                           QStringLiteral("sink_name=headset"),
                           QStringLiteral("sink_properties=device.description=Casque")})
            .value_or(QString());
    const QString sourceModule =
        pulse_
            ->pactlOutput({QStringLiteral("load-module"), QStringLiteral("module-null-source"),
                           QStringLiteral("source_name=headsetmic"),
                           QStringLiteral("description=Micro_du_casque")})
            .value_or(QString());
    const auto restore = qScopeGuard([&] {
        pulse_->pactl({QStringLiteral("set-default-sink"), QStringLiteral("null")});
        pulse_->pactl({QStringLiteral("set-default-source"), QStringLiteral("null.monitor")});
        for (const QString &module : {sinkModule, sourceModule}) {
            if (!module.isEmpty())
                pulse_->pactl({QStringLiteral("unload-module"), module});
        }
    });
    QVERIFY(!sinkModule.isEmpty());
    QVERIFY(!sourceModule.isEmpty());
    QVERIFY(pulse_->pactl({QStringLiteral("set-default-sink"), QStringLiteral("headset")}));
    QVERIFY(pulse_->pactl({QStringLiteral("set-default-source"), QStringLiteral("headsetmic")}));

    SipEngine fresh;
    QVERIFY(fresh.core().startWithCAFile(QString()));
    auto flagged = [&](bool input) {
        for (const BXAudioDevice &d : fresh.core().audioDevices()) {
            if (input ? d.defaultInput : d.defaultOutput)
                return d.name;
        }
        return QString();
    };
    auto named = [&](const QString &name, bool input) {
        for (const BXAudioDevice &d : fresh.core().audioDevices()) {
            if (d.name == name && (input ? d.input : d.output))
                return d.id;
        }
        return -1;
    };
    QCOMPARE(flagged(false), QStringLiteral("Casque"));
    QCOMPARE(flagged(true), QStringLiteral("Micro_du_casque"));
    // The test tone plays on the headset.
    const qsizetype mark = pulse_->log().size();
    QVERIFY(fresh.core().playTestTone());
    QTRY_VERIFY_WITH_TIMEOUT(!sinksPlayedInto(*pulse_, mark).isEmpty(), 10000);
    fresh.core().stopAudioTest();
    QTRY_COMPARE(pulse_->streams(true), 0);
    QCOMPARE(sinksPlayedInto(*pulse_, mark), QStringList{QStringLiteral("headset")});

    // The user picks the other microphone; the speaker is left alone, and the desktop's default
    // speaker changes.
    const int nullInput = named(QStringLiteral("Null Input"), true);
    QVERIFY(nullInput >= 0);
    fresh.core().setInputDevice(nullInput, -1);
    QVERIFY(pulse_->pactl({QStringLiteral("set-default-sink"), QStringLiteral("null")}));
    fresh.core().refreshedAudioDevices();
    QCOMPARE(flagged(true), QStringLiteral("Null Input"));
    QCOMPARE(flagged(false), QStringLiteral("Null Output"));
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
    // The recording's stretches, loud (+) and quiet (-), in ms: where a sound was held back or cut.
    QString shape;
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
    int run = 0;
    bool runLoud = false;
    for (qsizetype start = 0; start + block <= count; start += block, ++blocks) {
        double sum = 0;
        for (qsizetype i = start; i < start + block; ++i)
            sum += double(samples[i]) * samples[i];
        const bool loud = std::sqrt(sum / block) / 32768.0 > 0.05;
        if (loud) {
            if (first < 0)
                first = blocks;
            last = blocks;
            heard.loudMs += 10;
        }
        if (run > 0 && loud != runLoud) {
            heard.shape += (runLoud ? QStringLiteral(" +%1") : QStringLiteral(" -%1")).arg(run);
            run = 0;
        }
        runLoud = loud;
        run += 10;
    }
    if (run > 0)
        heard.shape += (runLoud ? QStringLiteral(" +%1") : QStringLiteral(" -%1")).arg(run);
    heard.over = first >= 0 && blocks - 1 - last >= 30;
    return heard;
}

// A device of the media library's PulseAudio kind on the private sound server that can
// `capability` (MS_SND_CARD_CAP_CAPTURE or MS_SND_CARD_CAP_PLAYBACK): the one whose name holds
// `name`, else, with `orAny`, the first of that kind.
MSSndCard *pulseCard(MSFactory *factory, unsigned capability, const char *name, bool orAny)
{
    MSSndCard *any = nullptr;
    for (const bctbx_list_t *it =
             ms_snd_card_manager_get_list(ms_factory_get_snd_card_manager(factory));
         it; it = it->next) {
        auto *c = static_cast<MSSndCard *>(it->data);
        if (!c->desc->driver_type || std::strcmp(c->desc->driver_type, "PulseAudio") != 0 ||
            !(ms_snd_card_get_capabilities(c) & capability))
            continue;
        if (QByteArray(ms_snd_card_get_name(c)).contains(name))
            return c;
        if (orAny && !any)
            any = c;
    }
    return any;
}

// A media library ticker whose own thread is parked, so that the test alone runs its graph and
// sets its clock (`ticker->time`). A ticker runs a thread from the moment it is made, and that
// thread, with nothing attached, still advances the clock a tick at a time to catch up with the
// time since the ticker was made: it overwrote the times the test set, now and then and by as
// much as the graph took to prepare, and the filters then saw the media clock jump ahead and back
// (the RTP sender realigned its timestamps over such a jump, the microphone's reader took it for
// time away). The thread is parked in the ticker's wait for its next tick until the ticker goes.
class ParkedTicker
{
public:
    ParkedTicker() : m_ticker(ms_ticker_new())
    {
        ms_ticker_set_tick_func(m_ticker, park, this);
        // The thread advances the clock once more before it waits again, in the new wait.
        while (!m_parked.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        m_ticker->time = 0;
    }
    ParkedTicker(const ParkedTicker &) = delete;
    ParkedTicker &operator=(const ParkedTicker &) = delete;
    ~ParkedTicker() { ms_ticker_destroy(m_ticker); }
    MSTicker *get() const { return m_ticker; }

private:
    static int park(void *data, std::uint64_t)
    {
        auto *self = static_cast<ParkedTicker *>(data);
        self->m_parked = true;
        // Until the ticker is destroyed, which clears its run flag and joins the thread.
        while (__atomic_load_n(&self->m_ticker->run, __ATOMIC_ACQUIRE))
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return 0;
    }

    MSTicker *m_ticker;
    std::atomic<bool> m_parked{false};
};

// The engine's microphone reader on the private sound server's null input, at 8 kHz mono, in a
// media factory of its own; both go with it.
struct NullMicrophone {
    static constexpr int rate = 8000;
    MSFactory *factory = ms_factory_new_with_voip_and_directories("/dev/null", nullptr);
    MSFilter *reader = nullptr;

    NullMicrophone()
    {
        MSSndCard *card =
            factory ? pulseCard(factory, MS_SND_CARD_CAP_CAPTURE, "Null Input", true) : nullptr;
        reader = card ? ms_snd_card_create_reader(card) : nullptr;
        if (!reader)
            return;
        int sampleRate = rate;
        int channels = 1;
        ms_filter_call_method(reader, MS_FILTER_SET_SAMPLE_RATE, &sampleRate);
        ms_filter_call_method(reader, MS_FILTER_SET_NCHANNELS, &channels);
    }
    NullMicrophone(const NullMicrophone &) = delete;
    NullMicrophone &operator=(const NullMicrophone &) = delete;
    ~NullMicrophone()
    {
        if (reader)
            ms_filter_destroy(reader);
        if (factory)
            ms_factory_destroy(factory);
    }
};

// A microphone's media graph (`graph`, its reader first) ticked on a thread of its own, as the
// media thread, every `tickMs` of a clock of its own: in step for a second (and until the
// microphone's first audio), then held up for `awayMs`, the ticks missed run back to back, then
// in step for `afterMs`. `tick(at, late, catchingUp)` runs the graph once at media time `at`,
// `late` ms after that time on the clock, and says whether audio came out. Returns the media
// times of the first audio (-1: none) and of the last tick.
// With a pause, the graph is then taken off the media thread for `ms` and put back, as the media
// library does to change it (each filter ended, the clock running on without it, each filter
// prepared again), and ticked in step for `afterMs` more (and until audio comes again). `rebuild`,
// when set, changes the graph while it is off and gives the filters to prepare from then on; with
// `awayMs`, the media thread is then held up again and ticked in step for `afterMs` more.
struct Pause {
    int ms = 0;
    std::function<std::vector<MSFilter *>()> rebuild;
    int awayMs = 0;
};

// With an end hold-up, the media thread is held up once more for `ms` three ticks before the run
// ends, and the ticks missed run back to back to its end: `alongside(true)` as it begins (the
// machine holds up more than the media thread), `alongside(false)` after the last tick.
struct EndHoldUp {
    int ms = 0;
    std::function<void(bool held)> alongside;
};

// What of the media time up to the end of the last tick may not be on the wire yet, in ms: the
// last tick's own time (its audio is due at the next tick), what the reader waits for of a late
// microphone before silence fills in for it (the slack and up to a tick), and less than a packet
// in the encoder. On a machine that holds up the media thread and the sound server together as a
// run ends, all of it is.
constexpr int notYetSentMs(int tickMs)
{
    return tickMs + BXPulseCapture::slackMs + tickMs + 20;
}

struct HeldUpRun {
    int firstAudioAt = -1;
    int lastTick = 0;
    // Ticks in which the media clock was found moved by something else than the test.
    int clockMoved = 0;
    // The last tick before the pause, and the first with audio after it.
    int pausedAt = -1;
    int resumedAt = -1;
};

HeldUpRun tickWithAHoldUp(std::vector<MSFilter *> graph, int tickMs, int awayMs, int afterMs,
                          const std::function<bool(int at, qint64 late, bool catchingUp)> &tick,
                          const Pause &pause = {}, const EndHoldUp &end = {})
{
    HeldUpRun result;
    // On a thread of its own: the reader asks real time for its thread.
    std::thread media([&] {
        const ParkedTicker parked;
        MSTicker *ticker = parked.get();
        // The clock starts with the media clock, before the graph is prepared, as a ticker that
        // attaches a graph slow to prepare runs its first ticks late: `late` then counts the
        // preparation as time away. The reader counts its time away from the end of its own
        // preparation, so that `late` bounds it from above; started after the preparation, the
        // clock ran behind the reader's and the test undercounted the time away.
        QElapsedTimer clock;
        clock.start();
        for (MSFilter *f : graph) {
            f->ticker = ticker;
            if (f->desc->preprocess)
                f->desc->preprocess(f);
        }
        int at = 0;
        bool paused = false;
        auto run = [&](bool catchingUp) {
            ticker->time = std::uint64_t(at);
            if (tick(at, clock.elapsed() - at, catchingUp)) {
                if (result.firstAudioAt < 0)
                    result.firstAudioAt = at;
                if (paused && result.resumedAt < 0)
                    result.resumedAt = at;
            }
            // Nothing else moves the media clock while the graph runs.
            if (ticker->time != std::uint64_t(at))
                ++result.clockMoved;
            result.lastTick = at;
            at += tickMs;
        };
        auto inStep = [&](int forMs, bool last) {
            const int until = at + forMs;
            while (at < until || ((result.firstAudioAt < 0 || (paused && result.resumedAt < 0)) &&
                                  at < until + 10000)) {
                while (clock.elapsed() < at)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                if (last && end.ms > 0 && at == until - 3 * tickMs) {
                    if (end.alongside)
                        end.alongside(true);
                    std::this_thread::sleep_for(std::chrono::milliseconds(end.ms));
                }
                run(false);
            }
            if (last && end.ms > 0 && end.alongside)
                end.alongside(false);
        };
        auto holdUp = [&](int forMs) {
            std::this_thread::sleep_for(std::chrono::milliseconds(forMs));
            while (at <= clock.elapsed())
                run(true);
        };
        inStep(1000, false);
        holdUp(awayMs);
        inStep(afterMs, pause.ms == 0);
        if (pause.ms > 0) {
            result.pausedAt = result.lastTick;
            for (MSFilter *f : graph) {
                if (f->desc->postprocess)
                    f->desc->postprocess(f);
                f->ticker = nullptr;
            }
            if (pause.rebuild)
                graph = pause.rebuild();
            at += pause.ms;
            while (clock.elapsed() < at)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            ticker->time = std::uint64_t(at);
            for (MSFilter *f : graph) {
                f->ticker = ticker;
                if (f->desc->preprocess)
                    f->desc->preprocess(f);
            }
            paused = true;
            inStep(afterMs, pause.awayMs == 0);
            if (pause.awayMs > 0) {
                holdUp(pause.awayMs);
                inStep(afterMs, true);
            }
        }
        for (MSFilter *f : graph) {
            if (f->desc->postprocess)
                f->desc->postprocess(f);
            f->ticker = nullptr;
        }
    });
    media.join();
    return result;
}

// A call's sending graph after `reader` (none: linked later, by link()): the media library's PCMU
// encoder and RTP sender, whose session sends to a socket on loopback, the far end the packets are
// read from (on the media thread too, as they come, so that the socket's buffer never overflows).
struct WireRig {
    int farEnd = -1;
    RtpSession *session = nullptr;
    MSFilter *encoder = nullptr;
    MSFilter *sender = nullptr;

    explicit WireRig(MSFactory *factory, MSFilter *reader)
    {
        encoder = ms_factory_create_filter(factory, MS_ULAW_ENC_ID);
        sender = ms_factory_create_filter(factory, MS_RTP_SEND_ID);
        farEnd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (!encoder || !sender || farEnd < 0 ||
            bind(farEnd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
            getsockname(farEnd, reinterpret_cast<sockaddr *>(&address), &length) != 0)
            return;
        const int port = ntohs(address.sin_port);
        session = rtp_session_new(RTP_SESSION_SENDONLY);
        rtp_session_set_scheduling_mode(session, 0);
        rtp_session_set_blocking_mode(session, 0);
        if (rtp_session_set_local_addr(session, "127.0.0.1", -1, -1) != 0 ||
            rtp_session_set_remote_addr_and_port(session, "127.0.0.1", port, port + 1) != 0) {
            rtp_session_destroy(session);
            session = nullptr;
            return;
        }
        rtp_session_set_payload_type(session, 0);
        ms_filter_call_method(sender, MS_RTP_SEND_SET_SESSION, session);
        ms_filter_link(encoder, 0, sender, 0);
        if (reader)
            link(reader);
    }
    void link(MSFilter *reader) { ms_filter_link(reader, 0, encoder, 0); }
    WireRig(const WireRig &) = delete;
    WireRig &operator=(const WireRig &) = delete;
    ~WireRig()
    {
        if (sender)
            ms_filter_destroy(sender);
        if (encoder)
            ms_filter_destroy(encoder);
        if (session)
            rtp_session_destroy(session);
        if (farEnd >= 0)
            close(farEnd);
    }
    bool ok() const { return session != nullptr; }

    // Waits until the `sent` packets came, then checks that they came whole and in order and that
    // their timestamps never go back; a failure is the calling test's (check currentTestFailed()).
    void expectEveryPacket(std::size_t sent, std::vector<std::uint16_t> &numbers,
                           std::vector<std::uint32_t> &stamps)
    {
        QTRY_VERIFY2_WITH_TIMEOUT(
            (read(numbers, stamps), stamps.size() >= sent),
            qPrintable(QStringLiteral("%1 packets came of %2 sent").arg(stamps.size()).arg(sent)),
            10000);
        QCOMPARE(stamps.size(), sent);
        QVERIFY(stamps.size() > 100);
        for (std::size_t i = 1; i < numbers.size(); ++i)
            QCOMPARE(std::uint16_t(numbers[i] - numbers[i - 1]), std::uint16_t(1));
        for (std::size_t i = 1; i < stamps.size(); ++i)
            QVERIFY2(std::int32_t(stamps[i] - stamps[i - 1]) > 0,
                     qPrintable(QStringLiteral("packet %1 of %2 went back %3 ms")
                                    .arg(i)
                                    .arg(stamps.size())
                                    .arg(-std::int32_t(stamps[i] - stamps[i - 1]) / 8)));
    }

    // The RTP packets that came since, in order: their sequence numbers and timestamps (the
    // sender's keep-alives are left out).
    void read(std::vector<std::uint16_t> &numbers, std::vector<std::uint32_t> &stamps)
    {
        unsigned char b[2048];
        for (;;) {
            const ssize_t n = recv(farEnd, b, sizeof b, MSG_DONTWAIT);
            if (n < 0)
                return;
            if (n < 12 || b[0] >> 6 != 2)
                continue;
            numbers.push_back(std::uint16_t(b[2] << 8 | b[3]));
            stamps.push_back(std::uint32_t(b[4]) << 24 | std::uint32_t(b[5]) << 16 |
                             std::uint32_t(b[6]) << 8 | std::uint32_t(b[7]));
        }
    }
};

} // namespace

// A sound server held up on a busy machine reads the tone late: the media clock reaches the
// tone's end while its tail still waits in the speaker's writer and the server's buffer. The
// writer, handed nothing once the tone was over, kept that tail, and the stop by the media clock
// cut off what the server held (the user heard a shortened tone).
void TestAudio::theToneIsHeardWholeAndOnce_data()
{
    QTest::addColumn<int>("heldUpMs");
    QTest::newRow("played at once") << 0;
    QTest::newRow("sound server held up") << 700;
}

void TestAudio::theToneIsHeardWholeAndOnce()
{
    QFETCH(int, heldUpMs);
    SipEngine engine;
    BXSipCore::TestOptions options;
    options.toneHeldUp = std::chrono::milliseconds(heldUpMs);
    engine.core().setTestOptions(options);
    QVERIFY(engine.core().startWithCAFile(QString()));
    // What reaches the speaker: the null sink's monitor, recorded at a short latency (a long one
    // makes the sink play in large blocks) while the tone plays. The user hears one tone of
    // 900 ms, then nothing.
    const QString file = dir_.filePath(QStringLiteral("heard-%1.raw").arg(heldUpMs));
    QProcess recorder;
    recorder.start(QStringLiteral("parec"),
                   {"--device=null.monitor", "--latency-msec=20", "--format=s16le", "--rate=16000",
                    "--channels=1", "--raw", file});
    QVERIFY(recorder.waitForStarted(5000));
    QTRY_VERIFY_WITH_TIMEOUT(QFile(file).size() > 0, 30000);
    QVERIFY(engine.core().playTestTone());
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
    QVERIFY2(heard.loudMs >= 850 && heard.loudMs < 1350,
             qPrintable(QStringLiteral("%1 ms loud:%2").arg(heard.loudMs).arg(heard.shape)));
    QTRY_COMPARE(pulse_->streams(true), 0);
}

// A sound server that never plays the tone does not keep it open: it stops 5 s after it was
// asked for, and nothing of it stays open afterwards.
void TestAudio::theToneOfAStuckSoundServerStopsAtItsBound()
{
    SipEngine engine;
    BXSipCore::TestOptions options;
    options.toneHeldUp = std::chrono::minutes(10);
    engine.core().setTestOptions(options);
    QVERIFY(engine.core().startWithCAFile(QString()));
    QVERIFY(pulse_->watchStreams());
    QElapsedTimer asked;
    asked.start();
    QVERIFY(engine.core().playTestTone());
    QTRY_COMPARE(pulse_->playbackStreamsOpened(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(pulse_->streams(true), 0, 30000);
    QVERIFY2(asked.elapsed() >= 5000, qPrintable(QString::number(asked.elapsed())));
}

// The tone stops once it has been played through, not after a time of the wall clock: on a
// busy machine the media clock runs behind, and a stop by the wall clock cut the tone short
// (780 ms of 900 heard).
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
    // The microphone is the device that follows the server's default source, which hears the
    // null sink; the engine's own first choice is the first source listed, a silent one.
    const QList<BXAudioDevice> devices = engine_->core().audioDevices();
    const auto following = std::find_if(devices.begin(), devices.end(), [](const BXAudioDevice &d) {
        return d.input && d.name == QLatin1String("default");
    });
    QVERIFY(following != devices.end());
    engine_->core().setInputDevice(following->id, -1);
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
    QTRY_VERIFY2_WITH_TIMEOUT(
        std::any_of(levels.begin() + before, levels.end(), [](float l) { return l > 0.3F; }),
        qPrintable(QStringLiteral("%1 levels since the sound started, the highest %2")
                       .arg(levels.size() - before)
                       .arg(*std::max_element(levels.begin() + before - 1, levels.end()))),
        5000);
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
    // The application's commands over an idle engine refuse both starts too, later.
    EngineCommands commands(idle.core());
    std::optional<bool> played;
    std::optional<bool> started;
    commands.playTestTone([&](bool ok) { played = ok; });
    commands.startMicMonitor([](float) {}, [&](bool ok) { started = ok; });
    QVERIFY(!played && !started);
    commands.stopAudioTest();
    QTRY_COMPARE(played, std::optional<bool>(false));
    QTRY_COMPARE(started, std::optional<bool>(false));
}

// The commands the state object uses for the microphone test: the monitor with its levels, the
// stop that drops the handler, and the tone.
void TestAudio::engineCommandsRunTheTest()
{
    EngineCommands commands(engine_->core());
    int levels = 0;
    std::optional<bool> started;
    commands.startMicMonitor([&](float) { ++levels; }, [&](bool ok) { started = ok; });
    QTRY_COMPARE(started, std::optional<bool>(true));
    QTRY_COMPARE(pulse_->streams(false), 1);
    QTRY_VERIFY_WITH_TIMEOUT(levels >= 2, 5000);
    commands.stopAudioTest();
    QTRY_COMPARE(pulse_->streams(false), 0);
    QVERIFY(pulse_->watchStreams());
    std::optional<bool> played;
    commands.playTestTone([&](bool ok) { played = ok; });
    QTRY_COMPARE(played, std::optional<bool>(true));
    QTRY_COMPARE(pulse_->playbackStreamsOpened(), 1);
    commands.stopAudioTest();
    QTRY_COMPARE(pulse_->streams(true), 0);
}

// While the SIP thread is busy (held here by the test's hook, as a TLS connect or a slow sound
// server holds it), the window's thread waits for none of the audio test's commands: each
// returns at once, the answers come once the thread is free, in order, and a stop given while
// the monitor was still starting leaves neither it nor its levels running.
void TestAudio::theAudioTestWaitsForNothingOnTheWindowsThread()
{
    QMutex gate;
    QWaitCondition opened;
    bool open = false;
    bool holding = false;
    // Bounded, so that a wait on the window's thread fails the test rather than hanging it.
    const auto hold = [&] {
        QMutexLocker lock(&gate);
        holding = true;
        QDeadlineTimer bound(30000);
        while (!open && opened.wait(&gate, bound)) {
        }
        holding = false;
    };
    SipEngine fresh;
    BXSipCore::TestOptions options;
    options.beforeAudioTest = hold;
    fresh.core().setTestOptions(options);
    QVERIFY(fresh.core().startWithCAFile(QString()));
    EngineCommands commands(fresh.core());
    QList<QString> answers;
    int levels = 0;
    commands.startMicMonitor([&](float) { ++levels; },
                             [&](bool ok) { answers << QStringLiteral("monitor %1").arg(ok); });
    const auto stillHeld = [&] {
        QMutexLocker lock(&gate);
        return holding;
    };
    QTRY_VERIFY(stillHeld()); // the SIP thread is in the hook; the window's thread turns
    commands.stopAudioTest();
    commands.playTestTone([&](bool ok) { answers << QStringLiteral("tone %1").arg(ok); });
    commands.stopAudioTest();
    QVERIFY(stillHeld());
    QVERIFY(answers.isEmpty());
    {
        QMutexLocker lock(&gate);
        open = true;
        opened.wakeAll();
    }
    QTRY_COMPARE(answers, (QList<QString>{QStringLiteral("monitor 1"), QStringLiteral("tone 1")}));
    QTRY_COMPARE(pulse_->streams(false), 0);
    QTRY_COMPARE(pulse_->streams(true), 0);
    QCOMPARE(levels, 0);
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

// The microphone's audio is fetched 10 ms at a time, as the sound server delivers it. The
// library's reader asked for 20 ms at a time: each packet waited for a whole fragment, and the far
// end heard the caller later. What the stream was given is what the server says; the audio keeps
// coming.
void TestAudio::theMicrophoneIsSentAsItComes()
{
    // The server's null source, which has no latency of its own to impose (a sink's monitor
    // follows the sink's).
    const QList<BXAudioDevice> devices = engine_->core().audioDevices();
    const auto source = std::find_if(devices.begin(), devices.end(),
                                     [](const BXAudioDevice &d) { return d.input && !d.output; });
    QVERIFY(source != devices.end());
    const auto chosen = std::find_if(devices.begin(), devices.end(),
                                     [](const BXAudioDevice &d) { return d.defaultInput; });
    QVERIFY(chosen != devices.end());
    engine_->core().setInputDevice(source->id, -1);
    const auto restore =
        qScopeGuard([this, id = chosen->id] { engine_->core().setInputDevice(id, -1); });
    const qsizetype mark = pulse_->log().size();
    int levels = 0;
    QVERIFY(engine_->startMicMonitor([&](float) { ++levels; }));
    QTRY_VERIFY_WITH_TIMEOUT(!pulse_->requestedCaptureFragments(mark).isEmpty(), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(levels >= 3, 5000);
    const QList<double> fragments = pulse_->requestedCaptureFragments(mark);
    engine_->core().stopAudioTest();
    QTRY_COMPARE(pulse_->streams(false), 0);
    QCOMPARE(fragments.size(), 1);
    QCOMPARE(fragments.first(), double(BXPulseCapture::fragmentMs));
}

// What the server delivers reaches the media thread whole and in order; a hole the server
// reports (audio it lost) comes as silence of its length, so that the media clock, which counts
// the audio taken, keeps time. The longest wait between deliveries is what the log reports.
void TestAudio::capturedAudioKeepsTime_data()
{
    // Each delivery: its bytes (negative: a hole of that many) and the time it came, in ms.
    QTest::addColumn<QList<int>>("sizes");
    QTest::addColumn<QList<int>>("times");
    QTest::addColumn<int>("longestWait");
    QTest::newRow("one fragment") << QList<int>{160} << QList<int>{0} << 0;
    QTest::newRow("steady fragments") << QList<int>{160, 160, 160} << QList<int>{0, 10, 20} << 10;
    QTest::newRow("a hole between two")
        << QList<int>{160, -320, 160} << QList<int>{0, 40, 40} << 40;
    QTest::newRow("a hole first") << QList<int>{-160, 160} << QList<int>{5, 15} << 10;
    QTest::newRow("held up, then a burst")
        << QList<int>{160, 160, 160, 160} << QList<int>{0, 120, 120, 121} << 120;
}

void TestAudio::capturedAudioKeepsTime()
{
    QFETCH(QList<int>, sizes);
    QFETCH(QList<int>, times);
    QFETCH(int, longestWait);
    BXPulseCapture::Captured captured;
    std::vector<unsigned char> expected;
    std::vector<unsigned char> got;
    std::vector<unsigned char> taken;
    unsigned char next = 1;
    for (qsizetype i = 0; i < sizes.size(); ++i) {
        const std::size_t bytes = std::size_t(std::abs(sizes[i]));
        std::vector<unsigned char> data(bytes);
        for (unsigned char &b : data)
            b = next++ | 1;
        const bool hole = sizes[i] < 0;
        captured.deliver(hole ? nullptr : data.data(), bytes, 1000 + std::uint64_t(times[i]));
        expected.insert(expected.end(), bytes, 0);
        if (!hole)
            std::copy(data.begin(), data.end(), expected.end() - std::ptrdiff_t(bytes));
        // The media thread takes at every other delivery.
        if (i % 2 == 1) {
            captured.take(taken);
            got.insert(got.end(), taken.begin(), taken.end());
        }
    }
    captured.take(taken);
    got.insert(got.end(), taken.begin(), taken.end());
    QCOMPARE(got.size(), expected.size());
    QVERIFY(got == expected);
    QCOMPARE(int(captured.longestWait()), longestWait);
    // Asked again, the wait starts anew.
    QCOMPARE(int(captured.longestWait()), 0);
    captured.take(taken);
    QVERIFY(taken.empty());
}

void TestAudio::theMicrophoneLeavesInStepWithTheClock_data()
{
    // The microphone's sounds (loud) and pauses (faint noise), in ms; the server's fragments of
    // fragmentMs held back from stallAtMs for stallMs, then delivered all at once, `stalls` times a
    // second apart, or (`mediaLate`) the media thread's ticks held up instead, then run back to
    // back; a microphone whose clock runs fast delivers one more fragment every `extraEvery`
    // ticks.
    QTest::addColumn<int>("soundMs");
    QTest::addColumn<int>("pauseMs");
    QTest::addColumn<int>("stallAtMs");
    QTest::addColumn<int>("stallMs");
    QTest::addColumn<int>("stalls");
    QTest::addColumn<int>("extraEvery");
    QTest::addColumn<bool>("mediaLate");
    QTest::addColumn<bool>("filled");
    QTest::addColumn<bool>("dropped");
    QTest::addColumn<int>("fragmentMs");
    QTest::newRow("in step") << 150 << 850 << 0 << 0 << 0 << 0 << false << false << false << 10;
    QTest::newRow("a wait within the slack")
        << 150 << 850 << 2030 << 20 << 1 << 0 << false << false << false << 10;
    QTest::newRow("late by 150 ms, in a pause")
        << 150 << 850 << 2400 << 150 << 1 << 0 << false << true << true << 10;
    QTest::newRow("late by 150 ms, in a sound")
        << 150 << 850 << 2020 << 150 << 1 << 0 << false << true << true << 10;
    QTest::newRow("late by 110 ms, in words")
        << 300 << 60 << 2050 << 110 << 1 << 0 << false << true << true << 10;
    QTest::newRow("late by 400 ms")
        << 150 << 850 << 2100 << 400 << 1 << 0 << false << true << true << 10;
    // No quiet stretch within the wait: the late audio is cut.
    QTest::newRow("late by 150 ms, loud on end")
        << 370 << 100 << 950 << 150 << 1 << 0 << false << true << true << 10;
    QTest::newRow("late again and again")
        << 150 << 850 << 1030 << 130 << 3 << 0 << false << true << true << 10;
    QTest::newRow("the media thread late by 120 ms, in a pause")
        << 150 << 850 << 2400 << 120 << 1 << 0 << true << false << false << 10;
    QTest::newRow("the media thread late by 130 ms, in a sound")
        << 150 << 850 << 2030 << 130 << 1 << 0 << true << false << false << 10;
    QTest::newRow("the media thread late by 400 ms, in a sound")
        << 150 << 850 << 2100 << 400 << 1 << 0 << true << false << false << 10;
    QTest::newRow("the media thread late again and again")
        << 300 << 60 << 1050 << 110 << 3 << 0 << true << false << false << 10;
    QTest::newRow("a microphone whose clock runs fast")
        << 150 << 850 << 0 << 0 << 0 << 50 << false << false << true << 10;
    // The server's fragments of other sizes than a tick: a microphone late by part of a tick when
    // its wait begins.
    QTest::newRow("late by 150 ms, in fragments of 6 ms")
        << 150 << 850 << 2400 << 150 << 1 << 0 << false << true << true << 6;
    QTest::newRow("late again and again, in fragments of 25 ms")
        << 300 << 60 << 1030 << 130 << 3 << 0 << false << true << true << 25;
    QTest::newRow("the media thread late by 130 ms, in fragments of 6 ms")
        << 150 << 850 << 2030 << 130 << 1 << 0 << true << false << false << 6;
}

// On a busy desktop the sound server's fragments of the microphone can come after a wait of
// 100-230 ms, then all at once. Handed to the media graph at once, they left as a burst of
// packets, and the far end heard the caller later for the rest of the call. The reader hands over
// as much as the time that passed, never more than a tick and its slack at once; a microphone
// later than the slack is filled in with silence, and its late audio leaves from the next quiet
// stretch (or is cut when there is none soon), so that each sound after it is heard at the delay
// the call had, whole and in order, and what was filled in and left out is counted.
// The media thread itself may come back late too: the media library then runs the ticks it missed
// back to back, each a tick later on the media clock. Paced on the system's clock, those ticks
// handed over next to nothing, the time away was skipped and the packets' timestamps fell behind
// the time that passed, by a second within a call on a busy desktop: paced on the media clock,
// the audio that came meanwhile leaves in the ticks run to catch up, whole, and none is cut.
// A wait that began part of a tick late (fragments of another size than a tick) left that part of
// the media time without audio: the timestamps fell a few ms behind at each wait, and the far end's
// jitter buffer grew by as much within a call.
void TestAudio::theMicrophoneLeavesInStepWithTheClock()
{
    QFETCH(int, soundMs);
    QFETCH(int, pauseMs);
    QFETCH(int, stallAtMs);
    QFETCH(int, stallMs);
    QFETCH(int, stalls);
    QFETCH(int, extraEvery);
    QFETCH(bool, mediaLate);
    QFETCH(bool, filled);
    QFETCH(bool, dropped);
    QFETCH(int, fragmentMs);
    constexpr int rate = 8000;
    constexpr int perMs = rate / 1000;
    constexpr int tickMs = 10;
    constexpr std::size_t tick = std::size_t(tickMs) * perMs;
    const std::size_t sound = std::size_t(soundMs) * perMs;
    const std::size_t cycle = std::size_t(soundMs + pauseMs) * perMs;
    // A sound's frames hold the sound's number (modulo 8) and their own place in it, loud; a
    // pause is faint noise.
    auto sample = [&](std::size_t n) {
        const std::size_t at = n % cycle;
        if (at < sound)
            return std::int16_t(1000 + int((n / cycle) % 8) * 3000 + int(at % 3000));
        return std::int16_t(int(n % 7) * 40 - 120);
    };
    BXPulseCapture::Pacer pacer;
    constexpr std::uint64_t origin = 50000;
    pacer.start(2, rate, origin, origin);
    std::vector<std::int16_t> sent;
    // The tick each frame was handed over at, and the tick each frame was captured at (when it
    // would have come, had the server not held it back).
    std::vector<int> sentAt;
    std::vector<int> capturedAt;
    std::size_t captured = 0;
    std::size_t fills = 0;
    std::size_t drops = 0;
    std::size_t writtenOff = 0;
    const int lastStallMs = stallAtMs + (std::max(1, stalls) - 1) * 1000;
    const int totalMs = 9000 + lastStallMs;
    // The ticks the media thread missed, run back to back once it is back.
    int missed = 0;
    // How far the audio handed over (the packets' timestamps) is behind the media clock at each
    // phase of the fragments against the ticks, before the first wait, and at the end.
    const int period = std::lcm(tickMs, fragmentMs);
    std::map<int, qint64> behindBefore;
    std::map<int, qint64> behindAtEnd;
    for (int now = 0; now < totalMs; now += tickMs) {
        // What the server delivers by this tick.
        bool stalled = false;
        for (int n = 0; n < stalls; ++n)
            stalled |= now >= stallAtMs + n * 1000 && now < stallAtMs + n * 1000 + stallMs;
        std::size_t due = std::size_t(now + tickMs) * perMs;
        if (extraEvery > 0)
            due += std::size_t(now / tickMs / extraEvery) * tick;
        due -= due % (std::size_t(fragmentMs) * perMs);
        capturedAt.resize(due, now);
        if (!stalled || mediaLate) {
            if (due > captured) {
                std::vector<unsigned char> bytes((due - captured) * 2);
                for (std::size_t i = 0; captured < due; ++captured, ++i) {
                    const std::int16_t v = sample(captured);
                    std::memcpy(bytes.data() + i * 2, &v, 2);
                }
                pacer.put(bytes);
            }
        }
        if (stalled && mediaLate) {
            ++missed;
            continue;
        }
        // The ticks missed run back to back at this time, each a tick later on the media clock;
        // each hands over never more than a tick and the slack.
        for (int run = 0; run <= missed; ++run) {
            const int tickAt = now - (missed - run) * tickMs;
            const std::vector<unsigned char> &out =
                pacer.take(origin + std::uint64_t(tickAt), origin + std::uint64_t(now));
            const std::size_t frames = out.size() / 2;
            QVERIFY2(frames <= tick + std::size_t(BXPulseCapture::slackMs) * perMs,
                     qPrintable(QStringLiteral("%1 ms handed over at the tick of %2 ms")
                                    .arg(double(frames) / perMs)
                                    .arg(tickAt)));
            for (std::size_t i = 0; i + 1 < out.size(); i += 2) {
                std::int16_t v;
                std::memcpy(&v, out.data() + i, 2);
                sent.push_back(v);
                sentAt.push_back(now);
            }
            // Never ahead of the media clock, nor behind it by more than the slack and a tick
            // (a late microphone is not waited for longer), in the ticks run to catch up too:
            // the packets' timestamps, which count the audio handed over and step over what was
            // written off, keep time.
            writtenOff += pacer.writtenOff();
            const std::size_t elapsed = std::size_t(tickAt + tickMs) * perMs;
            const std::size_t covered = sent.size() + writtenOff;
            QVERIFY2(covered <= elapsed &&
                         covered + tick * 2 + std::size_t(BXPulseCapture::slackMs) * perMs >=
                             elapsed,
                     qPrintable(QStringLiteral("%1 ms handed over and %2 ms written off by the "
                                               "tick of %3 ms")
                                    .arg(double(sent.size()) / perMs)
                                    .arg(double(writtenOff) / perMs)
                                    .arg(tickAt + tickMs)));
        }
        missed = 0;
        const qint64 behind = qint64(now + tickMs) * perMs - qint64(sent.size() + writtenOff);
        if (now >= 500 && (stallMs == 0 || now + 100 < stallAtMs))
            behindBefore.emplace(now % period, behind);
        if (now + period >= totalMs)
            behindAtEnd[now % period] = behind;
        QVERIFY(pacer.queuedBytes() / 2 <= std::size_t(BXPulseCapture::cutBacklogMs) * perMs);
        fills += pacer.filled();
        drops += pacer.dropped();
    }
    // Each sound as it left: when it began (in the wire's time), whether it was whole.
    struct Heard {
        qint64 at = -1;
        std::size_t frames = 0;
        bool inOrder = true;
    };
    std::map<std::size_t, Heard> heard;
    std::size_t number = 0;
    std::size_t lastPlace = 0;
    for (std::size_t i = 0; i < sent.size(); ++i) {
        const int v = sent[i];
        if (v < 1000)
            continue;
        const std::size_t place = std::size_t(v - 1000) % 3000;
        const std::size_t mod = std::size_t(v - 1000) / 3000;
        // A new sound, unless the rest of the one before after a gap.
        const bool begins = heard.empty() || number % 8 != mod || place <= lastPlace;
        if (begins) {
            if (!heard.empty())
                ++number;
            while (number % 8 != mod)
                ++number;
            heard[number].at = place == 0 ? sentAt[i] : -1;
            heard[number].inOrder = place == 0;
        } else {
            heard[number].inOrder = heard[number].inOrder && place == lastPlace + 1;
        }
        lastPlace = place;
        ++heard[number].frames;
    }
    QVERIFY(heard.count(0));
    // The delay of a sound, in ms: when it began to leave, against when it was captured.
    const auto delayOf = [&](std::size_t k) {
        return heard[k].at - qint64(capturedAt[std::min(capturedAt.size() - 1, k * cycle)]);
    };
    const qint64 before = delayOf(0);
    // Sounds near a late read may be cut, or leave later until the next quiet stretch; those
    // begun a second and a pause after it are whole, at the delay the call had (within a tick;
    // a fast microphone within the backlog kept).
    const qint64 recovered = qint64(lastStallMs + stallMs + 1000 + pauseMs) * perMs;
    const qint64 allowed = tickMs + (extraEvery > 0 ? BXPulseCapture::backlogMs : 0);
    const std::size_t sounds = std::size_t(totalMs - 1000) * perMs / cycle;
    for (std::size_t k = 0; k + 1 < sounds; ++k) {
        const QString what = QStringLiteral("sound %1 (%2 ms)").arg(k).arg(k * cycle / perMs);
        const bool near = stallMs > 0 &&
                          qint64(k * cycle) + qint64(sound) >= qint64(stallAtMs) * perMs &&
                          qint64(k * cycle) < recovered;
        // A media thread that came late cuts nothing, near its hold-up too.
        if (near && extraEvery == 0 && !mediaLate)
            continue;
        QVERIFY2(heard.count(k), qPrintable(what + QStringLiteral(" not heard")));
        QVERIFY2(
            heard[k].frames == sound && heard[k].inOrder,
            qPrintable(what + QStringLiteral(": %1 frames of %2").arg(heard[k].frames).arg(sound)));
        if (near && extraEvery == 0)
            continue;
        const qint64 drift = delayOf(k) - before;
        QVERIFY2(std::abs(drift) <= allowed,
                 qPrintable(what + QStringLiteral(": %1 ms later than the first").arg(drift)));
    }
    QCOMPARE(fills > 0, filled);
    QCOMPARE(drops > 0, dropped);
    // The media thread's time away is made up for by quiet audio written off, never by sounds.
    QCOMPARE(writtenOff > 0, mediaLate);
    // Once the microphone is in time again, the packets' timestamps are as far behind the media
    // clock as before the first wait: no media time went without audio or silence handed over.
    QCOMPARE(behindBefore.size(), std::size_t(period / tickMs));
    for (const auto &[phase, before] : behindBefore)
        QVERIFY2(behindAtEnd.count(phase) && behindAtEnd[phase] <= before,
                 qPrintable(QStringLiteral("%1 ms behind the media clock at the end, %2 ms before")
                                .arg(double(behindAtEnd[phase]) / perMs)
                                .arg(double(before) / perMs)));
}

void TestAudio::theTimeAwayIsWrittenOffInQuietPackets_data()
{
    // The microphone's sounds (loud) and pauses (faint noise) in ms, a cycle from the start
    // (soundMs 0: noise only; pauseMs 0: loud throughout); the media thread away for awayMs from
    // 2000 ms; how much is written off in the end.
    QTest::addColumn<int>("soundMs");
    QTest::addColumn<int>("pauseMs");
    QTest::addColumn<int>("awayMs");
    QTest::addColumn<int>("writtenOffMs");
    const int ridden = BXPulseCapture::slackMs + 10;
    QTest::newRow("away 300 ms, in silence") << 0 << 1000 << 300 << 300 - ridden;
    QTest::newRow("away 300 ms, then words and pauses") << 300 << 100 << 300 << 300 - ridden;
    QTest::newRow("away 300 ms, in speech throughout") << 1000 << 0 << 300 << 0;
    QTest::newRow("away within what the far end rides out") << 0 << 1000 << ridden << 0;
    QTest::newRow("away 2 s, in silence") << 0 << 1000 << 2000 << BXPulseCapture::writeOffMaxMs;
}

// Without real time on a busy desktop the media thread is held up now and then; the microphone's
// audio of that time then leaves late, in the ticks run to catch up, and the far end's buffer kept
// that delay for the rest of the call: the caller was heard later and later. As long as the time
// away is not made up for, quiet packets are written off, at most one in writeOffEvery, never
// speech and never more than the time away; what is handed over and what is written off keep up
// with the media clock, which the packets' clock follows.
void TestAudio::theTimeAwayIsWrittenOffInQuietPackets()
{
    QFETCH(int, soundMs);
    QFETCH(int, pauseMs);
    QFETCH(int, awayMs);
    QFETCH(int, writtenOffMs);
    constexpr int rate = 8000;
    constexpr int perMs = rate / 1000;
    constexpr int tickMs = 10;
    constexpr int awayAtMs = 2000;
    const int totalMs = awayAtMs + awayMs + 8000;
    const std::size_t cycle = std::size_t(soundMs + pauseMs) * perMs;
    const std::size_t sound = std::size_t(soundMs) * perMs;
    // Loud samples count up, so that each is known again; the pauses are faint noise.
    auto sample = [&](std::size_t n) {
        if (n % cycle < sound)
            return std::int16_t(1000 + int(n % 20000));
        return std::int16_t(int(n % 7) * 40 - 120);
    };
    auto loud = [](std::int16_t v) { return std::abs(int(v)) > BXPulseCapture::writeOffLevel; };
    BXPulseCapture::Pacer pacer;
    constexpr std::uint64_t origin = 50000;
    pacer.start(2, rate, origin, origin);
    std::vector<std::int16_t> sent;
    std::size_t captured = 0;
    std::size_t writtenOff = 0;
    // The media time covered so far (handed over or written off), and where each stretch written
    // off began and ended on it.
    std::size_t covered = 0;
    std::vector<std::pair<std::size_t, std::size_t>> spans;
    int missed = 0;
    int settledAt = -1;
    for (int now = 0; now < totalMs; now += tickMs) {
        // The microphone comes in time, a tick at a time.
        const std::size_t due = std::size_t(now + tickMs) * perMs;
        std::vector<unsigned char> bytes;
        for (; captured < due; ++captured) {
            const std::int16_t v = sample(captured);
            bytes.insert(bytes.end(), reinterpret_cast<const unsigned char *>(&v),
                         reinterpret_cast<const unsigned char *>(&v) + 2);
        }
        pacer.put(bytes);
        if (now >= awayAtMs && now < awayAtMs + awayMs) {
            ++missed;
            continue;
        }
        for (int run = 0; run <= missed; ++run) {
            const int tickAt = now - (missed - run) * tickMs;
            const std::vector<unsigned char> &out =
                pacer.take(origin + std::uint64_t(tickAt), origin + std::uint64_t(now));
            for (std::size_t i = 0; i + 1 < out.size(); i += 2) {
                std::int16_t v;
                std::memcpy(&v, out.data() + i, 2);
                sent.push_back(v);
            }
            const std::size_t off = pacer.writtenOff();
            if (off > 0) {
                if (!spans.empty() && spans.back().second == covered)
                    spans.back().second += off;
                else
                    spans.emplace_back(covered, covered + off);
            }
            covered += out.size() / 2 + off;
            writtenOff += off;
            // What left and what was written off keep up with the media clock, never ahead of it.
            const std::size_t elapsed = std::size_t(tickAt + tickMs) * perMs;
            QVERIFY2(covered <= elapsed &&
                         covered + std::size_t(BXPulseCapture::slackMs + tickMs) * perMs >= elapsed,
                     qPrintable(QStringLiteral("%1 ms covered by the tick of %2 ms")
                                    .arg(double(covered) / perMs)
                                    .arg(tickAt + tickMs)));
        }
        missed = 0;
        if (settledAt < 0 && now >= awayAtMs + awayMs &&
            pacer.writeOffOwed() < std::size_t(BXPulseCapture::writeOffMs) * perMs)
            settledAt = now;
    }
    // All that was written off was quiet, and every loud sample left, once and in order.
    std::vector<std::int16_t> spoken;
    for (std::size_t n = 0; n < captured; ++n)
        if (loud(sample(n)))
            spoken.push_back(sample(n));
    std::vector<std::int16_t> heard;
    for (const std::int16_t v : sent)
        if (loud(v))
            heard.push_back(v);
    QVERIFY2(
        heard.size() + std::size_t(40) * perMs >= spoken.size(),
        qPrintable(
            QStringLiteral("%1 loud samples of %2 left").arg(heard.size()).arg(spoken.size())));
    QVERIFY(std::equal(heard.begin(), heard.end(), spoken.begin()));
    // As much as the time away beyond what the far end rides out, at most writeOffMaxMs; in
    // silence, a packet in every writeOffEvery from the end of the time away on.
    const std::size_t packet = std::size_t(BXPulseCapture::writeOffMs) * perMs;
    QVERIFY2(writtenOff <= std::size_t(writtenOffMs) * perMs &&
                 writtenOff + packet > std::size_t(writtenOffMs) * perMs,
             qPrintable(QStringLiteral("%1 ms written off").arg(double(writtenOff) / perMs)));
    if (writtenOffMs > 0 && soundMs == 0)
        QVERIFY2(settledAt >= 0 && settledAt - awayAtMs - awayMs <=
                                       writtenOffMs * BXPulseCapture::writeOffEvery + 100,
                 qPrintable(QStringLiteral("still owed %1 ms after %2 ms")
                                .arg(double(pacer.writeOffOwed()) / perMs)
                                .arg(settledAt)));
    // A packet at a time, at most one in writeOffEvery.
    for (std::size_t i = 0; i < spans.size(); ++i) {
        QVERIFY2(spans[i].second - spans[i].first <= packet,
                 qPrintable(QStringLiteral("%1 ms written off at once")
                                .arg(double(spans[i].second - spans[i].first) / perMs)));
        if (i > 0)
            QVERIFY2(spans[i].first - spans[i - 1].second >=
                         packet * std::size_t(BXPulseCapture::writeOffEvery - 1),
                     qPrintable(QStringLiteral("written off again %1 ms after")
                                    .arg(double(spans[i].first - spans[i - 1].second) / perMs)));
    }
}

// The media thread held up on a busy desktop (no real time granted): the media library then runs
// the ticks it missed back to back, each a tick later on the media clock. The microphone's reader,
// on the private sound server, hands over in those ticks the audio of the time away, a tick's worth
// each, so that the packets' timestamps, which count the audio handed over, keep up with the time
// that passed. Paced on the system's clock it handed over next to nothing in them.
void TestAudio::theMicrophoneKeepsUpWithTheMediaClockAfterAHoldUp()
{
    const NullMicrophone microphone;
    MSFilter *reader = microphone.reader;
    QVERIFY(reader);
    QCOMPARE(QByteArray(reader->desc->name), QByteArray("BXPulseRead"));
    constexpr int rate = NullMicrophone::rate;
    constexpr int tickMs = 10;
    constexpr int awayMs = 300;
    int missed = 0;
    std::size_t caughtUpBytes = 0;
    // What each tick handed over, by its media time.
    std::vector<std::pair<int, std::size_t>> handed;
    MSQueue output;
    ms_queue_init(&output);
    reader->outputs[0] = &output;
    const HeldUpRun ran =
        tickWithAHoldUp({reader}, tickMs, awayMs, 500, [&](int at, qint64, bool catchingUp) {
            reader->desc->process(reader);
            std::size_t bytes = 0;
            while (mblk_t *m = ms_queue_get(&output)) {
                bytes += std::size_t(msgdsize(m));
                freemsg(m);
            }
            handed.emplace_back(at, bytes);
            if (catchingUp) {
                caughtUpBytes += bytes;
                ++missed;
            }
            return bytes > 0;
        });
    reader->outputs[0] = nullptr;
    ms_queue_flush(&output);
    QCOMPARE(ran.clockMoved, 0);
    const int firstAudioAt = ran.firstAudioAt;
    const int lastTick = ran.lastTick;
    QVERIFY2(firstAudioAt >= 0, "the microphone never came");
    QVERIFY(missed >= awayMs / tickMs - 1);
    // A tick's worth each in the ticks run to catch up, at most the slack and a tick apart.
    const std::size_t perMs = std::size_t(rate) / 1000 * 2;
    const std::size_t slack = std::size_t(BXPulseCapture::slackMs + tickMs) * perMs;
    const std::size_t caughtUp = std::size_t(missed * tickMs) * perMs;
    QVERIFY2(caughtUpBytes + slack >= caughtUp && caughtUpBytes <= caughtUp + slack,
             qPrintable(QStringLiteral("%1 ms handed over in %2 ticks run to catch up")
                            .arg(double(caughtUpBytes) / double(perMs))
                            .arg(missed)));
    // And over the rest of the run, hold-up included, as much as the media clock advanced. The
    // microphone's first audio is left out: the reader's clock starts as if it had come in time,
    // and on a busy machine it can come in a burst (the sound server's connection held up), all
    // of which is due at once and leaves in the next ticks.
    const int settledAt = firstAudioAt + 200;
    QVERIFY(settledAt < lastTick - awayMs);
    std::size_t totalBytes = 0;
    for (const auto &[at, bytes] : handed)
        totalBytes += at >= settledAt ? bytes : 0;
    const std::size_t advanced = std::size_t(lastTick + tickMs - settledAt) * perMs;
    QVERIFY2(totalBytes <= advanced + slack && totalBytes + slack >= advanced,
             qPrintable(QStringLiteral("%1 ms handed over as the media clock advanced %2 ms")
                            .arg(double(totalBytes) / double(perMs))
                            .arg(double(advanced) / double(perMs))));
}

// The microphone's reader in a call's graph (encoder, RTP sender) whose media thread is held up:
// the quiet packets written off afterwards are not sent, and the packets' timestamps step over them
// through the RTP sender, so that they keep the media clock on the wire.
void TestAudio::quietPacketsWrittenOffAreSteppedOverOnTheWire_data()
{
    QTest::addColumn<bool>("heldUpAtTheEnd");
    QTest::newRow("in step to the end") << false;
    // The machine holds up the media thread and the sound server together as the run ends: the
    // ticks missed run back to back before the microphone's audio of that time has come.
    QTest::newRow("the machine held up as the run ends") << true;
}

void TestAudio::quietPacketsWrittenOffAreSteppedOverOnTheWire()
{
    QFETCH(bool, heldUpAtTheEnd);
    EndHoldUp end;
    if (heldUpAtTheEnd) {
        end.ms = 100;
        end.alongside = [this](bool held) { pulse_->setFrozen(held); };
    }
    const NullMicrophone microphone;
    MSFilter *reader = microphone.reader;
    QVERIFY(reader);
    WireRig wire(microphone.factory, reader);
    QVERIFY(wire.ok());
    MSFilter *encoder = wire.encoder;
    MSFilter *sender = wire.sender;
    constexpr int tickMs = 10;
    constexpr int awayMs = 300;
    qint64 awayAtMost = 0;
    qint64 lateBefore = 0;
    std::vector<std::uint32_t> stamps;
    std::vector<std::uint16_t> numbers;
    // Long enough in silence after the hold-up for its time to be written off a packet in
    // writeOffEvery.
    const HeldUpRun ran = tickWithAHoldUp(
        {reader, encoder, sender}, tickMs, awayMs, awayMs * BXPulseCapture::writeOffEvery + 1000,
        [&](int, qint64 late, bool) {
            // On a busy machine the thread is held up at other times too: each time it ran later
            // than before adds up to the most the time away may write off.
            awayAtMost += std::max<qint64>(0, late - lateBefore);
            lateBefore = late;
            reader->desc->process(reader);
            const bool came = !ms_queue_empty(reader->outputs[0]);
            encoder->desc->process(encoder);
            sender->desc->process(sender);
            wire.read(numbers, stamps);
            return came;
        },
        {}, end);
    QCOMPARE(ran.clockMoved, 0);
    const int firstAudioAt = ran.firstAudioAt;
    const int lastTick = ran.lastTick;
    QVERIFY2(firstAudioAt >= 0, "the microphone never came");
    // Every packet the sender sent is read; the last one's timestamp against the first's.
    wire.expectEveryPacket(std::size_t(rtp_session_get_stats(wire.session)->packet_sent), numbers,
                           stamps);
    if (QTest::currentTestFailed())
        return;
    // The timestamps span the media time from the first audio to the last tick (but what is not
    // sent yet), though fewer packets than that time were sent: the quiet packets written off were
    // stepped over.
    constexpr int perMs = 8;
    const qint64 spanMs = qint64(stamps.back() - stamps.front()) / perMs + 20;
    const qint64 mediaMs = lastTick + tickMs - firstAudioAt;
    const qint64 sentMs = qint64(stamps.size()) * 20;
    const QString figures = QStringLiteral("timestamps over %1 ms, %2 ms sent, media clock %3 ms")
                                .arg(spanMs)
                                .arg(sentMs)
                                .arg(mediaMs);
    QVERIFY2(spanMs <= mediaMs && spanMs + notYetSentMs(tickMs) >= mediaMs, qPrintable(figures));
    // At least the hold-up's time beyond what the far end rides out (within a packet), at most all
    // the time the thread was away.
    const qint64 owed = awayMs - BXPulseCapture::slackMs - tickMs;
    QVERIFY2(spanMs - sentMs > owed - BXPulseCapture::writeOffMs - tickMs &&
                 spanMs - sentMs <= awayAtMost + tickMs,
             qPrintable(figures + QStringLiteral(", away %1 ms at most").arg(awayAtMost)));
}

// The RTP sender aligns its timestamps on the media clock afresh after a pause in its packets
// longer than a fifth of a second beyond a packet, which takes in the audio written off before:
// the steps over it must not count it a second time. A call's graph held up, its time written off
// in the quiet that follows, then taken off the media thread for a while and put back (its reader
// started again): the packets' timestamps never go back, and keep the media clock across the pause
// when the sender aligned over it; when it did not (a short pause), they fall behind by the pause
// at most, and keep the steps.
void TestAudio::theStepsOverQuietPacketsAreNotCountedTwiceAfterAPause_data()
{
    QTest::addColumn<int>("pauseMs");
    QTest::newRow("longer than the sender's gap") << 400;
    QTest::newRow("shorter than the sender's gap") << 60;
}

void TestAudio::theStepsOverQuietPacketsAreNotCountedTwiceAfterAPause()
{
    QFETCH(int, pauseMs);
    const NullMicrophone microphone;
    MSFilter *reader = microphone.reader;
    QVERIFY(reader);
    WireRig wire(microphone.factory, reader);
    QVERIFY(wire.ok());
    MSFilter *encoder = wire.encoder;
    MSFilter *sender = wire.sender;
    constexpr int tickMs = 10;
    constexpr int awayMs = 300;
    // The media time each packet left at, by the session's count of packets sent.
    std::vector<int> sentAt;
    std::vector<std::uint16_t> numbers;
    std::vector<std::uint32_t> stamps;
    const HeldUpRun ran = tickWithAHoldUp(
        {reader, encoder, sender}, tickMs, awayMs, awayMs * BXPulseCapture::writeOffEvery + 1000,
        [&](int at, qint64, bool) {
            reader->desc->process(reader);
            const bool came = !ms_queue_empty(reader->outputs[0]);
            encoder->desc->process(encoder);
            sender->desc->process(sender);
            sentAt.resize(std::size_t(rtp_session_get_stats(wire.session)->packet_sent), at);
            wire.read(numbers, stamps);
            return came;
        },
        Pause{pauseMs, {}, 0});
    QCOMPARE(ran.clockMoved, 0);
    QVERIFY2(ran.firstAudioAt >= 0 && ran.resumedAt >= 0, "the microphone never came");
    wire.expectEveryPacket(sentAt.size(), numbers, stamps);
    if (QTest::currentTestFailed())
        return;
    constexpr int perMs = 8;
    // The packets before the pause and after it.
    const auto firstAfter = std::size_t(
        std::find_if(sentAt.begin(), sentAt.end(), [&](int at) { return at > ran.pausedAt; }) -
        sentAt.begin());
    QVERIFY(firstAfter > 0 && firstAfter < stamps.size());
    // Before the pause the hold-up's time was written off, as on any call.
    const qint64 spanBefore = qint64(stamps[firstAfter - 1] - stamps.front()) / perMs + 20;
    const qint64 sentBefore = qint64(firstAfter) * 20;
    const qint64 owed = awayMs - BXPulseCapture::slackMs - tickMs;
    QVERIFY2(
        spanBefore - sentBefore > owed - BXPulseCapture::writeOffMs - tickMs,
        qPrintable(
            QStringLiteral("%1 ms written off before the pause").arg(spanBefore - sentBefore)));
    // The sender aligned over the pause when the media time between the packets on either side
    // was past its gap (more than a fifth of a second beyond the packet).
    const int pausedFor = sentAt[firstAfter] - sentAt[firstAfter - 1];
    const bool aligned = (pausedFor - 20) * perMs > 8000 / 5;
    const qint64 jumpMs = qint64(std::int32_t(stamps[firstAfter] - stamps[firstAfter - 1])) / perMs;
    const qint64 spanMs = qint64(stamps.back() - stamps.front()) / perMs + 20;
    const qint64 mediaMs = ran.lastTick + tickMs - ran.firstAudioAt;
    const QString figures =
        QStringLiteral("timestamps over %1 ms, media clock %2 ms; packets paused %3 ms (%4), "
                       "their timestamps %5 ms apart")
            .arg(spanMs)
            .arg(mediaMs)
            .arg(pausedFor)
            .arg(aligned ? QStringLiteral("aligned") : QStringLiteral("kept"))
            .arg(jumpMs);
    // Never ahead of the media clock but by a packet and the slack: the audio written off is
    // stepped over once. (The audio that had come when the reader started again leaves in its
    // first packets at once, and the sender aligns them on the time they leave.)
    QVERIFY2(spanMs <= mediaMs + 20 + BXPulseCapture::slackMs, qPrintable(figures));
    if (aligned) {
        // Back on the media clock, but what is not sent yet.
        QVERIFY2(spanMs + notYetSentMs(tickMs) >= mediaMs, qPrintable(figures));
    } else {
        // Behind it by the pause at most: the steps over the audio written off stay.
        QVERIFY2(spanMs + pausedFor + notYetSentMs(tickMs) >= mediaMs, qPrintable(figures));
    }
}

// The media library changes a call's graph while it is off the media thread: another RTP sender
// after the microphone, or its sender given another session. After a hold-up before the change,
// whose quiet audio was written off on the packets that left then, and another after it, the
// quiet audio written off is stepped over on the packets that leave now: they keep the media
// clock on the wire.
void TestAudio::quietPacketsAreSteppedOverOnTheSenderOfAChangedGraph_data()
{
    QTest::addColumn<bool>("anotherSender");
    QTest::newRow("another sender") << true;
    QTest::newRow("the sender given another session") << false;
}

void TestAudio::quietPacketsAreSteppedOverOnTheSenderOfAChangedGraph()
{
    QFETCH(bool, anotherSender);
    const NullMicrophone microphone;
    MSFilter *reader = microphone.reader;
    QVERIFY(reader);
    WireRig before(microphone.factory, reader);
    WireRig after(microphone.factory, nullptr);
    QVERIFY(before.ok() && after.ok());
    constexpr int tickMs = 10;
    constexpr int awayMs = 300;
    // The filters run after the reader; the media time each packet left at on the new wire.
    std::vector<MSFilter *> sending{before.encoder, before.sender};
    std::vector<int> sentAt;
    std::vector<std::uint16_t> numbers;
    std::vector<std::uint32_t> stamps;
    std::vector<std::uint16_t> numbersBefore;
    std::vector<std::uint32_t> stampsBefore;
    Pause pause;
    pause.ms = 60;
    pause.awayMs = awayMs;
    pause.rebuild = [&] {
        if (anotherSender) {
            ms_filter_unlink(reader, 0, before.encoder, 0);
            after.link(reader);
            sending = {after.encoder, after.sender};
        } else {
            ms_filter_call_method(before.sender, MS_RTP_SEND_SET_SESSION, after.session);
        }
        std::vector<MSFilter *> graph{reader};
        graph.insert(graph.end(), sending.begin(), sending.end());
        return graph;
    };
    const HeldUpRun ran = tickWithAHoldUp(
        {reader, before.encoder, before.sender}, tickMs, awayMs,
        awayMs * BXPulseCapture::writeOffEvery + 1000,
        [&](int at, qint64, bool) {
            reader->desc->process(reader);
            const bool came = !ms_queue_empty(reader->outputs[0]);
            for (MSFilter *f : sending)
                f->desc->process(f);
            sentAt.resize(std::size_t(rtp_session_get_stats(after.session)->packet_sent), at);
            before.read(numbersBefore, stampsBefore);
            after.read(numbers, stamps);
            return came;
        },
        pause);
    QCOMPARE(ran.clockMoved, 0);
    QVERIFY2(ran.firstAudioAt >= 0 && ran.resumedAt >= 0, "the microphone never came");
    after.expectEveryPacket(sentAt.size(), numbers, stamps);
    if (QTest::currentTestFailed())
        return;
    constexpr int perMs = 8;
    // From the first packet on the new wire to the last tick: the hold-up after the change was
    // written off (fewer packets sent than that time, within a packet), and the timestamps span
    // the media time, ahead by a packet and the slack at most (the audio that had come when the
    // reader started again leaves in its first packets at once), behind by what is not sent yet.
    const qint64 spanMs = qint64(stamps.back() - stamps.front()) / perMs + 20;
    const qint64 mediaMs = ran.lastTick + tickMs - sentAt.front();
    const qint64 sentMs = qint64(stamps.size()) * 20;
    const QString figures = QStringLiteral("timestamps over %1 ms, %2 ms sent, media clock %3 ms")
                                .arg(spanMs)
                                .arg(sentMs)
                                .arg(mediaMs);
    const qint64 owed = awayMs - BXPulseCapture::slackMs - tickMs;
    QVERIFY2(spanMs - sentMs > owed - BXPulseCapture::writeOffMs - tickMs, qPrintable(figures));
    QVERIFY2(spanMs <= mediaMs + 20 + BXPulseCapture::slackMs &&
                 spanMs + notYetSentMs(tickMs) >= mediaMs,
             qPrintable(figures));
}

// Each time the sound server runs dry in a call because the media thread was away, the user hears
// a click: it is counted, and the count is read beside the rest of the calls' audio. A call's
// writer on the private server is given audio until the server plays it, then its media thread is
// held up past the server's buffer, or keeps time with nothing more to hand over until the server
// ran dry.
void TestAudio::theSpeakersDropoutsAreCounted_data()
{
    QTest::addColumn<int>("awayMs");
    QTest::addColumn<bool>("counted");
    // The media thread held up for longer than the server's buffer lasts: the server runs dry, and
    // the far end's audio of that time comes late, a gap the user hears.
    QTest::newRow("the media thread away") << 400 << true;
    // The media thread keeps time but hands nothing more: at a call's start the media library hands
    // a second of silence before the far end's first packet, which may come later. The server plays
    // all it was handed and runs dry waiting for more; nothing the user hears is missing. Counted
    // as a dropout, it made every call's start report a click.
    QTest::newRow("nothing more to play") << 0 << false;
}

void TestAudio::theSpeakersDropoutsAreCounted()
{
    QFETCH(int, awayMs);
    QFETCH(bool, counted);
    const quint64 before = engine_->core().callAudio().speakerRanDry;
    MSFactory *factory = ms_factory_new_with_voip_and_directories("/dev/null", nullptr);
    QVERIFY(factory);
    const auto freeFactory = qScopeGuard([factory] { ms_factory_destroy(factory); });
    MSSndCard *card = pulseCard(factory, MS_SND_CARD_CAP_PLAYBACK, "Null Output", false);
    QVERIFY(card);
    MSFilter *writer = ms_snd_card_create_writer(card);
    QVERIFY(writer);
    const auto freeWriter = qScopeGuard([writer] { ms_filter_destroy(writer); });
    int rate = 8000;
    int channels = 1;
    ms_filter_call_method(writer, MS_FILTER_SET_SAMPLE_RATE, &rate);
    ms_filter_call_method(writer, MS_FILTER_SET_NCHANNELS, &channels);
    QVERIFY(BXPulsePlayback::setContent(writer, BXPulsePlayback::Content::call));
    MSQueue input;
    ms_queue_init(&input);
    writer->inputs[0] = &input;
    const ParkedTicker parked;
    MSTicker *ticker = parked.get();
    writer->ticker = ticker;
    const auto stop = qScopeGuard([&] {
        writer->desc->postprocess(writer);
        writer->inputs[0] = nullptr;
        writer->ticker = nullptr;
        ms_queue_flush(&input);
    });
    writer->desc->preprocess(writer);
    QElapsedTimer clock;
    clock.start();
    // The media clock, a tick every 10 ms, each with 10 ms of audio or none. This thread stands in
    // for the media thread; how late it came to its ticks is measured as the writer measures it.
    std::uint64_t at = 0;
    BXTickLateness lateness;
    std::uint64_t longestAway = 0;
    auto tick = [&](bool feed) {
        if (feed) {
            mblk_t *m = allocb(160, 0);
            for (int i = 0; i < 80; ++i) {
                const auto v = std::int16_t(i % 2 == 0 ? 3000 : -3000);
                std::memcpy(m->b_wptr, &v, 2);
                m->b_wptr += 2;
            }
            ms_queue_put(&input, m);
        }
        at += 10;
        ticker->time = at;
        longestAway = std::max(longestAway, lateness.away(at, BXTickLateness::clockMs()));
        writer->desc->process(writer);
    };
    // Ticks in step with the clock (those missed run back to back first) until `done`.
    auto inStep = [&](bool feed, const std::function<bool()> &done) {
        const QDeadlineTimer deadline(10000);
        for (;;) {
            while (at + 10 <= std::uint64_t(clock.elapsed()))
                tick(feed);
            if (done() || deadline.hasExpired())
                return done();
            QTest::qWait(2);
        }
    };
    auto ranDry = [&] { return engine_->core().callAudio().speakerRanDry - before; };
    // A call's audio until the server plays it (its sink may start it late), and a little more.
    QVERIFY(inStep(true, [&] { return BXPulsePlayback::playedMs(writer) > 0; }));
    const qint64 playing = clock.elapsed();
    QVERIFY(inStep(true, [&] { return clock.elapsed() - playing >= 200; }));
    const std::uint64_t emptiedBefore = BXPulsePlayback::emptied(writer);
    if (counted) {
        // Held up: no tick, then the ticks missed run back to back with the audio of their time.
        std::this_thread::sleep_for(std::chrono::milliseconds(awayMs));
        QVERIFY2(inStep(true, [&] { return ranDry() > 0; }),
                 qPrintable(QStringLiteral("the server ran dry %1 times while the media thread was "
                                           "away; none was counted as a dropout")
                                .arg(BXPulsePlayback::emptied(writer) - emptiedBefore)));
        return;
    }
    // Nothing more comes until the server has run dry, then the far end's audio again.
    QVERIFY(inStep(false, [&] { return BXPulsePlayback::emptied(writer) > emptiedBefore; }));
    const qint64 dry = clock.elapsed();
    QVERIFY(inStep(true, [&] { return clock.elapsed() - dry >= 300; }));
    // On a loaded machine the system may hold this thread up too, real-time or not: the server's
    // running dry soon after is then a dropout, rightly counted, and the case was not met.
    if (ranDry() != 0 && longestAway > BXPulsePlayback::awayMs)
        QSKIP(qPrintable(QStringLiteral("the machine held this thread up for %1 ms: the media "
                                        "thread did not keep time")
                             .arg(longestAway)));
    QVERIFY2(ranDry() == 0,
             qPrintable(QStringLiteral("the server ran dry with nothing more to play while the "
                                       "media thread kept time, and %1 dropouts were counted")
                            .arg(ranDry())));
}

// Calls hold what comes from the network for a fixed 100 ms, whatever the line does: enough for
// 0-80 ms of jitter, and a delay that does not move. An adaptive buffer grew with each burst of
// late packets and came down only slowly; a shorter one broke up on a jittery line. What the
// library was told is what it reports.
void TestAudio::callsUseAFixedJitterBuffer()
{
    const BXSipCore::CallAudio audio = engine_->core().callAudio();
    QVERIFY(!audio.adaptiveJitterBuffer);
    QCOMPARE(audio.jitterBufferMs, 100);
    // An engine that is not running gives nothing to read.
    SipEngine idle;
    QCOMPARE(idle.core().callAudio().jitterBufferMs, -1);
}

// Calls on a loudspeaker cancel the echo with the engine's canceller, which plays the far end as
// it comes (theFarEndLeavesTheEchoCancellerAsItComes), not with the library's own.
void TestAudio::loudspeakerCallsUseTheEnginesEchoCanceller()
{
    QCOMPARE(engine_->core().callAudio().echoCanceller,
             QString::fromLatin1(BXEchoCanceller::filterName));
}

void TestAudio::backlogIsRemovedOnlyPastItsLimit_data()
{
    QTest::addColumn<qulonglong>("leastFill");
    QTest::addColumn<int>("frame");
    QTest::addColumn<int>("rate");
    QTest::addColumn<qulonglong>("frames");
    // 8 kHz mono: 16 bytes a ms, the limit (5 ms) is 80 bytes.
    QTest::newRow("nothing played in the window") << qulonglong(SIZE_MAX) << 2 << 8000 << 0ULL;
    QTest::newRow("drained") << 0ULL << 2 << 8000 << 0ULL;
    QTest::newRow("at the limit") << 80ULL << 2 << 8000 << 0ULL;
    QTest::newRow("past the limit: all of it") << 96ULL << 2 << 8000 << 48ULL;
    QTest::newRow("one fill of 10 ms") << 160ULL << 2 << 8000 << 80ULL;
    QTest::newRow("whole frames only") << 337ULL << 2 << 8000 << 168ULL;
    QTest::newRow("16 kHz at the limit") << 160ULL << 2 << 16000 << 0ULL;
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

// A far end that pauses beyond what the media library fills in leaves the server nothing to play:
// it runs dry while the media thread keeps time, no dropout, and the media clock runs on while
// nothing is handed over. The delay the call then settles at is learnt anew, so that audio handed
// over ahead of time later on (a packet filled in and then played as well) is still found and
// leaves from the quiet stretches. Measured against the delay before the pause, it stayed as delay
// for the rest of the call.
void TestAudio::audioAheadIsFoundAfterAPause()
{
    constexpr int rate = 8000;
    constexpr std::size_t tick = 80;
    BXPulsePlayback::Playout playout;
    playout.start(BXPulsePlayback::Content::call, 2, rate, 0);
    std::size_t handed = 0;
    std::size_t played = 0;
    auto run = [&](int from, int to, std::size_t frames) {
        for (int now = from; now < to; now += 10) {
            const std::vector<unsigned char> quiet(frames * 2, 0);
            playout.put(quiet.data(), quiet.size());
            handed += frames;
            // The server has room for all of it.
            played += playout.take(rate, false, std::uint64_t(now)).size() / 2;
        }
    };
    run(0, 3000, tick);
    // The far end pauses; then the server has played all it had.
    run(3000, 5000, 0);
    playout.serverEmptied();
    run(5000, 7000, tick);
    // 20 ms handed over ahead of time.
    run(7000, 7010, tick + 160);
    run(7010, 10000, tick);
    QVERIFY2(handed - played == 160,
             qPrintable(QStringLiteral("%1 ms handed over ahead of time after the pause stayed")
                            .arg(int(160 - (handed - played)) / 8)));
}

void TestAudio::lateCallAudioIsDroppedAfterTheServerRanDry_data()
{
    QTest::addColumn<bool>("call");
    QTest::addColumn<int>("soundMs");
    QTest::addColumn<int>("pauseMs");
    QTest::addColumn<int>("stallAtMs");
    QTest::addColumn<int>("stallMs");
    QTest::addColumn<int>("fillAtMs");
    QTest::addColumn<int>("fills");
    QTest::addColumn<int>("startMs");
    QTest::addColumn<bool>("dropped");
    QTest::addColumn<int>("driftMs");
    // Sounds and pauses as in the rig's bursts, and as in speech.
    QTest::newRow("call, held up in a pause")
        << true << 150 << 850 << 3300 << 250 << 0 << 0 << 100 << true << 20;
    QTest::newRow("call, held up in a sound")
        << true << 150 << 850 << 3050 << 250 << 0 << 0 << 100 << true << 20;
    QTest::newRow("call, late audio loud")
        << true << 150 << 850 << 3900 << 250 << 0 << 0 << 100 << true << 20;
    QTest::newRow("call, held up long")
        << true << 150 << 850 << 3300 << 600 << 0 << 0 << 100 << true << 20;
    QTest::newRow("call, words") << true << 300 << 60 << 3100 << 300 << 0 << 0 << 100 << true << 20;
    QTest::newRow("call, within the server's buffer")
        << true << 150 << 850 << 3300 << 60 << 0 << 0 << 100 << false << 20;
    QTest::newRow("tone, held up")
        << false << 150 << 850 << 3300 << 250 << 0 << 0 << 100 << false << 20;
    QTest::newRow("tone, held up in a sound")
        << false << 300 << 60 << 3100 << 300 << 0 << 0 << 100 << false << 20;
    // A packet not there in time is filled in (concealment), and the packet itself still
    // follows: the server never runs dry, yet each fill adds its length to the delay. It must be
    // gone soon after, however little it adds up to.
    QTest::newRow("call, one fill in a sound")
        << true << 150 << 850 << 0 << 0 << 3050 << 1 << 60 << false << 2;
    QTest::newRow("call, fills in a sound")
        << true << 150 << 850 << 0 << 0 << 3020 << 3 << 60 << false << 2;
    QTest::newRow("call, fills in a pause")
        << true << 150 << 850 << 0 << 0 << 3400 << 2 << 60 << false << 2;
    QTest::newRow("call, fills in words")
        << true << 300 << 60 << 0 << 0 << 3100 << 3 << 60 << false << 2;
    QTest::newRow("call, fills while the server is full")
        << true << 150 << 850 << 0 << 0 << 3020 << 3 << 100 << false << 2;
}

// A model of the speaker stream: the media thread hands 10 ms a tick to the writer, and the sound
// server (a 100 ms buffer that, once dry, waits to hold startMs before it plays on) plays it in
// real time. The media thread is held up once, then hands over all it owed at once; or it fills
// in a 10 ms block (a copy of the last one) now and then, 40 ms apart. A call comes back at the
// delay it had (and the cushion it keeps once the server ran dry) from its next sound on, every
// sound it could play in time whole; only what came
// late after the server ran dry, or was filled in, is dropped, and only from the pauses where
// there are any. A tone is played whole, every sound of it, however late.
void TestAudio::lateCallAudioIsDroppedAfterTheServerRanDry()
{
    QFETCH(bool, call);
    QFETCH(int, soundMs);
    QFETCH(int, pauseMs);
    QFETCH(int, stallAtMs);
    QFETCH(int, stallMs);
    QFETCH(int, fillAtMs);
    QFETCH(int, fills);
    QFETCH(int, startMs);
    QFETCH(bool, dropped);
    QFETCH(int, driftMs);
    constexpr int rate = 8000;
    constexpr int perMs = rate / 1000;
    constexpr int tickMs = 10;
    constexpr std::size_t serverFrames = std::size_t(BXPulsePlayback::serverBufferMs) * perMs;
    // The server may start to play before its buffer is full: what comes ahead of time later
    // then goes into the room left rather than waiting here.
    const std::size_t startFrames = std::size_t(startMs) * perMs;
    const int cycleMs = soundMs + pauseMs;
    const std::size_t sound = std::size_t(soundMs) * perMs;
    const std::size_t cycle = std::size_t(cycleMs) * perMs;
    // A sound's frames hold the sound's number (modulo 8) and their own place in it, loud; a
    // pause is faint noise.
    auto sample = [&](std::size_t n) {
        const std::size_t at = n % cycle;
        if (at < sound)
            return std::int16_t(1000 + int((n / cycle) % 8) * 3000 + int(at));
        return std::int16_t(int(n % 7) * 40 - 120);
    };
    BXPulsePlayback::Playout playout;
    playout.start(call ? BXPulsePlayback::Content::call : BXPulsePlayback::Content::whole, 2, rate,
                  0);
    std::deque<std::int16_t> server;
    bool playing = false;
    bool ranDry = false;
    std::uint64_t ticks = 0;
    int owed = 0;
    std::size_t late = 0;
    bool grew = false;
    // Each frame played, and when (in frames of real time).
    std::vector<std::pair<std::int16_t, std::size_t>> played;
    const int totalMs = std::max(9000, stallAtMs + stallMs + 4 * cycleMs);
    for (int now = 0; now < totalMs; now += tickMs) {
        if (playing) {
            for (std::size_t i = 0; i < std::size_t(tickMs) * perMs; ++i) {
                if (server.empty()) {
                    ranDry = true;
                    playing = false;
                    break;
                }
                played.emplace_back(server.front(), std::size_t(now) * perMs + i);
                server.pop_front();
            }
        }
        if (now >= stallAtMs && now < stallAtMs + stallMs) {
            ++owed;
            continue;
        }
        const bool fill = fills > 0 && now >= fillAtMs && now < fillAtMs + fills * 40 &&
                          (now - fillAtMs) % 40 == 0;
        for (int t = 0; t <= owed; ++t, ++ticks) {
            std::vector<std::int16_t> block(std::size_t(tickMs) * perMs);
            for (std::size_t i = 0; i < block.size(); ++i)
                block[i] = sample(std::size_t(ticks) * block.size() + i);
            if (fill && ticks > 0) {
                std::vector<std::int16_t> filler(block.size());
                for (std::size_t i = 0; i < filler.size(); ++i)
                    filler[i] = sample(std::size_t(ticks - 1) * block.size() + i);
                playout.put(reinterpret_cast<const unsigned char *>(filler.data()),
                            filler.size() * 2);
            }
            playout.put(reinterpret_cast<const unsigned char *>(block.data()), block.size() * 2);
            const std::size_t writable =
                (serverFrames > server.size() ? serverFrames - server.size() : 0) * 2;
            if (ranDry && call)
                grew = true;
            const std::vector<unsigned char> &out =
                playout.take(writable, std::exchange(ranDry, false), ticks * tickMs,
                             (server.size() > serverFrames ? server.size() - serverFrames : 0) * 2);
            // Beyond what the server asks for, only the cushion of a call whose server ran dry.
            QVERIFY(out.size() <= writable + std::size_t(playout.cushionMs()) * perMs * 2);
            QVERIFY(playout.cushionMs() == (grew ? BXPulsePlayback::cushionStepMs : 0));
            for (std::size_t i = 0; i + 1 < out.size(); i += 2) {
                std::int16_t v;
                std::memcpy(&v, out.data() + i, 2);
                server.push_back(v);
            }
            late += playout.lateDropped();
            if (!playing && server.size() >= startFrames)
                playing = true;
        }
        owed = 0;
    }
    // The sounds as they were played: when each began, and whether it was whole.
    struct Heard {
        std::size_t at = 0;
        std::size_t frames = 0;
        bool inOrder = true;
    };
    std::map<std::size_t, Heard> heard;
    std::size_t number = 0;
    std::size_t lastPlace = 0;
    for (std::size_t i = 0; i < played.size(); ++i) {
        const int v = played[i].first;
        if (v < 1000)
            continue;
        const std::size_t place = std::size_t(v - 1000) % 3000;
        const std::size_t mod = std::size_t(v - 1000) / 3000;
        // A sound goes on after a gap (the silence a server that ran dry was given) where its
        // place goes on.
        const bool begins = heard.empty() || number % 8 != mod ||
                            (played[i - 1].first < 1000 && place <= lastPlace);
        if (begins) {
            // The next sound whose number matches: sounds are played in order.
            if (!heard.empty())
                ++number;
            while (number % 8 != mod)
                ++number;
            heard[number].at = played[i].second - place;
            heard[number].inOrder = place == 0;
        } else {
            heard[number].inOrder = heard[number].inOrder && place == lastPlace + 1;
        }
        lastPlace = place;
        ++heard[number].frames;
    }
    QVERIFY(heard.count(0));
    const auto delayOf = [&](std::size_t k) { return qint64(heard[k].at) - qint64(k * cycle); };
    const qint64 before = delayOf(0);
    // Sounds the media thread could not hand over in time: they began before the server's buffer
    // ran out, or came while the thread was held up.
    const std::size_t stallStart = std::size_t(stallAtMs) * perMs;
    const std::size_t stallEnd = std::size_t(stallAtMs + stallMs) * perMs;
    // What was filled in may stay for a third of a second (a short hold-up of the media thread
    // hands over its audio as late), then goes in the next pause.
    constexpr int fillGoneMs = 700;
    const std::size_t fillStart = std::size_t(fillAtMs) * perMs;
    const std::size_t fillEnd = std::size_t(fillAtMs + fills * 40) * perMs;
    auto held = [&](std::size_t k) {
        return (k * cycle < stallEnd && k * cycle + sound + serverFrames > stallStart) ||
               (fills > 0 && k * cycle < fillEnd + std::size_t(fillGoneMs) * perMs &&
                k * cycle + sound > fillStart);
    };
    const std::size_t sounds = std::size_t(totalMs - 2 * cycleMs) * perMs / cycle;
    for (std::size_t k = 0; k < sounds; ++k) {
        const QString what = QStringLiteral("sound %1 (%2 ms)").arg(k).arg(k * cycleMs);
        QVERIFY2(heard.count(k), qPrintable(what + QStringLiteral(" not heard")));
        if (held(k) && call)
            continue;
        QVERIFY2(
            heard[k].frames == sound && heard[k].inOrder,
            qPrintable(what + QStringLiteral(": %1 frames of %2").arg(heard[k].frames).arg(sound)));
        if (!call)
            continue;
        // Within driftMs of the delay before: one packet of the far end after the server ran
        // dry, and the cushion it then keeps; after fills, the delay it had.
        const qint64 cushion =
            grew && k * cycle >= stallStart ? qint64(BXPulsePlayback::cushionStepMs) * perMs : 0;
        const qint64 drift = delayOf(k) - before - cushion;
        QVERIFY2(
            std::abs(drift) <= driftMs * perMs,
            qPrintable(what +
                       QStringLiteral(": %1 ms later than the first").arg(double(drift) / perMs)));
    }
    QCOMPARE(late > 0, dropped);
    if (!call) {
        // Nothing left out: the frames played are those handed over, in order.
        for (std::size_t n = 0; n < played.size(); ++n)
            QVERIFY2(played[n].first == sample(n), qPrintable(QString::number(n)));
    }
}

void TestAudio::aStarvedSpeakerRidesOutTheNextHoldUp_data()
{
    QTest::addColumn<int>("startHeldUpMs");
    QTest::addColumn<int>("holdUpMs");
    QTest::addColumn<int>("serverHeldUpMs");
    QTest::addColumn<int>("dries");
    QTest::addColumn<int>("cushionMs");
    // Within the server's buffer: nothing changes.
    QTest::newRow("short hold-ups") << 0 << 40 << 0 << 0 << 0;
    // As measured on a busy desktop: the first runs the server dry, the others are ridden out.
    QTest::newRow("hold-ups of a busy desktop") << 0 << 92 << 0 << 1 << 60;
    QTest::newRow("longer hold-ups") << 0 << 150 << 0 << 2 << 120;
    // The server itself stops playing for a while (as measured: 275 ms), the media thread on
    // time: what piles up meanwhile stays beside the server, and goes as any backlog does.
    QTest::newRow("then the server held up") << 0 << 92 << 275 << 1 << 60;
    // As the call begins: the delay stays.
    QTest::newRow("held up as the call begins") << 120 << 40 << 0 << 1 << 0;
}

// The model of lateCallAudioIsDroppedAfterTheServerRanDry, with the server's buffer as measured
// (it holds about half of the 100 ms asked for, the sink the rest) and the media thread held up
// for startHeldUpMs as the call begins, then for holdUpMs every 3 s from 4 s on, five times, then a
// long stretch without hold-ups (in which the server itself may be held up). The server runs dry
// only until the cushion covers the hold-ups; after each time, the call plays on at a steady delay,
// the delay before plus the cushion; and once the hold-ups are over, the cushion shrinks and the
// call comes back to the delay it had.
void TestAudio::aStarvedSpeakerRidesOutTheNextHoldUp()
{
    QFETCH(int, startHeldUpMs);
    QFETCH(int, holdUpMs);
    QFETCH(int, serverHeldUpMs);
    QFETCH(int, dries);
    QFETCH(int, cushionMs);
    constexpr int rate = 8000;
    constexpr int perMs = rate / 1000;
    constexpr int tickMs = 10;
    constexpr std::size_t serverFrames = std::size_t(50) * perMs;
    constexpr int firstMs = 4000;
    constexpr int everyMs = 3000;
    constexpr int holdUps = 5;
    // Sounds of 150 ms and pauses of 850 ms.
    auto sample = [](std::size_t n) {
        const std::size_t at = n % std::size_t(1000 * perMs);
        return at < std::size_t(150 * perMs) ? std::int16_t(8000 + int(at % 100))
                                             : std::int16_t(int(n % 7) * 40 - 120);
    };
    BXPulsePlayback::Playout playout;
    playout.start(BXPulsePlayback::Content::call, 2, rate, 0);
    std::deque<std::int16_t> server;
    bool playing = false;
    bool ranDry = false;
    int ranDryTimes = 0;
    std::uint64_t ticks = 0;
    int owed = 0;
    // Frames between the media graph and the ear, at the end of each second.
    std::map<int, qint64> delay;
    std::map<int, qint64> cushion;
    const int shrinkMs = BXPulsePlayback::cushionMaxMs / BXPulsePlayback::cushionShrinkMs *
                         BXPulsePlayback::cushionHoldMs;
    const int totalMs = firstMs + holdUps * everyMs + shrinkMs + 10000;
    // The server's own hold-up, once the media thread's are over, with time to settle after.
    const int serverHeldAtMs = firstMs + holdUps * everyMs + 4000;
    for (int now = 0; now < totalMs; now += tickMs) {
        const bool serverHeld = now >= serverHeldAtMs && now < serverHeldAtMs + serverHeldUpMs;
        if (playing && !serverHeld) {
            for (std::size_t i = 0; i < std::size_t(tickMs) * perMs; ++i) {
                if (server.empty()) {
                    ranDry = true;
                    ++ranDryTimes;
                    playing = false;
                    break;
                }
                server.pop_front();
            }
        }
        const int since = now - firstMs;
        if ((since >= 0 && since < holdUps * everyMs && since % everyMs < holdUpMs) ||
            (now >= 500 && now < 500 + startHeldUpMs)) {
            ++owed;
            continue;
        }
        for (int t = 0; t <= owed; ++t, ++ticks) {
            std::vector<std::int16_t> block(std::size_t(tickMs) * perMs);
            for (std::size_t i = 0; i < block.size(); ++i)
                block[i] = sample(std::size_t(ticks) * block.size() + i);
            playout.put(reinterpret_cast<const unsigned char *>(block.data()), block.size() * 2);
            const std::size_t writable =
                (serverFrames > server.size() ? serverFrames - server.size() : 0) * 2;
            const std::vector<unsigned char> &out =
                playout.take(writable, std::exchange(ranDry, false), ticks * tickMs,
                             (server.size() > serverFrames ? server.size() - serverFrames : 0) * 2);
            for (std::size_t i = 0; i + 1 < out.size(); i += 2) {
                std::int16_t v;
                std::memcpy(&v, out.data() + i, 2);
                server.push_back(v);
            }
            if (!playing && server.size() >= serverFrames)
                playing = true;
        }
        owed = 0;
        if (now % 1000 == 990) {
            delay[now / 1000] = qint64(server.size() + playout.queuedBytes() / 2) / perMs;
            cushion[now / 1000] = playout.cushionMs();
        }
    }
    QCOMPARE(ranDryTimes, dries);
    const qint64 before = delay[firstMs / 1000 - 1];
    // Between hold-ups the call plays at a steady delay: the delay before and the cushion kept
    // then.
    for (int k = 1; k <= holdUps; ++k) {
        const int second = (firstMs + k * everyMs) / 1000 - 1;
        const QString what = QStringLiteral("%1 s: %2 ms, then %3 ms, %4 ms before, cushion %5 ms")
                                 .arg(second)
                                 .arg(delay[second - 1])
                                 .arg(delay[second])
                                 .arg(before)
                                 .arg(cushion[second]);
        QVERIFY2(std::abs(delay[second] - delay[second - 1]) <= 10, qPrintable(what));
        QVERIFY2(std::abs(delay[second] - before - cushion[second]) <= 20, qPrintable(what));
    }
    QCOMPARE(cushion[(firstMs + holdUps * everyMs) / 1000], qint64(cushionMs));
    // Some seconds after the server's hold-up, the call is back at its delay and cushion.
    const int afterServer = (serverHeldAtMs + 6000) / 1000;
    QVERIFY2(std::abs(delay[afterServer] - before - cushion[afterServer]) <= 20,
             qPrintable(QStringLiteral("%1 s: %2 ms, %3 ms before, cushion %4 ms")
                            .arg(afterServer)
                            .arg(delay[afterServer])
                            .arg(before)
                            .arg(cushion[afterServer])));
    // The hold-ups over, the cushion goes and the call is back at the delay it had.
    QCOMPARE(playout.cushionMs(), 0);
    const qint64 after = delay[totalMs / 1000 - 1];
    QVERIFY2(std::abs(after - before) <= 20,
             qPrintable(QStringLiteral("%1 ms, %2 ms before").arg(after).arg(before)));
}

void TestAudio::theFarEndLeavesTheEchoCancellerAsItComes_data()
{
    // The microphone's audio as the media thread finds it, tick by tick (ms), over and over.
    QTest::addColumn<QList<int>>("microphone");
    QTest::newRow("in step") << QList<int>{10};
    QTest::newRow("held up now and then") << QList<int>{10, 10, 10, 0, 0, 0, 0, 0, 60, 10, 10};
    QTest::newRow("held up long") << QList<int>{10, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 140};
    QTest::newRow("uneven blocks") << QList<int>{0, 20, 6, 14, 10};
    QTest::newRow("no microphone") << QList<int>{0};
}

// A call on a loudspeaker, whose media thread is held up now and then on a busy desktop: the far
// end's voice leaves the echo canceller for the speaker in the tick it came, every sample of it,
// whatever the microphone does, and the microphone's audio goes on to the far end, the echo
// removed. (The library's own canceller plays the voice in step with the microphone: silence
// while the microphone hands over more than the voice has, the voice kept waiting, later and
// later through the call.)
void TestAudio::theFarEndLeavesTheEchoCancellerAsItComes()
{
    QFETCH(QList<int>, microphone);
    constexpr int rate = 8000;
    constexpr std::size_t block = 80;
    MSFactory *factory = ms_factory_new_with_voip_and_directories("/dev/null", nullptr);
    QVERIFY(factory);
    BXEchoCanceller::install(factory);
    BXEchoCanceller::install(factory);
    MSFilter *canceller = ms_factory_create_filter_from_name(factory, BXEchoCanceller::filterName);
    QVERIFY(canceller);
    int r = rate;
    QCOMPARE(ms_filter_call_method(canceller, MS_FILTER_SET_SAMPLE_RATE, &r), 0);
    int tail = 250;
    QCOMPARE(ms_filter_call_method(canceller, MS_ECHO_CANCELLER_SET_TAIL_LENGTH, &tail), 0);
    MSQueue queues[4];
    for (MSQueue &q : queues)
        ms_queue_init(&q);
    canceller->inputs[0] = &queues[0];
    canceller->inputs[1] = &queues[1];
    canceller->outputs[0] = &queues[2];
    canceller->outputs[1] = &queues[3];
    MSTicker *ticker = ms_ticker_new();
    canceller->ticker = ticker;
    canceller->desc->preprocess(canceller);
    auto put = [](MSQueue *q, const std::vector<std::int16_t> &samples) {
        mblk_t *m = allocb(int(samples.size() * 2), 0);
        std::memcpy(m->b_wptr, samples.data(), samples.size() * 2);
        m->b_wptr += samples.size() * 2;
        ms_queue_put(q, m);
    };
    std::size_t micIn = 0;
    std::size_t micOut = 0;
    std::uint32_t noise = 51;
    // 20 s of a call.
    for (std::size_t tick = 0; tick < 2000; ++tick) {
        std::vector<std::int16_t> voice(block);
        for (std::size_t i = 0; i < block; ++i)
            voice[i] = std::int16_t((tick * block + i) % 30000);
        put(&queues[0], voice);
        const std::size_t heard =
            std::size_t(microphone[int(tick % std::size_t(microphone.size()))]);
        if (heard > 0) {
            std::vector<std::int16_t> mic(heard * rate / 1000);
            for (std::int16_t &v : mic) {
                noise = noise * 1103515245U + 12345U;
                v = std::int16_t(int((noise >> 16) % 2000) - 1000);
            }
            put(&queues[1], mic);
            micIn += mic.size() * 2;
        }
        canceller->desc->process(canceller);
        std::vector<std::int16_t> played;
        while (mblk_t *m = ms_queue_get(&queues[2])) {
            const auto *from = reinterpret_cast<const std::int16_t *>(m->b_rptr);
            played.insert(played.end(), from, from + (m->b_wptr - m->b_rptr) / 2);
            freemsg(m);
        }
        QVERIFY2(played == voice,
                 qPrintable(QStringLiteral("tick %1: %2 samples of the voice played of %3")
                                .arg(tick)
                                .arg(played.size())
                                .arg(voice.size())));
        while (mblk_t *m = ms_queue_get(&queues[3])) {
            micOut += std::size_t(m->b_wptr - m->b_rptr);
            freemsg(m);
        }
    }
    canceller->desc->postprocess(canceller);
    for (int i = 0; i < 2; ++i) {
        canceller->inputs[i] = nullptr;
        canceller->outputs[i] = nullptr;
    }
    ms_filter_destroy(canceller);
    ms_ticker_destroy(ticker);
    for (MSQueue &q : queues)
        ms_queue_flush(&q);
    ms_factory_destroy(factory);
    // The microphone goes on whole, but for what waits for a whole block of the canceller (8 ms).
    QVERIFY2(micOut <= micIn && micIn - micOut < std::size_t(rate) * 8 / 1000 * 2,
             qPrintable(QStringLiteral("%1 bytes of %2").arg(micOut).arg(micIn)));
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

// The program gives the engine the microphone's state and the calls it goes to at every change
// of a call (placed, answered, held, resumed): the state is applied to each call whose audio can
// take it, and the log holds no failure to apply the gain of what the microphone sends.
void TestAudio::microphoneStateIsAppliedWithoutFailures()
{
    QTemporaryDir dir;
    SipRegistrar registrar;
    for (const char *user : {"alice", "bob"})
        registrar.addUser(QString::fromLatin1(user), QStringLiteral("pw-test"));
    QVERIFY(registrar.start());
    SipParty alice(QStringLiteral("alice"));
    ProcessParty bob(QStringLiteral("bob"), dir.path());
    QVERIFY(startAllOnline(registrar, alice, bob));
    const qsizetype placed = alice.events.size();
    alice.core().placeCall(bob.user, false);
    QVERIFY(alice.waitForEvent(QStringLiteral("call "), 30000, placed));
    const QString id = alice.lastCallID;
    alice.core().setMuted(false, {id}, {}, false); // connecting
    QVERIFY(bob.waitForEvent(QStringLiteral("incoming ")));
    bob.core().answerCall(bob.incomingID());
    QVERIFY(alice.waitForEvent(QStringLiteral("call %1 active").arg(id), 30000, placed));
    alice.core().setMuted(false, {id}, {}, false); // active
    QVERIFY(alice.waitForEvent(QStringLiteral("media %1 secure").arg(id), 30000, placed));
    const qsizetype held = alice.events.size();
    alice.core().setHeld(true, id);
    alice.core().setMuted(false, {}, {id}, false);
    QVERIFY(alice.waitForEvent(QStringLiteral("held ") + id, 30000, held));
    const qsizetype resumed = alice.events.size();
    alice.core().setHeld(false, id);
    alice.core().setMuted(false, {id}, {}, false);
    QVERIFY(alice.waitForEvent(QStringLiteral("media %1 secure").arg(id), 30000, resumed));
    // Muted, then not, while the call's audio runs: no failure either.
    alice.core().setMuted(true, {id}, {}, false);
    alice.core().setMuted(false, {id}, {}, false);
    // The log's lines and the events come in the order the engine wrote them: every line of the
    // call is there once its end is.
    const qsizetype ending = alice.events.size();
    alice.core().hangupCall(id, 0, QString());
    QVERIFY(alice.waitForEvent(QStringLiteral("call %1 ended").arg(id), 30000, ending));
    const QStringList gainFailures = alice.logs.filter(QStringLiteral("Could not apply gain"));
    QVERIFY2(gainFailures.isEmpty(), qPrintable(gainFailures.join(u'\n')));
    QVERIFY2(bob.finish(), qPrintable(bob.status()));
}

void TestAudio::theStoredChoiceHoldsForTheFirstCall_data()
{
    QTest::addColumn<bool>("placed");
    QTest::newRow("a call placed") << true;
    QTest::newRow("a call that rings, then answered") << false;
}

// The program asks for the device list as the engine starts and, when it comes, chooses the
// devices the user stored. An engine signed in and idle has not looked for the devices, so the
// list comes with the first call: that call's audio still plays on the stored speaker, not on the
// desktop's default.
void TestAudio::theStoredChoiceHoldsForTheFirstCall()
{
    QFETCH(bool, placed);
    const QString sinkModule =
        pulse_
            ->pactlOutput({QStringLiteral("load-module"), QStringLiteral("module-null-sink"),
                           QStringLiteral("sink_name=headset"),
                           QStringLiteral("sink_properties=device.description=Casque")})
            .value_or(QString());
    const auto unload = qScopeGuard([&] {
        if (!sinkModule.isEmpty())
            pulse_->pactl({QStringLiteral("unload-module"), sinkModule});
    });
    QVERIFY(!sinkModule.isEmpty());
    QTemporaryDir dir;
    SipRegistrar registrar;
    for (const char *user : {"alice", "bob"})
        registrar.addUser(QString::fromLatin1(user), QStringLiteral("pw-test"));
    QVERIFY(registrar.start());
    SipParty alice(QStringLiteral("alice"));
    ProcessParty bob(QStringLiteral("bob"), dir.path());
    QVERIFY(alice.core().startWithCAFile(registrar.caFile()));
    bool chosen = false;
    alice.core().audioDevicesLater(false, [&](const QList<BXAudioDevice> &devices) {
        for (const BXAudioDevice &device : devices) {
            if (device.output && device.name == QStringLiteral("Casque"))
                alice.core().setInputDevice(-1, device.id);
        }
        chosen = true;
    });
    alice.registerAt(registrar, QStringLiteral("Alice Test"));
    QVERIFY(alice.waitForEvent(QStringLiteral("reg online")));
    QVERIFY(bob.startOnline(registrar));
    QVERIFY(!chosen);
    const qsizetype mark = pulse_->log().size();
    QString id;
    if (placed) {
        id = connectCall(alice, bob);
    } else {
        const qsizetype ringing = alice.events.size();
        bob.core().placeCall(alice.user, false);
        QVERIFY(alice.waitForEvent(QStringLiteral("incoming "), 30000, ringing));
        id = alice.incomingID(ringing);
        // The user answers a ringing call after the list has come.
        QTRY_VERIFY_WITH_TIMEOUT(chosen, 20000);
        alice.core().answerCall(id);
        QVERIFY(alice.waitForEvent(QStringLiteral("media %1 secure").arg(id), 30000, ringing));
    }
    QVERIFY(!id.isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(chosen, 20000);
    QTRY_VERIFY_WITH_TIMEOUT(!sinksPlayedInto(*pulse_, mark).isEmpty(), 20000);
    const qsizetype ending = alice.events.size();
    alice.core().hangupCall(id, 0, QString());
    QVERIFY(alice.waitForEvent(QStringLiteral("call %1 ended").arg(id), 30000, ending));
    // Every stream of the call (the library may open its speaker again as the call settles).
    const QStringList sinks = sinksPlayedInto(*pulse_, mark);
    QVERIFY2(sinks.count(QStringLiteral("headset")) == sinks.size(), qPrintable(sinks.join(u' ')));
    QVERIFY2(bob.finish(), qPrintable(bob.status()));
}

QTEST_GUILESS_MAIN(TestAudio)
#include "tst_audio.moc"
