/*
 * Runs the hidraw device source against folders and sockets that imitate the device folder, sysfs
 * and the devices. Machine lays out the files, hands its own open function to the source and
 * records the signals that come back; the tests plug in devices, start the source, and then send
 * reports or change files. What depends on the event loop is awaited with QTRY_COMPARE, the rest
 * is checked at once. Each test makes its Machine before the source, because the source's
 * callbacks point into it and it has to be destroyed last. The final test puts HeadsetControl on
 * top of the source.
 */
#include "headset_descriptors.h"
#include "platform/headset_control.h"
#include "platform/hid_device_source.h"
#include "util/clock.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <memory>

#include <sys/socket.h>
#include <unistd.h>

namespace {

// A device folder and a sysfs tree in a temporary folder. Opening a node gives one end of a
// packet socket pair, which keeps report boundaries as hidraw does; the test holds the other
// end and plays the device.
struct Machine {
    // Declared first because the initial values of dev and sys are made from it. The folder and
    // its content are deleted along with the Machine.
    QTemporaryDir root;
    QString dev = root.filePath(QStringLiteral("dev"));
    QString sys = root.filePath(QStringLiteral("sys"));
    // Every attempt to open a node in order, refused ones included, so tests can also tell that a
    // node was not tried.
    QStringList opened;
    int refuseWith = 0;          // errno of refused opens; 0 opens
    // These descriptors belong to the Machine, which closes what is left in its destructor. The
    // other end of each pair belongs to the source.
    QHash<QString, int> devices; // node path -> the device's end

    QList<HidDeviceInfo> added;
    QStringList removed;
    // The reports are kept as hex text, so that a failed comparison is readable.
    QList<std::pair<QString, QByteArray>> inputs;
    QList<std::pair<QString, std::uint32_t>> failures;

    Machine()
    {
        QDir().mkpath(dev);
        QDir().mkpath(sys + QStringLiteral("/class/hidraw"));
    }
    ~Machine()
    {
        for (int fd : std::as_const(devices))
            ::close(fd);
    }

    QString path(const QString &name) const { return dev + u'/' + name; }

    // A hidraw device in sysfs (USB: the product name two levels up; otherwise only HID_NAME in
    // the HID device's uevent), and its node in the device folder.
    void plug(const QString &name, const QByteArray &descriptor, const QString &product,
              bool usb = true)
    {
        const QString usbDevice = sys + QStringLiteral("/devices/usb1/1-") + name;
        // The USB path puts two folders below the one with the product file, so the name is found
        // two levels up from the target of the device link. The other path has no product file
        // above it.
        const QString hid = usb ? usbDevice + QStringLiteral("/1-1:1.3/0003:0B0E:0348.0001")
                                : sys + QStringLiteral("/devices/virtual/misc/uhid/") + name;
        QVERIFY(QDir().mkpath(hid));
        if (usb)
            writeFile(usbDevice + QStringLiteral("/product"), product.toUtf8() + '\n');
        else
            writeFile(hid + QStringLiteral("/uevent"),
                      "DRIVER=hid-generic\nHID_NAME=" + product.toUtf8() + "\nHID_UNIQ=\n");
        writeFile(hid + QStringLiteral("/report_descriptor"), descriptor);
        const QString classDir = sys + QStringLiteral("/class/hidraw/") + name;
        QVERIFY(QDir().mkpath(classDir));
        // The class entry leads to the HID device through a symbolic link, and the descriptor is
        // reached through it.
        QVERIFY(QFile::link(hid, classDir + QStringLiteral("/device")));
        // The node comes last: a source already watching the folder may react to it, and by then
        // the descriptor and the name have to be in place.
        writeFile(path(name), {});
    }

    static void writeFile(const QString &file, const QByteArray &bytes)
    {
        QFile out(file);
        // Opening for writing creates the file or empties an existing one. The content is on disk
        // on return, as the QFile closes when it goes out of scope.
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(bytes);
    }

    // An empty folder name means the Machine's own device folder. The retry interval of 60,000 ms
    // is far longer than a test waits, so timed retries stay out of the way unless a test asks for
    // a short one.
    std::unique_ptr<HidrawDeviceSource> source(QString deviceFolder = {}, int retryMs = 60000)
    {
        HidrawDeviceSource::Options options;
        options.retryIntervalMs = retryMs;
        options.deviceFolder = deviceFolder.isEmpty() ? dev : deviceFolder;
        options.sysfsFolder = sys + QStringLiteral("/class/hidraw");
        options.openNode = [this](const QString &node) {
            // Recorded before the refusal, so that refused attempts count too.
            opened.append(node);
            if (refuseWith) {
                // Follows the convention of open(): -1 with the reason in errno, which the source
                // passes on in openFailed.
                errno = refuseWith;
                return -1;
            }
            int pair[2];
            // Non-blocking on both ends: received() can find that nothing was sent without hanging
            // the test.
            if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, pair) != 0)
                return -1;
            // A second open of the same node replaces the entry in the hash, so the earlier
            // descriptor has to be closed first or it would be lost.
            if (devices.contains(node))
                ::close(devices.value(node));
            devices.insert(node, pair[1]);
            return pair[0];
        };
        auto result = std::make_unique<HidrawDeviceSource>(options);
        QObject::connect(result.get(), &HidDeviceSource::deviceAdded,
                         [this](const HidDeviceInfo &info) { added.append(info); });
        QObject::connect(result.get(), &HidDeviceSource::deviceRemoved,
                         [this](const QString &node) { removed.append(node); });
        QObject::connect(result.get(), &HidDeviceSource::inputReport,
                         [this](const QString &node, const QByteArray &report) {
                             inputs.append({node, report.toHex()});
                         });
        QObject::connect(result.get(), &HidDeviceSource::openFailed,
                         [this](const QString &node, std::uint32_t error) {
                             failures.append({node, error});
                         });
        return result;
    }

    // What the device received: one output report, or nothing ("closed" when the node was
    // closed on the program's side).
    QByteArray received(const QString &name)
    {
        char buffer[256];
        const ssize_t got = ::read(devices.value(path(name)), buffer, sizeof buffer);
        // A read of 0 means that the other end was closed, while a negative result means that
        // nothing is waiting.
        if (got == 0)
            return "closed";
        if (got < 0)
            return {};
        return QByteArray(buffer, got).toHex();
    }

    // The hex starts with the report number when the descriptor uses numbers: "0201" is report 2
    // with the data byte 01.
    void send(const QString &name, const QByteArray &hex)
    {
        const QByteArray report = QByteArray::fromHex(hex);
        QCOMPARE(::write(devices.value(path(name)), report.constData(), report.size()),
                 ssize_t(report.size()));
    }
};

} // namespace

class TestHeadsetHidraw : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void opensOnlyTelephonyDevices()
    {
        Machine machine;
        // Plugged in before hidraw0 but expected after it, so the order of opening does not follow
        // the order of plugging in.
        machine.plug(QStringLiteral("hidraw10"), HeadsetDescriptors::unnumbered(),
                     QStringLiteral("Handset Maker Handset"), false);
        machine.plug(QStringLiteral("hidraw0"), HeadsetDescriptors::numbered(),
                     QStringLiteral("USB Desk Headset"));
        machine.plug(QStringLiteral("hidraw1"), HeadsetDescriptors::keyboard(),
                     QStringLiteral("Keyboard"));
        // A telephony application that is left open: the descriptor is refused, and the node must
        // not be opened.
        machine.plug(QStringLiteral("hidraw2"), QByteArray::fromHex("050B 0905 A101"),
                     QStringLiteral("Broken"));
        // Neither name is hidraw followed by digits alone. They have no sysfs entry, and as such a
        // node would otherwise be opened to ask it, their absence from the opened list shows that
        // the names are passed over.
        Machine::writeFile(machine.path(QStringLiteral("hidraw")), {});
        Machine::writeFile(machine.path(QStringLiteral("hidraw3.bak")), {});
        auto source = machine.source();
        QCOMPARE(source->start(0x0B), 0u);

        // The keyboard and the broken device are missing here: they were ruled out by the
        // descriptor in sysfs, without their nodes being opened.
        QCOMPARE(machine.opened, (QStringList{machine.path(QStringLiteral("hidraw0")),
                                              machine.path(QStringLiteral("hidraw10"))}));
        QCOMPARE(machine.added.size(), 2);
        QCOMPARE(machine.added[0].path, machine.path(QStringLiteral("hidraw0")));
        QCOMPARE(machine.added[0].product, QStringLiteral("USB Desk Headset"));
        QCOMPARE(machine.added[0].descriptor,
                 *HidDescriptor::parse(HeadsetDescriptors::numbered()));
        QCOMPARE(machine.added[1].product, QStringLiteral("Handset Maker Handset"));
        QVERIFY(machine.failures.isEmpty());
        // Starting again succeeds and does not announce the known devices a second time.
        QCOMPARE(source->start(0x0B), 0u);
        QCOMPARE(machine.added.size(), 2);
    }

    void reportsBothWays()
    {
        Machine machine;
        machine.plug(QStringLiteral("hidraw4"), HeadsetDescriptors::numbered(),
                     QStringLiteral("USB Desk Headset"));
        auto source = machine.source();
        source->start(0x0B);
        const QString node = machine.path(QStringLiteral("hidraw4"));

        // All three wait in the socket until the event loop runs below. Their lengths of 2, 3 and
        // 2 bytes would show if reports were joined or split.
        machine.send(QStringLiteral("hidraw4"), "0201");
        machine.send(QStringLiteral("hidraw4"), "020000");
        machine.send(QStringLiteral("hidraw4"), "0101");
        using Input = std::pair<QString, QByteArray>;
        QTRY_COMPARE(machine.inputs.size(), 3);
        QCOMPARE(machine.inputs, (QList<Input>{{node, "0201"}, {node, "020000"}, {node, "0101"}}));

        source->write(node, QByteArray::fromHex("0205"));
        // No such device: the write has to be dropped without reaching another one. The second,
        // empty read below confirms that.
        source->write(machine.path(QStringLiteral("hidraw9")), QByteArray::fromHex("0201"));
        // Read without running the event loop, so write() must have sent the report by the time it
        // returns.
        QCOMPARE(machine.received(QStringLiteral("hidraw4")), QByteArray("0205"));
        QCOMPARE(machine.received(QStringLiteral("hidraw4")), QByteArray());
    }

    void watchesTheDeviceFolder()
    {
        Machine machine;
        auto source = machine.source();
        // A folder without devices is not an error, and the source keeps watching it.
        QCOMPARE(source->start(0x0B), 0u);
        QVERIFY(machine.added.isEmpty());

        machine.plug(QStringLiteral("hidraw7"), HeadsetDescriptors::numbered(),
                     QStringLiteral("USB Desk Headset"));
        QTRY_COMPARE(machine.added.size(), 1);
        QCOMPARE(machine.added[0].path, machine.path(QStringLiteral("hidraw7")));

        QVERIFY(QFile::remove(machine.path(QStringLiteral("hidraw7"))));
        QTRY_COMPARE(machine.removed, QStringList{machine.path(QStringLiteral("hidraw7"))});
        // Removing the node also has to release the descriptor, not just send the signal.
        QCOMPARE(machine.received(QStringLiteral("hidraw7")), QByteArray("closed"));
        QCOMPARE(machine.added.size(), 1);
    }

    void unpluggedDeviceIsRemovedOnce()
    {
        Machine machine;
        machine.plug(QStringLiteral("hidraw0"), HeadsetDescriptors::numbered(),
                     QStringLiteral("USB Desk Headset"));
        auto source = machine.source();
        source->start(0x0B);
        const QString node = machine.path(QStringLiteral("hidraw0"));

        // The device is gone while its node is still listed: reading ends.
        ::close(machine.devices.take(node));
        QTRY_COMPARE(machine.removed, QStringList{node});
        source->rescan();
        // The dead node is still in the folder, but a rescan must not open it again. The count
        // stays at the first attempt.
        QCOMPARE(machine.opened.size(), 1);
        QCOMPARE(machine.added.size(), 1);

        // A new node under the same name is a new device.
        Machine::writeFile(node + QStringLiteral(".new"), {});
        // Renaming over the old node swaps it in one step, so that the name is never missing. Both
        // files exist at the same time, which makes them different files. QFile::rename() would
        // not replace an existing one.
        QVERIFY(::rename(QFile::encodeName(node + QStringLiteral(".new")).constData(),
                         QFile::encodeName(node).constData()) == 0);
        source->rescan();
        QCOMPARE(machine.added.size(), 2);
        // The loss of the first device was already reported, so the replacement adds no second
        // removal.
        QCOMPARE(machine.removed.size(), 1);
    }

    void refusedOpenIsReportedOnceAndTriedAgain()
    {
        Machine machine;
        machine.plug(QStringLiteral("hidraw0"), HeadsetDescriptors::numbered(),
                     QStringLiteral("USB Desk Headset"));
        machine.refuseWith = EACCES;
        auto source = machine.source();
        // A device that refuses to open does not make the start fail.
        QCOMPARE(source->start(0x0B), 0u);
        using Failure = std::pair<QString, std::uint32_t>;
        const QString node = machine.path(QStringLiteral("hidraw0"));
        QCOMPARE(machine.failures, (QList<Failure>{{node, EACCES}}));
        source->rescan();
        // The rescan did try again, but the same node's failure is not reported twice.
        QCOMPARE(machine.opened.size(), 2);
        QCOMPARE(machine.failures.size(), 1);
        QVERIFY(machine.added.isEmpty());

        machine.refuseWith = 0; // the permissions arrive
        source->rescan();
        QCOMPARE(machine.added.size(), 1);
        QCOMPARE(machine.failures.size(), 1);
    }

    // The permissions of a new node are often set a moment after it appears: the change of the
    // node's attributes, or failing that a later try, opens it.
    void permissionsArrivingLaterOpenTheDevice()
    {
        Machine machine;
        machine.refuseWith = EACCES;
        auto source = machine.source();
        source->start(0x0B);
        machine.plug(QStringLiteral("hidraw0"), HeadsetDescriptors::numbered(),
                     QStringLiteral("USB Desk Headset"));
        QTRY_COMPARE(machine.failures.size(), 1);
        // Cleared before the permissions change, because that change is what triggers the next
        // try.
        machine.refuseWith = 0;
        QVERIFY(QFile::setPermissions(machine.path(QStringLiteral("hidraw0")),
                                      QFile::ReadOwner | QFile::WriteOwner));
        // The timed retry is 60 seconds away and QTRY_COMPARE gives up after five by default, so
        // the timer cannot be what opens the device here.
        QTRY_COMPARE(machine.added.size(), 1);
    }

    void refusedOpenIsTriedAgainLater()
    {
        Machine machine;
        machine.plug(QStringLiteral("hidraw0"), HeadsetDescriptors::numbered(),
                     QStringLiteral("USB Desk Headset"));
        machine.refuseWith = EACCES;
        // An interval of 1 ms makes the timer the way back in: this test neither rescans nor
        // touches the node.
        auto source = machine.source({}, 1);
        source->start(0x0B);
        // The event loop has not run since the start, so no retry can have happened yet.
        QCOMPARE(machine.failures.size(), 1);
        QVERIFY(machine.added.isEmpty());
        machine.refuseWith = 0;
        QTRY_COMPARE(machine.added.size(), 1);
        QCOMPARE(machine.failures.size(), 1);
    }

    void withoutSysfsTheNodeIsAsked()
    {
        Machine machine;
        // A node without a sysfs entry, so its descriptor can only come from the node itself.
        Machine::writeFile(machine.path(QStringLiteral("hidraw0")), {});
        auto source = machine.source();
        source->start(0x0B);
        // The stand-in node cannot answer the descriptor request: the device is left closed.
        QCOMPARE(machine.opened, QStringList{machine.path(QStringLiteral("hidraw0"))});
        QVERIFY(machine.added.isEmpty());
        // The node was opened for the question and has to be closed again when no answer comes.
        QCOMPARE(machine.received(QStringLiteral("hidraw0")), QByteArray("closed"));
    }

    void missingDeviceFolderFailsToStart()
    {
        Machine machine;
        auto source = machine.source(machine.root.filePath(QStringLiteral("nowhere")));
        // Here the result of start() is the errno value, while 0 means success in the other tests.
        QCOMPARE(source->start(0x0B), std::uint32_t(ENOENT));
        QVERIFY(machine.added.isEmpty());
    }

    // The whole road: a headset's reports reach the application, and its lights are written.
    void headsetOverHidraw()
    {
        Machine machine;
        machine.plug(QStringLiteral("hidraw0"), HeadsetDescriptors::numbered(),
                     QStringLiteral("USB Desk Headset"));
        auto source = machine.source();
        // The control receives the bare pointer from release(), so the local source is empty from
        // here on.
        HeadsetControl control(source.release(), SystemClock::shared());
        QStringList lines;
        int hooks = 0;
        control.log = [&](const QString &line) { lines.append(line); };
        control.onHook = [&] { ++hooks; };
        // Set before the start so that the lights written on connecting already show the ringing.
        control.ringing = true;
        control.start();
        QCOMPARE(lines, QStringList{QStringLiteral("headset: USB Desk Headset connected")});
        // Report 2 with the value 0x02, which is bit 1, light {0x08, 0x18} in the numbered
        // descriptor. The three equal reports have to be read here, or the check at the end would
        // find an old one.
        QCOMPARE(machine.received(QStringLiteral("hidraw0")), QByteArray("0202"));
        QCOMPARE(machine.received(QStringLiteral("hidraw0")), QByteArray("0202"));
        QCOMPARE(machine.received(QStringLiteral("hidraw0")), QByteArray("0202"));

        // Bit 0 of report 2 is the hook switch {0x0B, 0x20}, and the second data byte holds no
        // key. The bit is a state and not a press, so sending it twice is expected to count once.
        machine.send(QStringLiteral("hidraw0"), "020100");
        machine.send(QStringLiteral("hidraw0"), "020100");
        QTRY_COMPARE(hooks, 1);
        control.setLED(HeadsetControl::offHookLED, true, control.devices().value(0));
        // Bit 0 is now set for the off-hook light and bit 1 stays on for the ringing: 0x01 + 0x02
        // = 0x03. A report carries all the lights, so changing one has to keep the others.
        QCOMPARE(machine.received(QStringLiteral("hidraw0")), QByteArray("0203"));
    }
};

QTEST_GUILESS_MAIN(TestHeadsetHidraw)
#include "tst_headset_hidraw.moc"
