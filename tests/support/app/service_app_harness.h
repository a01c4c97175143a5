#pragma once

#include "app_harness.h"
#include "fake_service.h"

#include <QCoroTask>
#include <QDeadlineTimer>
#include <QNetworkReply>
#include <QStringList>

#include <algorithm>

// The state object over the fakes, talking to the loopback fake service: its REST client is
// signed in, its snapshot cache lives in a private folder, and `app.clock` is its time.
struct ServiceAppHarness {
    // `timeout`: the REST client's limit of one exchange, in seconds.
    explicit ServiceAppHarness(double timeout = 20.0) : service(true, timeout) {}
    ServiceRig service;
    AppHarness app{nullptr, service.client.get()};
    AppModel &model = app.model;
    HttpsFixture &server = service.server;

    // Runs an operation of the state object to its end.
    template <typename T> T run(QCoro::Task<T> task) { return QCoro::waitFor(std::move(task)); }
    void run(QCoro::Task<> task) { QCoro::waitFor(std::move(task)); }

    // Stores a snapshot saved `age` seconds before the harness's current time.
    template <typename T> void snapshot(const QString &key, const T &value, double age = 0)
    {
        app.cache.save(value, key, app.clock.now().addMSecs(qint64(-age * 1000)));
    }
    // The stored copy once the cache's queued writes are done.
    template <typename T> std::optional<CachedValue<T>> stored(const QString &key) const
    {
        app.cache.waitForWorker();
        return app.cache.load<T>(key);
    }

    // The account the service describes from now on: the answer to /me with these features on
    // or off, and an SMS status that agrees with it.
    void describeAccount(bool sms, bool voicemail, bool chat)
    {
        server.replace("GET", "/me", FakeService::me(sms, voicemail, chat));
        server.replace("GET", "/sms/status",
                       ScriptedReply::json(200, sms ? "{\"enabled\":true,\"did\":\"+15145550100\"}"
                                                    : "{\"enabled\":false}"));
    }

    // Runs the event loop until none of the client's requests is on its way (false after 10 s):
    // whatever a screen asked of the service by now has reached it.
    bool waitUntilQuiet() { return service.waitUntilQuiet(); }

    // Every request the service received, as "METHOD /path" (with "?query" when sent).
    QStringList sent() const
    {
        QStringList lines;
        for (const RecordedRequest &r : server.requests()) {
            QByteArray line = r.method + ' ' + r.path;
            if (!r.query.isEmpty())
                line += '?' + r.query;
            lines << QString::fromUtf8(line);
        }
        return lines;
    }
    // The requests received since the last call.
    QStringList takeSent()
    {
        const QStringList lines = sent();
        server.clearRequests();
        return lines;
    }
};
