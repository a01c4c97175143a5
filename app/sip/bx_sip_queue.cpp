#include "bx_sip_queue.h"

#include <QThread>
#include <QTimer>

BXSipQueue::BXSipQueue(const QString &label) : thread_(new QThread), context_(new QObject)
{
    thread_->setObjectName(label);
    context_->moveToThread(thread_);
    thread_->start();
}

BXSipQueue::~BXSipQueue()
{
    // Let queued work finish, then end the thread; the context object dies on its own thread.
    QMetaObject::invokeMethod(
        context_,
        [this] {
            delete context_;
            context_ = nullptr;
            QThread::currentThread()->quit();
        },
        Qt::QueuedConnection);
    thread_->wait();
    delete thread_;
}

void BXSipQueue::perform(std::function<void()> work)
{
    if (!context_)
        return;
    QMetaObject::invokeMethod(context_, std::move(work), Qt::QueuedConnection);
}

void BXSipQueue::performAfter(std::chrono::milliseconds delay, std::function<void()> work)
{
    perform([this, delay, work = std::move(work)]() mutable {
        QTimer::singleShot(delay, context_, std::move(work));
    });
}

void BXSipQueue::performAndWait(const std::function<void()> &work)
{
    if (isCurrent()) {
        work();
        return;
    }
    if (!context_)
        return;
    QMetaObject::invokeMethod(context_, work, Qt::BlockingQueuedConnection);
}

void BXSipQueue::setTick(std::chrono::milliseconds interval, std::function<void()> tick)
{
    performAndWait([this, interval, tick = std::move(tick)]() {
        delete tick_;
        tick_ = new QTimer(context_);
        tick_->setTimerType(Qt::PreciseTimer);
        QObject::connect(tick_, &QTimer::timeout, context_, tick);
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
