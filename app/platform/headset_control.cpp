#include "headset_control.h"

#include "hid_device_source.h"
#include "util/clock.h"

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

} // namespace

// What the control keeps of an attached device: its report layout, the last value of every input
// field (inputs are reported on change only) and the last output report sent for each report
// number (a light is set by sending its whole report).
struct HeadsetControl::Attached {
    HidReportDescriptor descriptor;
    QList<std::int64_t> values;     // per field: a variable field's value
    QList<QList<HidUsage>> pressed; // per field: an array field's usages present
    QHash<std::uint8_t, QByteArray> outputs;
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
    auto *device = new Attached;
    device->descriptor = info.descriptor;
    device->values.fill(0, info.descriptor.fields.size());
    device->pressed.resize(info.descriptor.fields.size());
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

    // First bring the remembered values up to date, then act: the actions may change the
    // devices.
    QList<std::pair<HidUsage, std::int64_t>> changes;
    const QList<HidField> &fields = device->descriptor.fields;
    for (qsizetype i = 0; i < fields.size(); ++i) {
        const HidField &field = fields[i];
        if (field.type != HidReportType::Input || field.reportId != reportId)
            continue;
        const bool isSigned = field.logicalMinimum < 0;
        if (!field.array) {
            const auto value =
                HidDescriptor::readBits(data, field.bitOffset, field.bitSize, isSigned);
            if (!value || !inRange(field, *value) || *value == device->values[i])
                continue;
            device->values[i] = *value;
            changes.append({field.usage, *value});
            continue;
        }
        if (std::int64_t(field.bitOffset) + std::int64_t(field.bitSize) * field.count >
            std::int64_t(data.size()) * 8)
            continue;
        QList<HidUsage> now;
        for (int slot = 0; slot < field.count; ++slot) {
            const auto value = HidDescriptor::readBits(data, field.bitOffset + slot * field.bitSize,
                                                       field.bitSize, isSigned);
            if (!value || *value < field.logicalMinimum)
                continue;
            const std::int64_t index = *value - field.logicalMinimum;
            if (index >= field.arrayUsages.size())
                continue;
            const HidUsage usage = field.arrayUsages[index];
            if (usage.id != 0 && !now.contains(usage))
                now.append(usage);
        }
        QList<HidUsage> &before = device->pressed[i];
        for (const HidUsage &usage : std::as_const(before)) {
            if (!now.contains(usage))
                changes.append({usage, 0});
        }
        for (const HidUsage &usage : std::as_const(now)) {
            if (!before.contains(usage))
                changes.append({usage, 1});
        }
        before = now;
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
