// The directory search per keystroke over a large company, and the first load of every list.
#include "bench_rig.h"
#include "rules/directory_rules.h"

#ifdef BRIVANE_TEST_DATA_DIR
#include "service_app_harness.h"
#endif

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QSettings>
#include <QTemporaryDir>

#include <sys/resource.h>

namespace {

constexpr int directorySize = 5000;

// What a user types, one keystroke at a time.
const char *const keystrokes[] = {"m", "ma", "mar", "marc", "marc ", "marc g", "5", "51", "514"};

// Before: every row folded again at every keystroke.
void BM_SearchFoldingEveryRow(benchmark::State &state)
{
    const QList<ExtensionRow> rows = BenchRig::directory(directorySize, QStringLiteral(" 514"));
    size_t keystroke = 0;
    for (auto _ : state) {
        const QString query = QString::fromUtf8(keystrokes[keystroke++ % std::size(keystrokes)]);
        QList<ExtensionRow> kept;
        for (const ExtensionRow &row : rows) {
            if (DirectorySearch::matches(query, row.name, row.number))
                kept.append(row);
        }
        benchmark::DoNotOptimize(kept);
    }
}
BENCHMARK(BM_SearchFoldingEveryRow)->Unit(benchmark::kMillisecond);

// After: the state object's search, rows folded once per change of the list.
void BM_FilteredExtensions(benchmark::State &state)
{
    BenchRig::SilentModel rig;
    AppModel &model = rig.model;
    seed(model).setExtensions(BenchRig::directory(directorySize, QStringLiteral(" 514")));
    model.directoryController().filteredExtensions(); // the fold after the list arrived
    size_t keystroke = 0;
    for (auto _ : state) {
        model.directory().setExtensionQuery(
            QString::fromUtf8(keystrokes[keystroke++ % std::size(keystrokes)]));
        benchmark::DoNotOptimize(model.directoryController().filteredExtensions());
    }
}
BENCHMARK(BM_FilteredExtensions)->Unit(benchmark::kMillisecond);

long minorFaults()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

// The whole list, empty query: grouped sections of 5,000 rows. Each call builds the sections'
// lists anew (several MB, grown by reallocation), and the time depends on whether the allocator
// keeps that memory between calls or hands it back to the system (mmap threshold, heap-top trim,
// which depend on the heap's layout of the run): when it hands it back, every call faults its
// pages in again, 20 to 30 times slower (`page_faults_per_call` tells the two runs apart).
void BM_FilteredExtensionsGrouped(benchmark::State &state)
{
    BenchRig::SilentModel rig;
    AppModel &model = rig.model;
    seed(model).setExtensions(BenchRig::directory(directorySize, QStringLiteral(" 514")));
    seed(model).setFavorites({QStringLiteral("1001"), QStringLiteral("1002")});
    const long faults = minorFaults();
    for (auto _ : state)
        benchmark::DoNotOptimize(model.directoryController().filteredExtensions());
    state.counters["page_faults_per_call"] =
        benchmark::Counter(double(minorFaults() - faults), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_FilteredExtensionsGrouped)->Unit(benchmark::kMillisecond);

#ifdef BRIVANE_TEST_DATA_DIR
// hydrate() of a signed-in account with every feature on, nothing cached: seven requests to the
// loopback fake service, one after another, and their snapshots.
void BM_HydrateFullFixture(benchmark::State &state)
{
    ServiceAppHarness h;
    seed(h.model).setVoicemailOn(true);
    seed(h.model).setChatOn(true);
    for (auto _ : state) {
        state.PauseTiming();
        h.app.cache.removeAll();
        h.server.clearRequests();
        state.ResumeTiming();
        h.run(seed(h.model).hydrate());
    }
    if (h.server.requests().size() != 7)
        state.SkipWithError("hydrate did not make its seven requests");
}
BENCHMARK(BM_HydrateFullFixture)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

} // namespace

int main(int argc, char **argv)
{
#ifdef BRIVANE_TEST_DATA_DIR
    if (qEnvironmentVariableIsEmpty("BRIVANE_TEST_DATA"))
        qputenv("BRIVANE_TEST_DATA", BRIVANE_TEST_DATA_DIR);
#endif
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
