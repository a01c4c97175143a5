#pragma once

// The longest time the main thread's event loop went without turning, while a scenario runs.
// A precise 1 ms timer on the main thread notes the gap between its ticks; a gap much longer
// than the interval is a stall: the window could not repaint or take a click for that long.
// Start it, run the scenario (which must spin the event loop while it waits), read longest().
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <algorithm>

class StallWatch
{
public:
    StallWatch()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(1);
        QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this] { tick(); });
    }

    void start()
    {
        m_longestNs = 0;
        m_clock.start();
        m_lastNs = 0;
        m_timer.start();
    }

    // Ends the watch and counts the gap up to now (a scenario that ends in a stall counts it).
    void stop()
    {
        tick();
        m_timer.stop();
    }

    // The longest gap between two turns of the event loop, in milliseconds, less the timer's own
    // interval.
    double longestMs() const { return std::max<qint64>(0, m_longestNs - 1'000'000) / 1e6; }

private:
    void tick()
    {
        const qint64 now = m_clock.nsecsElapsed();
        m_longestNs = std::max(m_longestNs, now - m_lastNs);
        m_lastNs = now;
    }

    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_lastNs = 0;
    qint64 m_longestNs = 0;
};
