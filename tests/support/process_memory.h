#pragma once

// This process's memory as the tests and benchmarks read it: the resident set the kernel counts
// and the heap the allocator has handed out.
#include <QByteArray>
#include <QFile>

#include <malloc.h>

#include <cstdio>
#include <cstdlib>

namespace ProcessMemory {

// The resident set in KiB, from /proc/self/status; -1 when it cannot be read.
inline double residentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble();
    return -1;
}

// The heap in use over every arena in KiB (mallinfo2 sees the main arena only, and the SIP and
// media threads allocate from their own): the arenas' memory minus their free chunks, plus the
// blocks mapped on their own, from the totals that close malloc_info's report. -1 when the report
// cannot be had.
inline double heapInUseKiB()
{
    char *text = nullptr;
    size_t length = 0;
    FILE *out = open_memstream(&text, &length);
    if (!out)
        return -1;
    malloc_info(0, out);
    std::fclose(out);
    const QByteArray report(text, qsizetype(length));
    std::free(text);
    const QByteArray totals = report.mid(report.lastIndexOf("</heap>"));
    const auto size = [&totals](const QByteArray &tag) {
        const qsizetype at = totals.indexOf(tag);
        if (at < 0)
            return 0.0;
        const qsizetype start = totals.indexOf("size=\"", at) + 6;
        return totals.mid(start, totals.indexOf('"', start) - start).toDouble();
    };
    const double live = size("<system type=\"current\"") - size("<total type=\"fast\"") -
                        size("<total type=\"rest\"") + size("<total type=\"mmap\"");
    return live / 1024.0;
}

// The heap in use in the main arena alone, in KiB.
inline double mainArenaHeapKiB()
{
    return double(mallinfo2().uordblks) / 1024.0;
}

} // namespace ProcessMemory
