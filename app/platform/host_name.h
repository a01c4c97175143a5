#pragma once

#include "util/shared_task.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <thread>

// The computer's name as the user knows it.
namespace HostName {
// The pretty host name of the host-name service on the system bus (asked with a time-out of
// `timeoutMs`), else the machine's host name; empty when neither gives a name. Waits for the
// bus: never on the main thread.
QString pretty(int timeoutMs);
} // namespace HostName

// The computer's name, read once, on a thread of its own, when it is first asked for, and kept:
// no sign-in or restore waits for the system bus on the main thread, and the bus is asked once
// per run. Main thread.
class KeptHostName : public QObject
{
public:
    // How long the host-name service may take to answer before the machine's host name is used.
    static constexpr int busTimeoutMs = 2000;

    KeptHostName() = default;
    // Waits for a read still running (at most the bus's time-out); its answer is dropped.
    ~KeptHostName() override;

    // The name as HostName::pretty gives it; the first call starts the read.
    QCoro::Task<QString> name();

private:
    Completion<QString> m_name;
    std::thread m_reader;
};
