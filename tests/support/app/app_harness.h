#pragma once

#include "call_presenter.h"
#include "diagnostic_log.h"
#include "fake_clock.h"
#include "fake_platform.h"
#include "https_fixture.h"
#include "platform/audio_clip.h"
#include "platform/file_downloads.h"
#include "platform/microphone_access.h"
#include "platform/notifier.h"
#include "platform/sound_player.h"
#include "sip/sip_commands.h"
#include "state/app_model.h"
#include "state/local_data.h"
#include "state_seed.h"
#include "store/disk_cache.h"
#include "store/media_cache.h"
#include "store/secret_store.h"

#include <QSettings>
#include <QStringList>
#include <QTemporaryDir>

// Records every engine command as one line of text, e.g. "hangup c1 486 Busy Here".
class RecordingSip final : public SipCommands
{
public:
    QStringList commands;
    QStringList take()
    {
        QStringList taken = commands;
        commands.clear();
        return taken;
    }

    // "start <file>" (answers `startAnswer`, at once or, with `answerStartLater`, when the test
    // calls answerStart()), "register <host> <port> <user> <password> [<display>] <expires>
    // <instance>", "display [<name>]", "unregister".
    bool startAnswer = true;
    bool answerStartLater = false;
    std::function<void(bool)> heldStart;
    void start(const QString &caFile, const QString &instance,
               std::function<void(bool)> started) override;
    // Hands `startAnswer` to the start held back; false when none is.
    bool answerStart();
    void registerHost(const QString &host, int port, const QString &user, const QString &password,
                      const QString &display, int expires, const QString &instance) override;
    void updateDisplay(const QString &display) override;
    void unregister() override;
    void placeCall(const QString &number, bool anonymous) override;
    void answerCall(const QString &callID) override;
    void hangupCall(const QString &callID, int status, const QString &reason) override;
    void setHeld(bool held, const QString &callID) override;
    void sendDTMF(const QString &digits, const QString &callID) override;
    void transferCall(const QString &callID, const QString &target) override;
    void transferCallReplacing(const QString &callID, const QString &consultCallID) override;
    void setMuted(bool muted, const QStringList &active, const QStringList &held,
                  bool conference) override;
    void setInputDevice(int input, int output) override;
    void handleNetworkChange() override;
    void subscribeBLF(const QStringList &extensions, const QString &domain) override;
    void unsubscribeBLF() override;

    // The device list the engine gives (at once); each request is recorded as "list-devices" or
    // "list-devices rescan".
    QList<BXAudioDevice> devices;
    void audioDevices(bool rescan, std::function<void(QList<BXAudioDevice>)> deliver) override;
    // "stop": answers at once, or with `answerStopLater`, when the test calls answerStop().
    bool answerStopLater = false;
    QList<std::function<void()>> heldStops;
    void stop(std::function<void()> stopped) override;
    // Answers the stops held back, in order; false when none is.
    bool answerStop();

    // The audio test: "mic-monitor" (answers `monitorAnswer`; the handler stays only when it
    // starts), "test-tone" (answers `toneAnswer`) and "stop-audio-test" (drops the handler).
    // The answers come in a later turn, or, with `holdAudioAnswers`, when answerAudioTest() is
    // called (it gives how many it gave).
    bool monitorAnswer = true;
    bool toneAnswer = true;
    bool holdAudioAnswers = false;
    std::function<void(float)> levelHandler;
    void startMicMonitor(std::function<void(float)> handler,
                         std::function<void(bool)> started) override;
    void playTestTone(std::function<void(bool)> played) override;
    int answerAudioTest();
    void stopAudioTest() override;
    // Hands a level to the installed handler, as the engine does on the main thread; false when
    // none is installed.
    bool emitLevel(float level);

private:
    void answerAudioTestLater(std::function<void()> answer);
    QList<std::function<void()>> heldAudioAnswers;
    QObject answerContext; // answers still queued are dropped with the fake
};

// Records what the local wipe erases, one word per operation, in order.
class RecordingLocalData final : public LocalData
{
public:
    QStringList erased;
    void removeAllSecrets() override { erased << QStringLiteral("secrets"); }
    void clearTokens() override { erased << QStringLiteral("tokens"); }
    void removeAllSnapshots() override { erased << QStringLiteral("snapshots"); }
    void removeAllMedia() override { erased << QStringLiteral("media"); }
    void clearBadge() override { erased << QStringLiteral("badge"); }
    // The accounts whose folders were opened ("open <id>") and closed ("close"), in order.
    QStringList accounts;
    void openAccount(std::int64_t account) override
    {
        accounts << QStringLiteral("open ") + QString::number(qint64(account));
    }
    void closeAccount() override { accounts << QStringLiteral("close"); }
};

// The secret store in memory.
class MemorySecrets final : public SecretStore
{
public:
    QHash<QString, QString> values;
    std::optional<QString> string(const QString &key) override
    {
        const auto it = values.constFind(key);
        return it == values.constEnd() ? std::nullopt : std::optional<QString>(*it);
    }
    void set(const std::optional<QString> &value, const QString &key) override
    {
        if (value)
            values.insert(key, *value);
        else
            values.remove(key);
    }
};

class RecordingNotifier final : public Notifier
{
public:
    struct Posted {
        QString identifier, title, subtitle, body;
        QHash<QString, QString> payload;
    };
    QList<Posted> posted;
    QStringList removed;
    void post(const QString &identifier, const QString &title, const QString &subtitle,
              const QString &body, const QHash<QString, QString> &payload) override
    {
        posted.append({identifier, title, subtitle, body, payload});
    }
    void remove(const QString &identifier) override { removed << identifier; }
};

class FakePresenter final : public CallPresenter
{
public:
    int presented = 0;
    int hidden = 0;
    void present() override { ++presented; }
    void hide() override { ++hidden; }
};

class FakeSound final : public SoundPlayer
{
public:
    explicit FakeSound(int &stops) : stops(stops) {}
    void stop() override
    {
        playing = false;
        ++stops;
    }
    bool isPlaying() const override { return playing; }
    bool playing = true;
    int &stops;
};

class FakeMicrophone final : public MicrophoneAccess
{
public:
    MicAuthorization authorization = MicAuthorization::Authorized;
    bool answer = true;
    int requests = 0;
    // How long the user takes to answer the question, on `clock` (at once without one).
    Clock *clock = nullptr;
    double answerSeconds = 0;
    MicAuthorization status() const override { return authorization; }
    QCoro::Task<bool> request() override
    {
        ++requests;
        if (clock && answerSeconds > 0)
            co_await clock->sleep(answerSeconds);
        co_return answer;
    }
};

// A voicemail player that writes what happens to it into a shared log: "load <file>",
// "play <file>", "pause <file>", "stop <file>", "end <file>", "release <file>". `latest`, when
// given, points at the newest player while it exists.
class FakeClip final : public AudioClip
{
public:
    FakeClip(QString file, QStringList &log, FakeClip **latest = nullptr)
        : file(std::move(file)), log(log), latest(latest)
    {
        if (latest)
            *latest = this;
    }
    ~FakeClip() override
    {
        log << QStringLiteral("release ") + file;
        if (latest && *latest == this)
            *latest = nullptr;
    }
    // The recording reaches its end.
    void finish()
    {
        playing = false;
        log << QStringLiteral("end ") + file;
        finished();
    }
    void play() override
    {
        playing = true;
        log << QStringLiteral("play ") + file;
    }
    void pause() override
    {
        playing = false;
        log << QStringLiteral("pause ") + file;
    }
    void stop() override
    {
        playing = false;
        log << QStringLiteral("stop ") + file;
    }
    bool isPlaying() const override { return playing; }
    QString file;
    QStringList &log;
    FakeClip **latest;
    bool playing = false;
};

// The state object over fakes. Texts come from the shipped string table, in French.
struct AppHarness {
    // `headset` and `client`: Not owned; none by default. With a client the state object also
    // gets the secrets, the snapshot cache, the host name and the root-certificate file below.
    // `engine` (Not owned) replaces the recording engine when given, and `wipe` (Not owned) the
    // recording local data, and `secretStore` (Not owned) the secrets in memory.
    explicit AppHarness(HeadsetControl *headset = nullptr, APIClient *client = nullptr,
                        SipCommands *engine = nullptr, LocalData *wipe = nullptr,
                        SecretStore *secretStore = nullptr);
    // User defaults in a private file, prepared before the state object reads them.
    QTemporaryDir defaultsDir;
    QSettings defaults;
    RecordingLocalData localData;
    QStringList preferredLanguages{QStringLiteral("fr-CA")};
    RecordingSip sip;
    FakeClock clock;
    RecordingNotifier notifier;
    FakePresenter presenter;
    FakeMicrophone microphone;
    MemorySecrets secrets;
    QTemporaryDir logDir;
    DiagnosticLog log{logDir.filePath(QStringLiteral("log"))};
    QString hostName = QStringLiteral("Office-3");
    // The file the SIP start is given; nothing makes the certificate write fail.
    std::optional<QString> rootCertificates = QStringLiteral("/run/roots.pem");
    // Loads the voicemails' recordings in place of the recording fake (a real player).
    AudioLoader audioLoader;
    // What the start awaits before its first request and the engine's start (the reading of the
    // trusted authorities); nothing by default.
    std::function<QCoro::Task<>()> trustRead;
    int activations = 0;
    // Every settings pane opened, by its anchor.
    QStringList settingsOpened;
    // Whether the desktop has a settings program that shows them.
    bool settingsAvailable = true;
    int ringtonesStarted = 0;
    // Whether a ringtone can play (no media module otherwise: no player is made).
    bool soundAvailable = true;
    int soundStops = 0;
    // The snapshot cache, in a private folder.
    QTemporaryDir cacheDir;
    DiskCache cache{cacheDir.path()};
    // The media cache, in a private folder, on the fake clock.
    QTemporaryDir mediaDir;
    MediaCache media{mediaDir.path(), 1 << 20, clock.function()};
    // Every count handed to the launcher badge, in order.
    QList<qint64> badges;
    // Whether the application counts as the active one.
    bool active = true;
    // Whether the main window counts as in front of the user; how often it was brought forward.
    bool windowShowing = true;
    // Voicemail audio: downloads over HTTPS trusting the test authority, and players that log
    // into `audio` (a file whose contents are "broken" does not load). Files are logged by their
    // name alone.
    HttpsDownloads downloads{[] { return TestCertificates::shared().clientConfiguration(); }};
    QStringList audio;
    FakeClip *latestClip = nullptr; // the newest voicemail player while it exists
    // The file dialogs, the browser and the login items the state object gives the screens.
    FakeFilePicker files;
    RecordingUrlOpener urls;
    FakeLoginItem loginItem;
    AppModel model;

    // The user signs out, as from the settings: through the service when there is a client, the
    // engine told to unregister, then the local wipe after its short grace. False when the engine
    // was never told to unregister (10 s).
    bool signOut();
    // The engine reports a new outgoing call `id` without its remote user, as it first does for
    // the call it is placing: the number the call takes (the one being placed, or none).
    QString numberOfNewCall(const QString &id);

    // A localized text, as the state object shows it.
    static QString text(const char *key);
};
