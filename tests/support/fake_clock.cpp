#include "fake_clock.h"

#include <QCoreApplication>
#include <QObject>

#include <qcoro/qcorosignal.h>

#include <algorithm>
#include <cmath>

struct FakeClock::Sleeper : QObject {
    Q_OBJECT
public:
    QDateTime due;
Q_SIGNALS:
    void done(bool completed);
};

FakeClock::FakeClock(QDateTime start) : m_now(std::move(start)) {}

QCoro::Task<bool> FakeClock::sleep(double seconds, CancelToken token)
{
    if (token && token->isCancelled())
        co_return false;
    Sleeper sleeper;
    const qint64 ms = std::isfinite(seconds) ? qint64(std::max(0.0, seconds) * 1000.0) : 1LL << 40;
    sleeper.due = m_now.addMSecs(ms);
    m_sleepers.push_back(&sleeper);
    if (token) {
        QObject::connect(token.get(), &Cancellation::cancelled, &sleeper, [this, &sleeper] {
            m_sleepers.remove(&sleeper);
            Q_EMIT sleeper.done(false);
        });
    }
    const bool completed = co_await qCoro(&sleeper, &Sleeper::done);
    co_return completed;
}

void FakeClock::advance(double seconds)
{
    const QDateTime target = m_now.addMSecs(qint64(seconds * 1000.0));
    // Tasks started "later on the main thread" start their sleeps first.
    QCoreApplication::sendPostedEvents();
    for (;;) {
        auto next = std::min_element(m_sleepers.begin(), m_sleepers.end(),
                                     [](Sleeper *a, Sleeper *b) { return a->due < b->due; });
        if (next == m_sleepers.end() || (*next)->due > target)
            break;
        Sleeper *sleeper = *next;
        m_sleepers.erase(next);
        m_now = std::max(m_now, sleeper->due);
        Q_EMIT sleeper->done(true);
        // The task resumes through a queued call: let it run now, so that a sleep it starts
        // again is seen by this same advance.
        QCoreApplication::sendPostedEvents();
    }
    m_now = target;
}

#include "fake_clock.moc"
