#include "bx_sip_queue.h"

#include <QEventLoop>
#include <QMutexLocker>
#include <QSemaphore>
#include <QThread>
#include <QTimer>

BXSipQueue::BXSipQueue(const QString &label)
{
    // A thread that can be joined: a QThread reports itself finished before its thread-local
    // data is torn down, and the process could end under that tear-down (the SIP library keeps
    // thread-local state). Qt adopts the thread and runs its event loop in it.
    QSemaphore started;
    worker_ = std::thread([this, &label, &started] {
        QThread *self = QThread::currentThread();
        self->setObjectName(label);
        QEventLoop loop;
        auto *context = new QObject;
        timers_ = new QObject(context);
        loop_ = &loop;
        thread_ = self;
        context_ = context;
        started.release();
        loop.exec();
        delete context;
    });
    started.acquire();
}

BXSipQueue::~BXSipQueue()
{
    // No work is queued from now on (from any thread, the SIP thread included).
    {
        QMutexLocker lock(&mutex_);
        closed_ = true;
    }
    // The work already queued runs first; then the tick and the delayed work die on the SIP
    // thread and its loop ends. This posts while the thread is certain to stay alive.
    QMetaObject::invokeMethod(
        context_,
        [this] {
            delete timers_;
            timers_ = nullptr;
            tick_ = nullptr;
            loop_->quit();
        },
        Qt::BlockingQueuedConnection);
    // The owner ends the thread (nothing else posts to it any more) and waits until it is gone,
    // its thread-local data included.
    worker_.join();
}

void BXSipQueue::perform(std::function<void()> work)
{
    QMutexLocker lock(&mutex_);
    if (closed_)
        return;
    QMetaObject::invokeMethod(context_, std::move(work), Qt::QueuedConnection);
}

void BXSipQueue::performAfter(std::chrono::milliseconds delay, std::function<void()> work)
{
    perform([this, delay, work = std::move(work)]() mutable {
        if (timers_)
            QTimer::singleShot(delay, timers_, std::move(work));
    });
}

void BXSipQueue::performAndWait(const std::function<void()> &work)
{
    if (isCurrent()) {
        work();
        return;
    }
    // The post happens under the mutex; the wait for the SIP thread does not (the work may queue
    // more work).
    QMutexLocker lock(&mutex_);
    if (closed_)
        return;
    QSemaphore done;
    QMetaObject::invokeMethod(
        context_,
        [&work, &done] {
            work();
            done.release();
        },
        Qt::QueuedConnection);
    lock.unlock();
    done.acquire();
}

void BXSipQueue::setTick(std::chrono::milliseconds interval, std::function<void()> tick)
{
    performAndWait([this, interval, tick = std::move(tick)]() {
        if (!timers_)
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
    return QThread::currentThread() == thread_;
}

QString BXSipQueue::label() const
{
    return thread_->objectName();
}

QThread *BXSipQueue::thread() const
{
    return thread_;
}
