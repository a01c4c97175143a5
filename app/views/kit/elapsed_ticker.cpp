/*
 * Runs one coroutine per followed start time, tied to the ticker by a cancel token. follow() stops
 * the old beat before it starts another, and stop() and the destructor cancel the token. The clock
 * is held by reference and must outlive the ticker.
 */
#include "kit/elapsed_ticker.h"

#include <QPointer>

#include <utility>

#include <QCoroTask>

namespace {

// Waits for each next second of the running time and announces it, until `token` is cancelled
// or the ticker is gone.
QCoro::Task<> beat(QPointer<ElapsedTicker> ticker, Clock *clock, QDateTime start, CancelToken token)
{
    for (;;) {
        // The clock is read anew each round, so a late wake-up does not push back the ticks after
        // it.
        const qint64 wait = ElapsedTicker::untilNextSecond(start, clock->now());
        const bool whole = co_await clock->sleep(double(wait) / 1000.0, token);
        if (!whole || token->isCancelled() || !ticker)
            co_return;
        Q_EMIT ticker->ticked();
        // A slot may have stopped or deleted the ticker during the signal.
        if (token->isCancelled() || !ticker)
            co_return;
    }
}

} // namespace

ElapsedTicker::ElapsedTicker(Clock &clock, QObject *parent) : QObject(parent), m_clock(clock) {}

ElapsedTicker::~ElapsedTicker()
{
    stop();
}

qint64 ElapsedTicker::untilNextSecond(const QDateTime &start, const QDateTime &now)
{
    // 3500 ms after the start the wait is 500, and exactly on a second it is 1000. 300 ms before
    // the start the remainder is -300, which becomes 700 and gives 300.
    const qint64 into = start.msecsTo(now) % 1000;
    return 1000 - (into + 1000) % 1000;
}

void ElapsedTicker::follow(const std::optional<QDateTime> &start)
{
    if (start == m_start && (m_token || !start))
        return;
    stop();
    m_start = start;
    if (!start)
        return;
    m_token = makeCancelToken();
    beat(QPointer<ElapsedTicker>(this), &m_clock, *start, m_token);
}

void ElapsedTicker::stop()
{
    m_start.reset();
    if (CancelToken token = std::exchange(m_token, nullptr))
        token->cancel();
}
