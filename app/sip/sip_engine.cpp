/*
 * Receives the core's delegate calls and passes each on as a queued call that looks up its handler
 * in the SipEvents only when it runs. A handler installed or replaced in between is therefore the
 * one that gets the event, and an empty one drops it. makeSipEngine joins such an engine with its
 * commands in one object, which fixes the order in which they are torn down.
 */
#include "sip_engine.h"

#include "engine_commands.h"

#include <QMetaObject>

SipEngine::SipEngine(QObject *parent, SipEvents *events)
    : QObject(parent), m_events(events ? events : this), m_core(new BXSipCore(this))
{
    m_core->setDelegate(this);
}

SipEngine::~SipEngine()
{
    // The core is a child, deleted only by the QObject destructor, when this class's part is
    // already gone; detaching first keeps it from calling a delegate that no longer exists.
    m_core->setDelegate(nullptr);
}

template <typename F> void SipEngine::later(F &&work)
{
    // With this object as the context, calls still queued when it is deleted are discarded, so the
    // captured `this` is not used after its end. Qt keeps the queued calls in order.
    QMetaObject::invokeMethod(this, std::forward<F>(work), Qt::QueuedConnection);
}

bool SipEngine::startMicMonitor(std::function<void(float)> handler)
{
    m_core->setLevelHandler([handler = std::move(handler)](float level) {
        if (handler)
            handler(level);
    });
    const bool ok = m_core->startMicMonitor();
    if (!ok)
        m_core->setLevelHandler(nullptr);
    return ok;
}

void SipEngine::sipLog(const QString &line)
{
    later([this, line] {
        if (m_events->onLog)
            m_events->onLog(line);
    });
}

void SipEngine::sipRegistrationState(const QString &state)
{
    later([this, state] {
        if (m_events->onRegistration)
            m_events->onRegistration(state);
    });
}

void SipEngine::sipIncomingCall(const QString &callID, const QString &from, const QString &name,
                                bool autoAnswer)
{
    // Capturing by value copies the strings, as the references are no longer valid once the queued
    // call runs.
    later([=, this] {
        if (m_events->onIncoming)
            m_events->onIncoming(callID, from, name, autoAnswer);
    });
}

void SipEngine::sipCall(const QString &callID, const QString &state, int code,
                        const QString &remote)
{
    later([=, this] {
        if (m_events->onCall)
            m_events->onCall(callID, state, code, remote);
    });
}

void SipEngine::sipCallNotPlaced(int code)
{
    later([this, code] {
        if (m_events->onCallNotPlaced)
            m_events->onCallNotPlaced(code);
    });
}

void SipEngine::sipCallMedia(const QString &callID, bool secure)
{
    later([=, this] {
        if (m_events->onMedia)
            m_events->onMedia(callID, secure);
    });
}

void SipEngine::sipCallHeld(const QString &callID)
{
    later([=, this] {
        if (m_events->onHeld)
            m_events->onHeld(callID);
    });
}

void SipEngine::sipBLF(const QString &extension, const QString &state, bool known)
{
    later([=, this] {
        if (m_events->onBLF)
            m_events->onBLF(extension, state, known);
    });
}

namespace {
// The commands of an engine they own.
class OwningEngineCommands final : public EngineCommands
{
public:
    // The base is initialised before m_engine, so the core is taken from the engine while the
    // parameter still holds it; moving the pointer does not move the engine.
    explicit OwningEngineCommands(std::unique_ptr<SipEngine> engine)
        : EngineCommands(engine->core()), m_engine(std::move(engine))
    {}
    // The sounds stopped before have a moment to close their streams; quitting waits no longer.
    ~OwningEngineCommands() override { BXPulseSound::waitForEnd(std::chrono::seconds(1)); }

private:
    // Destroyed after the destructor's body, so the engine and its core still exist during the
    // wait for the sounds.
    std::unique_ptr<SipEngine> m_engine;
};
} // namespace

std::unique_ptr<SipCommands> makeSipEngine(SipEvents &events)
{
    return std::make_unique<OwningEngineCommands>(std::make_unique<SipEngine>(nullptr, &events));
}
