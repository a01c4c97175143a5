#include "headset_control.h"

#include "hid_device_source.h"
#include "util/clock.h"

#include <QVarLengthArray>

#include <array>
#include <utility>

namespace {

HidDeviceSource *systemSource()
{
#ifdef __linux__
    return new HidrawDeviceSource;
#else
    return new NullHidDeviceSource;
#endif
}

bool inRange(const HidField &field, std::int64_t value)
{
    // A value outside the logical range is the "no value" state of controls that have one.
    return field.logicalMinimum >= field.logicalMaximum ||
           (value >= field.logicalMinimum && value <= field.logicalMaximum);
}

// The two usages that act, as bits of a mask.
constexpr std::uint8_t hookBit = 0x1;
constexpr std::uint8_t muteBit = 0x2;
constexpr std::array<std::pair<std::uint8_t, std::uint16_t>, 2> actingUsages{
    {{hookBit, HeadsetControl::hookSwitchUsage}, {muteBit, HeadsetControl::phoneMuteUsage}}};

std::uint8_t bitOf(HidUsage usage)
{
    if (usage.page != HeadsetControl::telephonyPage)
        return 0;
    for (const auto &[bit, id] : actingUsages) {
        if (usage.id == id)
            return bit;
    }
    return 0;
}

} // namespace

// What the control keeps of an attached device: the input fields that can act with their state
// (inputs are reported on change only), the length of each input report, and the last output
// report sent for each report number (a light is set by sending its whole report).
//
// A usage is active while any field carrying it holds it (a variable field with a value other
// than 0, an array field with a slot naming it); a report acts at most once per usage, when
// that changes. Only fields inside a telephony application collection act.
struct HeadsetControl::Attached {
    struct Input {
        HidField field;
        std::uint8_t usages = 0; // variable field: the acting usage it carries
        QByteArray slotUsages;   // array field: the acting usages of each value, from the minimum
        std::uint8_t active = 0; // the acting usages this field holds now
    };
    HidReportDescriptor descriptor;
    QHash<std::uint8_t, QList<Input>> inputs; // by report number, in the order of the descriptor
    QHash<std::uint8_t, int> inputBytes;      // by report number: the declared length
    std::array<int, 2> holders{};             // per acting usage: the fields holding it
    std::uint8_t reported = 0;                // the acting usages last reported active
    QHash<std::uint8_t, QByteArray> outputs;

    explicit Attached(const HidReportDescriptor &layout) : descriptor(layout)
    {
        for (const HidField &field : std::as_const(descriptor.fields)) {
            if (field.type != HidReportType::Input || field.application < 0 ||
                field.application >= descriptor.applications.size() ||
                descriptor.applications[field.application].page != telephonyPage)
                continue;
            Input input{field, 0, {}, 0};
            if (field.array) {
                // Run by run, so that a wide usage range costs no more than a short one.
                qsizetype before = 0;
                for (const HidUsageList::Run &run : field.arrayUsages.runs()) {
                    for (const auto &[bit, id] : actingUsages) {
                        if (run.page != telephonyPage || id < run.first ||
                            std::uint32_t(id - run.first) >= run.count)
                            continue;
                        const qsizetype k = before + (id - run.first);
                        if (input.slotUsages.size() <= k)
                            input.slotUsages.resize(k + 1, '\0');
                        input.slotUsages[k] = static_cast<char>(input.slotUsages[k] | bit);
                    }
                    before += run.count;
                }
                if (input.slotUsages.isEmpty())
                    continue;
                input.field.arrayUsages.clear(); // the table above says all that is needed
            } else {
                input.usages = bitOf(field.usage);
                if (!input.usages)
                    continue;
            }
            inputs[field.reportId].append(std::move(input));
            inputBytes.insert(
                field.reportId,
                HidDescriptor::reportBytes(descriptor, HidReportType::Input, field.reportId));
        }
    }

    // The acting usages a field holds in this report, or nothing when it holds no value (a
    // variable value outside its logical range keeps the state it had).
    static std::optional<std::uint8_t> read(const Input &input, QByteArrayView data)
    {
        const HidField &field = input.field;
        const bool isSigned = field.logicalMinimum < 0;
        if (!field.array) {
            const auto value =
                HidDescriptor::readBits(data, field.bitOffset, field.bitSize, isSigned);
            if (!value || !inRange(field, *value))
                return std::nullopt;
            return *value != 0 ? input.usages : std::uint8_t(0);
        }
        std::uint8_t held = 0;
        for (int slot = 0; slot < field.count; ++slot) {
            const auto value = HidDescriptor::readBits(data, field.bitOffset + slot * field.bitSize,
                                                       field.bitSize, isSigned);
            if (!value || *value < field.logicalMinimum)
                continue;
            const std::int64_t index = *value - field.logicalMinimum;
            if (index < input.slotUsages.size())
                held |= static_cast<std::uint8_t>(input.slotUsages[static_cast<qsizetype>(index)]);
        }
        return held;
    }
};

HeadsetControl::HeadsetControl(QObject *parent)
    : HeadsetControl(systemSource(), SystemClock::shared(), parent)
{}

HeadsetControl::HeadsetControl(HidDeviceSource *source, const Clock &clock, QObject *parent)
    : QObject(parent), source(source), clock(&clock)
{
    source->setParent(this);
}

HeadsetControl::~HeadsetControl()
{
    qDeleteAll(attached);
}

void HeadsetControl::start()
{
    if (started)
        return;
    started = true;
    connect(source, &HidDeviceSource::deviceAdded, this, &HeadsetControl::attach);
    connect(source, &HidDeviceSource::deviceRemoved, this, &HeadsetControl::detach);
    connect(source, &HidDeviceSource::inputReport, this, &HeadsetControl::receive);
    connect(source, &HidDeviceSource::openFailed, this,
            [this](const QString &, std::uint32_t error) {
                write(QStringLiteral("headset: HID open failed 0x%1")
                          .arg(error, 8, 16, QLatin1Char('0')));
            });
    const std::uint32_t status = source->start(telephonyPage);
    if (status != 0)
        write(QStringLiteral("headset: HID open failed 0x%1").arg(status, 8, 16, QLatin1Char('0')));
}

void HeadsetControl::attach(const HidDeviceInfo &info)
{
    if (attached.contains(info.path))
        return;
    auto *device = new Attached(info.descriptor);
    attached.insert(info.path, device);
    const HeadsetDevice headset{info.path, info.product};
    attachedDevices.append(headset);

    write(QStringLiteral("headset: %1 connected")
              .arg(info.product.isEmpty() ? QStringLiteral("headset") : info.product));
    setLED(ringLED, ringing, headset);
    setLED(offHookLED, offHook, headset);
    setLED(muteLED, muted && offHook, headset);
}

void HeadsetControl::detach(const QString &path)
{
    delete attached.take(path);
    attachedDevices.removeIf([&](const HeadsetDevice &device) { return device.path == path; });
}

void HeadsetControl::receive(const QString &path, const QByteArray &report)
{
    Attached *device = attached.value(path);
    if (!device || report.isEmpty())
        return;
    std::uint8_t reportId = 0;
    QByteArrayView data(report);
    if (device->descriptor.numberedReports) {
        reportId = static_cast<std::uint8_t>(report[0]);
        data = data.sliced(1);
    }
    const auto inputs = device->inputs.find(reportId);
    // A report shorter than the descriptor declares is damaged: nothing in it counts.
    if (inputs == device->inputs.end() || data.size() < device->inputBytes.value(reportId))
        return;

    // First bring the state up to date, then act (the actions may change the devices): each
    // usage whose state changed acts once, in the order the descriptor first names it.
    QVarLengthArray<std::uint8_t, 2> touched;
    for (Attached::Input &input : *inputs) {
        const auto held = Attached::read(input, data);
        if (!held || *held == input.active)
            continue;
        for (std::size_t u = 0; u < actingUsages.size(); ++u) {
            const std::uint8_t bit = actingUsages[u].first;
            if ((*held & bit) == (input.active & bit))
                continue;
            device->holders[u] += (*held & bit) ? 1 : -1;
            if (!touched.contains(bit))
                touched.append(bit);
        }
        input.active = *held;
    }
    QList<std::pair<HidUsage, std::int64_t>> changes;
    for (const std::uint8_t bit : touched) {
        const std::size_t u = bit == hookBit ? 0 : 1;
        const bool active = device->holders[u] > 0;
        if (active == ((device->reported & bit) != 0))
            continue;
        device->reported =
            static_cast<std::uint8_t>(active ? device->reported | bit : device->reported & ~bit);
        changes.append({HidUsage{telephonyPage, actingUsages[u].second}, active ? 1 : 0});
    }
    for (const auto &[usage, value] : std::as_const(changes))
        handle(usage, value);
}

void HeadsetControl::handle(HidUsage usage, std::int64_t value)
{
    if (usage.page != telephonyPage)
        return;
    const int bit = value != 0 ? 1 : 0;
    if (usage.id == phoneMuteUsage) {
        write(QStringLiteral("headset: mute %1").arg(bit));
        if (bit && onMute)
            onMute();
    } else if (usage.id == hookSwitchUsage) {
        write(QStringLiteral("headset: hook switch %1").arg(bit));
        const QDateTime time = clock->now();
        if (bit) {
            lastHookRise = time;
            if (onHook)
                onHook();
        } else if (offHook && (!lastHookRise || lastHookRise->msecsTo(time) > 1000)) {
            if (onHook)
                onHook();
        }
    }
}

void HeadsetControl::setLED(int usage, bool on, const HeadsetDevice &device)
{
    Attached *target = attached.value(device.path);
    if (!target || usage < 0 || usage > 0xFFFF)
        return;
    for (const HidField &field : std::as_const(target->descriptor.fields)) {
        if (field.type != HidReportType::Output || field.array ||
            field.usage != HidUsage{ledPage, static_cast<std::uint16_t>(usage)})
            continue;
        QByteArray &data = target->outputs[field.reportId];
        if (data.isEmpty())
            data.fill(0, HidDescriptor::reportBytes(target->descriptor, HidReportType::Output,
                                                    field.reportId));
        if (!HidDescriptor::writeBits(data, field.bitOffset, field.bitSize, on ? 1 : 0))
            return;
        source->write(device.path, QByteArray(1, static_cast<char>(field.reportId)) + data);
        return;
    }
}

void HeadsetControl::write(const QString &line) const
{
    if (log)
        log(line);
}
