#include "sip_registrar.h"

#include "process_sockets.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QUdpSocket>

#include <csignal>
#include <functional>
#include <sys/prctl.h>
#include <unistd.h>

namespace {

QString templateFolder()
{
    return QDir::cleanPath(qEnvironmentVariable("BRIVANE_TEST_DATA") + QStringLiteral("/../sip"));
}

QString readText(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

bool writeText(const QString &path, const QString &text)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return file.write(text.toUtf8()) >= 0;
}

// The inodes of the sockets bound to 127.0.0.1:`port` in a /proc/net table ("tcp" or "udp"),
// listening ones only for TCP.
QSet<QString> boundSockets(const QString &table, int port)
{
    QSet<QString> inodes;
    const bool tcp = table == QLatin1String("tcp");
    for (const ProcNetSocket &socket : procNetSockets(table).value_or(QList<ProcNetSocket>{})) {
        if (socket.localAddress != QLatin1String("0100007F") || socket.localPort != port)
            continue;
        if (tcp && socket.state != QLatin1String("0A"))
            continue;
        inodes.insert(socket.inode);
    }
    return inodes;
}

// The processes of a process group: kamailio's main process and its workers (it runs in a group
// of its own). The main process hands its TCP listening sockets to its TCP worker once started.
QList<qint64> groupMembers(qint64 group)
{
    QList<qint64> members;
    const QDir proc(QStringLiteral("/proc"));
    for (const QString &entry : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (!number)
            continue;
        // pid (comm) state ppid pgrp ...: the name may hold spaces and brackets, so read after
        // its last ')'.
        const QString stat = readText(proc.filePath(entry + QStringLiteral("/stat")));
        const QStringList fields =
            stat.mid(stat.lastIndexOf(u')') + 1).split(u' ', Qt::SkipEmptyParts);
        if (fields.size() > 2 && fields.at(2).toLongLong() == group)
            members << pid;
    }
    return members;
}

} // namespace

SipRegistrar::SipRegistrar(const QString &certificateName)
{
    tlsPort_ = freePort(false);
    udpPort_ = freePort(true);
    QDir(dir_.path()).mkpath(QStringLiteral("dump"));
    makeCertificates(certificateName);
}

SipRegistrar::~SipRegistrar()
{
    stop();
}

int SipRegistrar::freePort(bool udp)
{
    // Ask the system for a port that is free for both protocols at the moment.
    for (int attempt = 0; attempt < 20; ++attempt) {
        QTcpServer tcp;
        if (!tcp.listen(QHostAddress::LocalHost, 0))
            continue;
        const quint16 port = tcp.serverPort();
        // Not shared: a port bound by a socket that lets others share it (kamailio's UDP
        // sockets do) would look free to a sharing bind.
        QUdpSocket socket;
        if (!socket.bind(QHostAddress::LocalHost, port, QAbstractSocket::DontShareAddress))
            continue;
        Q_UNUSED(udp);
        return port;
    }
    return 0;
}

bool SipRegistrar::run(const QString &program, const QStringList &args) const
{
    QProcess p;
    p.setWorkingDirectory(dir_.path());
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    if (!p.waitForFinished(30000) || p.exitCode() != 0) {
        qWarning("%s failed: %s", qPrintable(program), p.readAll().constData());
        return false;
    }
    return true;
}

bool SipRegistrar::makeCertificates(const QString &name)
{
    const QString o = QStringLiteral("openssl");
    auto ca = [&](const QString &stem, const QString &cn) {
        return run(o, {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                       "-nodes", "-days", "2", "-subj", "/CN=" + cn, "-keyout", stem + ".key",
                       "-out", stem + ".crt", "-addext", "basicConstraints=critical,CA:TRUE",
                       "-addext", "keyUsage=critical,keyCertSign,cRLSign"});
    };
    if (!ca(QStringLiteral("ca"), QStringLiteral("Brivane Test CA")) ||
        !ca(QStringLiteral("other-ca"), QStringLiteral("Other Test CA")))
        return false;
    if (!run(o, {"req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                 "-subj", "/CN=" + name, "-keyout", "server.key", "-out", "server.csr"}))
        return false;
    const QString san = name.contains(QRegularExpression(QStringLiteral("^[0-9.]+$")))
                            ? QStringLiteral("subjectAltName=IP:") + name
                            : QStringLiteral("subjectAltName=DNS:") + name;
    writeText(dir_.filePath(QStringLiteral("ext.cnf")), san + u'\n');
    return run(o, {"x509", "-req", "-in", "server.csr", "-CA", "ca.crt", "-CAkey", "ca.key",
                   "-CAcreateserial", "-days", "2", "-out", "server.crt", "-extfile", "ext.cnf"});
}

QString SipRegistrar::caFile() const
{
    return dir_.filePath(QStringLiteral("ca.crt"));
}

QString SipRegistrar::otherCaFile() const
{
    return dir_.filePath(QStringLiteral("other-ca.crt"));
}

void SipRegistrar::addUser(const QString &user, const QString &password)
{
    users_[user] = password;
}

void SipRegistrar::addRoute(const QString &user, int udpPort)
{
    routes_[user] = udpPort;
}

void SipRegistrar::addAlias(const QString &number, const QString &user)
{
    aliases_[number] = user;
}

void SipRegistrar::setExpiryLimits(int shortestRegistration, int longestSubscription)
{
    registrationMin_ = shortestRegistration;
    subscriptionMax_ = longestSubscription;
}

bool SipRegistrar::start()
{
    // A free port can be taken by another test between its choice and the bind: choose again.
    for (int attempt = 0; attempt < 5; ++attempt) {
        if (startOnce())
            return true;
        stop();
        const QString log = readText(dir_.filePath(QStringLiteral("kamailio.log")));
        if (!portShared_ && !log.contains(QLatin1String("Address already in use"))) {
            qWarning("kamailio did not start: %s", qPrintable(log.right(2000)));
            return false;
        }
        QFile::remove(dir_.filePath(QStringLiteral("kamailio.log")));
        tlsPort_ = freePort(false);
        udpPort_ = freePort(true);
    }
    return false;
}

bool SipRegistrar::startOnce()
{
    if (running())
        return true;
    portShared_ = false;
    logRead_ = 0;
    processEnded_ = false;
    endLine_.clear();
    endTold_ = false;
    QString table;
    for (auto it = users_.cbegin(); it != users_.cend(); ++it)
        table += QStringLiteral("\t$sht(users=>%1) = \"%2\";\n").arg(it.key(), it.value());
    for (auto it = routes_.cbegin(); it != routes_.cend(); ++it)
        table += QStringLiteral("\t$sht(routes=>%1) = \"sip:127.0.0.1:%2;transport=udp\";\n")
                     .arg(it.key())
                     .arg(it.value());
    for (auto it = aliases_.cbegin(); it != aliases_.cend(); ++it)
        table += QStringLiteral("\t$sht(aliases=>%1) = \"%2\";\n").arg(it.key(), it.value());
    QString config = readText(templateFolder() + QStringLiteral("/kamailio.cfg"));
    config.replace(QLatin1String("@TLS_PORT@"), QString::number(tlsPort_))
        .replace(QLatin1String("@UDP_PORT@"), QString::number(udpPort_))
        .replace(QLatin1String("@DIR@"), dir_.path())
        .replace(QLatin1String("@REGISTRATION_MIN@"), QString::number(registrationMin_))
        .replace(QLatin1String("@SUBSCRIPTION_MAX@"), QString::number(subscriptionMax_))
        .replace(QLatin1String("@HTABLE@"), table);
    QString tls = readText(templateFolder() + QStringLiteral("/tls.cfg"));
    tls.replace(QLatin1String("@DIR@"), dir_.path());
    if (config.isEmpty() || tls.isEmpty())
        return false;
    writeText(dir_.filePath(QStringLiteral("kamailio.cfg")), config);
    writeText(dir_.filePath(QStringLiteral("tls.cfg")), tls);
    // The line-state publisher's table, empty (text files of the db_text module).
    QDir(dir_.path()).mkpath(QStringLiteral("db"));
    writeText(dir_.filePath(QStringLiteral("db/version")),
              QStringLiteral("id(int,auto) table_name(string) table_version(int) \n0:pua:7\n"));
    writeText(dir_.filePath(QStringLiteral("db/pua")),
              QStringLiteral("id(int,auto) pres_uri(string) pres_id(string) event(int) "
                             "expires(int) desired_expires(int) flag(int) etag(string) "
                             "tuple_id(string,null) watcher_uri(string) call_id(string) "
                             "to_tag(string) from_tag(string) cseq(int) "
                             "record_route(string,null) contact(string) remote_contact(string) "
                             "version(int) extra_headers(string) \n"));

    process_ = std::make_unique<QProcess>();
    process_->setWorkingDirectory(dir_.path());
    process_->setProcessChannelMode(QProcess::MergedChannels);
    // Ends with the test process, even one that crashed or was killed.
    process_->setChildProcessModifier([] {
        // The signal mask survives exec: a SIGTERM blocked in the thread that started the child
        // would never end it.
        sigset_t none;
        ::sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::signal(SIGTERM, SIG_DFL);
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        // A group of its own, so that its workers can be ended together (see the reaper).
        ::setpgid(0, 0);
    });
    process_->setStandardOutputFile(dir_.filePath(QStringLiteral("kamailio.log")),
                                    QIODevice::Append);
    process_->start(QStringLiteral("kamailio"),
                    {"-DD", "-E", "-f", dir_.filePath(QStringLiteral("kamailio.cfg")), "-Y",
                     dir_.path(), "-m", "32", "-M", "8"});
    if (!process_->waitForStarted(5000)) {
        qWarning("kamailio: %s", qPrintable(process_->errorString()));
        return false;
    }
    // The main process ends with this one, but a worker it had not yet counted when told to end
    // would be left behind. The reaper waits on a pipe that only this process holds open, so it
    // wakes when this process ends, however it ends, and kills whatever is left of the group.
    reaper_ = std::make_unique<QProcess>();
    reaper_->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    reaper_->start(QStringLiteral("/bin/sh"),
                   {QStringLiteral("-c"),
                    QStringLiteral("read -r _ ; kill -KILL -\"$1\" 2>/dev/null; exit 0"),
                    QStringLiteral("registrar-reaper"), QString::number(process_->processId())});
    if (!reaper_->waitForStarted(5000)) {
        qWarning("registrar reaper: %s", qPrintable(reaper_->errorString()));
        return false;
    }
    // Ready when the TLS port accepts connections.
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 30000) {
        if (process_->state() != QProcess::Running) {
            qWarning("kamailio ended: status %d, code %d", int(process_->exitStatus()),
                     process_->exitCode());
            return false;
        }
        // Ready once kamailio itself holds both ports: a connection alone could reach another
        // program that took the TLS port first, while kamailio is about to give up on it.
        const Ports held = ports();
        if (held == Ports::shared) {
            portShared_ = true;
            return false;
        }
        if (held == Ports::held) {
            QTcpSocket probe;
            probe.connectToHost(QHostAddress::LocalHost, quint16(tlsPort_));
            if (probe.waitForConnected(200))
                return true;
        }
        QTest::qWait(20);
    }
    qWarning("kamailio did not open its TLS port in 30 s: %s",
             qPrintable(readText(dir_.filePath(QStringLiteral("kamailio.log"))).right(2000)));
    return false;
}

void SipRegistrar::setFrozen(bool frozen)
{
    if (process_ && process_->state() == QProcess::Running)
        ::kill(-pid_t(process_->processId()), frozen ? SIGSTOP : SIGCONT);
}

void SipRegistrar::stop()
{
    if (!process_)
        return;
    if (process_->state() != QProcess::NotRunning) {
        setFrozen(false); // a frozen process would take the end only once thawed
        ::kill(pid_t(process_->processId()), SIGTERM);
        if (!process_->waitForFinished(5000)) {
            ::kill(pid_t(process_->processId()), SIGKILL);
            process_->waitForFinished(2000);
        }
    }
    process_.reset();
    if (reaper_) {
        // Ends the workers still running, if any.
        reaper_->closeWriteChannel();
        if (!reaper_->waitForFinished(5000))
            reaper_->kill();
        reaper_.reset();
    }
}

SipRegistrar::Ports SipRegistrar::ports() const
{
    if (!running())
        return Ports::missing;
    // A port that answers may be another program's, taken between our choice of it and
    // kamailio's bind; kamailio's UDP socket also lets others share its port, and the datagrams
    // then reach only the newest socket.
    const QSet<QString> tls = boundSockets(QStringLiteral("tcp"), tlsPort_);
    const QSet<QString> udp = boundSockets(QStringLiteral("udp"), udpPort_);
    QSet<QString> own;
    for (const qint64 pid : groupMembers(process_->processId()))
        own += socketInodesOf(pid);
    if (!tls.intersects(own) || !udp.intersects(own))
        return Ports::missing;
    if (!own.contains(tls) || !own.contains(udp))
        return Ports::shared;
    return Ports::held;
}

bool SipRegistrar::holdsItsPorts() const
{
    return ports() == Ports::held;
}

bool SipRegistrar::running() const
{
    return process_ && process_->state() == QProcess::Running;
}

QString SipRegistrar::health() const
{
    const QString state =
        running()  ? QStringLiteral("kamailio runs")
        : process_ ? QStringLiteral("kamailio ended (status %1, %2)")
                         .arg(process_->exitCode())
                         .arg(process_->exitStatus() == QProcess::CrashExit ? "crashed" : "exited")
                   : QStringLiteral("kamailio was not started");
    return state + QStringLiteral("; its log ends:\n") +
           readText(dir_.filePath(QStringLiteral("kamailio.log"))).right(1500);
}

bool SipRegistrar::ended() const
{
    if (!process_)
        return false;
    // Kamailio's main process says when one of its processes ends ("child process N exited by a
    // signal 11"), then ends the others and itself.
    if (!processEnded_) {
        QFile log(dir_.filePath(QStringLiteral("kamailio.log")));
        if (log.open(QIODevice::ReadOnly) && log.size() > logRead_ && log.seek(logRead_)) {
            const QByteArray text = log.readAll();
            const qsizetype lines = text.lastIndexOf('\n') + 1;
            logRead_ += lines;
            static const QRegularExpression end(
                QStringLiteral("[^\\n]*child process \\d+ exited[^\\n]*"));
            const QRegularExpressionMatch found = end.match(QString::fromUtf8(text.left(lines)));
            processEnded_ = found.hasMatch();
            endLine_ = found.captured();
        }
    }
    if (!processEnded_ && process_->state() == QProcess::Running)
        return false;
    if (!endTold_) {
        endTold_ = true;
        // Its workers outlive a main process that was killed, and would serve on unattended:
        // the reaper ends them.
        if (!processEnded_ && reaper_)
            reaper_->closeWriteChannel();
        qWarning("the registrar ended during the test (%s): %s",
                 qPrintable(processEnded_ ? QStringLiteral("one of its processes ended, and "
                                                           "kamailio with it: ") +
                                                endLine_.trimmed()
                                          : QStringLiteral("its main process ended, and its "
                                                           "other processes were ended")),
                 qPrintable(health()));
    }
    return true;
}

std::function<bool()> SipRegistrar::endedCheck() const
{
    return [alive = std::weak_ptr<const SipRegistrar *const>(self_)] {
        const auto registrar = alive.lock();
        return registrar && (*registrar)->ended();
    };
}

QString SipRegistrar::dump() const
{
    QString text;
    QDir dump(dir_.filePath(QStringLiteral("dump")));
    for (const QString &name : dump.entryList(QDir::Files, QDir::Name))
        text += readText(dump.filePath(name));
    return text;
}

QStringList SipRegistrar::received() const
{
    return messages(QStringLiteral("tag: rcv"));
}

QStringList SipRegistrar::sent() const
{
    return messages(QStringLiteral("tag: snd"));
}

QStringList SipRegistrar::messages(const QString &tag) const
{
    // sipdump writes each message between a "====" line and "||||", with a "tag: rcv" or
    // "tag: snd" header block before the message.
    QStringList messages;
    const QString text = dump();
    const QStringList blocks =
        text.split(QStringLiteral("===================="), Qt::SkipEmptyParts);
    for (const QString &block : blocks) {
        if (!block.contains(tag))
            continue;
        const qsizetype start = block.indexOf(QLatin1String("~~~~~~~~~~~~~~~~~~~~"));
        QString message = start < 0 ? block : block.mid(start + 20);
        const qsizetype end = message.lastIndexOf(QLatin1String("||||||||||||||||||||"));
        if (end >= 0)
            message = message.left(end);
        messages << message.trimmed();
    }
    return messages;
}

QStringList SipRegistrar::receivedRequests(const QString &method) const
{
    QStringList result;
    for (const QString &message : received()) {
        if (message.startsWith(method + u' '))
            result << message;
    }
    return result;
}

QStringList SipRegistrar::receivedRequests(const QString &method, qsizetype count,
                                           int timeoutMs) const
{
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        // Looked at before the dump: what it wrote before it ended is read below.
        const bool gone = ended();
        const QStringList requests = receivedRequests(method);
        if (requests.size() >= count || gone || timer.elapsed() >= timeoutMs)
            return requests;
        QTest::qWait(50);
    }
}

bool SipRegistrar::waitForReceived(const std::function<bool(const QString &)> &pred,
                                   int timeoutMs) const
{
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        // Looked at before the dump: what it wrote before it ended is read below.
        const bool gone = ended();
        for (const QString &message : received()) {
            if (pred(message))
                return true;
        }
        if (gone || timer.elapsed() >= timeoutMs)
            return false;
        QTest::qWait(50);
    }
}
