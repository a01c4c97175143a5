// Feeds arbitrary bytes to the headset's report-descriptor parser. A descriptor that parses must
// keep every value inside its report and within the kernel's limits, and its values must read
// from a report of the declared length.
#include "platform/hid_descriptor.h"

#include <QByteArray>
#include <QList>

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace {

void check(bool condition)
{
    if (!condition)
        abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArrayView bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const auto parsed = HidDescriptor::parse(bytes);
    if (!parsed)
        return 0;
    check(size <= 4096);
    // Each report of its declared length, filled from the input itself: built once, read by
    // every field it holds.
    QList<QByteArray> reports;
    for (const HidReportLength &report : parsed->reports) {
        check(report.bits >= 0 && report.bits <= 16384 * 8);
        const int length = (report.bits + 7) / 8;
        QByteArray filled;
        filled.reserve(length);
        while (filled.size() < length)
            filled.append(
                bytes.first(std::min<qsizetype>(qsizetype(size), length - filled.size())));
        reports.append(filled);
    }
    for (const HidField &field : parsed->fields) {
        const int length = HidDescriptor::reportBytes(*parsed, field.type, field.reportId);
        check(field.bitSize >= 1 && field.count >= 1);
        check(qint64(field.bitOffset) + qint64(field.bitSize) * field.count <= qint64(length) * 8);
        check(field.arrayUsages.size() <= 12288);
        check(field.application >= -1 && field.application < parsed->applications.size());
        qsizetype index = 0;
        while (index < parsed->reports.size() &&
               !(parsed->reports[index].type == field.type &&
                 parsed->reports[index].reportId == field.reportId))
            ++index;
        check(index < parsed->reports.size());
        const QByteArray &report = reports[index];
        check(report.size() == length);
        const int slots = field.array ? field.count : 1;
        for (int slot = 0; slot < slots; ++slot) {
            const int offset = field.bitOffset + slot * field.bitSize;
            const auto value = HidDescriptor::readBits(report, offset, std::min(field.bitSize, 32),
                                                       field.logicalMinimum < 0);
            check(value.has_value());
        }
    }
    return 0;
}
