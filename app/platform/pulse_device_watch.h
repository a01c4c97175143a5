#pragma once

#include <QObject>

#include <functional>
#include <memory>

// Follows the sound server's audio inputs and outputs (one that comes or goes, and a change of the
// default ones) through libpulse, which the SIP stack loads anyway: loaded by its name when it is
// not there yet, never linked into the program. The server's events arrive on libpulse's own
// thread and are handed to the main thread. A server that the system starts later is waited for.
namespace PulseDeviceWatch {
// Runs `changed` on the main thread at each change until the returned watch is deleted (on the
// main thread); null, with the reason in the log, when libpulse cannot be loaded or the server
// cannot be reached.
std::unique_ptr<QObject> start(std::function<void()> changed);
} // namespace PulseDeviceWatch
