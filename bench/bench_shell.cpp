// The main window's start: the first window shown (signed out), the signed-in main window from a
// stored session (from the cache, and to the loopback service's answer), and the CPU and memory
// of this rig's signed-in window left idle.
#include "app_harness.h"
#include "bench_rig.h"
#include "fake_service.h"
#include "shell/main_window.h"
#include "state/snapshots.h"
#include "store/keychain_store.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <sys/resource.h>

#include <benchmark/benchmark.h>

namespace {

// The state object over the loopback service with a stored session: tokens, the cached account
// and its SIP details.
struct StoredSession {
    StoredSession() : rig(true), h(nullptr, rig.client.get())
    {
        AccountProfile account;
        account.id = 1042; // the account the service describes
        account.name = QStringLiteral("Cached Name");
        account.extensionNumber = QStringLiteral("201");
        account.smsEnabled = true;
        account.chatEnabled = true;
        h.cache.save(account, QStringLiteral("profile"), h.clock.now());
        h.cache.save(SipPublic{QStringLiteral("cached.example.test"), 5062, QStringLiteral("u201")},
                     QStringLiteral("sip-public"), h.clock.now());
        h.secrets.set(QStringLiteral("cached-pw"), QString::fromLatin1(KeychainStore::sipPassword));
        h.secrets.set(QStringLiteral("1042"), QString::fromLatin1(KeychainStore::accountID));
    }
    ServiceRig rig;
    AppHarness h;
    QTemporaryDir dir;
    QSettings frame{dir.filePath(QStringLiteral("frame.ini")), QSettings::IniFormat};
};

// User and system CPU of the whole process, all threads, in seconds.
double processCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

} // namespace

static void BM_FirstWindowShown(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        AppHarness h;
        QTemporaryDir dir;
        QSettings frame(dir.filePath(QStringLiteral("frame.ini")), QSettings::IniFormat);
        state.ResumeTiming();
        MainWindow window(h.model, {}, SectionFactory::standard(), &frame);
        window.show();
        if (!QTest::qWaitForWindowExposed(&window))
            state.SkipWithError("window not exposed");
        benchmark::DoNotOptimize(window.grab());
    }
}
BENCHMARK(BM_FirstWindowShown)->Unit(benchmark::kMillisecond)->Iterations(10);

// From the window's creation to the signed-in main window painted. launch() signs in from the
// cache first, so the main window comes before the service has answered: `cache` stops there
// (what the user sees first), `service` goes on until the service's account has replaced the
// cached one and the window has painted it (the whole sign-in against the loopback service).
static void BM_SignedInFromStoredSession(benchmark::State &state)
{
    const bool toService = state.range(0) == 1;
    state.SetLabel(toService ? "to the service's answer" : "from the cache");
    for (auto _ : state) {
        StoredSession s;
        QElapsedTimer timer;
        timer.start();
        MainWindow window(s.h.model, {}, SectionFactory::standard(), &s.frame);
        window.show();
        QCoro::Task<> launching = s.h.model.launch();
        const auto done = [&] {
            if (!(s.h.model.session().signedIn() && window.split()))
                return false;
            // The cached account is "Cached Name"; the service's is another.
            return !toService ||
                   (s.h.model.session().profile() &&
                    s.h.model.session().profile()->name != QLatin1String("Cached Name"));
        };
        QElapsedTimer limit;
        limit.start();
        while (!done() && limit.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
        if (!done()) {
            state.SkipWithError(toService ? "the service's account never arrived"
                                          : "not signed in");
            break;
        }
        benchmark::DoNotOptimize(window.grab());
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        QCoro::waitFor(std::move(launching));
    }
}
BENCHMARK(BM_SignedInFromStoredSession)
    ->ArgName("service")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(10)
    ->ReportAggregatesOnly(true);

// The signed-in main window of this rig left idle (BRIVANE_IDLE_SECONDS, 30 by default; only
// with BRIVANE_BENCH_IDLE set, as it takes that long): offscreen, on the loopback service and
// without a SIP engine, so it is not the whole program (bench_journey's BM_IdleRegistered is).
// `idle_cpu_percent` is the CPU of the idle period only; `rss_MiB` the resident memory after it.
static void BM_IdleSignedInWindowNoEngine(benchmark::State &state)
{
    if (!qEnvironmentVariableIsSet("BRIVANE_BENCH_IDLE")) {
        state.SkipWithError("set BRIVANE_BENCH_IDLE to run");
        return;
    }
    const int seconds = qEnvironmentVariableIntValue("BRIVANE_IDLE_SECONDS") > 0
                            ? qEnvironmentVariableIntValue("BRIVANE_IDLE_SECONDS")
                            : 30;
    for (auto _ : state) {
        StoredSession s;
        MainWindow window(s.h.model, {}, SectionFactory::standard(), &s.frame);
        window.show();
        QCoro::waitFor(s.h.model.launch());
        const double before = processCpuSeconds();
        QEventLoop idle;
        QTimer::singleShot(seconds * 1000, &idle, &QEventLoop::quit);
        idle.exec();
        state.counters["idle_cpu_percent"] = (processCpuSeconds() - before) / seconds * 100.0;
        state.counters["rss_MiB"] = ProcessMemory::residentKiB() / 1024.0;
    }
}
BENCHMARK(BM_IdleSignedInWindowNoEngine)->Unit(benchmark::kSecond)->Iterations(1);

int main(int argc, char **argv)
{
    QTemporaryDir home;
    qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toUtf8());
    qputenv("XDG_CACHE_HOME", home.filePath(QStringLiteral("cache")).toUtf8());
    qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toUtf8());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
