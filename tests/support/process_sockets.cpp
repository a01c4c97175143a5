/*
 * Reads /proc for the sockets a process holds and for the rows of a network table; the inode, kept
 * as text in both, links the two.
 */
#include "process_sockets.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

// Empty when the process is gone or its descriptors cannot be listed.
QSet<QString> socketInodesOf(qint64 pid)
{
    QSet<QString> inodes;
    const QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
    for (const QFileInfo &fd :
         fds.entryInfoList(QDir::Files | QDir::System | QDir::NoDotAndDotDot)) {
        // "socket:[12345]"; symLinkTarget makes it absolute: take the last part.
        const QString target = fd.symLinkTarget().section(u'/', -1);
        // Drops the 8 characters of "socket:[" and the closing bracket, leaving "12345".
        if (target.startsWith(QLatin1String("socket:[")))
            inodes << target.mid(8).chopped(1);
    }
    return inodes;
}

std::optional<QList<ProcNetSocket>> procNetSockets(const QString &table)
{
    QFile file(QStringLiteral("/proc/net/") + table);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QList<ProcNetSocket> sockets;
    // The heading has enough words to pass the field check below and would be taken for a socket.
    file.readLine(); // the column names
    while (!file.atEnd()) {
        // sl local_address rem_address st tx:rx tr:when retrnsmt uid timeout inode
        const QStringList fields =
            QString::fromLatin1(file.readLine()).split(u' ', Qt::SkipEmptyParts);
        if (fields.size() < 10)
            continue;
        ProcNetSocket socket;
        // Split at the last colon: "0100007F:1F90" gives address "0100007F" and, read as
        // hexadecimal, port 8080.
        socket.localAddress = fields.at(1).section(u':', 0, -2);
        socket.localPort = fields.at(1).section(u':', -1).toInt(nullptr, 16);
        socket.state = fields.at(3);
        socket.inode = fields.at(9);
        sockets << socket;
    }
    return sockets;
}
