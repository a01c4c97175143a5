#include "sip_engine.h"

#include "engine_commands.h"

#include <QMetaObject>

SipEngine::SipEngine(QObject *parent) : QObject(parent), m_core(new BXSipCore(this))
{
    m_core->setDelegate(this);
}

SipEngine::~SipEngine()
{
    m_core->setDelegate(nullptr);
}

template <typename F> void SipEngine::later(F &&work)
{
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
        if (onLog)
            onLog(line);
    });
}

void SipEngine::sipRegistrationState(const QString &state)
{
    later([this, state] {
        if (onRegistration)
            onRegistration(state);
    });
}

void SipEngine::sipIncomingCall(const QString &callID, const QString &from, const QString &name,
                                bool autoAnswer)
{
    later([=, this] {
        if (onIncoming)
            onIncoming(callID, from, name, autoAnswer);
    });
}

void SipEngine::sipCall(const QString &callID, const QString &state, int code,
                        const QString &remote)
{
    later([=, this] {
        if (onCall)
            onCall(callID, state, code, remote);
    });
}

void SipEngine::sipCallMedia(const QString &callID, bool secure)
{
    later([=, this] {
        if (onMedia)
            onMedia(callID, secure);
    });
}

void SipEngine::sipCallHeld(const QString &callID)
{
    later([=, this] {
        if (onHeld)
            onHeld(callID);
    });
}

void SipEngine::sipBLF(const QString &extension, const QString &state, bool known)
{
    later([=, this] {
        if (onBLF)
            onBLF(extension, state, known);
    });
}

namespace {
// The commands of an engine they own, whose events go on to the application's handlers.
class OwningEngineCommands final : public EngineCommands
{
public:
    OwningEngineCommands(std::unique_ptr<SipEngine> engine, SipEvents &events)
        : EngineCommands(engine->core()), m_engine(std::move(engine))
    {
        SipEvents *to = &events;
        m_engine->onLog = [to](const QString &line) {
            if (to->onLog)
                to->onLog(line);
        };
        m_engine->onRegistration = [to](const QString &state) {
            if (to->onRegistration)
                to->onRegistration(state);
        };
        m_engine->onIncoming = [to](const QString &id, const QString &number, const QString &name,
                                    bool autoAnswer) {
            if (to->onIncoming)
                to->onIncoming(id, number, name, autoAnswer);
        };
        m_engine->onCall = [to](const QString &id, const QString &phase, int code,
                                const QString &remote) {
            if (to->onCall)
                to->onCall(id, phase, code, remote);
        };
        m_engine->onMedia = [to](const QString &id, bool secure) {
            if (to->onMedia)
                to->onMedia(id, secure);
        };
        m_engine->onHeld = [to](const QString &id) {
            if (to->onHeld)
                to->onHeld(id);
        };
        m_engine->onBLF = [to](const QString &extension, const QString &state, bool known) {
            if (to->onBLF)
                to->onBLF(extension, state, known);
        };
    }

private:
    std::unique_ptr<SipEngine> m_engine;
};
} // namespace

std::unique_ptr<SipCommands> makeSipEngine(SipEvents &events)
{
    return std::make_unique<OwningEngineCommands>(std::make_unique<SipEngine>(), events);
}
