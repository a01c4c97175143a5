// Engines created and destroyed with calls up, and the test registrar's life tied to the test's.

#include "private_pulse.h"
#include "process_sockets.h"
#include "sip_harness.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QUdpSocket>

#include <csignal>
#include <cstdio>
#include <optional>
#include <unistd.h>

namespace {

// Processes whose command line mentions text (the registrar's private folder), by PID.
QList<pid_t> processesMentioning(const QString &text)
{
    QList<pid_t> pids;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString &entry : entries) {
        bool numeric = false;
        const int pid = entry.toInt(&numeric);
        if (!numeric)
            continue;
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(entry));
        if (!cmdline.open(QIODevice::ReadOnly))
            continue;
        QByteArray line = cmdline.readAll();
        line.replace('\0', ' ');
        if (!line.contains(text.toUtf8()))
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
        if (stat.open(QIODevice::ReadOnly) && stat.readAll().contains(") Z "))
            continue; // a zombie has ended already
        pids << pid_t(pid);
    }
    return pids;
}

// The parent process of `pid`, from /proc (0 when it is gone).
pid_t parentOf(pid_t pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    // pid (comm) state ppid ...: the name may hold spaces and brackets, so read after its last ')'.
    const QString text = QString::fromUtf8(stat.readAll());
    return pid_t(text.mid(text.lastIndexOf(u')') + 1).section(u' ', 2, 2).toInt());
}

constexpr const char *childVariable = "BRIVANE_TEST_REGISTRAR_CHILD";

} // namespace

class TestLifecycle : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void enginesWithCallsUpAreDestroyedManyTimes_data();
    void enginesWithCallsUpAreDestroyedManyTimes();
    void aCallMapsNoMediaPluginNorSecondToolkit();
    void registrarEndsWhenTheTestProcessDies();
    void registrarTakesAnotherPortWhenItsOwnWasTaken_data();
    void registrarTakesAnotherPortWhenItsOwnWasTaken();
    void registrarHoldsItsPortsOnceItServes();
    void registrarThatEndsEndsTheWaitsAtOnce_data();
    void registrarThatEndsEndsTheWaitsAtOnce();
    void engineEndedBeforeItsDeviceLookLeavesTheNextOneWhole_data();
    void engineEndedBeforeItsDeviceLookLeavesTheNextOneWhole();
    void engineThatNeverNeededTheDevicesEndsWithoutLookingForThem_data();
    void engineThatNeverNeededTheDevicesEndsWithoutLookingForThem();
};

void TestLifecycle::enginesWithCallsUpAreDestroyedManyTimes_data()
{
    // Twelve rounds, which go through every combination of the rounds' variations (a second
    // call, muting, who ends first), in two processes of six engine lifetimes each (rounds
    // from..to-1).
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::newRow("rounds 0-5") << 0 << 6;
    QTest::newRow("rounds 6-11") << 6 << 12;
}

void TestLifecycle::enginesWithCallsUpAreDestroyedManyTimes()
{
    QFETCH(int, from);
    QFETCH(int, to);
    // Alice's engine runs here; Bob and Carol run in processes of their own, as the program
    // holds one engine.
    QTemporaryDir dir;
    SipRegistrar registrar;
    for (const char *user : {"alice", "bob", "carol"})
        registrar.addUser(QString::fromLatin1(user), QStringLiteral("pw-test"));
    QVERIFY(registrar.start());
    for (int round = from; round < to; ++round) {
        auto alice = std::make_unique<FileParty>(QStringLiteral("alice"), dir.path());
        auto bob = std::make_unique<ProcessParty>(QStringLiteral("bob"), dir.path());
        auto carol = std::make_unique<ProcessParty>(QStringLiteral("carol"), dir.path());
        QVERIFY(startAllOnline(registrar, *alice, *bob, *carol));
        const QString first = connectCall(*alice, *bob);
        QVERIFY2(!first.isEmpty(), qPrintable(QStringLiteral("round %1").arg(round)));
        if (round % 2 == 1) {
            // A second call, the first one on hold, and work still queued at destruction.
            alice->core().setHeld(true, first);
            QVERIFY(alice->waitForEvent(QStringLiteral("held ") + first));
            const QString second = connectCall(*alice, *carol);
            QVERIFY(!second.isEmpty());
            alice->core().sendDTMF(QStringLiteral("123"), second);
            alice->core().setMuted(round % 4 == 1, {second}, {first}, false);
        }
        // Each side goes first in turn, with its calls up; the parties end cleanly.
        if (round % 3 == 0)
            QVERIFY2(bob->finish(),
                     qPrintable(QStringLiteral("round %1: ").arg(round) + bob->status()));
        else if (round % 3 == 1)
            QVERIFY2(carol->finish(),
                     qPrintable(QStringLiteral("round %1: ").arg(round) + carol->status()));
        alice.reset();
        QVERIFY2(bob->finish(),
                 qPrintable(QStringLiteral("round %1: ").arg(round) + bob->status()));
        QVERIFY2(carol->finish(),
                 qPrintable(QStringLiteral("round %1: ").arg(round) + carol->status()));
    }
}

void TestLifecycle::aCallMapsNoMediaPluginNorSecondToolkit()
{
    // An audio-only engine with a call up: the media library's plugins (a video display built on
    // another Qt major version) stay out of the process.
    QTemporaryDir dir;
    SipRegistrar registrar;
    for (const char *user : {"alice", "bob"})
        registrar.addUser(QString::fromLatin1(user), QStringLiteral("pw-test"));
    QVERIFY(registrar.start());
    FileParty alice(QStringLiteral("alice"), dir.path());
    ProcessParty bob(QStringLiteral("bob"), dir.path());
    QVERIFY(alice.startAndRegister(registrar));
    QVERIFY(bob.startAndRegister(registrar));
    QVERIFY(!connectCall(alice, bob).isEmpty());

    QFile maps(QStringLiteral("/proc/self/maps"));
    QVERIFY(maps.open(QIODevice::ReadOnly));
    const QByteArray mapped = maps.readAll();
    for (const char *unwanted : {"/mediastreamer/plugins/", "libQt5Core", "libQt5Quick"})
        QVERIFY2(!mapped.contains(unwanted), unwanted);
    QVERIFY2(bob.finish(), qPrintable(bob.status()));
}

// Another program may take the registrar's port between its choice and kamailio's bind: the
// registrar chooses again instead of reporting the other program as itself.
void TestLifecycle::registrarTakesAnotherPortWhenItsOwnWasTaken_data()
{
    QTest::addColumn<bool>("udp");
    QTest::newRow("TLS port listened on") << false;
    // Kamailio lets others share its UDP port (SO_REUSEADDR) and binds one that a sharing socket
    // holds without a word; the datagrams sent to the port then reach the newer socket only, so
    // a registrar that started beside another test's on the same port took that test's calls.
    QTest::newRow("UDP port bound by a socket that shares it") << true;
}

void TestLifecycle::registrarTakesAnotherPortWhenItsOwnWasTaken()
{
    QFETCH(bool, udp);
    QTemporaryDir dir;
    SipRegistrar registrar;
    registrar.addUser(QStringLiteral("alice"), QStringLiteral("pw-test"));
    // The other program holds its port before the registrar is told to use it: a port the
    // registrar picked and let go could be taken by anything else running meanwhile, before this
    // test took it.
    QTcpServer squatter;
    QUdpSocket sharer;
    int taken = 0;
    if (udp) {
        QVERIFY(sharer.bind(QHostAddress::LocalHost, 0,
                            QAbstractSocket::ShareAddress | QAbstractSocket::ReuseAddressHint));
        taken = sharer.localPort();
        registrar.setUdpPort(taken);
    } else {
        QVERIFY(squatter.listen(QHostAddress::LocalHost, 0));
        taken = squatter.serverPort();
        registrar.setTlsPort(taken);
    }
    QVERIFY(registrar.start());
    QVERIFY(registrar.running());
    QVERIFY(registrar.tlsPort() != taken);
    QVERIFY(registrar.udpPort() != taken);
    FileParty alice(QStringLiteral("alice"), dir.path());
    QVERIFY(alice.startAndRegister(registrar));
}

// Kamailio's main process hands its TLS listening socket to its TCP worker once it has started:
// a registrar serving a party still counts as holding its ports. (A start that looked only at the
// main process's sockets missed them when the test was not scheduled in that short window, and
// waited 30 s for a registrar that was there.)
void TestLifecycle::registrarHoldsItsPortsOnceItServes()
{
    QTemporaryDir dir;
    SipRegistrar registrar;
    registrar.addUser(QStringLiteral("alice"), QStringLiteral("pw-test"));
    QVERIFY(registrar.start());
    FileParty alice(QStringLiteral("alice"), dir.path());
    QVERIFY(alice.startAndRegister(registrar));
    QVERIFY(registrar.holdsItsPorts());
}

// A registrar that ended during a test (kamailio's TLS process crashed under a party's connection,
// and kamailio with it) ends every wait on it at once and says how it ended: a party that could
// never register waited its whole timeout three times over, and told nothing of the crash.
void TestLifecycle::registrarThatEndsEndsTheWaitsAtOnce_data()
{
    QTest::addColumn<bool>("mainProcess"); // else a process serving Alice's TLS connection
    QTest::addColumn<QString>("wait");     // "register", "event" or "dump"
    QTest::addColumn<QString>("told");
    const QString crash = QStringLiteral(
        "^the registrar ended during the test \\(one of its processes ended, and kamailio with it: "
        ".*child process \\d+ exited by a signal 11");
    const QString kill =
        QStringLiteral("^the registrar ended during the test \\(its main process ended, and its "
                       "other processes were ended\\): kamailio ended \\(status 9, crashed\\)");
    for (const char *wait : {"register", "event", "dump"}) {
        QTest::addRow("its TLS process crashed, %s", wait)
            << false << QString::fromLatin1(wait) << crash;
        QTest::addRow("its main process was killed, %s", wait)
            << true << QString::fromLatin1(wait) << kill;
    }
}

void TestLifecycle::registrarThatEndsEndsTheWaitsAtOnce()
{
    QFETCH(bool, mainProcess);
    QFETCH(QString, wait);
    QFETCH(QString, told);
    QTemporaryDir dir;
    SipRegistrar registrar;
    for (const char *user : {"alice", "bob"})
        registrar.addUser(QString::fromLatin1(user), QStringLiteral("pw-test"));
    QVERIFY(registrar.start());
    FileParty alice(QStringLiteral("alice"), dir.path());
    QVERIFY(alice.startAndRegister(registrar));

    // Kamailio's processes: the main one is this process's child; the others hold the sockets of
    // the TLS connections they serve.
    QSet<QString> connection;
    for (const ProcNetSocket &socket :
         procNetSockets(QStringLiteral("tcp")).value_or(QList<ProcNetSocket>{})) {
        if (socket.localPort == registrar.tlsPort() && socket.state == QLatin1String("01"))
            connection.insert(socket.inode);
    }
    pid_t victim = 0;
    for (const pid_t pid : processesMentioning(registrar.folder())) {
        const bool main = parentOf(pid) == ::getpid();
        if (mainProcess ? main : !main && socketInodesOf(pid).intersects(connection))
            victim = pid;
    }
    QVERIFY2(victim > 0, "no kamailio process to end");
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(told));
    ::kill(victim, mainProcess ? SIGKILL : SIGSEGV);

    // Each wait ends for the registrar's end (said once, above), not for its timeout.
    if (wait == QLatin1String("register")) {
        ProcessParty bob(QStringLiteral("bob"), dir.path());
        QVERIFY(!bob.startAndRegister(registrar));
    } else if (wait == QLatin1String("event")) {
        QVERIFY(!alice.waitForEvent(QStringLiteral("incoming ")));
    } else {
        QVERIFY(!registrar.waitForReceived(
            [](const QString &message) { return message.startsWith(QLatin1String("MESSAGE ")); }));
    }
    // And it has ended whole: none of its processes serves on unattended.
    QTRY_VERIFY_WITH_TIMEOUT(processesMentioning(registrar.folder()).isEmpty(), 20000);
}

// The media library's PulseAudio devices share one connection among the engines of a process,
// counted up at each look for devices and down as an engine ends. An engine ended before its
// first look (a sign-out within seconds of the start, no answer from the registrar yet) made the
// next engine's look abort the program; so did an engine whose start failed once the library's
// core was made (a transport the system refused).
void TestLifecycle::engineEndedBeforeItsDeviceLookLeavesTheNextOneWhole_data()
{
    QTest::addColumn<bool>("startFails");
    QTest::newRow("ended at once") << false;
    QTest::newRow("its start failed") << true;
}

void TestLifecycle::engineEndedBeforeItsDeviceLookLeavesTheNextOneWhole()
{
    QFETCH(bool, startFails);
    {
        SipEngine early;
        if (startFails) {
            BXSipCore::TestOptions options;
            options.afterCoreMade = [] { return false; };
            early.core().setTestOptions(options);
        }
        QCOMPARE(early.core().startWithCAFile(QString()), !startFails);
    }
    QTemporaryDir dir;
    SipRegistrar registrar;
    FileParty alice(QStringLiteral("alice"), dir.path());
    registrar.addUser(alice.user, alice.password);
    QVERIFY(registrar.start());
    QVERIFY(alice.startAndRegister(registrar));
    // Something that needs the devices: the engine looks for them now.
    alice.core().refreshedAudioDevices();
    QTRY_VERIFY_WITH_TIMEOUT(alice.logs.join(u'\n').contains(QStringLiteral("sound devices found")),
                             30000);
}

void TestLifecycle::engineThatNeverNeededTheDevicesEndsWithoutLookingForThem_data()
{
    QTest::addColumn<bool>("signIn");
    QTest::newRow("signed in and idle, then signed out") << true;
    QTest::newRow("ended before any registration") << false;
}

// Looking for the sound devices probes the sound cards and connects to the sound server: an
// engine that never needed them pays for neither, at its end either. The next engine's look
// still works.
void TestLifecycle::engineThatNeverNeededTheDevicesEndsWithoutLookingForThem()
{
    QFETCH(bool, signIn);
    PrivatePulse pulse;
    QVERIFY(pulse.start());
    QTemporaryDir dir;
    SipRegistrar registrar;
    FileParty bob(QStringLiteral("bob"), dir.path());
    std::optional<FileParty> alice(std::in_place, QStringLiteral("alice"), dir.path());
    registrar.addUser(bob.user, bob.password);
    registrar.addUser(alice->user, alice->password);
    QVERIFY(registrar.start());
    const qsizetype logMark = pulse.log().size();
    if (signIn)
        QVERIFY(alice->startAndRegister(registrar));
    else
        QVERIFY(alice->core().startWithCAFile(registrar.caFile()));
    alice.reset();
    QCOMPARE(pulse.clientsConnectedSince(logMark), 0);
    QVERIFY(bob.startAndRegister(registrar));
    QVERIFY(!bob.core().refreshedAudioDevices().isEmpty());
    QVERIFY(pulse.clientsConnectedSince(logMark) > 0);
}

void TestLifecycle::registrarEndsWhenTheTestProcessDies()
{
    // A child copy of this test starts a registrar, tells where it lives, and is then killed
    // without any chance to clean up.
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(childVariable), QStringLiteral("1"));
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {});
    QVERIFY(child.waitForStarted(5000));
    QString folder;
    QByteArray output;
    const bool told = QTest::qWaitFor(
        [&] {
            output += child.readAllStandardOutput();
            folder = QString::fromUtf8(output.left(output.indexOf('\n'))).trimmed();
            return output.contains('\n');
        },
        // The child makes the registrar's certificates and starts it: on a loaded machine
        // that alone takes tens of seconds.
        120000);
    QVERIFY2(told && folder.startsWith(u'/'),
             qPrintable(QString::fromUtf8(output + child.readAllStandardError())));
    QVERIFY(!processesMentioning(folder).isEmpty());

    ::kill(pid_t(child.processId()), SIGKILL);
    QVERIFY(child.waitForFinished(5000));
    const bool ended =
        QTest::qWaitFor([&] { return processesMentioning(folder).isEmpty(); }, 20000);
    // Whatever the outcome, nothing of it stays running.
    QString left;
    for (pid_t pid : processesMentioning(folder)) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (stat.open(QIODevice::ReadOnly))
            left += QString::fromUtf8(stat.readAll()).left(60) + u'\n';
        ::kill(pid, SIGKILL);
    }
    QDir(folder).removeRecursively(); // the child had no chance to remove it
    QVERIFY2(
        ended,
        qPrintable(QStringLiteral("the registrar outlived the process that started it:\n") + left));
}

// The child mode of registrarEndsWhenTheTestProcessDies: start a registrar and wait to be killed.
static int runRegistrarChild(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    SipRegistrar registrar;
    if (!registrar.start())
        return 1;
    std::printf("%s\n", qPrintable(registrar.folder()));
    std::fflush(stdout);
    return app.exec();
}

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsSet(childVariable))
        return runRegistrarChild(argc, argv);
    QCoreApplication app(argc, argv);
    TestLifecycle test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_lifecycle.moc"
