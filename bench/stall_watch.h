#pragma once

// The longest time the main thread's event loop went without turning, while a scenario runs.
// A precise 1 ms timer on the main thread notes the gap between its ticks; a gap much longer
// than the interval is a stall: the window could not repaint or take a click for that long.
// Start it, run the scenario (which must spin the event loop while it waits), read longest().
//
// The longest gap is also split into what the main thread did in it: time on a CPU (work),
// time runnable but waiting for a CPU (the machine's load, not ours), and the rest (blocked:
// a lock, the disk, a synchronous call). Linux's per-thread schedstat gives the first two. Beside
// it, the time the process's other threads were on a CPU in that gap: work of our own that the
// main thread shared the machine with.
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>

class StallWatch
{
public:
    struct Split {
        double cpuMs = 0;     // on a CPU
        double waitMs = 0;    // runnable, waiting for a CPU
        double blockedMs = 0; // neither: sleeping on something
        double othersMs = 0;  // the process's other threads, on a CPU
    };

    StallWatch()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(1);
        QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this] { tick(); });
        m_schedstat = ::open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC);
    }
    ~StallWatch()
    {
        if (m_schedstat >= 0)
            ::close(m_schedstat);
    }
    StallWatch(const StallWatch &) = delete;
    StallWatch &operator=(const StallWatch &) = delete;

    void start()
    {
        m_longestNs = 0;
        m_longest = {};
        m_clock.start();
        m_lastNs = 0;
        readSched(m_lastCpuNs, m_lastWaitNs);
        m_lastProcessNs = processCpuNs();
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

    // What the main thread did during that longest gap.
    Split longestSplit() const { return m_longest; }

    // "12.3 ms (cpu 4.1, wait 8.0, blocked 0.2, ...)": for a benchmark's log line.
    void print(std::FILE *to, const char *label) const
    {
        std::fprintf(to,
                     "%s: longest stall %.1f ms (cpu %.1f, waiting for a cpu %.1f, blocked %.1f; "
                     "other threads on a cpu %.1f)\n",
                     label, longestMs(), m_longest.cpuMs, m_longest.waitMs, m_longest.blockedMs,
                     m_longest.othersMs);
    }

private:
    void readSched(qint64 &cpuNs, qint64 &waitNs) const
    {
        cpuNs = waitNs = 0;
        if (m_schedstat < 0)
            return;
        char text[96];
        const ssize_t n = ::pread(m_schedstat, text, sizeof text - 1, 0);
        if (n <= 0)
            return;
        text[n] = '\0';
        char *end = nullptr;
        cpuNs = std::strtoll(text, &end, 10);
        waitNs = std::strtoll(end, nullptr, 10);
    }

    static qint64 processCpuNs()
    {
        timespec now{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
        return qint64(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
    }

    void tick()
    {
        const qint64 now = m_clock.nsecsElapsed();
        qint64 cpu = 0, wait = 0;
        readSched(cpu, wait);
        const qint64 process = processCpuNs();
        const qint64 gap = now - m_lastNs;
        if (gap > m_longestNs) {
            m_longestNs = gap;
            const double cpuMs = (cpu - m_lastCpuNs) / 1e6, waitMs = (wait - m_lastWaitNs) / 1e6;
            m_longest = {cpuMs, waitMs, std::max(0.0, gap / 1e6 - cpuMs - waitMs),
                         std::max(0.0, (process - m_lastProcessNs) / 1e6 - cpuMs)};
        }
        m_lastNs = now;
        m_lastCpuNs = cpu;
        m_lastWaitNs = wait;
        m_lastProcessNs = process;
    }

    QTimer m_timer;
    QElapsedTimer m_clock;
    int m_schedstat = -1;
    qint64 m_lastNs = 0, m_lastCpuNs = 0, m_lastWaitNs = 0, m_lastProcessNs = 0;
    qint64 m_longestNs = 0;
    Split m_longest;
};
