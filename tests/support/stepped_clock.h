#pragma once

#include "util/clock.h"

#include <list>

// The system's time, which a test can move on: a whole program runs on it in real time, and a
// test that needs a poll or a timer to fire now calls advance() instead of waiting. A wait ends
// when its time has come on this clock, by real time or by an advance. Main thread only; it must
// outlive every wait on it.
class SteppedClock final : public Clock
{
public:
    QDateTime now() const override;
    QCoro::Task<bool> sleep(double seconds, CancelToken token = {}) override;

    // Moves the clock on by `seconds`: every wait that falls due ends (its task resumes from the
    // event loop), the others are rescheduled.
    void advance(double seconds);
    int pendingSleeps() const { return int(m_sleepers.size()); }

private:
    struct Sleeper;
    qint64 m_offsetMs = 0;
    std::list<Sleeper *> m_sleepers;
};
