// From launch with a stored session to SIP "online": the account from the loopback HTTPS
// service, registration on a real TLS registrar (Kamailio). Wall time of each launch, 10 runs.
#include "app_harness.h"
#include "fake_service.h"
#include "sip/engine_commands.h"
#include "sip_engine.h"
#include "sip_registrar.h"
#include "state/snapshots.h"
#include "store/keychain_store.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <benchmark/benchmark.h>

#include <memory>

namespace {
// Set by main() once the registrar has started. It points at a local of main() that outlives the
// benchmark run, so nothing here frees it.
SipRegistrar *registrar = nullptr;

QByteArray meReply()
{
    QFile file(qEnvironmentVariable("BRIVANE_TEST_DATA") + QStringLiteral("/me.json"));
    file.open(QIODevice::ReadOnly);
    QJsonObject me = QJsonDocument::fromJson(file.readAll()).object();
    // Replaces the stored reply's SIP details with those of the running registrar. The user name
    // and password must match the user main() adds.
    me[QLatin1String("sip")] = QJsonObject{{QStringLiteral("server"), registrar->host()},
                                           {QStringLiteral("port"), registrar->tlsPort()},
                                           {QStringLiteral("username"), QStringLiteral("u204")},
                                           {QStringLiteral("password"), QStringLiteral("pw")}};
    return QJsonDocument(me).toJson(QJsonDocument::Compact);
}
} // namespace

// `cached`: 0, the SIP account comes with the service's answer; 1, the stored SIP details (the
// snapshot cache and the keyring) register at once, before the service answers.
static void BM_StoredSessionToOnline(benchmark::State &state)
{
    const bool cachedSIP = state.range(0) == 1;
    state.SetLabel(cachedSIP ? "stored SIP details" : "SIP details from the service");
    for (auto _ : state) {
        ServiceRig rig;
        rig.server.on("GET", "/me", ScriptedReply::json(200, meReply()));
        // Declaration order matters: locals are destroyed in reverse, so the harness goes first,
        // then the commands and the engine it was set up with.
        auto engine = std::make_unique<SipEngine>();
        EngineCommands commands(engine->core());
        AppHarness h(nullptr, rig.client.get(), &commands);
        h.rootCertificates = registrar->caFile();
        h.model.wireSIP(*engine);
        if (cachedSIP) {
            AccountProfile account;
            account.id = 1042; // the account the service describes
            account.name = QStringLiteral("Julie Tremblay");
            account.extensionNumber = QStringLiteral("204");
            h.cache.save(account, QStringLiteral("profile"), h.clock.now());
            // The same server, port and user as meReply() gives, so both cases register the same
            // account.
            h.cache.save(SipPublic{registrar->host(), registrar->tlsPort(), QStringLiteral("u204")},
                         QStringLiteral("sip-public"), h.clock.now());
            h.secrets.set(QStringLiteral("pw"), QString::fromLatin1(KeychainStore::sipPassword));
            h.secrets.set(QStringLiteral("1042"), QString::fromLatin1(KeychainStore::accountID));
        }

        // Started once the rig, engine and stored details are in place, so their setup is not
        // timed.
        QElapsedTimer timer;
        timer.start();
        h.model.launch();
        const bool online = QTest::qWaitFor(
            [&] { return h.model.session().registration() == Registration::Online; }, 20000);
        // Manual time is given in seconds: 250,000,000 ns becomes 0.25, shown as 250 ms.
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        if (!online) {
            state.SkipWithError("registration did not come online");
            break;
        }
        // Stops the engine while the harness and commands still exist, after the time has been
        // taken.
        engine->core().stop();
    }
}
// One launch per repetition, so the mean, median and deviation are over ten separate launches; ten
// iterations in one repetition would give a single average.
BENCHMARK(BM_StoredSessionToOnline)
    ->ArgName("cached")
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(10)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    SipRegistrar sip;
    sip.addUser(QStringLiteral("u204"), QStringLiteral("pw"));
    if (!sip.start())
        return 1;
    // Must be set before the benchmarks run, as they read the registrar through it. One registrar
    // serves every launch, so its start is not timed.
    registrar = &sip;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
