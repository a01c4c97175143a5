#pragma once

// The SIP queue: one thread that runs the engine's work in order.
//
// Threading and ownership contract of the SIP engine (written once, here):
// - One SIP thread, started by BXSipQueue and joined by its destructor, owns the one
//   linphone::Core and every library object created from it. The library is only ever called
//   on this thread; its callbacks arrive on it too, from inside Core::iterate(), which the queue
//   calls about every 20 ms (setTick). Log lines and microphone frames are the exceptions: they
//   come from the library's media threads and touch only thread-safe state.
// - perform() queues a unit of work and returns at once. Work runs on the SIP thread in the
//   order it was queued, whichever thread queued it.
// - performAndWait() blocks the calling thread until its work has run on the SIP thread and
//   hands back the result. Only the main thread calls it (start, stop, the device list, the
//   audio test). Called on the SIP thread itself it runs the work inline instead of deadlocking.
// - The SIP thread never waits for the main thread: events travel to the main thread by queued
//   calls only (BXSipCore's emit operations), in the order they were emitted.
// - performAfter() runs work on the SIP thread after a delay; a work item that must not run
//   after a later change checks a generation counter of its own when it runs.
// - Work queued after the queue was destroyed is dropped; work pending at destruction runs
//   before the thread ends. The owner ends the thread: the destructor closes the queue (under a
//   mutex, so no thread posts to it afterwards), waits until the pending work and the timers are
//   gone on the SIP thread, then quits and joins the thread itself. Nothing queued on the SIP
//   thread ever ends it, so no poster can still be waking the thread's dispatcher when it goes.

#include <QMutex>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

class QEventLoop;
class QThread;
class QTimer;

class BXSipQueue
{
public:
    explicit BXSipQueue(const QString &label);
    ~BXSipQueue();
    BXSipQueue(const BXSipQueue &) = delete;
    BXSipQueue &operator=(const BXSipQueue &) = delete;

    void perform(std::function<void()> work);
    void performAfter(std::chrono::milliseconds delay, std::function<void()> work);
    // Does nothing once the queue is closed.
    void performAndWait(const std::function<void()> &work);

    template <typename T> T performAndWait(const std::function<T()> &work)
    {
        std::optional<T> result;
        performAndWait(std::function<void()>([&] { result.emplace(work()); }));
        return result ? std::move(*result) : T{};
    }

    // Calls tick on the SIP thread every interval until stopTick(); waits until it is set up.
    void setTick(std::chrono::milliseconds interval, std::function<void()> tick);
    void stopTick();

    bool isCurrent() const;
    QString label() const;
    QThread *thread() const; // Not owned by the caller.

private:
    std::thread worker_;
    QThread *thread_ = nullptr;  // Qt's handle of the SIP thread (owned by Qt).
    QEventLoop *loop_ = nullptr; // The SIP thread's loop, on its stack.
    QObject *context_ = nullptr; // Lives on the SIP thread; set once, never changed.
    QObject *timers_ = nullptr;  // Owned by context_; parent of the tick and the delayed work.
    QTimer *tick_ = nullptr;     // Owned by timers_.
    QMutex mutex_;               // Guards closed_ and every post to context_.
    bool closed_ = false;
};
