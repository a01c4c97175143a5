/*
 * Turns a timer and an optional cancellation into one awaited signal, whose argument tells which
 * came first.
 */
#include "clock.h"

#include <QTimer>

#include <qcoro/qcorosignal.h>

#include <algorithm>
#include <cmath>

namespace {

// Resolves once, with true for the timer and false for a cancellation.
class SleepWaker : public QObject
{
    Q_OBJECT
Q_SIGNALS:
    void done(bool completed);
};

} // namespace

QCoro::Task<bool> SystemClock::sleep(double seconds, CancelToken token)
{
    if (token && token->isCancelled())
        co_return false;
    // The cap of 2.0e9 ms, about 23 days, fits the int the timer takes; NaN and infinities also
    // wait that long, and -3 becomes 0.
    const double ms = std::isfinite(seconds) ? std::clamp(seconds * 1000.0, 0.0, 2.0e9) : 2.0e9;
    SleepWaker waker;
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    // The waker is the context of both connections, so they end with it when the coroutine
    // finishes.
    QObject::connect(&timer, &QTimer::timeout, &waker, [&waker] { Q_EMIT waker.done(true); });
    if (token) {
        QObject::connect(token.get(), &Cancellation::cancelled, &waker,
                         [&waker] { Q_EMIT waker.done(false); });
    }
    timer.start(static_cast<int>(ms));
    const bool completed = co_await qCoro(&waker, &SleepWaker::done);
    co_return completed;
}

SystemClock &SystemClock::shared()
{
    static SystemClock clock;
    return clock;
}

#include "clock.moc"
