#pragma once

#include "platform/hid_device_source.h"

#include <QList>
#include <utility>

// A device source the test drives: the devices in `present` are reported by start(), the others
// by the test emitting deviceAdded, deviceRemoved and inputReport itself. Records every output
// report written (the report in spaced hexadecimal, "02 05"). Header only, no signals of its own.
class FakeHidDeviceSource final : public HidDeviceSource
{
public:
    using HidDeviceSource::HidDeviceSource;

    std::uint32_t start(std::uint16_t usagePage) override
    {
        ++starts;
        page = usagePage;
        for (const HidDeviceInfo &device : std::as_const(present))
            Q_EMIT deviceAdded(device);
        return status;
    }
    void write(const QString &path, const QByteArray &report) override
    {
        writes.append({path, report.toHex(' ')});
    }

    QList<HidDeviceInfo> present; // reported at start
    std::uint32_t status = 0;     // what start returns
    int starts = 0;
    std::uint16_t page = 0;
    QList<std::pair<QString, QByteArray>> writes; // path, report
};
