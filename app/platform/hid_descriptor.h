#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

#include <cstdint>
#include <initializer_list>
#include <optional>

// HID report descriptors: what a device's input, output and feature reports hold, read from the
// descriptor the device publishes (the USB HID specification's short and long items). Only the
// layout is kept: where each value sits in its report and which usage it carries.

enum class HidReportType { Input, Output, Feature };

// One usage: a page of the HID usage tables and an identifier on that page.
struct HidUsage {
    std::uint16_t page = 0;
    std::uint16_t id = 0;
    bool operator==(const HidUsage &) const = default;
};

// The usages an array field names, in order, kept as the runs of consecutive usages the
// descriptor writes (a usage range stays one run, however wide): a device may name tens of
// thousands of usages in a few bytes. Reads like a list of usages.
class HidUsageList
{
public:
    struct Run {
        std::uint16_t page = 0;
        std::uint16_t first = 0;
        std::uint32_t count = 0; // at least 1; first + count - 1 stays within 0xFFFF
        bool operator==(const Run &) const = default;
    };

    HidUsageList() = default;
    HidUsageList(std::initializer_list<HidUsage> usages);

    qsizetype size() const { return m_size; }
    bool isEmpty() const { return m_size == 0; }
    // The usage at `index` (0 to size() - 1).
    HidUsage at(qsizetype index) const;
    HidUsage operator[](qsizetype index) const { return at(index); }
    HidUsage first() const { return at(0); }
    HidUsage last() const { return at(m_size - 1); }
    // The position of the first slot value naming `usage`, or -1.
    qsizetype indexOf(HidUsage usage) const;
    const QList<Run> &runs() const { return m_runs; }

    void append(HidUsage usage) { appendRange(usage.page, usage.id, 1); }
    // Usages `first` to `first + count - 1` of `page`; `count` is cut to stay within the page.
    void appendRange(std::uint16_t page, std::uint16_t first, std::uint32_t count);
    void clear();

    // Runs are merged as they are appended, so equal lists have equal runs.
    bool operator==(const HidUsageList &) const = default;
    bool operator==(const QList<HidUsage> &usages) const;

private:
    QList<Run> m_runs;
    qsizetype m_size = 0;
};

// The values of one main item that carry data (constant padding is left out).
// A variable field holds one value of one usage; a main item of N variable values gives N fields.
// An array field holds `count` slots, each naming one of `arrayUsages` (or none) at a time.
struct HidField {
    HidReportType type = HidReportType::Input;
    std::uint8_t reportId = 0; // 0 when the device numbers no reports
    int bitOffset = 0;         // from the first bit of the report's data (after the report number)
    int bitSize = 0;           // of one value or one slot
    int count = 1;             // values: 1 for a variable field, the slots of an array field
    bool array = false;
    bool relative = false;
    HidUsage usage;           // variable field: its usage
    HidUsageList arrayUsages; // array field: the usage of each value from logicalMinimum up
    std::int64_t logicalMinimum = 0;
    std::int64_t logicalMaximum = 0;
    int application = -1; // index in HidReportDescriptor::applications, -1 outside any
    bool operator==(const HidField &) const = default;
};

// The length of one report, padding included.
struct HidReportLength {
    HidReportType type = HidReportType::Input;
    std::uint8_t reportId = 0;
    int bits = 0;
    bool operator==(const HidReportLength &) const = default;
};

struct HidReportDescriptor {
    QList<HidUsage> applications;   // top-level application collections, in order
    QList<HidField> fields;         // data fields in the order of the descriptor
    QList<HidReportLength> reports; // in the order they first appear
    bool numberedReports = false;   // reports start with their report number
    bool operator==(const HidReportDescriptor &) const = default;
};

namespace HidDescriptor {

// Reads a report descriptor. No value when the bytes are not a well-formed descriptor: longer than
// the 4,096 bytes a device may have (refused before reading), an item cut short, collections that
// do not balance, push and pop that do not balance, report number 0, a report larger than a
// device can send, or more values than a device can have. A usage range past the 12,288 usages
// of one main item is cut to what fits, as the kernel does.
std::optional<HidReportDescriptor> parse(QByteArrayView bytes);

// True when `bytes` read as a descriptor has a top-level application collection on `page`: the
// collections alone are read, no report layout, so that a device of another kind costs little
// before it is set aside. False for bytes that parse() refuses.
bool declaresApplicationPage(QByteArrayView bytes, std::uint16_t page);

// True when one of the top-level application collections is on `page`.
bool hasApplicationPage(const HidReportDescriptor &descriptor, std::uint16_t page);

// Bytes of data in one report (without its report number); 0 for a report the device lacks.
int reportBytes(const HidReportDescriptor &descriptor, HidReportType type, std::uint8_t reportId);

// The value of `bitSize` bits (1 to 32) at `bitOffset` of `data`, least significant bit first as
// HID sends it, sign-extended when `isSigned`. No value when the bits run past the data.
std::optional<std::int64_t> readBits(QByteArrayView data, int bitOffset, int bitSize,
                                     bool isSigned);

// Stores the low `bitSize` bits (1 to 32) of `value` at `bitOffset`, leaving the other bits.
// Returns false, changing nothing, when the bits run past the data.
bool writeBits(QByteArray &data, int bitOffset, int bitSize, std::int64_t value);

} // namespace HidDescriptor
