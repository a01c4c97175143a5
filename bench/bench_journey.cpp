// The program's own figures, measured on the real runtime (views, REST client, secret store,
// SIP engine) against the loopback fake service and a real TLS registrar, as the end-to-end
// tests run it. Needs a private session bus with a keyring:
//   tests/support/with-keyring.sh build/bench/bench_journey
// - the real program from exec to its first window (the process start-up), and with a stored
//   session to its signed-in main window and to SIP "online";
// - launch with a stored session in this process: to the signed-in main window shown, and to
//   SIP "online";
// - dial to the other party ringing (the call placed through the state object);
// - with BRIVANE_BENCH_IDLE set (60 s each, or BRIVANE_BENCH_IDLE_SECONDS; run it alone, the
//   second party stays offline): the signed-in idle program in a process of its own, the fake
//   service staying in this one: its resident memory at the end, and its CPU time over the idle
//   time, as launched and after every section was shown, and the service requests it makes
//   meanwhile, and each thread's wake-ups per second over that time (`rig_cpu_percent`: this
//   process's own share meanwhile, the fake service's and the notification server's, apart);
//   the CPU time and the threads once more for the time after the first 15 s (`settled_`), when
//   the start's tail (the sound devices looked for, the lists' answers) is over.
#include "bench_rig.h"
#include "e2e_world.h"

#include "shell/sidebar.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QHash>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <memory>

using namespace E2E;

namespace {

World *world = nullptr;

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// One thread of this process: its name, its run time and how often it was put on a processor
// (from /proc/self/task/TID/schedstat: run ns, wait ns, time slices).
struct ThreadTimes {
    QString name;
    qint64 runNs = 0;
    qint64 slices = 0;
};

QMap<QString, ThreadTimes> threadTimes()
{
    QMap<QString, ThreadTimes> threads;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString &tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(tid + QStringLiteral("/comm")));
        QFile stat(tasks.filePath(tid + QStringLiteral("/schedstat")));
        if (!comm.open(QIODevice::ReadOnly) || !stat.open(QIODevice::ReadOnly))
            continue;
        const QList<QByteArray> fields = stat.readAll().simplified().split(' ');
        if (fields.size() < 3)
            continue;
        threads.insert(tid, {QString::fromUtf8(comm.readAll().trimmed()), fields.at(0).toLongLong(),
                             fields.at(2).toLongLong()});
    }
    return threads;
}

// Prints each thread alive over the idle time with its wake-ups per second and its share of a
// core, most wake-ups first, on lines of their own ("thread ...", after `prefix`).
void printThreads(const QMap<QString, ThreadTimes> &before, const QMap<QString, ThreadTimes> &after,
                  double seconds, const char *prefix = "")
{
    struct Row {
        QString tid;
        QString name;
        double wakeups;
        double percent;
    };
    QList<Row> rows;
    // A thread born meanwhile counts from its birth, and is marked "(new)".
    for (auto it = after.begin(); it != after.end(); ++it) {
        const ThreadTimes was = before.value(it.key());
        const QString name =
            before.contains(it.key()) ? it->name : it->name + QStringLiteral(" (new)");
        rows.append({it.key(), name, double(it->slices - was.slices) / seconds,
                     double(it->runNs - was.runNs) / 1e9 / seconds * 100.0});
    }
    std::sort(rows.begin(), rows.end(),
              [](const Row &a, const Row &b) { return a.wakeups > b.wakeups; });
    std::printf("%sthreads at rest: %lld\n", prefix, static_cast<long long>(after.size()));
    for (const Row &row : rows)
        std::printf("%sthread %-22s %7s %8.2f wake-ups/s %7.3f %% of a core\n", prefix,
                    qPrintable(row.name), qPrintable(row.tid), row.wakeups, row.percent);
    std::fflush(stdout);
}

bool waitFor(const std::function<bool()> &done, int ms = 20000)
{
    return QTest::qWaitFor(done, ms);
}

bool online(Program &p)
{
    return p.model().session().registration() == Registration::Online;
}

// Quits as the menu does (unregisters, stops the engine) and ends the program.
void quit(std::unique_ptr<Program> &p)
{
    p->delegate.terminate();
    waitFor([&] { return p->quitRequested; }, 10000);
    p.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The moments the program's start-up probe printed, one "<what> <ms since 1970>" a line:
// "first-window-shown", and "online" when asked for.
QHash<QByteArray, qint64> reportedTimes(QProcess &program)
{
    QHash<QByteArray, qint64> at;
    for (const QByteArray &line : program.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> words = line.trimmed().split(' ');
        if (words.size() == 2)
            at.insert(words[0], words[1].toLongLong());
    }
    return at;
}

// Signs in once through the state object, so that later launches find a stored session.
bool signInOnce()
{
    auto p = std::make_unique<Program>(world->serviceAccess());
    p->launch();
    QCoro::waitFor(p->model().submitLogin(QStringLiteral("jtremblay"), QStringLiteral("pw")));
    const bool ok = waitFor([&] { return online(*p); });
    quit(p);
    return ok;
}

// The moment, in ms since 1970, the registrar answered 200 to a REGISTER received from `since` on
// (from its own record of the messages it sent: the line registered as the registrar sees it, with
// nothing of the program's in between); -1 when it has not.
qint64 registeredAt(const SipRegistrar &registrar, qint64 since)
{
    const QString dump = registrar.dump();
    const QStringList blocks =
        dump.split(QStringLiteral("===================="), Qt::SkipEmptyParts);
    static const QRegularExpression time(QStringLiteral("^time: (\\d+)\\.(\\d{6})"),
                                         QRegularExpression::MultilineOption);
    static const QRegularExpression ok(QStringLiteral("^SIP/2\\.0 200 "),
                                       QRegularExpression::MultilineOption);
    static const QRegularExpression registration(QStringLiteral("^CSeq: *\\d+ REGISTER"),
                                                 QRegularExpression::MultilineOption);
    for (const QString &block : blocks) {
        if (!block.contains(QLatin1String("tag: snd")))
            continue;
        const QRegularExpressionMatch at = time.match(block);
        if (!at.hasMatch())
            continue;
        const qint64 ms = at.captured(1).toLongLong() * 1000 + at.captured(2).toLongLong() / 1000;
        if (ms >= since && ok.match(block).hasMatch() && registration.match(block).hasMatch())
            return ms;
    }
    return -1;
}

// The program the exec benchmarks start: this build's, or BRIVANE_BENCH_PROGRAM (another build of
// it beside this one, for a before-and-after in one run).
QString programPath()
{
    const QString other = qEnvironmentVariable("BRIVANE_BENCH_PROGRAM");
    return other.isEmpty() ? QStringLiteral(BRIVANE_PROGRAM) : other;
}

} // namespace

// The floor of the first window on this machine: a bare Qt Widgets window of the program's size
// (bench/bare_window.cpp) from exec to its first frame, measured as the program's below. Run
// together with BM_ExecToFirstWindow: only figures of one run compare.
static void BM_ExecBareWindow(benchmark::State &state)
{
    for (auto _ : state) {
        QProcess program;
        const qint64 started = QDateTime::currentMSecsSinceEpoch();
        program.start(QStringLiteral(BRIVANE_BARE_WINDOW), {});
        if (!program.waitForFinished(30000) || program.exitCode() != 0) {
            state.SkipWithError("the bare window did not show and end");
            break;
        }
        const QHash<QByteArray, qint64> at = reportedTimes(program);
        if (!at.contains("first-window-shown")) {
            state.SkipWithError("no first-window-shown line");
            break;
        }
        state.SetIterationTime(double(at.value("first-window-shown") - started) / 1e3);
    }
}
BENCHMARK(BM_ExecBareWindow)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// The real program from exec to its first window exposed (it prints that moment and quits, with
// BRIVANE_REPORT_FIRST_SHOW): the process start-up (loading, static initialisation, Qt's
// platform) that the in-process launch below leaves out. In an empty home, so the first window is
// the welcome screen; the program's service host is fixed at build time, so the real binary
// cannot sign in against the loopback service.
static void BM_ExecToFirstWindow(benchmark::State &state)
{
    for (auto _ : state) {
        QTemporaryDir home;
        QProcess program;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache")));
        env.insert(QStringLiteral("BRIVANE_REPORT_FIRST_SHOW"), QStringLiteral("1"));
        program.setProcessEnvironment(env);
        const qint64 started = QDateTime::currentMSecsSinceEpoch();
        program.start(programPath(), {});
        if (!program.waitForFinished(30000) || program.exitCode() != 0) {
            state.SkipWithError("the program did not show its window and end");
            break;
        }
        const QHash<QByteArray, qint64> at = reportedTimes(program);
        if (!at.contains("first-window-shown")) {
            state.SkipWithError("no first-window-shown line");
            break;
        }
        state.SetIterationTime(double(at.value("first-window-shown") - started) / 1e3);
    }
}
BENCHMARK(BM_ExecToFirstWindow)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// The real program from exec with the stored session of signInOnce(): to its first window (the
// signed-in main window) drawn, the counter `main_window_ms`, to the registrar's 200 to its
// REGISTER (`registered_ms`, from outside the program), and to SIP "online" (the time).
// The program trusts only the system's roots and its service host is fixed at build time: it
// runs in a mount namespace whose /etc/ssl/certs holds the registrar's authority alone (so root
// is needed), and its service is unreachable, so it registers from the stored details alone.
static void BM_ExecWithStoredSession(benchmark::State &state)
{
    if (::geteuid() != 0) {
        state.SkipWithError("needs root, for a private view of the system's roots");
        return;
    }
    QTemporaryDir roots;
    if (!roots.isValid() ||
        !QFile::copy(world->registrar.caFile(), roots.filePath(QStringLiteral("registrar.pem")))) {
        state.SkipWithError("cannot write the registrar's authority");
        return;
    }
    for (auto _ : state) {
        QProcess program;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("BRIVANE_REPORT_FIRST_SHOW"), QStringLiteral("online"));
        program.setProcessEnvironment(env);
        const qint64 started = QDateTime::currentMSecsSinceEpoch();
        program.start(QStringLiteral("unshare"),
                      {QStringLiteral("--mount"), QStringLiteral("--propagation"),
                       QStringLiteral("private"), QStringLiteral("sh"), QStringLiteral("-c"),
                       QStringLiteral("mount --bind \"$0\" /etc/ssl/certs && exec \"$1\""),
                       roots.path(), programPath()});
        if (!program.waitForFinished(30000) || program.exitCode() != 0) {
            state.SkipWithError("the program did not come online and end");
            break;
        }
        const QHash<QByteArray, qint64> at = reportedTimes(program);
        if (!at.contains("first-window-shown") || !at.contains("online")) {
            state.SkipWithError("no first-window-shown or online line");
            break;
        }
        // The registrar writes its record a little later.
        qint64 registered = -1;
        waitFor([&] { return (registered = registeredAt(world->registrar, started)) >= 0; }, 5000);
        if (registered < 0) {
            state.SkipWithError("the registrar answered no REGISTER");
            break;
        }
        state.counters["main_window_ms"] = double(at.value("first-window-shown") - started);
        state.counters["registered_ms"] = double(registered - started);
        state.SetIterationTime(double(at.value("online") - started) / 1e3);
    }
}
BENCHMARK(BM_ExecWithStoredSession)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// In the running process (the start-up of BM_ExecToFirstWindow comes on top): from the runtime's
// creation with a stored session to the signed-in main window shown (`main_window_ms`), and to
// SIP "online" (the time).
static void BM_LaunchWithStoredSessionInProcess(benchmark::State &state)
{
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        auto p = std::make_unique<Program>(world->serviceAccess());
        // As main() does: what waits for the first frame waits for this window's.
        p->window->winId();
        p->runtime.setMainWindow(p->window->windowHandle());
        p->launch();
        MainWindow &window = *p->window;
        if (!waitFor([&] {
                return window.sidebar() && window.sidebar()->isVisible() && window.windowHandle() &&
                       window.windowHandle()->isExposed();
            })) {
            state.SkipWithError("no signed-in main window");
            break;
        }
        benchmark::DoNotOptimize(window.grab());
        state.counters["main_window_ms"] = double(timer.nsecsElapsed()) / 1e6;
        if (!waitFor([&] { return online(*p); })) {
            state.SkipWithError("not online");
            break;
        }
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        state.PauseTiming();
        quit(p);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_LaunchWithStoredSessionInProcess)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

static void BM_DialToRinging(benchmark::State &state)
{
    auto p = std::make_unique<Program>(world->serviceAccess());
    p->launch();
    if (!waitFor([&] { return online(*p); })) {
        state.SkipWithError("not online");
        return;
    }
    for (auto _ : state) {
        const qsizetype mark = world->party.events.size();
        QElapsedTimer timer;
        timer.start();
        p->model().callController().placeCall(world->party.user);
        const bool ringing = world->party.waitForEvent(QStringLiteral("incoming "), 10000, mark);
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        if (!ringing) {
            state.SkipWithError("the party did not ring");
            break;
        }
        state.PauseTiming();
        world->party.core().hangupCall(world->party.incomingID(mark), 486, QString());
        waitFor([&] { return p->model().call().calls().isEmpty(); }, 10000);
        state.ResumeTiming();
    }
    quit(p);
}
BENCHMARK(BM_DialToRinging)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// The idle program, in a process of its own (this program again, with BRIVANE_BENCH_IDLE_CHILD
// set to the section argument), against the fake service of the process that started it: what it
// measures (getrusage, its threads, its memory) is the program's alone, not the fake service's
// requests and TLS nor the benchmark's. It prints the human lines as they are, "idle-begin" and
// "idle-end <seconds>" around the idle time, and "counter <name> <value>" for the figures.
static int runIdleChild(int argc, char **argv)
{
    QApplication app(argc, argv);
    ViewTest::useTestFont();
    const bool everySection = qEnvironmentVariableIntValue("BRIVANE_BENCH_IDLE_CHILD") == 1;
    const QList<QSslCertificate> anchors =
        QSslCertificate::fromPath(qEnvironmentVariable("BRIVANE_BENCH_ANCHORS"));
    const AppRuntime::Service service{QUrl(qEnvironmentVariable("BRIVANE_BENCH_SERVICE")), anchors,
                                      nullptr, &makeSipEngine};
    auto p = std::make_unique<Program>(service);
    p->launch();
    if (!waitFor([&] { return online(*p); })) {
        std::fprintf(stderr, "not online\n");
        return 1;
    }
    if (everySection) {
        // Every section shown in turn (each builds its screen and loads its lists), then the
        // keypad, as a user leaves it.
        for (const SidebarItem item : SidebarItems::all) {
            p->model().session().setSection(item);
            QEventLoop shown;
            QTimer::singleShot(2000, &shown, &QEventLoop::quit);
            shown.exec();
        }
        p->model().session().setSection(SidebarItem::Keypad);
    }
    const int seconds = std::max(1, qEnvironmentVariableIntValue("BRIVANE_BENCH_IDLE_SECONDS"));
    const int idleSeconds = qEnvironmentVariableIsSet("BRIVANE_BENCH_IDLE_SECONDS") ? seconds : 60;
    std::printf("idle-begin\n");
    std::fflush(stdout);
    // The threads' times are read before the CPU time at each mark, and the read in the middle
    // taken off: reading them is the benchmark's work, not the program's.
    const QMap<QString, ThreadTimes> threadsBefore = threadTimes();
    const double cpuBefore = cpuSeconds();
    // The first seconds still hold the start's and the sections' tail (the sound devices
    // looked for after the registration, the lists' answers, the memory handed back 10 s
    // after): the rest of the time is the program settled, as it sits in the tray.
    const int settleSeconds = std::min(15, idleSeconds / 2);
    double cpuSettled = 0;
    double cpuReading = 0;
    QMap<QString, ThreadTimes> threadsSettled;
    QTimer::singleShot(settleSeconds * 1000, [&] {
        const double cpuReadFrom = cpuSeconds();
        threadsSettled = threadTimes();
        cpuSettled = cpuSeconds();
        cpuReading = cpuSettled - cpuReadFrom;
    });
    QEventLoop idle;
    QTimer::singleShot(idleSeconds * 1000, &idle, &QEventLoop::quit);
    idle.exec();
    const double cpuAfter = cpuSeconds();
    const QMap<QString, ThreadTimes> threadsAfter = threadTimes();
    std::printf("idle-end %d\n", idleSeconds);
    std::printf("counter cpu_percent %.6f\n",
                (cpuAfter - cpuBefore - cpuReading) / idleSeconds * 100.0);
    const double settledSeconds = idleSeconds - settleSeconds;
    std::printf("counter settled_cpu_percent %.6f\n",
                (cpuAfter - cpuSettled) / settledSeconds * 100.0);
    printThreads(threadsBefore, threadsAfter, idleSeconds);
    std::printf("-- after the first %d s:\n", settleSeconds);
    printThreads(threadsSettled, threadsAfter, settledSeconds, "settled ");
    std::printf("counter rss_MiB %.3f\n", ProcessMemory::residentKiB() / 1024.0);
    const BenchRig::Residency split = BenchRig::residency();
    std::printf("counter anon_MiB %.3f\n", double(split.anonymousKiB) / 1024.0);
    std::printf("counter file_MiB %.3f\n", double(split.fileKiB) / 1024.0);
    std::fflush(stdout);
    // The resident memory by library group, with BRIVANE_BENCH_SMAPS set.
    if (qEnvironmentVariableIsSet("BRIVANE_BENCH_SMAPS")) {
        QProcess groups;
        groups.setProcessChannelMode(QProcess::ForwardedChannels);
        groups.start(QStringLiteral("python3"),
                     {QStringLiteral(BRIVANE_SOURCE_DIR "/bench/smaps_by_mapping.py"),
                      QString::number(QCoreApplication::applicationPid())});
        groups.waitForFinished(30000);
    }
    quit(p);
    return 0;
}

static void BM_IdleRegistered(benchmark::State &state)
{
    if (!qEnvironmentVariableIsSet("BRIVANE_BENCH_IDLE")) {
        state.SkipWithError("set BRIVANE_BENCH_IDLE to run");
        return;
    }
    // The program's way to the fake service: its address and the authorities it trusts.
    QTemporaryDir dir;
    const QString anchorsFile = dir.filePath(QStringLiteral("anchors.pem"));
    {
        QFile anchors(anchorsFile);
        if (!dir.isValid() || !anchors.open(QIODevice::WriteOnly)) {
            state.SkipWithError("cannot write the authorities");
            return;
        }
        for (const QSslCertificate &certificate : world->serviceAccess().anchors)
            anchors.write(certificate.toPem());
    }
    for (auto _ : state) {
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("BRIVANE_BENCH_IDLE_CHILD"), QString::number(state.range(0)));
        env.insert(QStringLiteral("BRIVANE_BENCH_SERVICE"), world->service.baseURL().toString());
        env.insert(QStringLiteral("BRIVANE_BENCH_ANCHORS"), anchorsFile);
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // This process's share meanwhile (the fake service's requests, the notification server,
        // the benchmark), outside the program's figures.
        double rigCpuBefore = 0;
        QObject::connect(&child, &QProcess::readyReadStandardOutput, [&] {
            while (child.canReadLine()) {
                const QByteArray line = child.readLine();
                const QList<QByteArray> words = line.trimmed().split(' ');
                if (words.value(0) == "idle-begin") {
                    world->takeSent();
                    rigCpuBefore = cpuSeconds();
                } else if (words.value(0) == "idle-end" && words.size() == 2) {
                    const double seconds = std::max(1, words[1].toInt());
                    state.counters["rig_cpu_percent"] =
                        (cpuSeconds() - rigCpuBefore) / seconds * 100.0;
                    state.counters["requests_per_5min"] =
                        double(world->takeSent().size()) * 300.0 / seconds;
                } else if (words.value(0) == "counter" && words.size() == 3) {
                    state.counters[words[1].toStdString()] = words[2].toDouble();
                } else {
                    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
                }
            }
            std::fflush(stdout);
        });
        QEventLoop ended;
        QObject::connect(&child, &QProcess::finished, &ended, &QEventLoop::quit);
        QObject::connect(&child, &QProcess::errorOccurred, &ended, &QEventLoop::quit);
        child.start(QCoreApplication::applicationFilePath(), {});
        // The idle time, the sections and the start, with room to spare.
        QTimer::singleShot(15 * 60 * 1000, &ended, &QEventLoop::quit);
        ended.exec();
        if (child.state() != QProcess::NotRunning) {
            child.kill();
            child.waitForFinished(10000);
        }
        if (child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0) {
            state.SkipWithError("the idle program did not come online and end");
            break;
        }
    }
}
// Arg 0: as launched (the first section and the lists of the start); 1: after every section.
BENCHMARK(BM_IdleRegistered)
    ->ArgName("every_section")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kSecond)
    ->Iterations(1);

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("BRIVANE_TEST_DATA"))
        qputenv("BRIVANE_TEST_DATA", BRIVANE_TEST_DATA_DIR);
    if (qEnvironmentVariableIsSet("BRIVANE_BENCH_IDLE_CHILD"))
        return runIdleChild(argc, argv);
    QApplication app(argc, argv);
    ViewTest::useTestFont();
    benchmark::Initialize(&argc, argv);
    World w;
    world = &w;
    if (!w.start(!qEnvironmentVariableIsSet("BRIVANE_BENCH_IDLE")) || !signInOnce()) {
        std::fprintf(stderr, "the loopback service, registrar or sign-in failed\n");
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    world = nullptr;
    w.party.core().stop();
    return 0;
}
