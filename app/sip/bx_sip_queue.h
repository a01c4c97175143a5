#pragma once

// The SIP queue: one thread that runs the engine's work in order.
//
// Threading and ownership contract of the SIP engine (written once, here):
// - One SIP thread, started by BXSipQueue and joined by its destructor, owns the one
//   linphone::Core and every library object created from it. The library is only ever called
//   on this thread; its callbacks arrive on it too, from inside Core::iterate(), which the pacer
//   calls from a timer of this thread. Log lines and microphone frames are the exceptions: they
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
// - The queue is a list of its own, not Qt events: Qt drops the events of a thread when no
//   application object exists (before it is made, after it is gone, in exit handlers), and the
//   queue's work runs then too, so that an engine can always be stopped. The SIP thread runs its
//   own loop: it takes the queued work and runs it, and in between lets the thread's Qt event
//   dispatcher run the timers and socket notifiers (the pacer's, the delayed work). Those need
//   the application object, as any Qt timer does.
// - Whoever queues work wakes the SIP thread while holding the queue's mutex. The destructor
//   closes the queue under that mutex (work queued afterwards, from any thread, is dropped) and
//   joins the thread. The thread ends only once it has seen, under the mutex, the queue closed
//   and empty, so no one is still waking its dispatcher when the thread ends and Qt deletes it.
//   Work pending at destruction runs before the thread ends; timers and delayed work still
//   pending are dropped with the thread.
// - No Qt event loop runs on the SIP thread (only its dispatcher): deleteLater() is not for the
//   SIP thread's objects.

#include <QString>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

class QAbstractEventDispatcher;
class QObject;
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
    void run();
    void wake(); // With m_mutex held.

    const QString m_label;
    std::thread m_worker;
    std::thread::id m_id;        // The SIP thread's; set once.
    QThread *m_thread = nullptr; // Qt's handle of the SIP thread (owned by Qt).
    QAbstractEventDispatcher *m_dispatcher = nullptr; // The SIP thread's, or none; set once.
    QObject *m_timers =
        nullptr;              // On the SIP thread's stack; parent of the tick and the delayed work.
    QTimer *m_tick = nullptr; // Owned by m_timers.
    std::mutex m_mutex;       // Guards m_work, m_closed and every wake-up of the SIP thread.
    std::condition_variable m_wakeup; // Wakes a SIP thread that has no dispatcher.
    std::deque<std::function<void()>> m_work;
    bool m_closed = false;
};
