#pragma once

#include <QString>

// The computer's name as the user knows it.
namespace HostName {
// The pretty host name of the host-name service on the system bus (asked with a short time-out),
// else the machine's host name; empty when neither gives a name.
QString pretty();
} // namespace HostName
