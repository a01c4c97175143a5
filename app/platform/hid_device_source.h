#pragma once

#include "hid_descriptor.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>

class QSocketNotifier;
class QTimer;

// A HID device the source has opened: its node, its product name (may be empty) and its reports.
struct HidDeviceInfo {
    QString path;
    QString product;
    HidReportDescriptor descriptor;
    bool operator==(const HidDeviceInfo &) const = default;
};

// Where HID devices come from. A source finds the devices whose report descriptor has a
// top-level application collection on the matching usage page, opens them, reports input and
// removal, and writes output reports. Lives on the main thread; its signals come from the main
// event loop (or from start() and rescan(), for the devices already present).
class HidDeviceSource : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // Starts watching for devices on `usagePage` and reports those already present. Returns 0,
    // or the platform's error code when devices cannot be watched at all.
    virtual std::uint32_t start(std::uint16_t usagePage) = 0;
    // Writes one output report: the report number first (0 when the device numbers none), then
    // the report's data. Failures are not reported.
    virtual void write(const QString &path, const QByteArray &report) = 0;

Q_SIGNALS:
    void deviceAdded(const HidDeviceInfo &device);
    void deviceRemoved(const QString &path);
    // One input report as the device sent it: the report number first when it numbers reports.
    void inputReport(const QString &path, const QByteArray &report);
    // A matching device that cannot be opened; `error` is the platform's code.
    void openFailed(const QString &path, std::uint32_t error);
};

// For systems without raw HID access: no devices ever.
class NullHidDeviceSource final : public HidDeviceSource
{
    Q_OBJECT
public:
    using HidDeviceSource::HidDeviceSource;
    std::uint32_t start(std::uint16_t) override { return 0; }
    void write(const QString &, const QByteArray &) override {}
};

// Linux hidraw: the nodes /dev/hidrawN. Their report descriptors are read from sysfs (readable
// without opening the node) or, failing that, with the HIDIOCGRDESC ioctl; only matching devices
// are kept open. The device folder is watched for nodes that come and go; a node that could not
// be opened (its permissions are often set a moment after it appears) is tried again at the
// next change of the folder and a few times a second apart.
class HidrawDeviceSource final : public HidDeviceSource
{
    Q_OBJECT
public:
    struct Options {
        QString deviceFolder = QStringLiteral("/dev");
        QString sysfsFolder = QStringLiteral("/sys/class/hidraw");
        // Opens a node for reading and writing, non-blocking; returns a descriptor or -1 with
        // errno set. The default calls open(2).
        std::function<int(const QString &path)> openNode;
        // Pause between the tries of a node that could not be opened.
        int retryIntervalMs = 1000;
    };

    explicit HidrawDeviceSource(QObject *parent = nullptr);
    HidrawDeviceSource(Options options, QObject *parent = nullptr);
    ~HidrawDeviceSource() override;

    std::uint32_t start(std::uint16_t usagePage) override;
    void write(const QString &path, const QByteArray &report) override;

    // Compares the device folder with the nodes known, as a change of the folder does.
    void rescan();

private:
    struct Node;
    void probe(const QString &name, Node &node);
    bool openNode(const QString &name, Node &node);
    void close(Node &node);
    void readReports(const QString &name);
    QByteArray readDescriptor(const QString &name, int fd) const;
    QString productName(const QString &name, int fd) const;
    void scheduleRetry();

    Options options;
    std::uint16_t usagePage = 0;
    bool started = false;
    QHash<QString, Node *> nodes; // by node name ("hidraw3"). Owned.
    QTimer *retryTimer = nullptr; // Owned (child).
    int retriesLeft = 0;
    bool retrying = false;
};
