#include "bx_sip_pacer.h"

#include <QSocketNotifier>
#include <QTimer>

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

BXSipPacer::BXSipPacer(std::function<void()> iterate, std::function<bool()> busy,
                       std::function<std::vector<int>()> sockets)
    : m_iterate(std::move(iterate)), m_busy(std::move(busy)), m_sockets(std::move(sockets)),
      m_timer(new QTimer(this))
{
    m_timer->setTimerType(Qt::PreciseTimer);
    QObject::connect(m_timer, &QTimer::timeout, this, [this] { tick(); });
    m_busyUntil = std::chrono::steady_clock::now() + busyGrace;
    m_timer->start(busyInterval);
}

BXSipPacer::~BXSipPacer() = default;

void BXSipPacer::nudge()
{
    hold(busyGrace);
}

void BXSipPacer::hold(std::chrono::milliseconds grace)
{
    m_busyUntil = std::max(m_busyUntil, std::chrono::steady_clock::now() + grace);
    if (!m_resting)
        return;
    m_resting = false;
    for (auto &notifier : m_notifiers)
        notifier->setEnabled(false);
    m_timer->start(busyInterval);
    // The library's deferred work (sending a request, the second half of handling one) runs at
    // its next iteration: make that one come at once.
    QTimer::singleShot(0, this, [this] { tick(); });
}

void BXSipPacer::tick()
{
    if (m_inTick)
        return;
    m_inTick = true;
    m_iterate();
    m_inTick = false;
    if (m_busy())
        m_busyUntil = std::chrono::steady_clock::now() + busyGrace;
    if (std::chrono::steady_clock::now() < m_busyUntil) {
        if (m_resting)
            nudge();
        return;
    }
    rest();
}

void BXSipPacer::rest()
{
    if (m_resting)
        return;
    // Coming to rest: the sockets are looked up again, as the library may have connected anew
    // meanwhile (an old descriptor that closed just stops being watched).
    watch(m_sockets());
    m_resting = true;
    m_timer->start(restInterval);
}

void BXSipPacer::watch(const std::vector<int> &sockets)
{
    if (sockets == m_watched && sockets.size() == m_notifiers.size()) {
        for (auto &notifier : m_notifiers)
            notifier->setEnabled(true);
        return;
    }
    m_notifiers.clear();
    m_watched = sockets;
    for (int fd : sockets) {
        auto notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
        QObject::connect(notifier.get(), &QSocketNotifier::activated, this, [this] { woken(); });
        m_notifiers.push_back(std::move(notifier));
    }
}

void BXSipPacer::woken()
{
    // Data waits on a socket: the library reads it now, at the busy pace for a short while (for
    // as long as the library then has something under way). The notifiers stay off until the
    // next rest, so unread data never makes this spin.
    hold(wakeGrace);
    tick();
}

namespace BXSipSockets {

namespace {

int portOf(const sockaddr_storage &address)
{
    if (address.ss_family == AF_INET)
        return ntohs(reinterpret_cast<const sockaddr_in &>(address).sin_port);
    if (address.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<const sockaddr_in6 &>(address).sin6_port);
    return -1;
}

} // namespace

std::vector<int> find(int remotePort, int localPort)
{
    // The process's own descriptors, asked directly: the kernel's system-wide socket tables are
    // far slower to read.
    std::vector<int> result;
    DIR *dir = ::opendir("/proc/self/fd");
    if (!dir)
        return result;
    while (const dirent *entry = ::readdir(dir)) {
        char *end = nullptr;
        const long number = std::strtol(entry->d_name, &end, 10);
        if (end == entry->d_name || *end != '\0' || number == ::dirfd(dir))
            continue;
        char path[64];
        std::snprintf(path, sizeof path, "/proc/self/fd/%ld", number);
        char target[64] = {};
        const ssize_t length = ::readlink(path, target, sizeof target - 1);
        if (length <= 0 || std::strncmp(target, "socket:", 7) != 0)
            continue;
        const int fd = int(number);
        int type = 0;
        socklen_t size = sizeof type;
        if (::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &size) != 0 || type != SOCK_STREAM)
            continue;
        sockaddr_storage address{};
        size = sizeof address;
        if (remotePort > 0 &&
            ::getpeername(fd, reinterpret_cast<sockaddr *>(&address), &size) == 0 &&
            portOf(address) == remotePort) {
            result.push_back(fd);
            continue;
        }
        int listening = 0;
        size = sizeof listening;
        if (localPort <= 0 || ::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &size) != 0 ||
            !listening)
            continue;
        size = sizeof address;
        if (::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &size) == 0 &&
            portOf(address) == localPort)
            result.push_back(fd);
    }
    ::closedir(dir);
    std::sort(result.begin(), result.end());
    return result;
}

} // namespace BXSipSockets
