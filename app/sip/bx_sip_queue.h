#pragma once

// The SIP queue: one thread that runs the engine's work in order.
//
// Threading and ownership contract of the SIP engine (written once, here):
// - One SIP thread, started by BXSipQueue and joined by its destructor, owns the one
//   linphone::Core and every library object created from it. The library is only ever called
//   on this thread; its callbacks arrive on it too, from inside Core::iterate(), which the pacer
//   calls from a timer of this thread, or from inside the SIP stack's loop while the thread rests
//   in it (bx_sip_rest.h). Log lines and microphone frames are the exceptions: they
//   come from the library's media threads and touch only thread-safe state.
// - perform() queues a unit of work and returns at once. Work runs on the SIP thread in the
//   order it was queued, whichever thread queued it.
// - performAndWait() blocks the calling thread until its work has run on the SIP thread and
//   hands back the result. Only the main thread calls it (the audio test, and the queries made
//   for tests); start, stop and the device list answer by a queued call instead. Called on the
//   SIP thread itself it runs the work inline instead of deadlocking.
// - The SIP thread never waits for the main thread: events travel to the main thread by queued
//   calls only (BXSipCore's emit operations), in the order they were emitted.
// - performAfter() runs work on the SIP thread after a delay; a work item that must not run
//   after a later change checks a generation counter of its own when it runs. The queue keeps
//   the delayed work itself (not in Qt timers), so that it knows when the next is due.
// - The queue is a list of its own, not Qt events: Qt drops the events of a thread when no
//   application object exists (before it is made, after it is gone, in exit handlers), and the
//   queue's work runs then too, so that an engine can always be stopped. The SIP thread runs its
//   own loop: it takes the queued work and runs it, and in between lets the thread's Qt event
//   dispatcher run the timers and socket notifiers (the pacer's, the wake-up for the delayed
//   work). Those need the application object, as any Qt timer does.
// - Whoever queues work wakes the SIP thread while holding the queue's mutex. The destructor
//   closes the queue under that mutex (work queued afterwards, from any thread, is dropped) and
//   joins the thread. The thread ends only once it has seen, under the mutex, the queue closed
//   and empty, so no one is still waking its dispatcher when the thread ends and Qt deletes it.
//   Work pending at destruction runs before the thread ends; timers and delayed work still
//   pending are dropped with the thread.
// - No Qt event loop runs on the SIP thread (only its dispatcher): deleteLater() is not for the
//   SIP thread's objects.
// - At rest the thread may wait in another loop than Qt's (the SIP stack's own, see
//   setIdleWait): it then sleeps until its work is queued, its delayed work is due, or that loop
//   has something for it. Qt events posted to the thread's objects from other threads do not end
//   that wait (they run at its end); only the queue's work does.

#include <QString>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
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
    // Closes the queue to new work, lets the work already queued run and waits for the thread
    // to end; the destruction does it too. The queue stays a valid object meanwhile, so work
    // that queues more while it ends is refused, not lost in a half-destroyed owner.
    void finish();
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
    // A Qt timer: it does not run during an idle wait.
    void setTick(std::chrono::milliseconds interval, std::function<void()> tick);
    void stopTick();

    // SIP thread only. From now on, whenever the thread has no work, it first runs the Qt events
    // of the thread that are ready, then calls `wait` with the time until its next delayed work
    // (none when there is none) instead of sleeping in Qt's dispatcher. `wait` returns when it
    // likes; `interrupt` must make it return soon, and is called (from any thread, with the
    // queue's mutex held, so it must not take it) when work is queued during the wait.
    using IdleWait = std::function<void(std::optional<std::chrono::milliseconds> limit)>;
    void setIdleWait(IdleWait wait, std::function<void()> interrupt);
    // Back to sleeping in Qt's dispatcher from the next wait on. May be called during `wait`.
    void clearIdleWait();

    bool isCurrent() const;
    QString label() const;
    // For tests: how many units of work were queued since the start (perform and performAndWait,
    // not the delayed work), and whether the queue is closed to new work.
    std::uint64_t workQueued() const;
    bool isClosed() const;
    QThread *thread() const; // Not owned by the caller.

private:
    using Clock = std::chrono::steady_clock;

    void run();
    void wake(); // With m_mutex held.
    // SIP thread: runs the delayed work that is due; arms the Qt timer of the next one.
    void runDueWork();
    void armDelayTimer();
    std::optional<std::chrono::milliseconds> untilNextDelayed() const;

    const QString m_label;
    std::thread m_worker;
    std::thread::id m_id;        // The SIP thread's; set once.
    QThread *m_thread = nullptr; // Qt's handle of the SIP thread (owned by Qt).
    QAbstractEventDispatcher *m_dispatcher = nullptr; // The SIP thread's, or none; set once.
    QObject *m_timers =
        nullptr;              // On the SIP thread's stack; parent of the tick and the delayed work.
    QTimer *m_tick = nullptr; // Owned by m_timers.
    // Wakes Qt's dispatcher when the next delayed work is due. Owned by m_timers.
    QTimer *m_delayTimer = nullptr;
    Clock::time_point m_delayArmedFor{};
    std::multimap<Clock::time_point, std::function<void()>> m_delayed; // SIP thread only.
    mutable std::mutex m_mutex; // Guards m_work, m_closed and every wake-up of the SIP thread.
    std::condition_variable m_wakeup; // Wakes a SIP thread that has no dispatcher.
    std::deque<std::function<void()>> m_work;
    bool m_closed = false;
    std::uint64_t m_queued = 0;            // guarded by m_mutex
    IdleWait m_idleWait;                   // guarded by m_mutex; called on the SIP thread
    std::function<void()> m_idleInterrupt; // guarded by m_mutex
    bool m_idleWaiting = false;            // guarded by m_mutex
};
