// How fast the diagnostics log fills: the bytes an engine registered at a real TLS registrar on
// loopback writes into it at rest (per hour), per call (placed, answered, talked, hung up) and per
// visit to the extensions (line-state subscriptions to every colleague, then their end). The
// log keeps 1,000,000 bytes: `working_day_bytes` is an 8-hour day at rest with 40 calls and 20
// visits to the extensions, which has to fit in it.
//   BRIVANE_LOG_IDLE_SECONDS: the rest measured (60 by default).
#include "diagnostic_log.h"
#include "process_party.h"
#include "sip_harness.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

constexpr int colleagues = 100;

struct Rig {
    QTemporaryDir dir;
    SipRegistrar registrar;
    std::unique_ptr<DiagnosticLog> log;
    std::unique_ptr<SipParty> alice;
    std::unique_ptr<ProcessParty> bob; // a process of its own: its library lines are not ours
    bool ready = false;

    Rig()
    {
        log = std::make_unique<DiagnosticLog>(dir.path());
        alice = std::make_unique<SipParty>(QStringLiteral("alice"));
        alice->engine.onLog = [this](const QString &line) { log->write(line); };
        bob = std::make_unique<ProcessParty>(QStringLiteral("bob"), dir.path());
        registrar.addUser(QStringLiteral("alice"), alice->password);
        registrar.addUser(QStringLiteral("bob"), bob->password);
        for (int i = 0; i < colleagues; ++i)
            registrar.addUser(QString::number(300 + i), alice->password);
        ready =
            registrar.start() && alice->startOnline(registrar) && bob->startAndRegister(registrar);
    }
    qint64 bytes() const { return QFileInfo(log->path()).size(); }
};

// Made by the first benchmark, ended in main: never in the exit handlers, where the engines'
// threads may already be gone.
std::unique_ptr<Rig> shared;

Rig &rig()
{
    if (!shared)
        shared = std::make_unique<Rig>();
    return *shared;
}

void rest(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

double idlePerHour = -1, perCall = -1, perVisit = -1;

void reportDay(benchmark::State &state)
{
    if (idlePerHour >= 0 && perCall >= 0 && perVisit >= 0)
        state.counters["working_day_bytes"] = 8 * idlePerHour + 40 * perCall + 20 * perVisit;
}

} // namespace

static void BM_LogBytesAtRest(benchmark::State &state)
{
    Rig &r = rig();
    if (!r.ready) {
        state.SkipWithError("registrar or engines did not start");
        return;
    }
    const int seconds = qEnvironmentVariableIntValue("BRIVANE_LOG_IDLE_SECONDS") > 0
                            ? qEnvironmentVariableIntValue("BRIVANE_LOG_IDLE_SECONDS")
                            : 60;
    rest(2000); // the registration settled
    for (auto _ : state) {
        const qint64 before = r.bytes();
        rest(seconds * 1000);
        idlePerHour = double(r.bytes() - before) * 3600.0 / seconds;
    }
    state.counters["bytes_per_hour"] = idlePerHour;
}
BENCHMARK(BM_LogBytesAtRest)->Iterations(1)->Unit(benchmark::kSecond);

static void BM_LogBytesPerCall(benchmark::State &state)
{
    Rig &r = rig();
    if (!r.ready) {
        state.SkipWithError("registrar or engines did not start");
        return;
    }
    qint64 total = 0;
    for (auto _ : state) {
        const qint64 before = r.bytes();
        const qsizetype mark = r.bob->events.size();
        const qsizetype ours = r.alice->events.size();
        r.alice->core().placeCall(QStringLiteral("bob"), false);
        if (!r.bob->waitForEvent(QStringLiteral("incoming "), 10000, mark)) {
            state.SkipWithError("bob did not ring");
            return;
        }
        r.bob->core().answerCall(r.bob->incomingID(mark));
        if (!r.alice->waitForEvent(QStringLiteral("media "), 10000, ours)) {
            state.SkipWithError("no media");
            return;
        }
        rest(5000); // talking
        r.alice->core().hangupCall(r.alice->lastCallID, 0, QString());
        r.alice->waitForEvent(QStringLiteral("call %1 ended").arg(r.alice->lastCallID), 10000,
                              ours);
        rest(1000); // the statistics the library writes once a call has ended
        total += r.bytes() - before;
    }
    perCall = double(total) / double(state.iterations());
    state.counters["bytes_per_call"] = perCall;
}
BENCHMARK(BM_LogBytesPerCall)->Iterations(3)->Unit(benchmark::kSecond);

static void BM_LogBytesPerExtensionsVisit(benchmark::State &state)
{
    Rig &r = rig();
    if (!r.ready) {
        state.SkipWithError("registrar or engines did not start");
        return;
    }
    QStringList numbers;
    for (int i = 0; i < colleagues; ++i)
        numbers << QString::number(300 + i);
    qint64 total = 0;
    for (auto _ : state) {
        const qint64 before = r.bytes();
        const qsizetype mark = r.alice->events.size();
        r.alice->core().subscribeBLF(numbers, r.registrar.host());
        // Every colleague's first state, then the visit ends.
        const bool allKnown = QTest::qWaitFor(
            [&] {
                return r.alice->events.mid(mark).filter(QStringLiteral("blf ")).size() >=
                       colleagues;
            },
            20000);
        if (!allKnown)
            state.counters["states_missing"] = 1;
        rest(1000);
        r.alice->core().unsubscribeBLF();
        rest(2000);
        total += r.bytes() - before;
    }
    perVisit = double(total) / double(state.iterations());
    state.counters["bytes_per_visit"] = perVisit;
    reportDay(state);
}
BENCHMARK(BM_LogBytesPerExtensionsVisit)->Iterations(3)->Unit(benchmark::kSecond);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    shared.reset();
    return 0;
}
