// The inbox poll: one tick over a long conversation list against the loopback fake service, and
// the notification preview of a long message.
#include "state/app_model.h"
#include "state_seed.h"

#ifdef BRIVANE_TEST_DATA_DIR
#include "service_app_harness.h"
#endif

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

constexpr int conversationCount = 500;

// The notification body of a message of 5,000 family emoji (several code points each).
void BM_InboxPreviewLongMessage(benchmark::State &state)
{
    AppServices services;
    AppModel model(services);
    QString text;
    for (int i = 0; i < 5000; ++i)
        text += QStringLiteral("👨‍👩‍👧");
    for (auto _ : state)
        benchmark::DoNotOptimize(seed(model).inboxPreview(text));
}
BENCHMARK(BM_InboxPreviewLongMessage)->Unit(benchmark::kMicrosecond);

#ifdef BRIVANE_TEST_DATA_DIR
// One poll tick: 500 conversations fetched over loopback HTTPS, compared with the seen counts
// (one new message each tick, so one notification), stored and published.
void BM_InboxTick(benchmark::State &state)
{
    ServiceAppHarness h;
    seed(h.model).setSignedIn(true);
    seed(h.model).setSmsOn(true);
    qint64 tick = 0;
    const auto answer = [&h](qint64 unread) {
        QJsonArray array;
        for (int i = 0; i < conversationCount; ++i)
            array.append(
                QJsonObject{{QStringLiteral("contact"), QString::number(5145550000 + i)},
                            {QStringLiteral("contact_name"), QStringLiteral("Client %1").arg(i)},
                            {QStringLiteral("last_message"), QStringLiteral("Bonjour")},
                            {QStringLiteral("last_message_type"), 1},
                            {QStringLiteral("unread_count"), i == 0 ? unread : 0}});
        h.server.replace(
            "GET", "/sms/conversations",
            ScriptedReply::json(200,
                                QJsonDocument(QJsonObject{{QStringLiteral("conversations"), array}})
                                    .toJson(QJsonDocument::Compact)));
    };
    // One tick: the poll's wait ends, and the tick runs until the poll waits again.
    const auto poll = [&h] {
        h.app.clock.advance(30);
        QDeadlineTimer deadline(10000);
        while (h.app.clock.pendingSleeps() == 0 && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    };
    seed(h.model).scheduleInbox();
    // The poll started with no list: its first answer gives the counts already seen, and
    // announces nothing. Taken before the timed ticks.
    answer(0);
    poll();
    for (auto _ : state) {
        state.PauseTiming();
        answer(++tick);
        state.ResumeTiming();
        poll();
    }
    if (h.app.notifier.posted.size() != tick)
        state.SkipWithError("each tick announces the one new message");
}
BENCHMARK(BM_InboxTick)->Unit(benchmark::kMillisecond);
#endif

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
#ifdef BRIVANE_TEST_DATA_DIR
    if (qEnvironmentVariableIsEmpty("BRIVANE_TEST_DATA"))
        qputenv("BRIVANE_TEST_DATA", BRIVANE_TEST_DATA_DIR);
#endif
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
