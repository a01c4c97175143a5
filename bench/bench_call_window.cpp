// The call window's work each second while a call runs: reading the state object again and
// updating its widgets in place, then painting the window (offscreen, DejaVu Sans). Three calls:
// one talking, one held, one ringing as a second call.
#include "bench_rig.h"
#include "calls/call_window.h"

#include <QImage>

namespace {

struct Rig : BenchRig::SilentModel {
    CallWindow window{model, [] {}};

    Rig()
    {
        const QDateTime started = model.clock().now().addSecs(-95);
        LiveCall talking{QStringLiteral("a"),
                         QStringLiteral("5145550199"),
                         QStringLiteral("Benoît Lafleur"),
                         false,
                         CallPhase::Active,
                         started,
                         true};
        LiveCall held = talking;
        held.id = QStringLiteral("b");
        held.name = QStringLiteral("Équipe des ventes");
        held.held = true;
        LiveCall ringing{QStringLiteral("c"), QStringLiteral("4385550111"), QString(), false,
                         CallPhase::Incoming};
        seed(model).setCalls({held, talking, ringing});
        window.show();
    }
};

void tickUpdate(benchmark::State &state)
{
    Rig rig;
    for (auto _ : state)
        rig.window.refresh();
}
BENCHMARK(tickUpdate)->Unit(benchmark::kMicrosecond);

void tickUpdateAndPaint(benchmark::State &state)
{
    Rig rig;
    QImage image(rig.window.size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        rig.window.refresh();
        rig.window.render(&image);
    }
}
BENCHMARK(tickUpdateAndPaint)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    return BenchRig::runWindowed(argc, argv);
}
