// The chat transcript's rows: building them for a long thread (day labels, system lines, files),
// and the update after a page of older messages is put in front.
#include "app_harness.h"
#include "chat/chat_thread_view.h"

#include <QApplication>

#include <benchmark/benchmark.h>

namespace {

// Ids run from first to first + count - 1, and sender, date and kind depend on the id alone, so
// lists built by separate calls join without a seam.
QList<ChatMessage> messages(int first, int count)
{
    QList<ChatMessage> list;
    for (int i = first; i < first + count; ++i) {
        ChatMessage m;
        m.id = i;
        m.senderId = i % 3 == 0 ? 4 : 9;
        m.senderName = QStringLiteral("Ann Roy");
        // One message an hour from 09:00 UTC: id 15 falls at midnight, so 1000 messages spread
        // over 42 UTC dates.
        m.date = QDateTime(QDate(2026, 1, 1), QTime(9, 0), Qt::UTC)
                     .addSecs(qint64(i) * 3600)
                     .toString(Qt::ISODate);
        if (i % 25 == 0) {
            m.kind = QStringLiteral("system");
            m.systemCode = QStringLiteral("member_added");
            m.systemTargetName = QStringLiteral("Luc");
        } else {
            m.body = QStringLiteral("Message %1").arg(i);
        }
        // Independent of the branch above: ids divisible by 50 are system lines that also carry a
        // file.
        if (i % 10 == 0)
            m.mediaFiles = {ChatMedia{std::nullopt, QStringLiteral("application/pdf"),
                                      QStringLiteral("devis.pdf"), 10, i % 20 != 0}};
        list << m;
    }
    return list;
}

void BM_TranscriptRows(benchmark::State &state)
{
    AppHarness h;
    ChatThread thread;
    thread.id = 8;
    thread.kind = QStringLiteral("group");
    seed(h.model).setOpenChat(thread);
    seed(h.model).setChatMessages(messages(0, int(state.range(0))));
    ChatTranscriptModel model(h.model);
    for (auto _ : state)
        benchmark::DoNotOptimize(model.build());
    // Counts messages, not builds: the rate reads as messages per second.
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_TranscriptRows)->Arg(50)->Arg(1000)->Unit(benchmark::kMicrosecond);

void BM_OlderPagePrepended(benchmark::State &state)
{
    AppHarness h;
    ChatThread thread;
    thread.id = 8;
    thread.kind = QStringLiteral("group");
    seed(h.model).setOpenChat(thread);
    const QList<ChatMessage> newest = messages(1000, 50);
    // With 50, ids 950 to 999 go before 1000 to 1049; an argument above 1000 would give negative
    // ids.
    QList<ChatMessage> all = messages(1000 - int(state.range(0)), int(state.range(0)));
    all += newest;
    ChatTranscriptModel model(h.model);
    for (auto _ : state) {
        state.PauseTiming();
        // Back to the newest page, untimed; otherwise later iterations would set the same list
        // again instead of prepending.
        seed(h.model).setChatMessages(newest);
        state.ResumeTiming();
        seed(h.model).setChatMessages(all);
    }
}
BENCHMARK(BM_OlderPagePrepended)->Arg(50)->Arg(950)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    // Must precede QApplication, which picks its platform when constructed; a value already set is
    // kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
