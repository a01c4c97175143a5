#pragma once

#include "sip_commands.h"
#include "sip_events.h"

#include <QObject>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

// The SIP engine, made when it is first started: the program loads the SIP stack's libraries
// then, not before its first window, and on a worker thread, not on the main one. Until the
// first start the engine is not running, and each command does what it does on an engine that
// is not running: nothing, an empty device list, a refused audio test. From the first start until
// the engine is made, the commands are kept and handed to it in order (an audio test is refused
// meanwhile). When no engine can be made, every start is answered "not started". Main thread.
class DeferredSip final : public SipCommands
{
public:
    // Makes the engine, whose events go to the given handlers; null when it cannot.
    using Factory = std::function<std::unique_ptr<SipCommands>(SipEvents &events)>;
    struct Source {
        Factory make;
        // Run once on a worker thread before `make` is first called (the loading of the
        // engine's libraries); none: `make` is called at the first start.
        std::function<void()> prepare;
    };
    explicit DeferredSip(Source source);
    ~DeferredSip() override;

    // The handlers of the engine's events, installed before or after it is made.
    SipEvents &events() { return m_events; }
    bool made() const { return m_engine != nullptr; }
    // Starts loading the engine's libraries on the worker now, ahead of the first start (a
    // stored session registers as soon as the first window is up): the start then makes the
    // engine as soon as they are in, and nothing is loaded twice. The engine itself is still
    // made only by the first start. Does nothing once loading has begun or without a
    // preparation.
    void loadAhead();
    // Whether the engine's libraries are being loaded (ahead of the first start or for it).
    bool loading() const { return m_loading; }
    // Runs `work` on this thread once the libraries being loaded are in (after the engine a start
    // waited for is made), or at once when none are being loaded: a library this thread loads
    // meanwhile would wait for theirs.
    void whenLoaded(std::function<void()> work);

    void start(const QString &caFile, const QString &instance,
               std::function<void(bool)> started) override;
    void stop(std::function<void()> stopped) override;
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
    void audioDevices(bool rescan, std::function<void(QList<BXAudioDevice>)> deliver) override;
    void startMicMonitor(std::function<void(float)> handler,
                         std::function<void(bool)> started) override;
    void playTestTone(std::function<void(bool)> played) override;
    // Nothing until the engine is made (no call can ring before).
    std::unique_ptr<SipSound> playSound(const SipSoundClip &clip, int loops,
                                        std::function<void()> ended) override;
    // Kept until the engine is made, as the other commands are.
    void loadSound(const QString &path, std::function<void(SipSoundClip)> decoded) override;
    void stopAudioTest() override;

private:
    // A command kept until the engine is made, and what it answers when none can be.
    struct Kept {
        std::function<void(SipCommands &)> run;
        std::function<void()> refused;
    };
    // Runs the command on the engine, keeps it while the engine is being prepared, or else
    // answers `refused` later.
    void send(std::function<void(SipCommands &)> run, std::function<void()> refused = {});
    void make();
    void loadOnWorker();
    void loaded();
    void prepared();

    Source m_source;
    bool m_tried = false;
    // From the first start until the engine is made: commands are kept meanwhile.
    bool m_preparing = false;
    // The worker's preparation has begun (at the first start or ahead of it) / has ended.
    bool m_loading = false;
    bool m_loaded = false;
    QList<Kept> m_kept;
    std::vector<std::function<void()>> m_whenLoaded;
    SipEvents m_events;
    // Made after the handlers and gone before them: its events refer to them.
    std::unique_ptr<SipCommands> m_engine;
    // The context of the answers given later without an engine, and of the end of the worker's
    // preparation.
    QObject m_context;
};

namespace SipModule {
// The file name of the engine module.
QString fileName();
// The version of the module this program takes: made by the build from the program's version
// and the interface the two share. A module names its own in the exported text
// "brivane_sip_engine_version".
QString version();
// The folders a program in `programFolder` looks in: the build folder when it runs from there
// (the module is built beside it), else the installation's library folder, both fixed at build
// time.
QStringList folders(const QString &programFolder);
// The folders of this program.
QStringList programFolders();
// Makes the engine from the module in the first of `folders` that holds one, loaded on a worker
// thread; the factory gives null (and says why in the log) when the module is missing, cannot be
// loaded or is of another version (then nothing of it is called).
DeferredSip::Source from(const QStringList &folders);
} // namespace SipModule
