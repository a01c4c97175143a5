// The SIP engine at rest: processor time and wake-ups of an engine registered at a real TLS
// registrar on loopback with nothing under way, and how soon an incoming INVITE reaches the
// application when the engine was at rest.
#include "sip_harness.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <ctime>
#include <memory>

namespace {

double processSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// Times the process's threads were put to sleep and woken since they started (the voluntary
// context switches of every thread), from the kernel's per-thread status.
double processWakeUps()
{
    double total = 0;
    const QStringList tasks =
        QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &task : tasks) {
        QFile status(QStringLiteral("/proc/self/task/%1/status").arg(task));
        if (!status.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray &line : status.readAll().split('\n')) {
            if (line.startsWith("voluntary_ctxt_switches:"))
                total += line.mid(line.indexOf(':') + 1).trimmed().toDouble();
        }
    }
    return total;
}

struct Rig {
    QTemporaryDir dir;
    SipRegistrar registrar;
    std::unique_ptr<FileParty> alice;
    bool ready = false;

    Rig()
    {
        alice = std::make_unique<FileParty>(QStringLiteral("alice"), dir.path());
        registrar.addUser(QStringLiteral("alice"), alice->password);
        registrar.addUser(QStringLiteral("bob"), alice->password);
        ready = registrar.start() && alice->startAndRegister(registrar);
    }
};

Rig &rig()
{
    static Rig shared;
    return shared;
}

// Runs the event loop, asleep until there is something to do (the engine works on its own thread
// meanwhile): a polling wait would cost more than the engine at rest.
void rest(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace

// Processor time of the whole process, in percent of one core, and its wake-ups per second,
// while the registered engine rests (the main thread sleeps in its event loop meanwhile).
static void BM_IdleRegisteredEngine(benchmark::State &state)
{
    Rig &r = rig();
    if (!r.ready) {
        state.SkipWithError("registrar or engine did not start");
        return;
    }
    rest(3000); // let the registration settle
    double cpu = 0;
    double wall = 0;
    double wakeUps = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        const double before = processSeconds();
        const double wokenBefore = processWakeUps();
        rest(int(state.range(0)));
        cpu += processSeconds() - before;
        wakeUps += processWakeUps() - wokenBefore;
        wall += double(timer.nsecsElapsed()) / 1e9;
    }
    state.counters["cpu_percent_of_core"] = 100.0 * cpu / wall;
    state.counters["wake_ups_per_s"] = wakeUps / wall;
}
BENCHMARK(BM_IdleRegisteredEngine)->Arg(10000)->Iterations(3)->Unit(benchmark::kMillisecond);

// From the INVITE leaving Bob's engine to Alice's application learning of the call, with Alice's
// engine at rest before each call.
static void BM_IncomingInviteAtRest(benchmark::State &state)
{
    Rig &r = rig();
    if (!r.ready) {
        state.SkipWithError("registrar or engine did not start");
        return;
    }
    FileParty bob(QStringLiteral("bob"), r.dir.path());
    if (!bob.startAndRegister(r.registrar)) {
        state.SkipWithError("second engine did not start");
        return;
    }
    double worst = 0;
    for (auto _ : state) {
        rest(3000); // both engines at rest
        const qsizetype mark = r.alice->events.size();
        QElapsedTimer timer;
        timer.start();
        bob.core().placeCall(QStringLiteral("alice"), false);
        // Poll the events without sleeping, so the measure is not rounded up.
        while (r.alice->findEvent(QStringLiteral("incoming "), mark) < 0 && timer.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        const double seconds = double(timer.nsecsElapsed()) / 1e9;
        state.SetIterationTime(seconds);
        worst = std::max(worst, seconds);
        const QString id = r.alice->incomingID(mark);
        r.alice->core().hangupCall(id, 486, QString());
        r.alice->waitForEvent(QStringLiteral("call %1 ended").arg(id), 5000, mark);
    }
    state.counters["worst_ms"] = worst * 1000;
}
BENCHMARK(BM_IncomingInviteAtRest)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    if (!qEnvironmentVariableIsSet("BRIVANE_TEST_DATA"))
        qputenv("BRIVANE_TEST_DATA", BRIVANE_SOURCE_DIR "/tests/support/data");
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
