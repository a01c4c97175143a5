// The longest time the main thread stops turning (StallWatch) at three moments of the calls:
// - the sign-out of an engine registered at the real TLS registrar on loopback: the
//   un-registration and the engine's stop, until the engine is down;
// - quitting with a call up (a party in a process of its own): the termination request of the
//   application delegate until it lets the program end;
// - the first ring of a process: the state object takes the invitation, shows the call window and
//   starts the ringtone through the engine's own sound-server writer, in a fresh process each time
//   (a private sound server beside it), either as the program does it (after the first window, the
//   call window, its fonts and symbols a piece a turn) or with nothing made before the ring. The
//   ring comes 2 s after the first window, as a queued call (as the engine's events do). The
//   longest stall of the preparation and that rest is given beside it (after_first_window_ms).
// The time of each iteration is the longest stall; the counters give the shortest, median,
// longest and mean of the runs.
#include "app_delegate.h"
#include "bench_rig.h"
#include "bx_pulse_sound.h"
#include "calls/call_window_presenter.h"
#include "engine_commands.h"
#include "platform/call_sounds.h"
#include "private_pulse.h"
#include "sip_harness.h"
#include "stall_watch.h"
#include "tracing_application.h"
#include "util/clock.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <memory>
#include <numeric>
#include <vector>

namespace {

constexpr const char *firstRingChild = "--first-ring-child";

// Turns the event loop until `done` holds or `limitMs` has passed; false on the limit.
bool spinUntil(const std::function<bool()> &done, int limitMs = 60000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > limitMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    }
    return true;
}

// Stops the engine and turns the event loop until it is down (an engine whose stop waits for the
// SIP thread is down when the call returns).
template <typename Core> void stopEngine(Core &core)
{
    if constexpr (requires { core.stop(std::function<void()>{}); }) {
        bool down = false;
        core.stop([&down] { down = true; });
        spinUntil([&down] { return down; });
    } else {
        core.stop();
        QCoreApplication::processEvents();
    }
}

struct Stalls {
    std::vector<double> each;
    StallWatch::Split longestSplit; // what the main thread did in the longest one
    void add(benchmark::State &state, double ms, bool timed = true,
             const StallWatch::Split &split = {})
    {
        if (each.empty() || ms > longest())
            longestSplit = split;
        each.push_back(ms);
        if (timed)
            state.SetIterationTime(ms / 1000.0);
    }
    void add(benchmark::State &state, const StallWatch &watch, const char *scenario)
    {
        // Traced: every iteration's longest stall and its split.
        if (qEnvironmentVariableIsSet("BRIVANE_TRACE_TURNS"))
            watch.print(stderr, scenario);
        add(state, watch.longestMs(), true, watch.longestSplit());
    }
    double longest() const
    {
        return each.empty() ? 0 : *std::max_element(each.begin(), each.end());
    }
    void report(benchmark::State &state) const
    {
        if (each.empty())
            return;
        std::vector<double> sorted = each;
        std::sort(sorted.begin(), sorted.end());
        state.counters["shortest_ms"] = sorted.front();
        state.counters["median_ms"] = sorted[sorted.size() / 2];
        state.counters["longest_ms"] = sorted.back();
        state.counters["mean_ms"] =
            std::accumulate(sorted.begin(), sorted.end(), 0.0) / double(sorted.size());
        // The longest stall, split: on a CPU, waiting for one, blocked.
        state.counters["longest_cpu_ms"] = longestSplit.cpuMs;
        state.counters["longest_wait_ms"] = longestSplit.waitMs;
        state.counters["longest_blocked_ms"] = longestSplit.blockedMs;
        // Our other threads' work in that stall (the SIP thread, the media threads).
        state.counters["longest_others_ms"] = longestSplit.othersMs;
    }
};

void signOutOfARegisteredEngine(benchmark::State &state)
{
    QTemporaryDir dir;
    SipRegistrar registrar;
    registrar.addUser(QStringLiteral("alice"), QStringLiteral("pw-test"));
    if (!registrar.start()) {
        state.SkipWithError("the registrar did not start");
        return;
    }
    Stalls stalls;
    for (auto _ : state) {
        FileParty alice(QStringLiteral("alice"), dir.path());
        if (!alice.startAndRegister(registrar)) {
            state.SkipWithError("alice did not come online");
            return;
        }
        StallWatch watch;
        watch.start();
        alice.core().unregister();
        stopEngine(alice.core());
        watch.stop();
        stalls.add(state, watch, "sign-out");
    }
    stalls.report(state);
}
BENCHMARK(signOutOfARegisteredEngine)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(8);

void quitWithACallUp(benchmark::State &state)
{
    QTemporaryDir dir;
    SipRegistrar registrar;
    for (const char *user : {"alice", "bob"})
        registrar.addUser(QString::fromLatin1(user), QStringLiteral("pw-test"));
    if (!registrar.start()) {
        state.SkipWithError("the registrar did not start");
        return;
    }
    Stalls stalls;
    for (auto _ : state) {
        auto alice = std::make_unique<FileParty>(QStringLiteral("alice"), dir.path());
        ProcessParty bob(QStringLiteral("bob"), dir.path());
        if (!startAllOnline(registrar, *alice, bob) || connectCall(*alice, bob).isEmpty()) {
            state.SkipWithError("no call between alice and bob");
            return;
        }
        BenchRig::SilentModel model;
        EngineCommands commands(alice->core());
        SystemClock clock;
        AppDelegate delegate(model.model, commands, clock);
        bool quit = false;
        delegate.quit = [&quit] { quit = true; };
        StallWatch watch;
        watch.start();
        delegate.terminate();
        spinUntil([&quit] { return quit; });
        watch.stop();
        stalls.add(state, watch, "quit");
        alice.reset();
        bob.finish();
    }
    stalls.report(state);
}
BENCHMARK(quitWithACallUp)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(8);

// The first ring, in a child process: prints the longest stall in milliseconds at the ring, then
// during the preparation after the first window.
int runFirstRing(bool prepared)
{
    PrivatePulse pulse;
    if (!pulse.start())
        return 2;
    QTemporaryDir dir;
    QSettings defaults(dir.filePath(QStringLiteral("defaults.ini")), QSettings::IniFormat);
    BenchRig::SilentSipCommands sip;
    CallWindowPresenter presenter;
    AppModel model([&] {
        AppServices services;
        services.sip = &sip;
        services.defaults = &defaults;
        services.presenter = &presenter;
        // The engine's own writer, as the program's engine plays it.
        services.startRingtone = [] {
            return CallSounds::held(BXPulseSound::play(CallSounds::ringtone(), -1));
        };
        return services;
    }());
    presenter.setModel(&model);
    // The main window stands for the program's first window, which draws text: the fonts'
    // configuration and the application font are loaded before the preparation, as there.
    QLabel window(
        QStringLiteral("Clavier \u00b7 Contacts \u00b7 Messages \u00b7 Messagerie vocale"));
    window.resize(800, 600);
    window.show();
    // The program prepares once its first window has drawn its first frame.
    spinUntil([&window] { return window.windowHandle() && window.windowHandle()->isExposed(); });
    StallWatch preparing;
    preparing.start();
    if (prepared) {
        bool built = false;
        // As the runtime does: the call window in a turn of its own.
        QTimer::singleShot(0, &presenter, [&] {
            presenter.prepare();
            built = true;
        });
        spinUntil([&] { return built; });
    }
    // A moment of rest, as between the start and a call: the preparation, made of many short
    // turns, goes on and is done by its end.
    QElapsedTimer rest;
    rest.start();
    spinUntil([&rest] { return rest.elapsed() > 2000; });
    preparing.stop();

    // Traced: each gap of the event loop over 20 ms too, as it ends.
    QTimer gaps;
    QElapsedTimer sinceLast;
    if (qEnvironmentVariableIsSet("BRIVANE_TRACE_TURNS")) {
        std::fprintf(stderr, "ring\n");
        gaps.setTimerType(Qt::PreciseTimer);
        gaps.setInterval(1);
        sinceLast.start();
        QObject::connect(&gaps, &QTimer::timeout, &gaps, [&sinceLast] {
            if (sinceLast.elapsed() > 20)
                std::fprintf(stderr, "gap %lld ms\n", sinceLast.elapsed());
            sinceLast.restart();
        });
        gaps.start();
    }
    StallWatch watch;
    watch.start();
    // The invitation reaches the state object as the engine's events do: a queued call.
    QMetaObject::invokeMethod(
        &model,
        [&model] {
            model.callController().incoming(QStringLiteral("c1"), QStringLiteral("5145550100"),
                                            QStringLiteral("Benoît Lafleur"), false);
        },
        Qt::QueuedConnection);
    // The window's first paint and the ringtone's start follow in the next turns.
    QElapsedTimer after;
    after.start();
    spinUntil([&after] { return after.elapsed() > 700; });
    watch.stop();
    const StallWatch::Split split = watch.longestSplit();
    std::printf("%.3f %.3f %.3f %.3f %.3f %.3f\n", watch.longestMs(), preparing.longestMs(),
                split.cpuMs, split.waitMs, split.blockedMs, split.othersMs);
    if (qEnvironmentVariableIsSet("BRIVANE_TRACE_TURNS")) {
        preparing.print(stderr, "after the first window");
        watch.print(stderr, "first ring");
    }
    std::fflush(stdout);
    return 0;
}

void firstRing(benchmark::State &state)
{
    const bool prepared = state.range(0) != 0;
    Stalls stalls;
    Stalls preparations;
    for (auto _ : state) {
        QProcess child;
        QStringList args{QString::fromLatin1(firstRingChild)};
        if (prepared)
            args << QStringLiteral("prepared");
        child.start(QCoreApplication::applicationFilePath(), args);
        if (!child.waitForFinished(120000) || child.exitCode() != 0) {
            state.SkipWithError(
                qPrintable(QStringLiteral("the child failed: ") +
                           QString::fromUtf8(child.readAllStandardError().right(2000))));
            return;
        }
        const QStringList figures =
            QString::fromUtf8(child.readAllStandardOutput()).trimmed().split(u' ');
        bool ring = false;
        bool before = false;
        const double ms = figures.value(0).toDouble(&ring);
        const double preparation = figures.value(1).toDouble(&before);
        if (!ring || !before) {
            state.SkipWithError("the child gave no figure");
            return;
        }
        stalls.add(state, ms, true,
                   {figures.value(2).toDouble(), figures.value(3).toDouble(),
                    figures.value(4).toDouble(), figures.value(5).toDouble()});
        preparations.add(state, preparation, false);
    }
    stalls.report(state);
    state.counters["after_first_window_ms"] = preparations.longest();
    state.SetLabel(prepared ? "call window made after the first window" : "nothing made before");
}
BENCHMARK(firstRing)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(6);

} // namespace

int main(int argc, char **argv)
{
    if (argc > 1 && qstrcmp(argv[1], firstRingChild) == 0) {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        TracingApplication application(argc, argv);
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(13);
        QApplication::setFont(font);
        return runFirstRing(argc > 2 && qstrcmp(argv[2], "prepared") == 0);
    }
    return BenchRig::runWindowed(argc, argv);
}
