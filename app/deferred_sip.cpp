/*
 * Stands in for the SIP engine until there is one: the first start makes it, if need be after a
 * worker has loaded its libraries. Most commands go through send, which runs them on the engine,
 * keeps them in m_kept while a start waits for that load, or refuses them. The worker's end comes
 * back to the application's thread as loaded, which has prepared make the engine and replay the
 * kept commands, then runs the work left with whenLoaded. SipModule supplies the Source: what the
 * worker loads and how the module makes the engine.
 */
#include "deferred_sip.h"

#include "platform/own_module.h"
#include "sip_module_build.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLibrary>
#include <QLoggingCategory>
#include <QPointer>
#include <QThreadPool>
#include <QTimer>

#include <utility>

namespace {
Q_LOGGING_CATEGORY(sipModule, "brivane.sip.module")
using Create = SipCommands *(*)(SipEvents *);
} // namespace

DeferredSip::DeferredSip(Source source) : m_source(std::move(source)) {}

DeferredSip::~DeferredSip()
{
    m_engine.reset(); // before the handlers it refers to
}

// When this leaves m_engine null, that is final: start has already set m_tried, so later starts do
// not try again and are answered with false.
void DeferredSip::make()
{
    if (m_source.make)
        m_engine = m_source.make(m_events);
}

void DeferredSip::prepared()
{
    // Cleared before the kept commands run, so that a command given from inside one of them goes
    // to the engine or is refused, rather than joining a list that has already been taken.
    m_preparing = false;
    make();
    // Commands given meanwhile may give more (a start's answer comes later): taken as a whole.
    const QList<Kept> kept = std::exchange(m_kept, {});
    // Replayed in the order given: a start and a registerHost that both came during the load reach
    // the engine in that order. Without an engine, commands that have a refusal are answered and
    // the others are dropped.
    for (const Kept &command : kept) {
        if (m_engine)
            command.run(*m_engine);
        else if (command.refused)
            command.refused();
    }
}

// Commands that owe the caller no answer pass no `refused`, and do nothing when there is neither
// an engine nor a start waiting for one. A refusal is tied to m_context, so it is not delivered
// once that is gone.
void DeferredSip::send(std::function<void(SipCommands &)> run, std::function<void()> refused)
{
    if (m_engine) {
        run(*m_engine);
    } else if (m_preparing) {
        m_kept.append({std::move(run), std::move(refused)});
    } else if (refused) {
        // As an engine that is not running answers: later, on the main thread.
        QTimer::singleShot(0, &m_context, std::move(refused));
    }
}

void DeferredSip::start(const QString &caFile, const QString &instance,
                        std::function<void(bool)> started)
{
    // One attempt for the object's lifetime. The branches differ in where the libraries stand: a
    // load begun by loadAhead is joined, a load still needed is begun, and otherwise the engine is
    // made here and now.
    if (!m_engine && !m_tried) {
        m_tried = true;
        if (m_loading) {
            m_preparing = true; // made once the libraries are in
        } else if (m_source.prepare && !m_loaded) {
            // Set before send below, which then keeps this start instead of refusing it.
            m_preparing = true;
            loadOnWorker();
        } else {
            make();
        }
    }
    // m_preparing is set nowhere but above, so the start that sets it is also the first command
    // kept, ahead of whatever follows during the load.
    send([caFile, instance,
          started](SipCommands &engine) { engine.start(caFile, instance, started); },
         [started] {
             if (started)
                 started(false);
         });
}

void DeferredSip::loadAhead()
{
    // Without a `prepare` there is nothing to load: m_loading stays false and whenLoaded runs its
    // work at once.
    if (m_engine || m_tried || m_loading || m_loaded || !m_source.prepare)
        return;
    loadOnWorker();
}

void DeferredSip::loadOnWorker()
{
    // Set here and not on the worker, so that a whenLoaded or start that follows directly already
    // sees the load under way.
    m_loading = true;
    // The worker gets its own copy of `prepare` and leaves the members alone. Its end is posted to
    // the application object, which can receive it even if this object has gone meanwhile;
    // `context` is then null and loaded is not called.
    QThreadPool::globalInstance()->start(
        [prepare = m_source.prepare, context = QPointer<QObject>(&m_context), this] {
            prepare();
            if (QCoreApplication *app = QCoreApplication::instance())
                QMetaObject::invokeMethod(
                    app,
                    [context, this] {
                        if (context)
                            loaded();
                    },
                    Qt::QueuedConnection);
        });
}

void DeferredSip::whenLoaded(std::function<void()> work)
{
    if (!work)
        return;
    // Waits for a load already under way and does not begin one, so loadAhead has to come first,
    // as it does at the main window's first frame. With no load running the work is done before
    // this returns.
    if (m_loading)
        m_whenLoaded.push_back(std::move(work));
    else
        work();
}

void DeferredSip::loaded()
{
    // Both flags change before anything runs, so that work calling whenLoaded or start from here
    // finds the load over. m_loaded says that the load has ended, not that it succeeded: `prepare`
    // has no result.
    m_loading = false;
    m_loaded = true;
    // The engine is made and has its kept commands before the waiting work runs.
    if (m_preparing)
        prepared();
    for (const std::function<void()> &work : std::exchange(m_whenLoaded, {}))
        work();
}

void DeferredSip::stop(std::function<void()> stopped)
{
    // `stopped` is called without an engine too, since the program's termination waits for it.
    // During a load the stop is kept behind the start and answered after the replay.
    send([stopped](SipCommands &engine) { engine.stop(stopped); },
         [stopped] {
             if (stopped)
                 stopped();
         });
}

void DeferredSip::registerHost(const QString &host, int port, const QString &user,
                               const QString &password, const QString &display, int expires,
                               const QString &instance)
{
    // Captured by value, here and in the commands below, because a kept command runs after the
    // caller's arguments are gone.
    send([=](SipCommands &engine) {
        engine.registerHost(host, port, user, password, display, expires, instance);
    });
}

void DeferredSip::updateDisplay(const QString &display)
{
    send([display](SipCommands &engine) { engine.updateDisplay(display); });
}

void DeferredSip::unregister()
{
    send([](SipCommands &engine) { engine.unregister(); });
}

void DeferredSip::placeCall(const QString &number, bool anonymous)
{
    send([=](SipCommands &engine) { engine.placeCall(number, anonymous); });
}

void DeferredSip::answerCall(const QString &callID)
{
    send([callID](SipCommands &engine) { engine.answerCall(callID); });
}

void DeferredSip::hangupCall(const QString &callID, int status, const QString &reason)
{
    send([=](SipCommands &engine) { engine.hangupCall(callID, status, reason); });
}

void DeferredSip::setHeld(bool held, const QString &callID)
{
    send([=](SipCommands &engine) { engine.setHeld(held, callID); });
}

void DeferredSip::sendDTMF(const QString &digits, const QString &callID)
{
    send([=](SipCommands &engine) { engine.sendDTMF(digits, callID); });
}

void DeferredSip::transferCall(const QString &callID, const QString &target)
{
    send([=](SipCommands &engine) { engine.transferCall(callID, target); });
}

void DeferredSip::transferCallReplacing(const QString &callID, const QString &consultCallID)
{
    send([=](SipCommands &engine) { engine.transferCallReplacing(callID, consultCallID); });
}

void DeferredSip::setMuted(bool muted, const QStringList &active, const QStringList &held,
                           bool conference)
{
    send([=](SipCommands &engine) { engine.setMuted(muted, active, held, conference); });
}

void DeferredSip::setInputDevice(int input, int output)
{
    send([=](SipCommands &engine) { engine.setInputDevice(input, output); });
}

void DeferredSip::handleNetworkChange()
{
    send([](SipCommands &engine) { engine.handleNetworkChange(); });
}

void DeferredSip::subscribeBLF(const QStringList &extensions, const QString &domain)
{
    send([=](SipCommands &engine) { engine.subscribeBLF(extensions, domain); });
}

void DeferredSip::unsubscribeBLF()
{
    send([](SipCommands &engine) { engine.unsubscribeBLF(); });
}

void DeferredSip::audioDevices(bool rescan, std::function<void(QList<BXAudioDevice>)> deliver)
{
    // A refusal delivers an empty list, so the caller gets an answer either way.
    send([rescan, deliver](SipCommands &engine) { engine.audioDevices(rescan, deliver); },
         [deliver] {
             if (deliver)
                 deliver({});
         });
}

std::unique_ptr<SipSound> DeferredSip::playSound(const SipSoundClip &clip, int loops,
                                                 std::function<void()> ended)
{
    // The caller needs the sound's handle at once, so this cannot be kept for later: without an
    // engine the result is null and `ended` is not called.
    return m_engine ? m_engine->playSound(clip, loops, std::move(ended)) : nullptr;
}

void DeferredSip::loadSound(const QString &path, std::function<void(SipSoundClip)> decoded)
{
    send([path, decoded](SipCommands &engine) { engine.loadSound(path, decoded); },
         [decoded] {
             if (decoded)
                 decoded({});
         });
}

void DeferredSip::startMicMonitor(std::function<void(float)> handler,
                                  std::function<void(bool)> started)
{
    // Goes past send: a request made during the load is not kept, so the monitor does not start by
    // itself once the engine is there.
    if (m_engine)
        m_engine->startMicMonitor(std::move(handler), std::move(started));
    else
        answerLater(std::move(started));
}

void DeferredSip::playTestTone(std::function<void(bool)> played)
{
    if (m_engine)
        m_engine->playTestTone(std::move(played));
    else
        answerLater(std::move(played));
}

void DeferredSip::stopAudioTest()
{
    send([](SipCommands &engine) { engine.stopAudioTest(); });
}

namespace SipModule {

namespace {
const OwnModule &module()
{
    // Built at the first call and shared from then on; C++ makes that initialisation safe between
    // the worker and the main thread, which both come here.
    static const OwnModule engine{
        QStringLiteral("SIP engine module"), QStringLiteral(BRIVANE_SIP_MODULE_FILE),
        QStringLiteral(BRIVANE_SIP_MODULE_VERSION), QString::fromUtf8(BRIVANE_SIP_MODULE_BUILD_DIR),
        // Kept as plain text in the program, where a look at the file
        // finds it.
        QString::fromUtf8(BRIVANE_SIP_MODULE_INSTALL_DIR), "brivane_sip_engine_version",
        "brivane_sip_engine_create", &sipModule};
    return engine;
}
} // namespace

QString fileName()
{
    return module().fileName;
}

QString version()
{
    return module().version;
}

QStringList folders(const QString &programFolder)
{
    return module().folders(programFolder);
}

QStringList programFolders()
{
    return folders(QCoreApplication::applicationDirPath());
}

DeferredSip::Source from(const QStringList &folders)
{
    // Looked up once, when the source is made. An empty path leaves `prepare` unset, so the first
    // start goes straight to `make` without a worker.
    const QString path = module().find(folders);
    DeferredSip::Source source;
    source.make = [path, folders](SipEvents &events) -> std::unique_ptr<SipCommands> {
        const auto create = reinterpret_cast<Create>(module().entry(path, folders));
        // The module hands over a plain pointer, which the unique_ptr owns from here on. A missing
        // entry gives null, and the commands are then refused.
        return create ? std::unique_ptr<SipCommands>(create(&events)) : nullptr;
    };
    // Loading the stack's libraries is most of the cost: done on the worker, the main thread's
    // load then finds them in place. A module of this program's version then sets up there
    // what the engine's start would otherwise wait for.
    if (!path.isEmpty())
        source.prepare = [path] {
            // The library stays loaded when this object goes out of scope, as QLibrary unloads
            // only on an explicit unload().
            QLibrary library(path);
            if (!library.load())
                return;
            const auto *version =
                reinterpret_cast<const char *>(library.resolve("brivane_sip_engine_version"));
            // The strings must be equal: a module of another version is left without its
            // preparation.
            if (!version || QString::fromUtf8(version) != module().version)
                return;
            // The symbol is optional; a module that lacks it has just had its libraries loaded.
            if (const auto prepare =
                    reinterpret_cast<void (*)()>(library.resolve("brivane_sip_engine_prepare")))
                prepare();
        };
    return source;
}

} // namespace SipModule
