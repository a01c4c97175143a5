#pragma once

#include <QObject>
#include <QTimer>

#include <chrono>
#include <functional>

// Hands the heap's free memory back to the system a while after the program's last burst of work
// (its start, a section shown): what such a burst allocates and frees otherwise stays with the
// allocator, in the middle of its heaps, for as long as the program runs, and a program that sits
// in the tray runs for days. One pass over the heaps, on a worker thread, once the program has
// been quiet for `quiet`; nothing runs while nothing happens. Main thread.
class MemoryRelease : public QObject
{
public:
    // `release`: what hands the memory back (malloc_trim when empty). Runs on a worker thread.
    explicit MemoryRelease(std::chrono::milliseconds quiet = std::chrono::seconds(10),
                           std::function<void()> release = {}, QObject *parent = nullptr);

    // A burst of work was done: the memory goes back once the program has been quiet for a while
    // since the last one.
    void workDone();

private:
    QTimer m_quiet;
    std::function<void()> m_release;
};
