#pragma once

#include <QCoreApplication>
#include <QMetaObject>

#include <utility>

// Runs `work` later on the main thread (queued, never inline), from any thread. Work queued
// from one thread runs in the order it was queued.
template <typename Work> void runOnMainThread(Work &&work)
{
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::forward<Work>(work),
                              Qt::QueuedConnection);
}
