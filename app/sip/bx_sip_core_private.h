#pragma once

// BXSipCore's private template shared by several of its sources. Only the engine's own sources
// include this.

#include "bx_sip_core.h"

#include <QMetaObject>

#include <utility>

template <typename F> void BXSipCore::answer(F &&deliver)
{
    // Queued to the main thread with this engine as the context: dropped when it is gone.
    QMetaObject::invokeMethod(this, std::forward<F>(deliver), Qt::QueuedConnection);
}
