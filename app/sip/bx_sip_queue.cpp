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
        m_tick = nullptr;
        m_timers = nullptr;
    });
    started.acquire();
}

BXSipQueue::~BXSipQueue()
{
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
        {
            std::unique_lock lock(m_mutex);
            if (m_work.empty()) {
                if (m_closed)
                    return;
                if (!m_dispatcher) {
                    m_wakeup.wait(lock, [this] { return m_closed || !m_work.empty(); });
                    continue;
                }
                // Timers and socket notifiers until something happens. The queue was seen empty
                // under the mutex: work queued from now on wakes the dispatcher, and a wake-up
                // that comes before the wait is not lost.
                lock.unlock();
                m_dispatcher->processEvents(QEventLoop::WaitForMoreEvents);
                continue;
            }
            batch.swap(m_work);
        }
        for (auto &work : batch)
            work();
        batch.clear();
    }
}

void BXSipQueue::wake()
{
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
    wake();
}

void BXSipQueue::performAfter(std::chrono::milliseconds delay, std::function<void()> work)
{
    perform([this, delay, work = std::move(work)]() mutable {
        if (m_dispatcher)
            QTimer::singleShot(delay, m_timers, std::move(work));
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

bool BXSipQueue::isCurrent() const
{
    return std::this_thread::get_id() == m_id;
}

QString BXSipQueue::label() const
{
    return m_label;
}

QThread *BXSipQueue::thread() const
{
    return m_thread;
}
