/*
 * Keeps a table of hidraw nodes, keyed by node name, in step with the device folder. The folder
 * watcher and the retry timer both lead to rescan(), which drops nodes that are gone or replaced,
 * then hands new and failed ones to probe(). A node whose descriptor matches the wanted page stays
 * open with a socket notifier, which drives readReports() from the event loop. The node's state
 * decides what the next rescan does with it, so each path that opens or closes a node sets it too.
 */
#include "hid_device_source.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QRegularExpression>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#if __has_include(<linux/hidraw.h>)
#include <linux/hidraw.h>
#define BRIVANE_HAVE_HIDRAW_IOCTL 1
#endif

namespace {

// Rounds of the retry timer, shared by all failed nodes. The count goes 3, 2, 1, 0, which gives
// three rescans before the timer rests.
constexpr int retryCount = 3;
// The largest report a device can send, plus its report number.
constexpr int maxReadBytes = 16384 + 1;

int openDefault(const QString &path)
{
    // O_NONBLOCK lets readReports() drain the node until EAGAIN instead of stalling the event
    // loop; O_CLOEXEC keeps the descriptor out of programs started later.
    return ::open(QFile::encodeName(path).constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
}

// A node's identity: a node removed and made again under the same name is another device.
struct Identity {
    dev_t device = 0;
    ino_t inode = 0;
    dev_t special = 0;
    bool operator==(const Identity &) const = default;
};

std::optional<Identity> identityOf(const QString &path)
{
    struct stat st {
    };
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return std::nullopt;
    return Identity{st.st_dev, st.st_ino, st.st_rdev};
}

// "hidraw12" -> 12, for a stable order of the nodes present at start.
int nodeNumber(const QString &name)
{
    // Skips the six letters of "hidraw". Comparing numbers puts hidraw10 after hidraw2, which a
    // comparison of text would not.
    return QStringView(name).mid(6).toInt();
}

QString readSmallText(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.read(4096)).trimmed();
}

} // namespace

struct HidrawDeviceSource::Node {
    // An Ignored or Dead node is left alone until its identity changes or it disappears; a Failed
    // one is probed again at each rescan. Only an Open node has a notifier and takes writes.
    enum class State { Ignored, Failed, Open, Dead };
    Identity identity;
    State state = State::Ignored;
    int fd = -1;
    QSocketNotifier *notifier = nullptr; // Owned (deleted later).
    // Kept across retries, so openFailed is emitted at most once for a node; a replacement gets a
    // new Node and may report again.
    bool failureReported = false;
    HidDeviceInfo info;
};

HidrawDeviceSource::HidrawDeviceSource(QObject *parent) : HidrawDeviceSource(Options{}, parent) {}

HidrawDeviceSource::HidrawDeviceSource(Options options, QObject *parent)
    : HidDeviceSource(parent), options(std::move(options))
{
    // The parameter hides the member and has been moved from, hence `this->`.
    if (!this->options.openNode)
        this->options.openNode = openDefault;
}

HidrawDeviceSource::~HidrawDeviceSource()
{
    for (Node *node : std::as_const(nodes)) {
        close(*node);
        delete node;
    }
}

std::uint32_t HidrawDeviceSource::start(std::uint16_t page)
{
    if (started)
        return 0;
    started = true;
    usagePage = page;
    retryTimer = new QTimer(this);
    retryTimer->setSingleShot(true);
    retryTimer->setInterval(options.retryIntervalMs);
    connect(retryTimer, &QTimer::timeout, this, [this] {
        // The single-shot timer is no longer active here, so without this flag a probe failing
        // again would make scheduleRetry() reset the count to 3, and the retries would never end.
        retrying = true;
        rescan();
        retrying = false;
        const bool failing = std::any_of(nodes.cbegin(), nodes.cend(), [](const Node *node) {
            return node->state == Node::State::Failed;
        });
        if (failing && --retriesLeft > 0)
            retryTimer->start();
    });

    const QByteArray folder = QFile::encodeName(options.deviceFolder);
    // Listing the folder needs read permission, reaching the nodes in it needs search permission.
    if (::access(folder.constData(), R_OK | X_OK) != 0)
        return static_cast<std::uint32_t>(errno);
    auto *watcher = new QFileSystemWatcher(this);
    watcher->addPath(options.deviceFolder);
    connect(watcher, &QFileSystemWatcher::directoryChanged, this, [this] { rescan(); });
    // Scans after the watcher is connected, so a node that appears during the scan still leads to
    // another one.
    rescan();
    return 0;
}

void HidrawDeviceSource::rescan()
{
    if (!started)
        return;
    static const QRegularExpression pattern(QStringLiteral("^hidraw[0-9]+$"));
    // QDir::System is what brings device nodes into the listing; QDir::Files alone would leave
    // them out.
    QStringList present =
        QDir(options.deviceFolder).entryList(QDir::System | QDir::Files | QDir::NoDotAndDotDot);
    present.removeIf([](const QString &name) { return !pattern.match(name).hasMatch(); });
    std::sort(present.begin(), present.end(),
              [](const QString &a, const QString &b) { return nodeNumber(a) < nodeNumber(b); });

    // Nodes gone, or replaced by another device under the same name.
    const QStringList known = nodes.keys();
    // Walks a copy of the keys, because the loop removes entries from the table.
    for (const QString &name : known) {
        Node *node = nodes.value(name);
        const auto identity = identityOf(options.deviceFolder + u'/' + name);
        if (present.contains(name) && identity && *identity == node->identity)
            continue;
        // Only an Open node still owes a deviceRemoved: a Dead one was announced by readReports(),
        // and the other states never had a deviceAdded.
        const bool wasOpen = node->state == Node::State::Open;
        close(*node);
        nodes.remove(name);
        delete node;
        if (wasOpen)
            Q_EMIT deviceRemoved(options.deviceFolder + u'/' + name);
    }

    for (const QString &name : std::as_const(present)) {
        // A replaced node was taken out of the table above, so it arrives here as a new one: its
        // removal is announced before its successor is added.
        Node *node = nodes.value(name);
        if (!node) {
            const auto identity = identityOf(options.deviceFolder + u'/' + name);
            // The node vanished between the listing and the stat.
            if (!identity)
                continue;
            node = new Node;
            node->identity = *identity;
            // Inserted before the probe, so that a slot of deviceAdded can already write to the
            // device.
            nodes.insert(name, node);
            probe(name, *node);
        } else if (node->state == Node::State::Failed) {
            probe(name, *node);
        }
    }
}

void HidrawDeviceSource::probe(const QString &name, Node &node)
{
    const QString path = options.deviceFolder + u'/' + name;
    QByteArray bytes = readDescriptor(name, -1);
    if (bytes.isEmpty()) {
        // No descriptor in sysfs: the node itself must tell.
        if (!openNode(name, node)) {
            // Without a descriptor nobody knows whether the device matches, so the failure is
            // retried but not reported through openFailed.
            node.state = Node::State::Failed;
            scheduleRetry();
            return;
        }
        bytes = readDescriptor(name, node.fd);
    }
    // The collections first: the layout of a device of another kind is never read.
    const auto descriptor = HidDescriptor::declaresApplicationPage(bytes, usagePage)
                                ? HidDescriptor::parse(bytes)
                                : std::nullopt;
    if (!descriptor || !HidDescriptor::hasApplicationPage(*descriptor, usagePage)) {
        // Releases the descriptor that may have been opened just to ask for the report descriptor.
        close(node);
        node.state = Node::State::Ignored;
        return;
    }
    if (node.fd < 0 && !openNode(name, node)) {
        // Taken at once, before another call can overwrite errno.
        const auto error = static_cast<std::uint32_t>(errno);
        node.state = Node::State::Failed;
        if (!node.failureReported) {
            node.failureReported = true;
            Q_EMIT openFailed(path, error);
        }
        scheduleRetry();
        return;
    }
    node.state = Node::State::Open;
    node.info = {path, productName(name, node.fd), *descriptor};
    node.notifier = new QSocketNotifier(node.fd, QSocketNotifier::Read, this);
    // Captures the name rather than the Node, which a rescan may delete; readReports() looks it up
    // again.
    connect(node.notifier, &QSocketNotifier::activated, this, [this, name] { readReports(name); });
    Q_EMIT deviceAdded(node.info);
}

bool HidrawDeviceSource::openNode(const QString &name, Node &node)
{
    if (node.fd >= 0)
        return true;
    node.fd = options.openNode(options.deviceFolder + u'/' + name);
    return node.fd >= 0;
}

void HidrawDeviceSource::close(Node &node)
{
    if (node.notifier) {
        // May run inside the notifier's own activated signal, so the notifier is silenced before
        // its descriptor closes and deleted only later.
        node.notifier->setEnabled(false);
        node.notifier->deleteLater();
        node.notifier = nullptr;
    }
    if (node.fd >= 0) {
        ::close(node.fd);
        node.fd = -1;
    }
}

void HidrawDeviceSource::readReports(const QString &name)
{
    QByteArray buffer(maxReadBytes, Qt::Uninitialized);
    // A device that floods its reports must not hold the event loop: read what is there now.
    for (int i = 0; i < 64; ++i) {
        // Looked up on each pass, since a slot of inputReport may have led to a rescan that
        // deleted the node. Reports left after 64 passes make the notifier fire again.
        Node *node = nodes.value(name);
        if (!node || node->state != Node::State::Open)
            return;
        const ssize_t got = ::read(node->fd, buffer.data(), buffer.size());
        if (got > 0) {
            Q_EMIT inputReport(node->info.path, buffer.left(got));
            continue;
        }
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;
        // The device went away (the node stays until the folder changes).
        close(*node);
        // Dead rather than removed from the table: a rescan that still finds the same node must
        // not probe it as new.
        node->state = Node::State::Dead;
        Q_EMIT deviceRemoved(node->info.path);
        return;
    }
}

void HidrawDeviceSource::write(const QString &path, const QByteArray &report)
{
    const QString name = QFileInfo(path).fileName();
    const Node *node = nodes.value(name);
    // The table knows only the file name, so the full path is compared as well to turn away the
    // same name in another folder.
    if (!node || node->state != Node::State::Open || node->info.path != path || report.isEmpty())
        return;
    // The result is not checked: a light the device refuses stays as it was.
    [[maybe_unused]] const ssize_t written = ::write(node->fd, report.constData(), report.size());
}

QByteArray HidrawDeviceSource::readDescriptor(const QString &name, int fd) const
{
    if (fd < 0) {
        QFile file(options.sysfsFolder + u'/' + name + QStringLiteral("/device/report_descriptor"));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        // The limit lies well above the 4,096 bytes parse() accepts, so an overlong descriptor is
        // refused there instead of being cut to an acceptable length.
        return file.read(65536);
    }
#ifdef BRIVANE_HAVE_HIDRAW_IOCTL
    int size = 0;
    if (::ioctl(fd, HIDIOCGRDESCSIZE, &size) != 0 || size <= 0 || size > HID_MAX_DESCRIPTOR_SIZE)
        return {};
    hidraw_report_descriptor descriptor{};
    // The kernel reads this field to learn how many bytes to copy, so it must be set before the
    // call.
    descriptor.size = static_cast<__u32>(size);
    if (::ioctl(fd, HIDIOCGRDESC, &descriptor) != 0)
        return {};
    return QByteArray(reinterpret_cast<const char *>(descriptor.value), size);
#else
    return {};
#endif
}

QString HidrawDeviceSource::productName(const QString &name, int fd) const
{
    // A USB device names its product in the USB device two levels above the HID device.
    const QString device = QFileInfo(options.sysfsFolder + u'/' + name + QStringLiteral("/device"))
                               .canonicalFilePath();
    if (!device.isEmpty()) {
        QDir dir(device);
        // Tries the HID device's folder, its parent and its grandparent; for USB these are the HID
        // device, the interface and the USB device.
        for (int up = 0; up < 3; ++up) {
            const QString product = readSmallText(dir.filePath(QStringLiteral("product")));
            if (!product.isEmpty())
                return product;
            if (!dir.cdUp())
                break;
        }
        // Without a product file, the HID name serves; "HID_NAME=" is the nine characters cut off
        // below.
        const QString uevent = readSmallText(device + QStringLiteral("/uevent"));
        for (const QString &line : uevent.split(u'\n')) {
            if (line.startsWith(QLatin1String("HID_NAME=")))
                return line.mid(9).trimmed();
        }
    }
#ifdef BRIVANE_HAVE_HIDRAW_IOCTL
    // Zeroed, with one byte held back from the ioctl, so the text is always terminated.
    char raw[256] = {};
    if (fd >= 0 && ::ioctl(fd, HIDIOCGRAWNAME(sizeof raw - 1), raw) > 0)
        return QString::fromUtf8(raw).trimmed();
#endif
    return {};
}

void HidrawDeviceSource::scheduleRetry()
{
    // A node failing while the timer runs joins the rounds that are left instead of starting the
    // count anew.
    if (!retryTimer || retryTimer->isActive() || retrying)
        return;
    retriesLeft = retryCount;
    retryTimer->start();
}
