#pragma once

#include <QList>
#include <QSet>
#include <QString>

#include <optional>

// What /proc shows of the sockets of the processes a test starts (a registrar, a SIP party).

// The inodes of the sockets process `pid` holds, from its open files.
QSet<QString> socketInodesOf(qint64 pid);

// One row of a /proc/net table.
struct ProcNetSocket {
    QString localAddress; // as /proc writes it: "0100007F" is 127.0.0.1
    int localPort = 0;
    QString state; // "0A" is a listening TCP socket
    QString inode;
};

// The sockets of /proc/net/`table` ("tcp", "udp", "udp6", ...); nothing where the system does not
// show that table.
std::optional<QList<ProcNetSocket>> procNetSockets(const QString &table);
