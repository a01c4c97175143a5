// The extensions screen under a large company: one line-state change (a SIP notification or a
// poll answer) updating the rows of 5,000 extensions in place, and painting 1,000 rows as the
// list's delegate does (offscreen, DejaVu Sans).
#include "bench_rig.h"
#include "directory/extensions_view.h"

#include <QImage>
#include <QPainter>
#include <QStyleOptionViewItem>

namespace {

constexpr int directorySize = 5000;

struct Rig : BenchRig::SilentModel {
    Rig()
    {
        seed(model).setExtensions(BenchRig::directory(directorySize));
        seed(model).setFavorites({QStringLiteral("1001"), QStringLiteral("1002")});
    }
};

// One line changes state: the screen's rows are brought up to date (one row announced).
void BM_LineStateTick(benchmark::State &state)
{
    Rig rig;
    ExtensionsView view(rig.model);
    int tick = 0;
    for (auto _ : state) {
        const QString number = QString::number(1000 + (tick * 37) % directorySize);
        seed(rig.model).setSipStates(
            {{number, tick % 2 ? QStringLiteral("busy") : QStringLiteral("idle")}});
        ++tick;
    }
    if (view.rows()->rowCount() < directorySize)
        state.SkipWithError("the rows are missing");
}
BENCHMARK(BM_LineStateTick)->Unit(benchmark::kMillisecond);

// Painting 1,000 rows (avatar with its dot, title, subtitle, star).
void BM_PaintExtensionRows(benchmark::State &state)
{
    Rig rig;
    seed(rig.model).setSipStates({{QStringLiteral("1003"), QStringLiteral("ringing")}});
    ExtensionsView view(rig.model);
    auto *delegate = view.list()->itemDelegate();
    QImage image(480, 60, QImage::Format_ARGB32_Premultiplied);
    QStyleOptionViewItem option;
    option.palette = QPalette();
    for (auto _ : state) {
        QPainter painter(&image);
        for (int row = 0; row < 1000; ++row) {
            const QModelIndex index = view.rows()->index(row);
            option.rect = QRect(QPoint(0, 0), delegate->sizeHint(option, index));
            option.rect.setWidth(480);
            delegate->paint(&painter, option, index);
        }
    }
    state.counters["time_per_row"] = benchmark::Counter(
        1000, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_PaintExtensionRows)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    return BenchRig::runWindowed(argc, argv);
}
