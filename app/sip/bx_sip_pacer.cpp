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
}

BXSipPacer::~BXSipPacer() = default;

void BXSipPacer::nudge()
{
    // Reported from the stack's loop at rest: the library handled what came by itself; a short
    // while at the busy pace lets it finish, longer only if something is then under way.
    hold(m_rest && m_rest->inside() ? wakeGrace : busyGrace);
}

void BXSipPacer::hold(std::chrono::milliseconds grace)
{
    m_busyUntil = std::max(m_busyUntil, std::chrono::steady_clock::now() + grace);
    if (!m_resting)
        return;
    m_resting = false;
    if (m_rest)
        m_rest->leave();
    m_timer->start(busyInterval);
    // The library's deferred work (sending a request, the second half of handling one) runs at
    // its next iteration: make that one come at once.
    QTimer::singleShot(0, this, [this] { tick(); });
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
        m_timer->stop();
        m_rest->enter();
    } else {
        m_timer->start(restInterval);
    }
}
