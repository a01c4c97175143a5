/*
 * Decodes a HID report descriptor, a string of tagged items, into report lengths, fields with
 * their bit positions and application collections, and moves field values in and out of report
 * data. Parser walks the items: global items set state that lasts, local items gather usages, and
 * a main item turns both into fields and then drops the local ones. parse() makes two passes with
 * separate Parser objects, since a Parser keeps its state after a run. Usages stay as runs from
 * the descriptor to HidUsageList, so a wide range costs one entry. readBits() and writeBits()
 * count bits the way addFields() lays them out, from the lowest bit of the first byte.
 */
#include "hid_descriptor.h"

#include <algorithm>
#include <utility>

namespace {

// What a HID device can hold: the kernel's own limits for descriptors, report buffers and usages.
constexpr int maxDescriptorBytes = 4096;
constexpr int maxReportBytes = 16384;
// With the size limit below, a single item spans at most 12288 * 256 = 3145728 bits, so the
// product is far from overflowing before it is held against the report limit.
constexpr std::int64_t maxReportCount = 12288;
constexpr std::int64_t maxReportSize = 256;
constexpr int maxUsagesPerItem = 12288;
// Counted over the whole descriptor: a variable item takes one per value, an array item takes one
// in all.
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

// State that stays in force from one main item to the next; push and pop save and restore it
// whole, the report ID included.
struct Globals {
    std::uint16_t usagePage = 0;
    // Kept raw with its byte count, because the sign depends on the width: 0xFF in one byte is -1,
    // in two bytes 255.
    std::uint32_t logicalMinimumRaw = 0;
    int logicalMinimumSize = 0;
    std::uint32_t logicalMaximumRaw = 0;
    int logicalMaximumSize = 0;
    std::int64_t reportSize = 0;
    std::int64_t reportCount = 0;
    std::uint8_t reportId = 0;
};

// Usages as written: a 4-byte usage names its own page, a shorter one takes the usage page in
// force when its main item comes. A usage range stays one run of `count` usages from `first`.
struct LocalUsage {
    std::uint32_t value = 0;
    bool extended = false;
};

struct LocalRun {
    std::uint32_t first = 0; // with its page in the high half when extended
    std::uint32_t count = 1;
    bool extended = false;
};

// Usages gathered for the next main item, which consumes and clears them.
struct Locals {
    QList<LocalRun> runs;
    qsizetype total = 0; // usages in all runs
    std::optional<LocalUsage> minimum;
    // Not reset by clear(): localItem() returns it at once as a failure, and that ends the run.
    bool failed = false;

    void clear()
    {
        runs.clear();
        total = 0;
        minimum.reset();
    }
    // A single usage beyond the limit refuses the descriptor, unlike a range, which is cut to fit.
    void add(LocalUsage usage)
    {
        if (total >= maxUsagesPerItem) {
            failed = true;
            return;
        }
        runs.append({usage.value, 1, usage.extended});
        ++total;
    }
    // The caller has already cut run.count to the room left, so total stays within
    // maxUsagesPerItem.
    void addRange(LocalRun run)
    {
        runs.append(run);
        total += run.count;
    }
};

// The size is the item's data length. An item without data (size 0) counts as 0; size 3 cannot
// occur, as that code stands for four bytes.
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

// Extended 0x000B0020 gives page 0x0B, id 0x20, whatever `page` is; a short 0x20 gives the same
// usage when `page` is 0x0B.
HidUsage resolve(std::uint32_t value, bool extended, std::uint16_t page)
{
    if (extended)
        return {static_cast<std::uint16_t>(value >> 16),
                static_cast<std::uint16_t>(value & 0xFFFF)};
    return {page, static_cast<std::uint16_t>(value & 0xFFFF)};
}

// Good for one run: depth, globals and the result are not reset, so a second pass needs a new
// Parser.
class Parser
{
public:
    // What a run reads: the application collections alone (no field, no report); every check
    // of the layout with the fields only counted; or the whole layout.
    enum class Reads { Applications, Checks, Layout };
    explicit Parser(Reads reads)
        : layoutToo(reads != Reads::Applications), fieldsToo(reads == Reads::Layout)
    {}
    std::optional<HidReportDescriptor> run(QByteArrayView bytes);

private:
    bool mainItem(int tag, std::uint32_t data);
    bool addFields(HidReportType type, std::uint32_t flags);
    bool localItem(int tag, std::uint32_t data, int size);

    const bool layoutToo;
    const bool fieldsToo;
    // Counted in the Checks pass too, so that it refuses for too many fields just as the Layout
    // pass would.
    qsizetype fieldCount = 0;
    HidReportDescriptor result;
    Globals globals;
    QList<Globals> pushed;
    Locals locals;
    int depth = 0;
    // Index into result.applications of the open top-level application collection, or -1 outside
    // one.
    int application = -1;
    bool sawReportId = false;
};

std::optional<HidReportDescriptor> Parser::run(QByteArrayView bytes)
{
    qsizetype at = 0;
    while (at < bytes.size()) {
        const auto prefix = static_cast<std::uint8_t>(bytes[at]);
        // Tested before the normal decoding, which would take this prefix for a short item with
        // two data bytes and lose step with the items after it.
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
        // The prefix packs size in bits 0-1, type in bits 2-3 and tag in bits 4-7: 0x05 is one
        // data byte, type 1 (global), tag 0 (usage page). Size code 3 means four bytes.
        const int size = (prefix & 0x3) == 3 ? 4 : (prefix & 0x3);
        const int type = (prefix >> 2) & 0x3;
        const int tag = prefix >> 4;
        if (at + 1 + size > bytes.size())
            return std::nullopt;
        // Data is little-endian: the bytes 0x34 0x12 give 0x1234. An item without data gives 0.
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
                // 0 is what reportId holds while no ID has been set, so it cannot also be a
                // declared ID; above 0xFF it would not fit the one-byte report number.
                if (data == 0 || data > 0xFF)
                    return std::nullopt;
                globals.reportId = static_cast<std::uint8_t>(data);
                // One ID item marks the whole descriptor as numbered. The flag lies outside the
                // globals, so a pop that brings back an earlier report ID does not undo it.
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
    // A collection left open at the end refuses the descriptor; an end without a start was refused
    // in mainItem().
    if (depth != 0)
        return std::nullopt;
    result.numberedReports = sawReportId;
    // result is a member, so without the move it would be copied; it is left moved-from.
    return std::move(result);
}

// Adds usages to the locals and returns false once they have overflowed. Ranges come as two items:
// the minimum waits in the locals until its maximum arrives.
bool Parser::localItem(int tag, std::uint32_t data, int size)
{
    switch (tag) {
    case UsageTag:
        // The width alone decides: a four-byte usage is extended even when its page half is 0.
        locals.add({data, size == 4});
        break;
    case UsageMinimumTag:
        locals.minimum = LocalUsage{data, size == 4};
        break;
    case UsageMaximumTag: {
        if (!locals.minimum)
            return true; // a maximum without a minimum names nothing
        const LocalUsage minimum = *locals.minimum;
        // Used up here, so a second maximum needs a minimum of its own.
        locals.minimum.reset();
        const bool extended = minimum.extended || size == 4;
        // A range stays on one page: the page of the minimum when it names one.
        const std::uint32_t high = minimum.extended ? (minimum.value & 0xFFFF0000u)
                                                    : (size == 4 ? (data & 0xFFFF0000u) : 0);
        const std::uint32_t first = minimum.value & 0xFFFF;
        std::uint32_t last = data & 0xFFFF;
        // A range past the usages an item can hold is cut to what still fits, as the kernel
        // does (the values past the last usage then take the last one).
        const auto room = static_cast<std::uint32_t>(maxUsagesPerItem - locals.total);
        // A reversed range, or one that comes when the item is full, is ignored without refusing
        // the descriptor.
        if (room == 0 || last < first)
            break;
        // With 12280 usages already held, a range of 0x00 to 0xFF keeps its first 8. The full span
        // of 0x10000 ids still fits the 32-bit count.
        const std::uint32_t count = std::min(last - first + 1, room);
        locals.addRange({high | first, count, extended});
        break;
    }
    default: // designators, strings, delimiters: not needed here
        break;
    }
    return !locals.failed;
}

// Acts on the state gathered so far. A false return ends the whole run, so the early returns need
// not clear the locals.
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
        // Nested collections are counted in depth but not listed, so fields inside them belong to
        // the top-level application around them.
        if (depth == 0 && (data & 0xFF) == applicationCollection) {
            // The first usage gathered names the collection; without one it gets the current page
            // with id 0.
            const HidUsage usage = locals.runs.isEmpty()
                                       ? HidUsage{globals.usagePage, 0}
                                       : resolve(locals.runs.first().first,
                                                 locals.runs.first().extended, globals.usagePage);
            application = static_cast<int>(result.applications.size());
            result.applications.append(usage);
        }
        ++depth;
        break;
    case EndCollectionTag:
        if (depth == 0)
            return false;
        // Closing the outermost collection ends the application; fields declared after it carry -1
        // until another opens.
        if (--depth == 0)
            application = -1;
        break;
    default:
        break;
    }
    // Done for unknown main tags too; otherwise usages would leak into the next item, and a
    // collection's own usage would name the first field inside it.
    locals.clear();
    return ok;
}

// Places one main item at the end of its report and, in the Layout pass, builds its fields. The
// limits are checked in the same order in both passes, before a field is appended.
bool Parser::addFields(HidReportType type, std::uint32_t flags)
{
    // The Applications pass skips the layout limits as well, so it can accept a descriptor that
    // parse() refuses.
    if (!layoutToo)
        return true;
    const std::int64_t size = globals.reportSize;
    const std::int64_t count = globals.reportCount;
    if (size > maxReportSize || count > maxReportCount)
        return false;
    const std::int64_t bits = size * count;
    // Each pair of type and report ID has its own running length, so items of different reports
    // may be interleaved and continue where their report left off.
    auto report = std::find_if(
        result.reports.begin(), result.reports.end(), [&](const HidReportLength &length) {
            return length.type == type && length.reportId == globals.reportId;
        });
    if (report == result.reports.end())
        report = result.reports.insert(result.reports.end(), {type, globals.reportId, 0});
    const int offset = report->bits;
    if (offset + bits > std::int64_t(maxReportBytes) * 8)
        return false;
    // The length grows before constant items are dropped, because padding moves what follows:
    // three 1-bit values and 5 constant bits put the next field at bit 8.
    report->bits = static_cast<int>(offset + bits);
    if (bits == 0 || (flags & constantFlag))
        return true;

    // With a minimum of 0, a one-byte maximum of 0xFF is 255; with a minimum of 0x81, which is
    // -127, a maximum of 0x7F is 127.
    const std::int64_t minimum = signExtend(globals.logicalMinimumRaw, globals.logicalMinimumSize);
    // The maximum is read as signed only when the minimum is negative (as devices write it).
    const std::int64_t maximum =
        minimum < 0 ? signExtend(globals.logicalMaximumRaw, globals.logicalMaximumSize)
                    : std::int64_t(globals.logicalMaximumRaw);

    // A template: the values of a variable item differ in bit offset and usage alone.
    HidField field;
    field.type = type;
    field.reportId = globals.reportId;
    field.bitSize = static_cast<int>(size);
    field.relative = (flags & relativeFlag) != 0;
    field.logicalMinimum = minimum;
    field.logicalMaximum = maximum;
    field.application = application;

    if (flags & variableFlag) {
        if (fieldCount + count > maxFields)
            return false;
        fieldCount += count;
        // The Checks pass stops here, with the values counted but no field built.
        if (!fieldsToo)
            return true;
        // Walks the runs along the values; values past the last usage take the last one, as
        // the HID specification says.
        qsizetype run = 0;
        std::uint32_t inRun = 0;
        for (std::int64_t i = 0; i < count; ++i) {
            field.bitOffset = offset + static_cast<int>(i * size);
            if (!locals.runs.isEmpty()) {
                const LocalRun &current = locals.runs[run];
                // Short usages take their page here, not when they were read, so a usage page item
                // that follows them still applies.
                field.usage = resolve(current.first + inRun, current.extended, globals.usagePage);
                if (++inRun >= current.count) {
                    if (run + 1 < locals.runs.size()) {
                        ++run;
                        inRun = 0;
                    } else {
                        // Stays on the last usage: usages 0x20 and 0x2F with a count of 3 give
                        // 0x20, 0x2F, 0x2F.
                        inRun = current.count - 1;
                    }
                }
            } else {
                field.usage = {globals.usagePage, 0};
            }
            result.fields.append(field);
        }
        return true;
    }

    if (fieldCount + 1 > maxFields)
        return false;
    ++fieldCount;
    if (!fieldsToo)
        return true;
    // One field stands for all slots; slot k starts at bitOffset + k * bitSize. Its values select
    // usages by position from the logical minimum, so the runs are added in the order they were
    // written.
    field.array = true;
    field.bitOffset = offset;
    field.count = static_cast<int>(count);
    for (const LocalRun &run : std::as_const(locals.runs)) {
        const HidUsage first = resolve(run.first, run.extended, globals.usagePage);
        field.arrayUsages.appendRange(first.page, first.id, run.count);
    }
    result.fields.append(field);
    return true;
}

} // namespace

HidUsageList::HidUsageList(std::initializer_list<HidUsage> usages)
{
    for (const HidUsage &usage : usages)
        append(usage);
}

// Takes each run's length off the index until it falls inside one: with a run of 3 from 0x20 and
// then 0x2F alone, index 3 becomes 0 in the second run. Without asserts, an index past the end
// gives a default usage.
HidUsage HidUsageList::at(qsizetype index) const
{
    Q_ASSERT(index >= 0 && index < m_size);
    for (const Run &run : m_runs) {
        if (index < qsizetype(run.count))
            return {run.page, static_cast<std::uint16_t>(run.first + index)};
        index -= run.count;
    }
    return {};
}

// The position counted over all runs, or -1. A usage listed twice gives its first position.
qsizetype HidUsageList::indexOf(HidUsage usage) const
{
    qsizetype before = 0;
    for (const Run &run : m_runs) {
        if (run.page == usage.page && usage.id >= run.first &&
            std::uint32_t(usage.id - run.first) < run.count)
            return before + (usage.id - run.first);
        before += run.count;
    }
    return -1;
}

void HidUsageList::appendRange(std::uint16_t page, std::uint16_t first, std::uint32_t count)
{
    // Cut at id 0xFFFF so that a run never wraps to 0: a count of 5 from 0xFFFE becomes 2.
    count = std::min<std::uint32_t>(count, 0x10000u - first);
    if (count == 0)
        return;
    m_size += count;
    if (!m_runs.isEmpty()) {
        Run &previous = m_runs.last();
        // Extends the last run when the new one follows on: 0x20 alone and then two from 0x21
        // become three from 0x20. The sum is 32 bits wide, so a run ending at 0xFFFF does not
        // appear to continue at 0.
        if (previous.page == page && std::uint32_t(previous.first) + previous.count == first) {
            previous.count += count;
            return;
        }
    }
    m_runs.append({page, first, count});
}

void HidUsageList::clear()
{
    m_runs.clear();
    m_size = 0;
}

// Compares usage by usage, so how the list is split into runs does not matter. The size check
// first keeps usages[i] in range.
bool HidUsageList::operator==(const QList<HidUsage> &usages) const
{
    if (usages.size() != m_size)
        return false;
    qsizetype i = 0;
    for (const Run &run : m_runs) {
        for (std::uint32_t k = 0; k < run.count; ++k, ++i) {
            if (!(usages[i] == HidUsage{run.page, static_cast<std::uint16_t>(run.first + k)}))
                return false;
        }
    }
    return true;
}

namespace HidDescriptor {

std::optional<HidReportDescriptor> parse(QByteArrayView bytes)
{
    if (bytes.size() > maxDescriptorBytes)
        return std::nullopt;
    // A descriptor is read whole before its fields are built: one that is refused anywhere
    // (a field too many, an unclosed collection, a cut item at its end) costs no field.
    if (!Parser(Parser::Reads::Checks).run(bytes))
        return std::nullopt;
    return Parser(Parser::Reads::Layout).run(bytes);
}

// Builds no fields, but still walks the items to the end: a cut item or an unclosed collection
// gives false even if the page was seen.
bool declaresApplicationPage(QByteArrayView bytes, std::uint16_t page)
{
    if (bytes.size() > maxDescriptorBytes)
        return false;
    const auto collections = Parser(Parser::Reads::Applications).run(bytes);
    return collections && hasApplicationPage(*collections, page);
}

bool hasApplicationPage(const HidReportDescriptor &descriptor, std::uint16_t page)
{
    for (const HidUsage &usage : descriptor.applications) {
        if (usage.page == page)
            return true;
    }
    return false;
}

// Rounds up to whole bytes, so 9 bits take 2. The report number byte in front is not included, and
// a report that was not declared gives 0.
int reportBytes(const HidReportDescriptor &descriptor, HidReportType type, std::uint8_t reportId)
{
    for (const HidReportLength &report : descriptor.reports) {
        if (report.type == type && report.reportId == reportId)
            return (report.bits + 7) / 8;
    }
    return 0;
}

// Returns nothing for a field that reaches past the data or is wider than 32 bits, although a
// descriptor may declare up to 256. In the byte 0xF0, 4 bits from offset 4 read as 15, or signed
// as 15 - 16 = -1.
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

// Changes just the field's own bits, so other values in the report stay as they were. Bits of
// value above bitSize are dropped: -1 in 4 bits writes 1111. On false the data is untouched.
bool writeBits(QByteArray &data, int bitOffset, int bitSize, std::int64_t value)
{
    if (bitOffset < 0 || bitSize < 1 || bitSize > 32 ||
        std::int64_t(bitOffset) + bitSize > std::int64_t(data.size()) * 8)
        return false;
    const auto bits = static_cast<std::uint64_t>(value);
    for (int i = 0; i < bitSize; ++i) {
        const int bit = bitOffset + i;
        // For bit 7 the mask is negative where char is signed; the casts back to char keep the low
        // eight bits, so one bit changes either way.
        const auto mask = static_cast<char>(1u << (bit % 8));
        if (bits & (std::uint64_t(1) << i))
            data[bit / 8] = static_cast<char>(data[bit / 8] | mask);
        else
            data[bit / 8] = static_cast<char>(data[bit / 8] & ~mask);
    }
    return true;
}

} // namespace HidDescriptor
