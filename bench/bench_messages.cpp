// SMS state read on every redraw of the conversation: the scheduled messages of the open
// conversation (filtered by phone number and sorted on each read), and the number rules.
#include "state/app_model.h"
#include "state/sms/sms_controller.h"
#include "state_seed.h"

#include <QCoreApplication>
#include <QSettings>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

QList<SMSScheduledJob> jobs(int count)
{
    QList<SMSScheduledJob> out;
    out.reserve(count);
    for (int i = 0; i < count; ++i) {
        SMSScheduledJob job;
        job.id = FlexID(QString::number(i));
        job.status = i % 3 ? QStringLiteral("pending") : QStringLiteral("sent");
        job.sendAt = QStringLiteral("2026-03-%1T10:00:00Z")
                         .arg(1 + (count - i) % 28, 2, 10, QLatin1Char('0'));
        SMSScheduledRecipient recipient;
        // One job in ten is for the open conversation, written with a country code.
        recipient.contact = i % 10 ? QStringLiteral("+1 (514) 555-%1").arg(1000 + i % 9000)
                                   : QStringLiteral("1 514 555 0199");
        job.recipients = {recipient};
        out << job;
    }
    return out;
}

} // namespace

static void BM_ScheduledInThread(benchmark::State &state)
{
    QTemporaryDir dir;
    QSettings defaults(dir.filePath(QStringLiteral("d.ini")), QSettings::IniFormat);
    AppServices services;
    services.defaults = &defaults;
    AppModel model(services);
    seed(model).setScheduled(jobs(int(state.range(0))));
    seed(model).setThreadContact(QStringLiteral("5145550199"));
    for (auto _ : state) {
        auto shown = model.smsController().scheduledInThread();
        benchmark::DoNotOptimize(shown);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ScheduledInThread)->Arg(50)->Arg(1000)->Unit(benchmark::kMicrosecond);

static void BM_SmsContact(benchmark::State &state)
{
    const QString typed = QStringLiteral("  +1 (514) 555.01-99 \n");
    for (auto _ : state) {
        auto contact = SmsController::smsContact(typed);
        benchmark::DoNotOptimize(contact);
    }
}
BENCHMARK(BM_SmsContact);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
