// Feeds arbitrary bytes to the headset's report-descriptor parser. A descriptor that parses must
// keep every value inside its report and within the kernel's limits, and its values must read
// from a report of the declared length.
#include "platform/hid_descriptor.h"

#include <QByteArray>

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
    for (const HidReportLength &report : parsed->reports)
        check(report.bits >= 0 && report.bits <= 16384 * 8);
    for (const HidField &field : parsed->fields) {
        const int length = HidDescriptor::reportBytes(*parsed, field.type, field.reportId);
        check(field.bitSize >= 1 && field.count >= 1);
        check(qint64(field.bitOffset) + qint64(field.bitSize) * field.count <= qint64(length) * 8);
        check(field.arrayUsages.size() <= 12288);
        check(field.application >= -1 && field.application < parsed->applications.size());
        // The values of a report of the declared length, filled from the input itself.
        QByteArray report(length, '\0');
        for (int i = 0; i < length && size > 0; ++i)
            report[i] = static_cast<char>(data[std::size_t(i) % size]);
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
