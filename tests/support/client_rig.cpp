/*
 * Builds a REST client against a loopback HTTPS server, which is started before its base URL is
 * read, with the fake clock giving the time both to the stored tokens and to the client. The
 * client's callbacks refer back to the rig's own members, so the rig must stay where it was built.
 */
#include "client_rig.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QNetworkReply>

#include <algorithm>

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

bool ClientRig::waitUntilQuiet()
{
    const QDeadlineTimer deadline(10000);
    const auto busy = [this] {
        const auto replies = manager.findChildren<QNetworkReply *>();
        return std::any_of(replies.begin(), replies.end(),
                           [](const QNetworkReply *reply) { return reply->isRunning(); });
    };
    // Events run before the first check, so work already posted can start its request; one pass
    // that leaves no reply running ends the wait.
    do {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        if (deadline.hasExpired())
            return false;
    } while (busy());
    return true;
}
