#include "bx_sip_queue.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include <semaphore>

BXSipQueue::BXSipQueue(const QString &label) : label_(label)
{
    // A thread that can be joined: a QThread reports itself finished before its thread-local
    // data is torn down, and the process could end under that tear-down (the SIP library keeps
    // thread-local state). Qt adopts the thread for its timers and socket notifiers.
    std::binary_semaphore started(0);
    worker_ = std::thread([this, &started] {
        QThread *self = QThread::currentThread();
        self->setObjectName(label_);
        // Qt makes a thread's event dispatcher with its first loop object, and only while an
        // application object exists; without one the thread waits on the condition variable.
        std::optional<QEventLoop> loop;
        if (QCoreApplication::instance())
            loop.emplace();
        QObject timers;
        {
            std::lock_guard lock(mutex_);
            id_ = std::this_thread::get_id();
            thread_ = self;
            dispatcher_ = QAbstractEventDispatcher::instance();
            timers_ = &timers;
        }
        started.release();
        run();
        // The tick and the delayed work die here, on their own thread.
        tick_ = nullptr;
        timers_ = nullptr;
    });
    started.acquire();
}

BXSipQueue::~BXSipQueue()
{
    // No work is queued from now on (from any thread, the SIP thread included); the work already
    // queued runs first, then the thread leaves its loop by itself.
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
        wake();
    }
    // The owner waits until the thread is gone, its thread-local data included.
    worker_.join();
}

void BXSipQueue::run()
{
    std::deque<std::function<void()>> batch;
    for (;;) {
        {
            std::unique_lock lock(mutex_);
            if (work_.empty()) {
                if (closed_)
                    return;
                if (!dispatcher_) {
                    wakeup_.wait(lock, [this] { return closed_ || !work_.empty(); });
                    continue;
                }
                // Timers and socket notifiers until something happens. The queue was seen empty
                // under the mutex: work queued from now on wakes the dispatcher, and a wake-up
                // that comes before the wait is not lost.
                lock.unlock();
                dispatcher_->processEvents(QEventLoop::WaitForMoreEvents);
                continue;
            }
            batch.swap(work_);
        }
        for (auto &work : batch)
            work();
        batch.clear();
    }
}

void BXSipQueue::wake()
{
    if (dispatcher_)
        dispatcher_->wakeUp();
    else
        wakeup_.notify_one();
}

void BXSipQueue::perform(std::function<void()> work)
{
    std::lock_guard lock(mutex_);
    if (closed_)
        return;
    work_.push_back(std::move(work));
    wake();
}

void BXSipQueue::performAfter(std::chrono::milliseconds delay, std::function<void()> work)
{
    perform([this, delay, work = std::move(work)]() mutable {
        if (dispatcher_)
            QTimer::singleShot(delay, timers_, std::move(work));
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
        std::lock_guard lock(mutex_);
        if (closed_)
            return;
        work_.push_back([&work, &done] {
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
        if (!dispatcher_)
            return;
        delete tick_;
        tick_ = new QTimer(timers_);
        tick_->setTimerType(Qt::PreciseTimer);
        QObject::connect(tick_, &QTimer::timeout, timers_, tick);
        tick_->start(interval);
    });
}

void BXSipQueue::stopTick()
{
    performAndWait([this] {
        delete tick_;
        tick_ = nullptr;
    });
}

bool BXSipQueue::isCurrent() const
{
    return std::this_thread::get_id() == id_;
}

QString BXSipQueue::label() const
{
    return label_;
}

QThread *BXSipQueue::thread() const
{
    return thread_;
}
