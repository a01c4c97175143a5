/*
 * Keeps a clock that runs in real time plus an offset, which advance() moves. Each sleep() places
 * a Sleeper in its own coroutine frame, lists its address and suspends until the timer or the
 * token ends it; advance() recomputes the listed timers against the moved time.
 */
#include "stepped_clock.h"

#include <QObject>
#include <QTimer>

#include <qcoro/qcorosignal.h>

#include <algorithm>
#include <cmath>

struct SteppedClock::Sleeper : QObject {
    Q_OBJECT
public:
    QDateTime due;
    QTimer timer;
    bool ended = false;
    // The first end wins: a timeout and a cancellation may both arrive, but done is emitted once.
    void end(bool completed)
    {
        if (ended)
            return;
        ended = true;
        timer.stop();
        Q_EMIT done(completed);
    }
Q_SIGNALS:
    void done(bool completed);
};

QDateTime SteppedClock::now() const
{
    return QDateTime::currentDateTimeUtc().addMSecs(m_offsetMs);
}

QCoro::Task<bool> SteppedClock::sleep(double seconds, CancelToken token)
{
    if (token && token->isCancelled())
        co_return false;
    // Bounds a wait to 0 to 2,000,000,000 ms, which fits the timer's int; infinity and NaN take
    // the upper bound.
    const qint64 ms =
        std::isfinite(seconds) ? qint64(std::clamp(seconds, 0.0, 2.0e6) * 1000.0) : qint64(2.0e9);
    Sleeper sleeper;
    sleeper.due = now().addMSecs(ms);
    sleeper.timer.setSingleShot(true);
    sleeper.timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&sleeper.timer, &QTimer::timeout, &sleeper, [&sleeper] { sleeper.end(true); });
    if (token) {
        QObject::connect(token.get(), &Cancellation::cancelled, &sleeper,
                         [&sleeper] { sleeper.end(false); });
    }
    m_sleepers.push_back(&sleeper);
    sleeper.timer.start(int(std::min<qint64>(ms, 2'000'000'000)));
    const bool completed = co_await qCoro(&sleeper, &Sleeper::done);
    m_sleepers.remove(&sleeper);
    co_return completed;
}

void SteppedClock::advance(double seconds)
{
    m_offsetMs += qint64(seconds * 1000.0);
    const QDateTime at = now();
    // Ended from the event loop, as a timer would: the tasks resume after this returns.
    for (Sleeper *sleeper : m_sleepers) {
        if (sleeper->ended)
            continue;
        // A 30 s wait advanced by 20 s restarts with about 10 s; an overdue one gets 0.
        sleeper->timer.start(int(std::clamp<qint64>(at.msecsTo(sleeper->due), 0, 2'000'000'000)));
    }
}

#include "stepped_clock.moc"
