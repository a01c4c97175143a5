#pragma once

#include "api/api_client.h"
#include "fake_clock.h"
#include "https_fixture.h"

#include <QNetworkAccessManager>

#include <memory>
#include <optional>

// A REST client wired to a fresh loopback HTTPS server: signed in with access token "A1" and
// refresh token "R1" expiring in `expiresIn` seconds (no session when absent). The 429 wait is
// recorded in `sleeps` instead of slept; the end-of-session report counts in `expiredCalls`.
struct ClientRig {
    explicit ClientRig(std::optional<double> expiresIn = 3600.0, double timeout = 20.0);

    QCoro::Task<APIResult<QByteArray>> get(const QString &path, Query query = {})
    {
        return client->request(QStringLiteral("GET"), path, std::move(query));
    }

    // Runs the event loop until none of the client's requests is on its way (false after 10 s):
    // whatever was asked of the service by now has reached it and been answered.
    bool waitUntilQuiet();

    FakeClock clock;
    MemoryTokenStore store;
    HttpsFixture server;
    QNetworkAccessManager manager;
    std::unique_ptr<NetworkAccessTransport> transport;
    std::unique_ptr<APIClient> client;
    QString language = QStringLiteral("fr");
    QList<double> sleeps;
    int expiredCalls = 0;
};
