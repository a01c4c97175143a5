#pragma once

// The application of the stall benchmarks: traces what a long turn of the event loop was made of.
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>

#include <cstdio>
#include <ctime>

// With BRIVANE_TRACE_TURNS set, every event that took more than 4 ms while `watching` holds goes
// to stderr (when it started, in ms from the start, how long, of which on a CPU and waiting for
// one, the receiver's class and the event's type), nested ones indented: what a long turn was
// made of.
class TracingApplication : public QApplication
{
public:
    using QApplication::QApplication;

    bool notify(QObject *receiver, QEvent *event) override
    {
        if (!m_trace || !watching)
            return QApplication::notify(receiver, event);
        const qint64 start = m_clock.nsecsElapsed();
        const qint64 startCpu = threadCpuNs(), startWait = threadWaitNs();
        const QByteArray receiverClass = receiver->metaObject()->className();
        const int type = event->type();
        ++m_depth;
        const bool handled = QApplication::notify(receiver, event);
        --m_depth;
        const double ms = (m_clock.nsecsElapsed() - start) / 1e6;
        const double cpuMs = (threadCpuNs() - startCpu) / 1e6;
        const double waitMs = (threadWaitNs() - startWait) / 1e6;
        if (ms > 4)
            std::fprintf(stderr, "%*s@%.1f %.1f ms (cpu %.1f, wait %.1f) %s %d\n", m_depth * 2, "",
                         start / 1e6, ms, cpuMs, waitMs, receiverClass.constData(), type);
        return handled;
    }

    // Whether events are traced now: a benchmark may watch its scenarios only.
    static inline bool watching = true;

private:
    static qint64 threadCpuNs()
    {
        timespec now{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return qint64(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
    }
    // Time runnable but waiting for a CPU (the second figure of the thread's schedstat).
    static qint64 threadWaitNs()
    {
        QFile stat(QStringLiteral("/proc/thread-self/schedstat"));
        if (!stat.open(QIODevice::ReadOnly))
            return 0;
        const QList<QByteArray> figures = stat.readAll().split(' ');
        return figures.value(1).toLongLong();
    }

    const bool m_trace = qEnvironmentVariableIsSet("BRIVANE_TRACE_TURNS");
    QElapsedTimer m_clock = [] {
        QElapsedTimer clock;
        clock.start();
        return clock;
    }();
    int m_depth = 0;
};
