#include "bx_sip_queue.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include <semaphore>

BXSipQueue::BXSipQueue(const QString &label) : m_label(label)
{
    // A thread that can be joined: a QThread reports itself finished before its thread-local
    // data is torn down, and the process could end under that tear-down (the SIP library keeps
    // thread-local state). Qt adopts the thread for its timers and socket notifiers.
    std::binary_semaphore started(0);
    m_worker = std::thread([this, &started] {
        QThread *self = QThread::currentThread();
        self->setObjectName(m_label);
        // Qt makes a thread's event dispatcher with its first loop object, and only while an
        // application object exists; without one the thread waits on the condition variable.
        std::optional<QEventLoop> loop;
        if (QCoreApplication::instance())
            loop.emplace();
        QObject timers;
        {
            std::lock_guard lock(m_mutex);
            m_id = std::this_thread::get_id();
            m_thread = self;
            m_dispatcher = QAbstractEventDispatcher::instance();
            m_timers = &timers;
        }
        started.release();
        run();
        // The tick and the delayed work die here, on their own thread.
        m_delayed.clear();
        m_tick = nullptr;
        m_delayTimer = nullptr;
        m_timers = nullptr;
    });
    started.acquire();
}

BXSipQueue::~BXSipQueue()
{
    finish();
}

void BXSipQueue::finish()
{
    if (!m_worker.joinable())
        return;
    // No work is queued from now on (from any thread, the SIP thread included); the work already
    // queued runs first, then the thread leaves its loop by itself.
    {
        std::lock_guard lock(m_mutex);
        m_closed = true;
        wake();
    }
    // The owner waits until the thread is gone, its thread-local data included.
    m_worker.join();
}

void BXSipQueue::run()
{
    std::deque<std::function<void()>> batch;
    for (;;) {
        runDueWork();
        bool idle = false;
        {
            std::unique_lock lock(m_mutex);
            if (m_work.empty()) {
                if (m_closed)
                    return;
                if (!m_dispatcher) {
                    m_wakeup.wait(lock, [this] { return m_closed || !m_work.empty(); });
                    continue;
                }
                // From here on, work queued wakes the dispatcher and, during an idle wait, ends
                // it: a wake-up that comes before the wait is not lost.
                idle = bool(m_idleWait);
                m_idleWaiting = idle;
            } else {
                batch.swap(m_work);
            }
        }
        if (!batch.empty()) {
            for (auto &work : batch)
                work();
            batch.clear();
            continue;
        }
        if (!idle) {
            // Timers and socket notifiers until something happens. The queue was seen empty
            // under the mutex.
            armDelayTimer();
            m_dispatcher->processEvents(QEventLoop::WaitForMoreEvents);
            continue;
        }
        // The thread's Qt events that are ready run first: the idle wait knows nothing of them.
        m_dispatcher->processEvents(QEventLoop::AllEvents);
        IdleWait wait;
        {
            std::lock_guard lock(m_mutex);
            if (m_work.empty())
                wait = m_idleWait; // a copy: the wait may clear the queue's own
            m_idleWaiting = bool(wait);
        }
        if (!wait)
            continue;
        wait(untilNextDelayed());
        std::lock_guard lock(m_mutex);
        m_idleWaiting = false;
    }
}

void BXSipQueue::runDueWork()
{
    while (!m_delayed.empty() && m_delayed.begin()->first <= Clock::now()) {
        auto work = std::move(m_delayed.begin()->second);
        m_delayed.erase(m_delayed.begin());
        work();
    }
}

std::optional<std::chrono::milliseconds> BXSipQueue::untilNextDelayed() const
{
    if (m_delayed.empty())
        return std::nullopt;
    const auto left = m_delayed.begin()->first - Clock::now();
    // Whole milliseconds, rounded up: a wait that ends before the work is due is a wake-up for
    // nothing.
    return std::max(std::chrono::ceil<std::chrono::milliseconds>(left),
                    std::chrono::milliseconds(0));
}

void BXSipQueue::armDelayTimer()
{
    if (m_delayed.empty()) {
        if (m_delayTimer)
            m_delayTimer->stop();
        return;
    }
    const Clock::time_point next = m_delayed.begin()->first;
    if (m_delayTimer && m_delayTimer->isActive() && m_delayArmedFor == next)
        return;
    if (!m_delayTimer) {
        m_delayTimer = new QTimer(m_timers);
        m_delayTimer->setSingleShot(true);
        m_delayTimer->setTimerType(Qt::PreciseTimer);
        // The timer only wakes the dispatcher; the loop then runs what is due.
        QObject::connect(m_delayTimer, &QTimer::timeout, m_timers, [] {});
    }
    m_delayArmedFor = next;
    m_delayTimer->start(untilNextDelayed().value_or(std::chrono::milliseconds(0)));
}

void BXSipQueue::wake()
{
    if (m_idleWaiting && m_idleInterrupt)
        m_idleInterrupt();
    if (m_dispatcher)
        m_dispatcher->wakeUp();
    else
        m_wakeup.notify_one();
}

void BXSipQueue::perform(std::function<void()> work)
{
    std::lock_guard lock(m_mutex);
    if (m_closed)
        return;
    m_work.push_back(std::move(work));
    ++m_queued;
    wake();
}

void BXSipQueue::performAfter(std::chrono::milliseconds delay, std::function<void()> work)
{
    perform([this, delay, work = std::move(work)]() mutable {
        if (m_dispatcher)
            m_delayed.emplace(Clock::now() + delay, std::move(work));
    });
}

void BXSipQueue::performAndWait(const std::function<void()> &work)
{
    if (isCurrent()) {
        work();
        return;
    }
    std::binary_semaphore done(0);
    {
        std::lock_guard lock(m_mutex);
        if (m_closed)
            return;
        m_work.push_back([&work, &done] {
            work();
            done.release();
        });
        ++m_queued;
        wake();
    }
    // The wait is outside the mutex: the work may queue more work.
    done.acquire();
}

void BXSipQueue::setTick(std::chrono::milliseconds interval, std::function<void()> tick)
{
    performAndWait([this, interval, tick = std::move(tick)]() {
        if (!m_dispatcher)
            return;
        delete m_tick;
        m_tick = new QTimer(m_timers);
        m_tick->setTimerType(Qt::PreciseTimer);
        QObject::connect(m_tick, &QTimer::timeout, m_timers, tick);
        m_tick->start(interval);
    });
}

void BXSipQueue::stopTick()
{
    performAndWait([this] {
        delete m_tick;
        m_tick = nullptr;
    });
}

void BXSipQueue::setIdleWait(IdleWait wait, std::function<void()> interrupt)
{
    std::lock_guard lock(m_mutex);
    m_idleWait = std::move(wait);
    m_idleInterrupt = std::move(interrupt);
}

void BXSipQueue::clearIdleWait()
{
    std::lock_guard lock(m_mutex);
    m_idleWait = nullptr;
    m_idleInterrupt = nullptr;
}

bool BXSipQueue::isCurrent() const
{
    return std::this_thread::get_id() == m_id;
}

QString BXSipQueue::label() const
{
    return m_label;
}

std::uint64_t BXSipQueue::workQueued() const
{
    std::lock_guard lock(m_mutex);
    return m_queued;
}

bool BXSipQueue::isClosed() const
{
    std::lock_guard lock(m_mutex);
    return m_closed;
}

QThread *BXSipQueue::thread() const
{
    return m_thread;
}
