#include "hid_descriptor.h"

#include <algorithm>
#include <utility>

namespace {

// What a HID device can hold: the kernel's own limits for descriptors, report buffers and usages.
constexpr int maxDescriptorBytes = 4096;
constexpr int maxReportBytes = 16384;
constexpr std::int64_t maxReportCount = 12288;
constexpr std::int64_t maxReportSize = 256;
constexpr int maxUsagesPerItem = 12288;
constexpr int maxFields = 16384;
constexpr int maxCollectionDepth = 64;
constexpr int maxPushDepth = 16;

enum ItemType { MainItem = 0, GlobalItem = 1, LocalItem = 2 };

enum MainTag {
    InputTag = 0x8,
    OutputTag = 0x9,
    CollectionTag = 0xA,
    FeatureTag = 0xB,
    EndCollectionTag = 0xC
};

enum GlobalTag {
    UsagePageTag = 0x0,
    LogicalMinimumTag = 0x1,
    LogicalMaximumTag = 0x2,
    ReportSizeTag = 0x7,
    ReportIdTag = 0x8,
    ReportCountTag = 0x9,
    PushTag = 0xA,
    PopTag = 0xB
};

enum LocalTag { UsageTag = 0x0, UsageMinimumTag = 0x1, UsageMaximumTag = 0x2 };

constexpr std::uint32_t constantFlag = 0x01;
constexpr std::uint32_t variableFlag = 0x02;
constexpr std::uint32_t relativeFlag = 0x04;
constexpr int applicationCollection = 1;

struct Globals {
    std::uint16_t usagePage = 0;
    std::uint32_t logicalMinimumRaw = 0;
    int logicalMinimumSize = 0;
    std::uint32_t logicalMaximumRaw = 0;
    int logicalMaximumSize = 0;
    std::int64_t reportSize = 0;
    std::int64_t reportCount = 0;
    std::uint8_t reportId = 0;
};

// A usage as written: a 4-byte usage names its own page, a shorter one takes the usage page in
// force when its main item comes.
struct LocalUsage {
    std::uint32_t value = 0;
    bool extended = false;
};

struct Locals {
    QList<LocalUsage> usages;
    std::optional<LocalUsage> minimum;
    bool failed = false;

    void clear()
    {
        usages.clear();
        minimum.reset();
    }
    void add(LocalUsage usage)
    {
        if (usages.size() >= maxUsagesPerItem) {
            failed = true;
            return;
        }
        usages.append(usage);
    }
};

std::int64_t signExtend(std::uint32_t raw, int size)
{
    switch (size) {
    case 1:
        return static_cast<std::int8_t>(raw);
    case 2:
        return static_cast<std::int16_t>(raw);
    case 4:
        return static_cast<std::int32_t>(raw);
    default:
        return 0;
    }
}

HidUsage resolve(LocalUsage usage, std::uint16_t page)
{
    if (usage.extended)
        return {static_cast<std::uint16_t>(usage.value >> 16),
                static_cast<std::uint16_t>(usage.value & 0xFFFF)};
    return {page, static_cast<std::uint16_t>(usage.value & 0xFFFF)};
}

class Parser
{
public:
    std::optional<HidReportDescriptor> run(QByteArrayView bytes);

private:
    bool mainItem(int tag, std::uint32_t data);
    bool addFields(HidReportType type, std::uint32_t flags);
    bool localItem(int tag, std::uint32_t data, int size);

    HidReportDescriptor result;
    Globals globals;
    QList<Globals> pushed;
    Locals locals;
    int depth = 0;
    int application = -1;
    bool sawReportId = false;
};

std::optional<HidReportDescriptor> Parser::run(QByteArrayView bytes)
{
    qsizetype at = 0;
    while (at < bytes.size()) {
        const auto prefix = static_cast<std::uint8_t>(bytes[at]);
        if (prefix == 0xFE) {
            // Long item: size, tag, data. No long item is defined; skip it.
            if (at + 3 > bytes.size())
                return std::nullopt;
            const int size = static_cast<std::uint8_t>(bytes[at + 1]);
            if (at + 3 + size > bytes.size())
                return std::nullopt;
            at += 3 + size;
            continue;
        }
        const int size = (prefix & 0x3) == 3 ? 4 : (prefix & 0x3);
        const int type = (prefix >> 2) & 0x3;
        const int tag = prefix >> 4;
        if (at + 1 + size > bytes.size())
            return std::nullopt;
        std::uint32_t data = 0;
        for (int i = 0; i < size; ++i)
            data |= std::uint32_t(static_cast<std::uint8_t>(bytes[at + 1 + i])) << (8 * i);
        at += 1 + size;

        switch (type) {
        case MainItem:
            if (!mainItem(tag, data))
                return std::nullopt;
            break;
        case GlobalItem:
            switch (tag) {
            case UsagePageTag:
                globals.usagePage = static_cast<std::uint16_t>(data);
                break;
            case LogicalMinimumTag:
                globals.logicalMinimumRaw = data;
                globals.logicalMinimumSize = size;
                break;
            case LogicalMaximumTag:
                globals.logicalMaximumRaw = data;
                globals.logicalMaximumSize = size;
                break;
            case ReportSizeTag:
                globals.reportSize = data;
                break;
            case ReportCountTag:
                globals.reportCount = data;
                break;
            case ReportIdTag:
                if (data == 0 || data > 0xFF)
                    return std::nullopt;
                globals.reportId = static_cast<std::uint8_t>(data);
                sawReportId = true;
                break;
            case PushTag:
                if (pushed.size() >= maxPushDepth)
                    return std::nullopt;
                pushed.append(globals);
                break;
            case PopTag:
                if (pushed.isEmpty())
                    return std::nullopt;
                globals = pushed.takeLast();
                break;
            default: // physical range, units, reserved: not needed here
                break;
            }
            break;
        case LocalItem:
            if (!localItem(tag, data, size))
                return std::nullopt;
            break;
        default: // reserved item type
            break;
        }
    }
    if (depth != 0)
        return std::nullopt;
    result.numberedReports = sawReportId;
    return std::move(result);
}

bool Parser::localItem(int tag, std::uint32_t data, int size)
{
    switch (tag) {
    case UsageTag:
        locals.add({data, size == 4});
        break;
    case UsageMinimumTag:
        locals.minimum = LocalUsage{data, size == 4};
        break;
    case UsageMaximumTag: {
        if (!locals.minimum)
            return true; // a maximum without a minimum names nothing
        const LocalUsage minimum = *locals.minimum;
        locals.minimum.reset();
        const bool extended = minimum.extended || size == 4;
        // A range stays on one page: the page of the minimum when it names one.
        const std::uint32_t high = minimum.extended ? (minimum.value & 0xFFFF0000u)
                                                    : (size == 4 ? (data & 0xFFFF0000u) : 0);
        const std::uint32_t first = minimum.value & 0xFFFF;
        std::uint32_t last = data & 0xFFFF;
        // A range past the usages an item can hold is cut to what still fits, as the kernel
        // does (the values past the last usage then take the last one).
        const auto room = static_cast<std::uint32_t>(maxUsagesPerItem - locals.usages.size());
        if (room == 0)
            break;
        if (last >= first && last - first + 1 > room)
            last = first + room - 1;
        for (std::uint32_t id = first; id <= last && !locals.failed; ++id)
            locals.add({high | id, extended});
        break;
    }
    default: // designators, strings, delimiters: not needed here
        break;
    }
    return !locals.failed;
}

bool Parser::mainItem(int tag, std::uint32_t data)
{
    bool ok = true;
    switch (tag) {
    case InputTag:
        ok = addFields(HidReportType::Input, data);
        break;
    case OutputTag:
        ok = addFields(HidReportType::Output, data);
        break;
    case FeatureTag:
        ok = addFields(HidReportType::Feature, data);
        break;
    case CollectionTag:
        if (depth >= maxCollectionDepth)
            return false;
        if (depth == 0 && (data & 0xFF) == applicationCollection) {
            const HidUsage usage = locals.usages.isEmpty()
                                       ? HidUsage{globals.usagePage, 0}
                                       : resolve(locals.usages.first(), globals.usagePage);
            application = static_cast<int>(result.applications.size());
            result.applications.append(usage);
        }
        ++depth;
        break;
    case EndCollectionTag:
        if (depth == 0)
            return false;
        if (--depth == 0)
            application = -1;
        break;
    default:
        break;
    }
    locals.clear();
    return ok;
}

bool Parser::addFields(HidReportType type, std::uint32_t flags)
{
    const std::int64_t size = globals.reportSize;
    const std::int64_t count = globals.reportCount;
    if (size > maxReportSize || count > maxReportCount)
        return false;
    const std::int64_t bits = size * count;
    auto report = std::find_if(
        result.reports.begin(), result.reports.end(), [&](const HidReportLength &length) {
            return length.type == type && length.reportId == globals.reportId;
        });
    if (report == result.reports.end())
        report = result.reports.insert(result.reports.end(), {type, globals.reportId, 0});
    const int offset = report->bits;
    if (offset + bits > std::int64_t(maxReportBytes) * 8)
        return false;
    report->bits = static_cast<int>(offset + bits);
    if (bits == 0 || (flags & constantFlag))
        return true;

    const std::int64_t minimum = signExtend(globals.logicalMinimumRaw, globals.logicalMinimumSize);
    // The maximum is read as signed only when the minimum is negative (as devices write it).
    const std::int64_t maximum =
        minimum < 0 ? signExtend(globals.logicalMaximumRaw, globals.logicalMaximumSize)
                    : std::int64_t(globals.logicalMaximumRaw);

    HidField field;
    field.type = type;
    field.reportId = globals.reportId;
    field.bitSize = static_cast<int>(size);
    field.relative = (flags & relativeFlag) != 0;
    field.logicalMinimum = minimum;
    field.logicalMaximum = maximum;
    field.application = application;

    if (flags & variableFlag) {
        if (result.fields.size() + count > maxFields)
            return false;
        for (std::int64_t i = 0; i < count; ++i) {
            field.bitOffset = offset + static_cast<int>(i * size);
            // Values past the last usage take the last one, as the HID specification says.
            if (!locals.usages.isEmpty()) {
                const auto index = std::min<qsizetype>(i, locals.usages.size() - 1);
                field.usage = resolve(locals.usages[index], globals.usagePage);
            } else {
                field.usage = {globals.usagePage, 0};
            }
            result.fields.append(field);
        }
        return true;
    }

    if (result.fields.size() + 1 > maxFields)
        return false;
    field.array = true;
    field.bitOffset = offset;
    field.count = static_cast<int>(count);
    field.arrayUsages.reserve(locals.usages.size());
    for (const LocalUsage &usage : std::as_const(locals.usages))
        field.arrayUsages.append(resolve(usage, globals.usagePage));
    result.fields.append(field);
    return true;
}

} // namespace

namespace HidDescriptor {

std::optional<HidReportDescriptor> parse(QByteArrayView bytes)
{
    if (bytes.size() > maxDescriptorBytes)
        return std::nullopt;
    return Parser().run(bytes);
}

bool hasApplicationPage(const HidReportDescriptor &descriptor, std::uint16_t page)
{
    for (const HidUsage &usage : descriptor.applications) {
        if (usage.page == page)
            return true;
    }
    return false;
}

int reportBytes(const HidReportDescriptor &descriptor, HidReportType type, std::uint8_t reportId)
{
    for (const HidReportLength &report : descriptor.reports) {
        if (report.type == type && report.reportId == reportId)
            return (report.bits + 7) / 8;
    }
    return 0;
}

std::optional<std::int64_t> readBits(QByteArrayView data, int bitOffset, int bitSize, bool isSigned)
{
    if (bitOffset < 0 || bitSize < 1 || bitSize > 32 ||
        std::int64_t(bitOffset) + bitSize > std::int64_t(data.size()) * 8)
        return std::nullopt;
    std::uint64_t value = 0;
    for (int i = 0; i < bitSize; ++i) {
        const int bit = bitOffset + i;
        if (static_cast<std::uint8_t>(data[bit / 8]) & (1u << (bit % 8)))
            value |= std::uint64_t(1) << i;
    }
    if (isSigned && (value & (std::uint64_t(1) << (bitSize - 1))))
        return static_cast<std::int64_t>(value) - (std::int64_t(1) << bitSize);
    return static_cast<std::int64_t>(value);
}

bool writeBits(QByteArray &data, int bitOffset, int bitSize, std::int64_t value)
{
    if (bitOffset < 0 || bitSize < 1 || bitSize > 32 ||
        std::int64_t(bitOffset) + bitSize > std::int64_t(data.size()) * 8)
        return false;
    const auto bits = static_cast<std::uint64_t>(value);
    for (int i = 0; i < bitSize; ++i) {
        const int bit = bitOffset + i;
        const auto mask = static_cast<char>(1u << (bit % 8));
        if (bits & (std::uint64_t(1) << i))
            data[bit / 8] = static_cast<char>(data[bit / 8] | mask);
        else
            data[bit / 8] = static_cast<char>(data[bit / 8] & ~mask);
    }
    return true;
}

} // namespace HidDescriptor
