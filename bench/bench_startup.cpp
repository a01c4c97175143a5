// Start-up cost: building the services and the state object, as the program does before its
// first window (nothing touches the network or SIP at that point).
#include "app_runtime.h"
#include "localizer.h"

#include <QFile>
#include <QGuiApplication>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

static void BM_BuildRuntime(benchmark::State &state)
{
    Localizer::shared(); // loaded once per process, as at start-up
    for (auto _ : state) {
        AppRuntime runtime;
        benchmark::DoNotOptimize(&runtime.model());
    }
}
BENCHMARK(BM_BuildRuntime)->Unit(benchmark::kMillisecond);

static void BM_LoadStringTable(benchmark::State &state)
{
    for (auto _ : state) {
        QFile file(QStringLiteral(":/BrivaneCore_BrivaneCore.bundle/Strings.json"));
        file.open(QIODevice::ReadOnly);
        auto tables = Localizer::parseTables(file.readAll());
        benchmark::DoNotOptimize(tables);
    }
}
BENCHMARK(BM_LoadStringTable)->Unit(benchmark::kMicrosecond);

int main(int argc, char **argv)
{
    QTemporaryDir home;
    qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toUtf8());
    qputenv("XDG_CACHE_HOME", home.filePath(QStringLiteral("cache")).toUtf8());
    qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toUtf8());
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
