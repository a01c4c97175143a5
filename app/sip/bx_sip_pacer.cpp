#include "bx_sip_pacer.h"

#include "bx_sip_guard.h"

#include <QTimer>

#include <algorithm>

BXSipPacer::BXSipPacer(std::function<void()> iterate, std::function<bool()> busy,
                       std::unique_ptr<BXSipRest> rest)
    : m_iterate(std::move(iterate)), m_busy(std::move(busy)), m_rest(std::move(rest)),
      m_timer(new QTimer(this))
{
    m_timer->setTimerType(Qt::PreciseTimer);
    QObject::connect(m_timer, &QTimer::timeout, this, [this] { tick(); });
    m_busyUntil = std::chrono::steady_clock::now() + busyGrace;
    m_timer->start(busyInterval);
    // Between two busy runs the thread sleeps in the stack's loop as well, until the next run.
    if (m_rest)
        m_rest->enter([this]() -> std::optional<std::chrono::milliseconds> {
            if (m_resting || !m_timer->isActive())
                return std::nullopt;
            // At least a millisecond: the timer, due within it, then runs rather than the thread
            // turning round meanwhile.
            return std::chrono::milliseconds(std::max(1, m_timer->remainingTime()));
        });
}

BXSipPacer::~BXSipPacer() = default;

void BXSipPacer::nudge()
{
    // Reported from the stack's loop at rest: the library handled what came by itself; a short
    // while at the busy pace lets it finish, longer only if something is then under way.
    hold(m_rest && m_rest->inside() ? wakeGrace : busyGrace);
}

void BXSipPacer::runSoon()
{
    hold(busyGrace);
    runNow();
}

void BXSipPacer::hold(std::chrono::milliseconds grace)
{
    m_busyUntil = std::max(m_busyUntil, std::chrono::steady_clock::now() + grace);
    if (!m_resting)
        return;
    m_resting = false;
    m_timer->start(busyInterval);
    // Out of a sleep under way: its end runs the thread's timers, the busy pace's among them.
    if (m_rest)
        m_rest->wake();
    // The library's deferred work (sending a request, the second half of handling one) runs at
    // its next iteration: make that one come at once.
    runNow();
}

void BXSipPacer::runNow()
{
    if (m_runQueued)
        return;
    m_runQueued = true;
    QTimer::singleShot(0, this, [this] {
        m_runQueued = false;
        tick();
    });
}

void BXSipPacer::tick()
{
    if (m_inTick)
        return;
    m_inTick = true;
    m_iterate();
    ++m_runs;
    m_inTick = false;
    if (m_busy())
        m_busyUntil = std::chrono::steady_clock::now() + busyGrace;
    if (std::chrono::steady_clock::now() < m_busyUntil) {
        if (m_resting)
            nudge();
        return;
    }
    rest();
}

void BXSipPacer::rest()
{
    if (m_resting)
        return;
    m_resting = true;
    // What the work just done freed in bulk (a hostile message read and dropped) goes back to the
    // system rather than staying with the allocator while the engine rests.
    BXSipGuard::releaseFreedMemory();
    if (m_rest) {
        // The thread now sleeps in the stack's loop until it has something to do.
        m_timer->stop();
    } else {
        m_timer->start(restInterval);
    }
}
