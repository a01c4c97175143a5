#include "memory_release.h"

#include <QThreadPool>

#include <malloc.h>

MemoryRelease::MemoryRelease(std::chrono::milliseconds quiet, std::function<void()> release,
                             QObject *parent)
    : QObject(parent), m_release(release ? std::move(release) : [] { malloc_trim(0); })
{
    m_quiet.setSingleShot(true);
    m_quiet.setInterval(quiet);
    // A little sooner or later changes nothing: it may share a wake-up.
    m_quiet.setTimerType(Qt::CoarseTimer);
    connect(&m_quiet, &QTimer::timeout, this,
            [this] { QThreadPool::globalInstance()->start(m_release); });
}

void MemoryRelease::workDone()
{
    m_quiet.start();
}
