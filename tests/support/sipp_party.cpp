#include "sipp_party.h"

#include "process_sockets.h"
#include "sip_registrar.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QSet>
#include <QUdpSocket>

#include <csignal>
#include <optional>
#include <sys/prctl.h>

namespace {

// The local UDP ports of the sockets this process holds; nothing where the system does not show
// its sockets.
std::optional<QSet<int>> udpPortsOf(qint64 pid)
{
    const QSet<QString> inodes = socketInodesOf(pid);
    QSet<int> ports;
    bool shown = false;
    for (const QString &table : {QStringLiteral("udp"), QStringLiteral("udp6")}) {
        const std::optional<QList<ProcNetSocket>> sockets = procNetSockets(table);
        if (!sockets)
            continue;
        shown = true;
        for (const ProcNetSocket &socket : *sockets) {
            if (inodes.contains(socket.inode))
                ports << socket.localPort;
        }
    }
    if (!shown)
        return std::nullopt;
    return ports;
}

bool udpFree(int port)
{
    QUdpSocket socket;
    // Not shared: a port bound by a socket that lets others share it would look free.
    return port > 0 && port < 65536 &&
           socket.bind(QHostAddress::LocalHost, quint16(port), QAbstractSocket::DontShareAddress);
}

// SIPp binds its audio echo socket on the media port and its video one two above it.
int freeMediaPort()
{
    for (int attempt = 0; attempt < 20; ++attempt) {
        const int port = SipRegistrar::freePort(true);
        if (udpFree(port + 2))
            return port;
    }
    return 0;
}

} // namespace

SippParty::SippParty(const QString &scenario, const QString &service)
    : scenario_(
          QDir::cleanPath(qEnvironmentVariable("BRIVANE_TEST_DATA") + QStringLiteral("/../sip/")) +
          u'/' + scenario),
      service_(service), port_(SipRegistrar::freePort(true))
{}

SippParty::~SippParty()
{
    if (process_.state() != QProcess::NotRunning) {
        ::kill(pid_t(process_.processId()), SIGTERM);
        // A held SIPp takes the signal once it goes on.
        ::kill(pid_t(process_.processId()), SIGCONT);
        if (!process_.waitForFinished(3000)) {
            ::kill(pid_t(process_.processId()), SIGKILL);
            process_.waitForFinished(1000);
        }
    }
}

bool SippParty::start(const QStringList &extra, bool callee)
{
    // The ports are free when chosen, but another process may take one before SIPp binds it;
    // SIPp then ends at once without sending anything, and starts again on other ports. A
    // callee keeps its SIP port (the registrar routes to it).
    for (int attempt = 0; attempt < 5; ++attempt) {
        if (attempt > 0 && !callee)
            port_ = SipRegistrar::freePort(true);
        const int media = freeMediaPort();
        if (!launch(extra, media))
            return false;
        if (waitUntilBound({port_, media, media + 2}))
            return true;
        if (process_.state() != QProcess::NotRunning)
            return false;
        const QString early = QString::fromUtf8(process_.readAll());
        output_ += early;
        if (!early.contains(QLatin1String("Unable to bind")))
            return true; // it ran (a short scenario may end first): finished() says how
    }
    return false;
}

bool SippParty::launch(const QStringList &extra, int mediaPort)
{
    QFile::remove(logs_.filePath(QStringLiteral("errors.log")));
    QFile::remove(logs_.filePath(QStringLiteral("messages.log")));
    // The -timeout is only a bound on a scenario that never ends: it counts from SIPp's start,
    // before the registrar and the program are up, which on a loaded machine takes a good part
    // of a test's own waits; the test's waits decide.
    QStringList args{"-sf",
                     scenario_,
                     "-s",
                     service_,
                     "-i",
                     "127.0.0.1",
                     "-p",
                     QString::number(port_),
                     "-m",
                     "1",
                     "-t",
                     "u1",
                     "-nostdin",
                     "-timeout",
                     "120s",
                     "-timeout_error",
                     "-max_recv_loops",
                     "1000",
                     "-mp",
                     QString::number(mediaPort),
                     "-trace_err",
                     "-error_file",
                     logs_.filePath(QStringLiteral("errors.log")),
                     "-trace_msg",
                     "-message_file",
                     logs_.filePath(QStringLiteral("messages.log"))};
    process_.setProcessChannelMode(QProcess::MergedChannels);
    // Ends with the test process, even one that crashed or was killed.
    process_.setChildProcessModifier([] {
        // The signal mask survives exec: a SIGTERM blocked in the thread that started the child
        // would never end it.
        sigset_t none;
        ::sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::signal(SIGTERM, SIG_DFL);
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    });
    process_.start(QStringLiteral("sipp"), args + keys_ + extra);
    return process_.waitForStarted(5000);
}

bool SippParty::waitUntilBound(const QSet<int> &ports)
{
    QDeadlineTimer deadline(20000);
    while (process_.state() != QProcess::NotRunning) {
        const std::optional<QSet<int>> held = udpPortsOf(process_.processId());
        if (!held || held->contains(ports))
            return true; // bound, or no way to tell: as if bound
        if (deadline.hasExpired())
            return false;
        process_.waitForFinished(10); // returns at once when SIPp ends
    }
    return false;
}

bool SippParty::startCalling(int registrarUdpPort)
{
    return start({QStringLiteral("127.0.0.1:%1").arg(registrarUdpPort)}, false);
}

bool SippParty::startAnswering()
{
    return start({}, true);
}

void SippParty::hold()
{
    if (process_.processId() > 0)
        ::kill(pid_t(process_.processId()), SIGSTOP);
}

void SippParty::release()
{
    if (process_.processId() > 0)
        ::kill(pid_t(process_.processId()), SIGCONT);
}

bool SippParty::finished(int timeoutMs)
{
    // waitForFinished() is false for a process that has already finished.
    const bool done =
        process_.state() == QProcess::NotRunning || process_.waitForFinished(timeoutMs);
    output_ += QString::fromUtf8(process_.readAll());
    output_ += QStringLiteral("\nexit code %1").arg(process_.exitCode());
    return done && process_.exitStatus() == QProcess::NormalExit && process_.exitCode() == 0;
}

QString SippParty::output() const
{
    QString text = output_;
    for (const char *name : {"errors.log", "messages.log"}) {
        QFile file(logs_.filePath(QString::fromLatin1(name)));
        if (file.open(QIODevice::ReadOnly))
            text += QStringLiteral("\n--- %1\n").arg(QString::fromLatin1(name)) +
                    QString::fromUtf8(file.readAll());
    }
    return text;
}
