// A large contact list arriving from the loopback fake service: the longest the main thread
// goes without serving its event loop (the window's worst stall), from the request to the list
// set on the state object and stored, measured as the longest gap between two ticks of a 1 ms
// timer. The fake service runs on the same thread and adds its own writing to the figure.
#include "endpoints/directory_endpoints.h"
#include "service_app_harness.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>

#include <algorithm>

namespace {

// About 250 bytes a contact, as a real contact book.
QByteArray contactsBody(int rows)
{
    QJsonArray array;
    for (int i = 0; i < rows; ++i) {
        const QString n = QString::number(i);
        array.append(
            QJsonObject{{QStringLiteral("id"), i + 1},
                        {QStringLiteral("first_name"), QStringLiteral("Marc-André ") + n},
                        {QStringLiteral("last_name"), QStringLiteral("Gagnon")},
                        {QStringLiteral("company"), QStringLiteral("Transports Laurentides")},
                        {QStringLiteral("phone"),
                         QStringLiteral("514555%1").arg(i % 10000, 4, 10, QChar(u'0'))},
                        {QStringLiteral("extension"), QString::number(1000 + i % 9000)},
                        {QStringLiteral("email"),
                         QStringLiteral("marc.gagnon") + n + QStringLiteral("@example.com")},
                        {QStringLiteral("notes"), QString()},
                        {QStringLiteral("can_text"), true}});
    }
    return QJsonDocument(QJsonObject{{QStringLiteral("contacts"), array}})
        .toJson(QJsonDocument::Compact);
}

// The longest gap between two ticks of a 1 ms main-thread timer while `work` runs to its end.
template <typename Work> double worstStall(Work work)
{
    double longest = 0;
    QElapsedTimer gap;
    QTimer tick;
    tick.setInterval(1);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        longest = std::max(longest, double(gap.nsecsElapsed()) / 1e6);
        gap.restart();
    });
    gap.start();
    tick.start();
    work();
    tick.stop();
    return std::max(longest, double(gap.nsecsElapsed()) / 1e6);
}

QCoro::Task<qsizetype> fetchContacts(APIClient &client)
{
    const auto result = co_await Endpoints::contacts(client);
    co_return result ? result->size() : qsizetype(-1);
}

// Serves the list of `state.range(0)` contacts; each iteration runs `arrive`, which returns how
// many rows reached their destination, under the stall measure.
template <typename Arrive> void measureArrival(benchmark::State &state, Arrive arrive)
{
    const int rows = static_cast<int>(state.range(0));
    const QByteArray body = contactsBody(rows);
    ServiceAppHarness h;
    h.server.on("GET", "/contacts", ScriptedReply::json(200, body));
    double worst = 0;
    for (auto _ : state) {
        qsizetype got = -1;
        worst = std::max(worst, worstStall([&] { got = arrive(h); }));
        if (got != rows) {
            state.SkipWithError("the list did not arrive whole");
            return;
        }
    }
    state.counters["worst_stall_ms"] = worst;
    state.counters["body_MB"] = double(body.size()) / 1e6;
}

// The request and the reading of its reply alone, without the state object.
void BM_ContactsEndpoint(benchmark::State &state)
{
    measureArrival(state, [](ServiceAppHarness &h) {
        return QCoro::waitFor(fetchContacts(*h.service.client));
    });
}
BENCHMARK(BM_ContactsEndpoint)
    ->Arg(5000)
    ->Arg(50000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5);

// The whole path: the state object reloads its contacts, sets them and stores them.
void BM_ContactListArrives(benchmark::State &state)
{
    measureArrival(state, [](ServiceAppHarness &h) {
        h.run(h.model.directoryController().reloadContacts(true));
        return h.model.directory().contacts().size();
    });
}
BENCHMARK(BM_ContactListArrives)
    ->Arg(5000)
    ->Arg(50000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5);

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("BRIVANE_TEST_DATA"))
        qputenv("BRIVANE_TEST_DATA", BRIVANE_TEST_DATA_DIR);
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
