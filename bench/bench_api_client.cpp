// Hot paths of the REST client: building a request and decoding a page of records.
#include "api/api_client.h"

#include <QJsonArray>
#include <QJsonObject>

#include <benchmark/benchmark.h>

namespace {

APIClient &client()
{
    static MemoryTokenStore store;
    static APIClient instance(
        QUrl(QStringLiteral("https://api.example/api/mobile/v1")), 20, 60, &store,
        [] { return QStringLiteral("fr"); }, nullptr);
    return instance;
}

void BuildJsonRequest(benchmark::State &state)
{
    const QJsonObject body{{QStringLiteral("contact"), QStringLiteral("+15145550100")},
                           {QStringLiteral("message"), QString(160, QLatin1Char('x'))}};
    const Query query{{QStringLiteral("limit"), QStringLiteral("50")},
                      {QStringLiteral("offset"), QStringLiteral("100")}};
    for (auto _ : state) {
        auto path = APIPath::format(QStringLiteral("/sms/conversations/{}/messages"),
                                    {QStringLiteral("+15145550100")});
        auto request = client().buildRequest(QStringLiteral("POST"), *path, query, body,
                                             std::nullopt, QStringLiteral("token"));
        benchmark::DoNotOptimize(request);
    }
}
BENCHMARK(BuildJsonRequest);

void BuildMultipartRequest(benchmark::State &state)
{
    const QList<MultipartFile> files{{QStringLiteral("media"), QStringLiteral("photo.jpg"),
                                      QStringLiteral("image/jpeg"), QByteArray(1000000, 'j')}};
    const QJsonObject fields{{QStringLiteral("contact"), QStringLiteral("+15145550100")}};
    for (auto _ : state) {
        auto request = client().buildRequest(QStringLiteral("POST"), QStringLiteral("/sms/send"),
                                             {}, fields, files, QStringLiteral("token"));
        benchmark::DoNotOptimize(request);
    }
}
BENCHMARK(BuildMultipartRequest);

} // namespace

BENCHMARK_MAIN();
