// Memory over many calls through the real engine: two parties in this process, registered at a
// real TLS registrar and proxy (Kamailio) on loopback, place, answer and hang up one call after
// another. The resident set and the heap in use are reported after 0, 100, 200 and 500 calls,
// each once the stack has let go of the calls' dialogs and transactions, with the growth per call
// between 100 and 500 calls (the first calls load codecs and media once). The heap is given for
// the main arena and for every arena. Needs kamailio on the
// PATH, as the SIP tests do.
#include "process_memory.h"
#include "sip_harness.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <chrono>

#include <benchmark/benchmark.h>

namespace {

// One call from a to b: placed, answered with secure audio on both sides, hung up by the caller,
// and gone from both engines.
bool oneCall(FileParty &a, FileParty &b)
{
    const QString id = connectCall(a, b);
    if (id.isEmpty())
        return false;
    a.core().hangupCall(id, 0, QString());
    const bool ended = a.waitForEvent(QStringLiteral("call %1 ended").arg(id)) &&
                       b.waitForEvent(QStringLiteral("call %1 ended").arg(id)) &&
                       QTest::qWaitFor([&] {
                           return a.core().callIDs().isEmpty() && b.core().callIDs().isEmpty();
                       });
    // The parties' own records of events are the harness's, not the engine's.
    for (FileParty *p : {&a, &b}) {
        p->events.clear();
        p->logs.clear();
    }
    return ended;
}

void BM_CallSoak(benchmark::State &state)
{
    for (auto _ : state) {
        QTemporaryDir dir;
        SipRegistrar registrar;
        FileParty alice(QStringLiteral("alice"), dir.path());
        FileParty bob(QStringLiteral("bob"), dir.path());
        for (FileParty *p : {&alice, &bob}) {
            p->engine.onLog = [](const QString &) {};
            registrar.addUser(p->user, p->password);
        }
        if (!registrar.start() || !alice.startAndRegister(registrar) ||
            !bob.startAndRegister(registrar)) {
            state.SkipWithError("registrar or parties did not start");
            return;
        }
        const std::chrono::milliseconds settle(40000);
        const int checkpoints[] = {0, 100, 200, 500};
        double rss[4] = {}, heap[4] = {}, all[4] = {};
        int done = 0;
        for (int i = 0; i < 4; ++i) {
            while (done < checkpoints[i]) {
                if (!oneCall(alice, bob)) {
                    state.SkipWithError(qPrintable(QStringLiteral("call %1 failed").arg(done)));
                    return;
                }
                ++done;
            }
            // The SIP stack keeps each ended call's dialog and transactions for a while (its
            // timers run up to 32 s): measure once they are gone, so that what is left is what
            // the calls left for good.
            if (done > 0)
                QTest::qWait(settle.count());
            rss[i] = ProcessMemory::residentKiB();
            heap[i] = ProcessMemory::mainArenaHeapKiB();
            all[i] = ProcessMemory::heapInUseKiB();
            state.counters[QStringLiteral("heap_all_kB_%1").arg(checkpoints[i]).toStdString()] =
                all[i];
            state.counters[QStringLiteral("rss_kB_%1").arg(checkpoints[i]).toStdString()] = rss[i];
            state.counters[QStringLiteral("heap_kB_%1").arg(checkpoints[i]).toStdString()] =
                heap[i];
        }
        state.counters["rss_B_per_call"] = (rss[3] - rss[1]) * 1024.0 / 400.0;
        state.counters["heap_B_per_call"] = (heap[3] - heap[1]) * 1024.0 / 400.0;
        state.counters["heap_all_B_per_call"] = (all[3] - all[1]) * 1024.0 / 400.0;
    }
}
BENCHMARK(BM_CallSoak)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_RUNTIME_DIR", home.path().toUtf8());
    if (qEnvironmentVariableIsEmpty("BRIVANE_TEST_DATA"))
        qputenv("BRIVANE_TEST_DATA", BRIVANE_TEST_DATA_DIR);
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
