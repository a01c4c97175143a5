// Input reports of crafted headsets through the headset control: the cost of one report must
// grow with its size, not with the square of its array's slots.
#include "platform/headset_control.h"
#include "platform/hid_device_source.h"
#include "util/clock.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>

namespace {

// A source the benchmark drives: one device present at start, reports sent by hand.
class ScriptedSource final : public HidDeviceSource
{
public:
    explicit ScriptedSource(HidDeviceInfo device) : device(std::move(device)) {}
    std::uint32_t start(std::uint16_t) override
    {
        Q_EMIT deviceAdded(device);
        return 0;
    }
    void write(const QString &, const QByteArray &) override {}
    void send(const QByteArray &report) { Q_EMIT inputReport(device.path, report); }

private:
    HidDeviceInfo device;
};

QByteArray u16(int value)
{
    return QByteArray(1, char(value & 0xFF)) + char((value >> 8) & 0xFF);
}

// A telephony collection with one array of `slots` 16-bit slots naming usages 1 to `slots`
// (the hook switch and phone mute among them).
QByteArray arrayDescriptor(int slots)
{
    return QByteArray::fromHex("050B 0905 A101 1901 2A") + u16(slots) +
           QByteArray::fromHex("1501 26") + u16(slots) + QByteArray::fromHex("7510 96") +
           u16(slots) + QByteArray::fromHex("8100 C0");
}

// Reports alternate between every slot naming a different usage and every slot empty, so that
// each one changes the state of every usage.
void arrayReports(benchmark::State &state)
{
    const int slots = static_cast<int>(state.range(0));
    const auto descriptor = HidDescriptor::parse(arrayDescriptor(slots));
    if (!descriptor) {
        state.SkipWithError("descriptor refused");
        return;
    }
    auto *source = new ScriptedSource({QStringLiteral("/dev/hidraw0"), {}, *descriptor});
    HeadsetControl control(source, SystemClock::shared());
    int events = 0;
    control.onHook = [&] { ++events; };
    control.onMute = [&] { ++events; };
    control.start();
    QByteArray full;
    for (int i = 1; i <= slots; ++i)
        full += u16(i);
    const QByteArray empty(full.size(), '\0');
    bool pressed = false;
    for (auto _ : state) {
        pressed = !pressed;
        source->send(pressed ? full : empty);
    }
    benchmark::DoNotOptimize(events);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(arrayReports)->Arg(64)->Arg(1024)->Arg(8192)->Unit(benchmark::kMicrosecond);

// 12,288 one-bit variable fields all carrying the hook switch.
void variableFlood(benchmark::State &state)
{
    const auto descriptor = HidDescriptor::parse(
        QByteArray::fromHex("050B 0905 A101 0920 1500 2501 7501 960030 8102 C0"));
    auto *source = new ScriptedSource({QStringLiteral("/dev/hidraw0"), {}, *descriptor});
    HeadsetControl control(source, SystemClock::shared());
    int events = 0;
    control.onHook = [&] { ++events; };
    control.start();
    const QByteArray full(1536, char(0xFF));
    const QByteArray empty(1536, '\0');
    bool pressed = false;
    for (auto _ : state) {
        pressed = !pressed;
        source->send(pressed ? full : empty);
    }
    benchmark::DoNotOptimize(events);
}
BENCHMARK(variableFlood)->Unit(benchmark::kMicrosecond);

// A crafted descriptor of 4,094 bytes: 583 array items each naming usages 0 to 0xFFFF, in a
// telephony collection or a keyboard one. What probing one such node costs.
QByteArray wideRanges(const char *pageAndUsage)
{
    QByteArray bytes =
        QByteArray::fromHex(pageAndUsage) + QByteArray::fromHex("A101 25FF 7508 9501");
    for (int i = 0; i < 583; ++i)
        bytes += QByteArray::fromHex("1900 2AFFFF 8100");
    return bytes + QByteArray::fromHex("C0");
}

void probeWideRanges(benchmark::State &state)
{
    const QByteArray bytes = wideRanges(state.range(0) ? "050B 0905" : "0501 0906");
    for (auto _ : state) {
        std::optional<HidReportDescriptor> descriptor;
        if (HidDescriptor::declaresApplicationPage(bytes, 0x0B))
            descriptor = HidDescriptor::parse(bytes);
        benchmark::DoNotOptimize(descriptor);
    }
}
BENCHMARK(probeWideRanges)->ArgName("telephony")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// Descriptors that lay out the most fields a device may have, then are refused: by one field too
// many, or by a collection left open at their end. What reading one costs before the refusal.
QByteArray refusedLate(bool fieldTooMany)
{
    QByteArray bytes = QByteArray::fromHex("050B 0905 A101 0920 1500 2501 7501 960030 8102");
    bytes += QByteArray::fromHex("960010 8102");
    if (fieldTooMany)
        return bytes + QByteArray::fromHex("9501 8102 C0");
    return bytes;
}

void refusedDescriptor(benchmark::State &state)
{
    const QByteArray bytes = refusedLate(state.range(0) != 0);
    for (auto _ : state) {
        const auto descriptor = HidDescriptor::parse(bytes);
        if (descriptor)
            state.SkipWithError("a descriptor to refuse was read");
        benchmark::DoNotOptimize(descriptor);
    }
}
BENCHMARK(refusedDescriptor)
    ->ArgName("field_too_many")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
