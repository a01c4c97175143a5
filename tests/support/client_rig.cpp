#include "client_rig.h"

ClientRig::ClientRig(std::optional<double> expiresIn, double timeout)
    : store(expiresIn ? std::optional<StoredTokens>(StoredTokens::make(
                            QStringLiteral("A1"), QStringLiteral("R1"), *expiresIn, clock.now()))
                      : std::nullopt)
{
    if (!server.start()) {
        qFatal("the loopback HTTPS server did not start");
    }
    NetworkAccessTransport::prepare(&manager);
    transport = std::make_unique<NetworkAccessTransport>(
        &manager, TestCertificates::shared().clientConfiguration());
    client = std::make_unique<APIClient>(
        server.baseURL(), timeout, 60.0, &store, [this] { return language; }, transport.get(),
        clock.function(), [this] { ++expiredCalls; });
    client->setSleeper([this](double seconds) -> QCoro::Task<> {
        sleeps.append(seconds);
        co_return;
    });
}
