// The main window's start: the first window shown (signed out), the signed-in main window from a
// stored session against the loopback service, and the memory of a signed-in window left idle.
#include "app_harness.h"
#include "bench_rig.h"
#include "fake_service.h"
#include "shell/main_window.h"
#include "snapshots.h"
#include "store/keychain_store.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <ctime>

#include <benchmark/benchmark.h>

namespace {

// The state object over the loopback service with a stored session: tokens, the cached account
// and its SIP details.
struct StoredSession {
    StoredSession() : rig(true), h(nullptr, rig.client.get())
    {
        AccountProfile account;
        account.id = 7;
        account.name = QStringLiteral("Cached Name");
        account.extensionNumber = QStringLiteral("201");
        account.smsEnabled = true;
        account.chatEnabled = true;
        h.cache.save(account, QStringLiteral("profile"), h.clock.now());
        h.cache.save(SipPublic{QStringLiteral("cached.example.test"), 5062, QStringLiteral("u201")},
                     QStringLiteral("sip-public"), h.clock.now());
        h.secrets.set(QStringLiteral("cached-pw"), QString::fromLatin1(KeychainStore::sipPassword));
    }
    ServiceRig rig;
    AppHarness h;
    QTemporaryDir dir;
    QSettings frame{dir.filePath(QStringLiteral("frame.ini")), QSettings::IniFormat};
};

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

// From the window's creation to the signed-in main window painted: the session restore against
// the loopback service included.
static void BM_SignedInFromStoredSession(benchmark::State &state)
{
    for (auto _ : state) {
        StoredSession s;
        QElapsedTimer timer;
        timer.start();
        MainWindow window(s.h.model, {}, SectionFactory::standard(), &s.frame);
        window.show();
        QCoro::Task<> launching = s.h.model.launch();
        QElapsedTimer limit;
        limit.start();
        while (!(s.h.model.signedIn() && window.split()) && limit.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
        if (!window.split()) {
            state.SkipWithError("not signed in");
            break;
        }
        benchmark::DoNotOptimize(window.grab());
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        QCoro::waitFor(std::move(launching));
    }
}
BENCHMARK(BM_SignedInFromStoredSession)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(10)
    ->ReportAggregatesOnly(true);

// Resident memory after a signed-in window stayed idle (BRIVANE_IDLE_SECONDS, 30 by default;
// only with BRIVANE_BENCH_IDLE set, as it takes that long).
static void BM_IdleSignedInResident(benchmark::State &state)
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
        QEventLoop idle;
        QTimer::singleShot(seconds * 1000, &idle, &QEventLoop::quit);
        idle.exec();
        state.counters["cpu_s"] = double(std::clock()) / CLOCKS_PER_SEC;
        state.counters["rss_MiB"] = double(BenchRig::residentKiB()) / 1024.0;
    }
}
BENCHMARK(BM_IdleSignedInResident)->Unit(benchmark::kSecond)->Iterations(1);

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
