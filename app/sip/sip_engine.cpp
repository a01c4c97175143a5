#include "sip_engine.h"

#include <QMetaObject>

SipEngine::SipEngine(QObject *parent)
    : QObject(parent), onLog([](const QString &) {}), onRegistration([](const QString &) {}),
      onIncoming([](const QString &, const QString &, const QString &, bool) {}),
      onCall([](const QString &, const QString &, int, const QString &) {}),
      onMedia([](const QString &, bool) {}), onHeld([](const QString &) {}),
      onBLF([](const QString &, const QString &, bool) {}), m_core(new BXSipCore(this))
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
