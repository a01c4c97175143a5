#pragma once

// Paces the library's Core::iterate() on the SIP thread. While anything is under way (a call, a
// registration, a SIP transaction, a command just given or an event just received) the library
// runs every 20 ms; at rest it runs every 2 s, for the library's own timers (keep-alives,
// registration refresh), and the SIP connection's sockets are watched so that a request arriving
// at rest (an INVITE) is handled at once. Data that wakes the engine at rest and starts nothing
// (the registrar's answer to a keep-alive) brings it back to rest after a few runs. The library
// tells nothing of its next timer, so the rest pace is fixed; the sockets are looked up each time
// the engine comes to rest, as the library connects again only while something is under way.
// Lives on the SIP thread: created, used and destroyed there only.

#include <QList>
#include <QObject>

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

class QSocketNotifier;
class QTimer;

class BXSipPacer : public QObject
{
public:
    static constexpr std::chrono::milliseconds busyInterval{20};
    static constexpr std::chrono::milliseconds restInterval{2000};
    // How long the busy pace lasts after the last sign of activity.
    static constexpr std::chrono::milliseconds busyGrace{2000};
    // How long it lasts after data woke the engine at rest, when the library then has nothing
    // under way: time for the library's deferred half of handling what came.
    static constexpr std::chrono::milliseconds wakeGrace{60};

    // `iterate` runs the library; `busy` tells whether something is under way that needs the busy
    // pace; `sockets` lists the descriptors that bring requests while at rest.
    BXSipPacer(std::function<void()> iterate, std::function<bool()> busy,
               std::function<std::vector<int>()> sockets);
    ~BXSipPacer() override;

    // Something started or happened: the busy pace for at least busyGrace.
    void nudge();
    bool resting() const { return m_resting; }

private:
    void hold(std::chrono::milliseconds grace);
    void tick();
    void rest();
    void watch(const std::vector<int> &sockets);
    void woken();

    std::function<void()> m_iterate;
    std::function<bool()> m_busy;
    std::function<std::vector<int>()> m_sockets;
    QTimer *m_timer; // Owned (child).
    std::vector<std::unique_ptr<QSocketNotifier>> m_notifiers;
    std::vector<int> m_watched;
    std::chrono::steady_clock::time_point m_busyUntil{};
    bool m_resting = false;
    bool m_inTick = false;
};

namespace BXSipSockets {
// Descriptors of this process's TCP sockets connected to `remotePort` or listening on
// `localPort` (0: none), from the kernel's socket tables.
std::vector<int> find(int remotePort, int localPort);
} // namespace BXSipSockets
