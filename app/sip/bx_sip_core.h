#pragma once

// The one object through which the application uses the SIP library. See bx_sip_queue.h for the
// threading and ownership contract: every command below runs on the SIP queue, the waiting ones
// block the (main) caller until the queue answers, the others return at once.

#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

class BXSipQueue;
struct BXSipState;

// One sound device as the application sees it. The id is stable for a name across rescans.
struct BXAudioDevice {
    int id = 0;
    QString name;
    bool input = false;
    bool output = false;
    // The library's default input/output: the devices it uses while the user has chosen none.
    bool defaultInput = false;
    bool defaultOutput = false;
    bool operator==(const BXAudioDevice &) const = default;
};

class BXSipCore : public QObject
{
    Q_OBJECT

public:
    // The user agent announced over SIP, exactly as it goes on the wire.
    static constexpr const char *userAgent = "RedevovAvir/1.0.12 (macOS)";

    // Settings that only tests change: audio from and to files instead of sound devices, and the
    // keep-alive period. Given before start.
    struct TestOptions {
        bool useFiles = false;
        QString playFile;   // what the microphone "hears" (a WAV file)
        QString recordFile; // where the speaker's audio goes (appended to)
        std::chrono::milliseconds keepAlivePeriod{20000};
        // Runs on the SIP thread as a start begins, before the library's core is made.
        std::function<void()> beforeStart;
        // Runs on the SIP thread once the library's core is made, before its transports are set;
        // false fails the start there, as a transport the system refuses does.
        std::function<bool()> afterCoreMade;
        // Runs on the SIP thread as a teardown begins; the one set when stop() is called.
        std::function<void()> beforeTearDown;
        // Runs on the SIP thread after each keep-alive check: when it began, whether it found the
        // registration up, and whether it registered again.
        std::function<void(std::chrono::steady_clock::time_point at, bool registered,
                           bool reregistered)>
            keepAliveChecked;
        // Runs on the SIP thread as each command of the audio test (tone, monitor, stop) begins.
        std::function<void()> beforeAudioTest;
        // The sound server reads nothing of the test tone for its first this long of the media
        // clock, as a server held up on a busy machine: the tone's graph runs on meanwhile, and
        // its audio waits in the speaker's writer and the server's buffer.
        std::chrono::milliseconds toneHeldUp{0};
    };

    explicit BXSipCore(QObject *parent = nullptr);
    ~BXSipCore() override;

    // The receiver of events: a QObject on the main thread implementing BXSipDelegate. Held
    // weakly; nullptr drops events.
    void setDelegate(QObject *delegate);
    QObject *delegate() const;
    bool started() const;
    void setLevelHandler(std::function<void(float)> handler);
    void setTestOptions(const TestOptions &options);

    // Creates and starts the library's core on the SIP queue and returns at once; `done` is
    // called on the main thread with the result, unless the engine is gone by then. Commands
    // given meanwhile run after the start, in order (and do nothing when it failed). Main
    // thread only.
    void start(const QString &caFile, std::function<void(bool started)> done);
    // The device list, handed to `deliver` on the main thread once the SIP queue has it (empty
    // while the engine is not running).
    void audioDevicesLater(bool rescan, std::function<void(QList<BXAudioDevice>)> deliver);

    // Tears the engine down on the SIP queue, after a start still queued or running, and returns
    // at once: from now on the engine counts as not started. `done` is called on the main thread
    // once it is down (later, never inside this call), unless the engine is gone by then. A start
    // asked for afterwards runs once the teardown is over. Main thread only.
    void stop(std::function<void()> done = {});

    // The audio test, answered on the main thread once the SIP thread has run it (unless the
    // engine is gone by then), later, never inside the call: nothing waits for the SIP thread.
    // An engine that is not running answers false. Main thread only.
    // Plays the test tone; `played` says whether it plays.
    void playTestTone(std::function<void(bool played)> played);
    // Starts the microphone monitor; `started` says whether it runs.
    void startMicMonitor(std::function<void(bool started)> started);
    // Drops the level handler at once, then stops the tone and the monitor on the SIP thread,
    // after the commands given before.
    void stopAudioTestLater();

    // Waiting commands (main thread only; the program itself uses none but the engine's
    // start for tests and tools).
    bool startWithCAFile(const QString &caFile);
    QList<BXAudioDevice> audioDevicesRescan(bool rescan);
    QList<BXAudioDevice> audioDevices() { return audioDevicesRescan(false); }
    QList<BXAudioDevice> refreshedAudioDevices() { return audioDevicesRescan(true); }
    bool playTestTone();
    bool startMicMonitor();
    void stopAudioTest();

    // Queued commands.
    void registerHost(const QString &host, int port, const QString &user, const QString &password,
                      const QString &display, int expires, const QString &instance);
    void updateDisplay(const QString &display);
    void unregister();
    void handleNetworkChange();
    void placeCall(const QString &number, bool anonymous);
    void answerCall(const QString &callID);
    void hangupCall(const QString &callID, int status, const QString &reason);
    void setHeld(bool held, const QString &callID);
    void sendDTMF(const QString &digits, const QString &callID);
    void transferCall(const QString &callID, const QString &target);
    void transferCallReplacing(const QString &callID, const QString &consultCallID);
    void setMuted(bool muted, const QStringList &active, const QStringList &held, bool conference);
    // A negative number leaves that side as it is: choosing only a microphone never moves the
    // speaker.
    void setInputDevice(int input, int output);
    void subscribeBLF(const QStringList &extensions, const QString &domain);
    void unsubscribeBLF();

    // Emitting operations: callable on any thread; each posts to the delegate on the main thread.
    void emitLog(const QString &line);
    void emitRegistration(const QString &state);
    void emitIncoming(const QString &callID, const QString &from, const QString &name,
                      bool autoAnswer);
    void emitCall(const QString &callID, const QString &state, int code, const QString &remote);
    void emitCallNotPlaced(int code);
    void emitMedia(const QString &callID, bool secure);
    void emitHoldReady(const QString &callID);
    void emitBLF(const QString &extension, const QString &state, bool known);
    void emitLevel(float level);

    // Digits received from the remote party (RFC 2833), on the main thread. For tests.
    void setDtmfObserver(std::function<void(const QString &callID, const QString &digit)> observer);

    // Live calls known to the engine (for tests and diagnostics).
    QStringList callIDs() const;
    // The library's view of one call: its state name, then " muted" and " conference" when they
    // apply; empty for an unknown call. For tests and diagnostics.
    QString callDiagnostics(const QString &callID) const;
    // How the engine paces the library: whether it rests now, whether it rests in the SIP
    // stack's loop (rather than on a timer), and how many times the library ran since the start.
    // Asking does not disturb the rest. For tests and diagnostics.
    struct Pace {
        bool resting = false;
        bool inStack = false;
        quint64 runs = 0;
    };
    Pace pace() const;
    // What the library gives calls: its jitter buffer, adaptive or not, and its size in ms (-1
    // while the engine is down); the echo canceller of calls on a loudspeaker; since the process
    // started, the times the sound server ran dry while playing a call, and the ms of silence
    // filled in for a late microphone and of its late audio left out; what the audio threads were
    // granted by the system or the desktop's real-time service (BXRealtime::summary()). For tests
    // and diagnostics.
    struct CallAudio {
        bool adaptiveJitterBuffer = false;
        int jitterBufferMs = -1;
        QString echoCanceller;
        quint64 speakerRanDry = 0;
        quint64 microphoneFilledMs = 0;
        quint64 microphoneDroppedMs = 0;
        QString realtime;
    };
    CallAudio callAudio() const;
    // Calls still held in memory, live or ended: the engine's own records and the library's call
    // history. Ended calls leave nothing behind once released. For tests and diagnostics.
    int retainedCalls() const;

private:
    // Stops the test tone of `generation` once it is over (BXSipMedia::toneOver); SIP thread.
    void stopToneWhenOver(std::int64_t generation, std::chrono::steady_clock::time_point asked);
    template <typename F> void post(F &&deliver);
    // Hands an answer to the main thread (from the SIP thread).
    template <typename F> void answer(F &&deliver);
    void perform(std::function<void(BXSipState &)> work);
    bool create(const QString &caFile, const TestOptions &options); // SIP thread.
    bool playToneHere(const std::function<void()> &hook);           // SIP thread.
    bool startMonitorHere(const std::function<void()> &hook);       // SIP thread.
    // One start of the audio test (the tone, the monitor), run on the SIP thread after the
    // test's hook; its outcome goes to `done` on the main thread.
    using AudioTestStep = bool (BXSipCore::*)(const std::function<void()> &hook);
    void answerAudioTest(AudioTestStep step, std::function<void(bool)> done);
    void stopAudioTestHere(const std::function<void()> &hook); // SIP thread.
    void tearDown();                                           // SIP thread.

    std::unique_ptr<BXSipQueue> m_queue;
    std::unique_ptr<BXSipState> m_state; // Touched on the SIP thread only.
    std::atomic<bool> m_up{false};
    // A start was asked for and no stop since (main thread).
    std::atomic<bool> m_requested{false};
    mutable QMutex m_delegateMutex;
    QPointer<QObject> m_delegate;
    std::function<void(float)> m_levelHandler;
    std::function<void(const QString &, const QString &)> m_dtmfObserver;
    std::chrono::steady_clock::time_point m_lastLevel{};
    TestOptions m_testOptions;
    QString m_caFile;

    friend struct BXSipState;
};
