#pragma once

#include "util/clock.h"

#include <QDateTime>

#include <functional>
#include <list>

// A clock whose time moves only when the test says so. Sleeps resolve, in order of their due
// time, while `advance` moves past them; a cancelled sleep resumes at the next event-loop pass.
class FakeClock final : public Clock
{
public:
    explicit FakeClock(QDateTime start = QDateTime(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC));

    QDateTime now() const override { return m_now; }
    QCoro::Task<bool> sleep(double seconds, CancelToken token = {}) override;

    // Moves time on by `seconds`, waking every sleep that falls due on the way.
    void advance(double seconds);
    void set(const QDateTime &now) { m_now = now; }
    int pendingSleeps() const { return int(m_sleepers.size()); }
    // For the constructors that take a function of the time. The clock must outlive it.
    std::function<QDateTime()> function() const
    {
        return [this] { return m_now; };
    }

private:
    struct Sleeper;
    QDateTime m_now;
    std::list<Sleeper *> m_sleepers;
};
