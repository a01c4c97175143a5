#pragma once

#include <QDateTime>
#include <QObject>

#include <qcoro/qcorotask.h>

#include <memory>

// Cancellation of a task. A task checks `isCancelled()` after every await; a sleep in progress
// wakes at once when its token is cancelled. Main thread only.
class Cancellation : public QObject
{
    Q_OBJECT
public:
    void cancel()
    {
        if (m_cancelled)
            return;
        m_cancelled = true;
        Q_EMIT cancelled();
    }
    bool isCancelled() const { return m_cancelled; }

Q_SIGNALS:
    void cancelled();

private:
    bool m_cancelled = false;
};

using CancelToken = std::shared_ptr<Cancellation>;

inline CancelToken makeCancelToken()
{
    return std::make_shared<Cancellation>();
}

// Note for callers: GCC 12 miscompiles `while (co_await ...)` (the resumed frame is garbage).
// Await into a local first, then test it.
//
// Where every rule that depends on time gets "now" and its waits, so tests can move time on
// without sleeping. Main thread only.
class Clock
{
public:
    virtual ~Clock() = default;
    virtual QDateTime now() const = 0;
    // Waits for the given number of seconds (negative counts as zero). Resolves to true when the
    // whole time has passed, false when the token was cancelled first (at once when it already
    // was).
    virtual QCoro::Task<bool> sleep(double seconds, CancelToken token = {}) = 0;
};

// Real time and QTimer-based waits.
class SystemClock final : public Clock
{
public:
    QDateTime now() const override { return QDateTime::currentDateTimeUtc(); }
    QCoro::Task<bool> sleep(double seconds, CancelToken token = {}) override;

    // The process's clock, for code that is not handed one.
    static SystemClock &shared();
};
