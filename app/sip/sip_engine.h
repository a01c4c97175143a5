#pragma once

#include "bx_sip_core.h"
#include "bx_sip_delegate.h"
#include "sip_commands.h"
#include "sip_events.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

// The application's side of the SIP engine: it owns the one BXSipCore, is its delegate, and hands
// each event to the handler installed by the state object (its own SipEvents, or the ones given
// at its creation), through a second queued pass on the main thread (so an event reaches a handler
// after two passes, in the order the engine emitted it). Commands go straight to core(). Lives on
// the main thread.
class SipEngine : public QObject, public BXSipDelegate, public SipEvents
{
    Q_OBJECT
    Q_INTERFACES(BXSipDelegate)

public:
    // `events`: where the events go (Not owned; outlives the engine); its own handlers when null.
    explicit SipEngine(QObject *parent = nullptr, SipEvents *events = nullptr);
    ~SipEngine() override;

    BXSipCore &core() { return *m_core; }

    // Starts the microphone monitor with a handler of levels (0 to 1, main thread, at most one
    // every 0.05 s). When the monitor cannot start, no handler stays installed.
    bool startMicMonitor(std::function<void(float)> handler);

    void sipLog(const QString &line) override;
    void sipRegistrationState(const QString &state) override;
    void sipIncomingCall(const QString &callID, const QString &from, const QString &name,
                         bool autoAnswer) override;
    void sipCall(const QString &callID, const QString &state, int code,
                 const QString &remote) override;
    void sipCallNotPlaced(int code) override;
    void sipCallMedia(const QString &callID, bool secure) override;
    void sipCallHeld(const QString &callID) override;
    void sipBLF(const QString &extension, const QString &state, bool known) override;

private:
    template <typename F> void later(F &&work);

    SipEvents *m_events;
    BXSipCore *m_core; // Owned (child).
};

// The engine and its commands as one object: the events go to `events` (Not owned; outlives
// the result). What the program loads from its engine module.
std::unique_ptr<SipCommands> makeSipEngine(SipEvents &events);
