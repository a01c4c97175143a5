#pragma once

// Paces the library's Core::iterate() on the SIP thread. While anything is under way (a call, a
// registration, a SIP transaction, a command just given or an event just received) the library
// runs every 20 ms, and in between the thread sleeps in the SIP stack's own loop, which handles
// what comes on the stack's sockets at once (the registrar's answers, the steps of a TLS
// handshake), not at the next run. At rest the thread sleeps in the SIP stack's own loop (see
// bx_sip_rest.h) until the stack's earliest timer is due (keep-alive, registration or subscription
// refresh), one of its sockets is readable (an INVITE) or work is queued: the stack handles its
// timers and sockets itself, and whatever the library reports meanwhile brings the busy pace back,
// for a short while when nothing is then under way (the registrar's answer to a refresh). Without
// the stack's loop the library runs every 2 s at rest instead. Lives on the SIP thread: created,
// used and destroyed there only.

#include "bx_sip_rest.h"

#include <QObject>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

class QTimer;

class BXSipPacer : public QObject
{
public:
    static constexpr std::chrono::milliseconds busyInterval{20};
    // The rest pace without the stack's loop.
    static constexpr std::chrono::milliseconds restInterval{2000};
    // How long the busy pace lasts after the last sign of activity: ten runs, time for the
    // library's deferred steps after a command or an answer (what comes later comes on the
    // stack's sockets or timers, which the thread handles at rest). Each run costs the thread
    // about 0.1 ms: the pace does not outlast what needs it.
    static constexpr std::chrono::milliseconds busyGrace{200};
    // How long it lasts after the library reported something at rest, when the library then has
    // nothing under way: time for the library's deferred half of handling what came.
    static constexpr std::chrono::milliseconds wakeGrace{60};

    // `iterate` runs the library; `busy` tells whether something is under way that needs the busy
    // pace; `rest` is how the thread rests (nullptr: on a timer).
    BXSipPacer(std::function<void()> iterate, std::function<bool()> busy,
               std::unique_ptr<BXSipRest> rest);
    ~BXSipPacer() override;

    // Something started or happened: the busy pace for at least busyGrace (wakeGrace when the
    // library reports it from the stack's loop at rest).
    void nudge();
    // A command was given (it may have started a SIP transaction): the library runs at once,
    // then at the busy pace for at least busyGrace.
    void runSoon();
    bool resting() const { return m_resting; }
    // Whether the thread rests in the stack's loop (rather than on a timer).
    bool restsInStack() const { return bool(m_rest); }
    // How many times the library ran.
    std::uint64_t runs() const { return m_runs; }

private:
    void hold(std::chrono::milliseconds grace);
    // Runs the library in the thread's next turn (once however often asked meanwhile).
    void runNow();
    void tick();
    void rest();

    std::function<void()> m_iterate;
    std::function<bool()> m_busy;
    std::unique_ptr<BXSipRest> m_rest;
    QTimer *m_timer; // Owned (child).
    std::chrono::steady_clock::time_point m_busyUntil{};
    std::uint64_t m_runs = 0;
    bool m_resting = false;
    bool m_inTick = false;
    bool m_runQueued = false; // a run is queued for the thread's next turn
};
