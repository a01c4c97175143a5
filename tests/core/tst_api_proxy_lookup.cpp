// The first requests to the service do not hold their thread while libraries load elsewhere: Qt
// asks the system's proxy settings at each request, and its first lookup waits for the dynamic
// loader. Each function runs in a process of its own: that first lookup is made once per process.
#include "api/http_transport.h"
#include "https_fixture.h"

#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QSslConfiguration>
#include <QTest>
#include <QThreadPool>
#include <QTimer>

#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

namespace {
// Not a loopback address, for which Qt asks no proxy; connecting to it reaches this machine,
// where nothing listens on port 1: a request to it ends at once with a network error.
const QUrl serviceURL(QStringLiteral("https://0.0.0.0:1/api/v1/profile"));

HTTPRequest profileRequest(double timeout = 60)
{
    HTTPRequest request;
    request.url = serviceURL;
    request.method = "GET";
    request.timeout = timeout;
    return request;
}

// A library loading on another thread (as the SIP stack's do at start) whose constructor holds
// the dynamic loader until it is let go.
class LoaderHeld
{
public:
    LoaderHeld()
    {
        if (::pipe(m_entered) != 0 || ::pipe(m_release) != 0)
            qFatal("no pipe");
        qputenv("BRIVANE_LOADER_HOLD_ENTERED", QByteArray::number(m_entered[1]));
        qputenv("BRIVANE_LOADER_HOLD_RELEASE", QByteArray::number(m_release[0]));
        m_loading = std::thread([this] { m_library = ::dlopen(BRIVANE_LOADER_HOLD, RTLD_NOW); });
        char byte = 0;
        if (::read(m_entered[0], &byte, 1) != 1)
            qFatal("the library never began loading");
    }
    ~LoaderHeld()
    {
        letGo();
        m_loading.join();
        for (int fd : {m_entered[0], m_entered[1], m_release[0], m_release[1]})
            ::close(fd);
    }
    void letGo()
    {
        if (m_letGo.exchange(true))
            return;
        const char byte = 1;
        if (::write(m_release[1], &byte, 1) != 1)
            qFatal("cannot let the loader go");
    }
    bool loaded() const { return m_library != nullptr; }

private:
    int m_entered[2] = {-1, -1};
    int m_release[2] = {-1, -1};
    std::atomic<bool> m_letGo = false;
    std::atomic<void *> m_library = nullptr;
    std::thread m_loading;
};

// Lets the loader go after a while should this thread wait for it, so that the test fails rather
// than hangs; says whether it had to.
class Watchdog
{
public:
    explicit Watchdog(LoaderHeld &held)
        : m_thread([this, &held] {
              std::unique_lock<std::mutex> locker(m_lock);
              if (!m_changed.wait_for(locker, std::chrono::seconds(20),
                                      [this] { return m_done; })) {
                  m_fired = true;
                  held.letGo();
              }
          })
    {}
    ~Watchdog() { stop(); }
    // Whether it let the loader go.
    bool stop()
    {
        {
            std::lock_guard<std::mutex> locker(m_lock);
            m_done = true;
        }
        m_changed.notify_all();
        if (m_thread.joinable())
            m_thread.join();
        return m_fired;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_done = false;
    bool m_fired = false;
    std::thread m_thread;
};

// Qt's first lookup, and the holding library's load, are made once per process: each test
// needs both still to come.
bool firstInThisProcess()
{
    static bool done = false;
    return !std::exchange(done, true);
}

struct Outcome {
    std::optional<APIResult<HTTPResponse>> result;
};

// Lets this thread handle what is queued on it now and what that queues in turn, a few rounds
// deep, as the manager's start of a request does.
void turnTheEventLoop()
{
    int rounds = 0;
    std::function<void()> again = [&] {
        if (++rounds < 10)
            QTimer::singleShot(0, again);
    };
    QTimer::singleShot(0, again);
    QTRY_VERIFY_WITH_TIMEOUT(rounds == 10, 60000);
}

QCoro::Task<> sendInto(NetworkAccessTransport &transport, Outcome &outcome, HTTPRequest request)
{
    outcome.result = co_await transport.send(std::move(request));
}

QCoro::Task<> sendInto(NetworkAccessTransport &transport, Outcome &outcome, double timeout = 60)
{
    return sendInto(transport, outcome, profileRequest(timeout));
}

// A GET of `path` on the loopback server, with this limit in seconds.
HTTPRequest loopbackRequest(const HttpsFixture &server, const QString &path, double timeout)
{
    HTTPRequest request;
    request.url = QUrl(server.baseURL().toString() + path);
    request.method = "GET";
    request.timeout = timeout;
    return request;
}
} // namespace

class TestProxyLookup : public QObject
{
    Q_OBJECT

    // Made before the loader is held: the TLS backend is a plugin, loaded at its first use.
    QSslConfiguration tls;

private Q_SLOTS:
    void initTestCase() { tls = QSslConfiguration::defaultConfiguration(); }

    // Requests made while a library holds the loader return at once, and each goes out, once,
    // after it is let go.
    void requestsMadeWhileLibrariesLoadLeaveTheThreadFree_data()
    {
        QTest::addColumn<int>("requests");
        QTest::newRow("the first request") << 1;
        QTest::newRow("three requests at once") << 3;
    }
    void requestsMadeWhileLibrariesLoadLeaveTheThreadFree()
    {
        if (!firstInThisProcess())
            QSKIP("needs a process of its own: Qt's first proxy lookup was made already");
        QFETCH(int, requests);
        QNetworkAccessManager manager;
        NetworkAccessTransport::prepare(&manager);
        NetworkAccessTransport transport(&manager, tls);
        std::vector<Outcome> outcomes(static_cast<size_t>(requests));
        std::vector<QCoro::Task<>> sending;
        {
            LoaderHeld held;
            Watchdog watchdog(held);
            for (Outcome &outcome : outcomes)
                sending.push_back(sendInto(transport, outcome));
            turnTheEventLoop();
            QVERIFY2(!watchdog.stop(), "a request waited for the library's load on this thread");
            for (const Outcome &outcome : outcomes)
                QVERIFY(!outcome.result);
        }
        for (const Outcome &outcome : outcomes) {
            QTRY_VERIFY_WITH_TIMEOUT(outcome.result.has_value(), 60000);
            QVERIFY(outcome.result->apiError());
            QCOMPARE(*outcome.result->apiError(), APIError::network);
        }
    }

    // A lookup that does not end (here, until the loader is let go; a proxy script that never
    // comes) ends the request at its limit, as a reply that never comes.
    void aLookupThatDoesNotEndEndsTheRequestAtItsLimit()
    {
        if (!firstInThisProcess())
            QSKIP("needs a process of its own: Qt's first proxy lookup was made already");
        QNetworkAccessManager manager;
        NetworkAccessTransport::prepare(&manager);
        NetworkAccessTransport transport(&manager, tls);
        Outcome outcome;
        LoaderHeld held;
        Watchdog watchdog(held);
        QCoro::Task<> sending = sendInto(transport, outcome, 0.2);
        QTRY_VERIFY_WITH_TIMEOUT(outcome.result.has_value(), 60000);
        QVERIFY2(!watchdog.stop(), "the request waited for the library's load on this thread");
        QVERIFY(outcome.result->apiError());
        QCOMPARE(*outcome.result->apiError(), APIError::timeout);
    }

    // Held requests go once the lookup is asked for, and a held request still ends at its limit.
    void heldRequestsGoOnceTheLookupIsAskedFor()
    {
        QNetworkAccessManager manager;
        NetworkAccessTransport::prepare(&manager);
        NetworkAccessTransport transport(&manager, tls);
        transport.holdRequests();
        Outcome held;
        Outcome limited;
        QCoro::Task<> sending = sendInto(transport, held);
        QCoro::Task<> sendingLimited = sendInto(transport, limited, 0.2);
        QTRY_VERIFY_WITH_TIMEOUT(limited.result.has_value(), 60000);
        QVERIFY(limited.result->apiError());
        QCOMPARE(*limited.result->apiError(), APIError::timeout);
        turnTheEventLoop();
        QVERIFY(!held.result);
        transport.lookUpProxyAhead(serviceURL);
        QTRY_VERIFY_WITH_TIMEOUT(held.result.has_value(), 60000);
        QVERIFY(held.result->apiError());
        QCOMPARE(*held.result->apiError(), APIError::network);
    }

    // A request's limit runs from when it is asked, its wait for the lookup included: one that
    // waited half of it, then meets a reply that does not come or one that keeps coming, ends at
    // that limit, not a whole limit after the wait.
    void aRequestThatWaitedEndsAtItsLimitFromWhenItWasAsked_data()
    {
        QTest::addColumn<bool>("dripping");
        QTest::newRow("a reply that does not come") << false;
        QTest::newRow("a reply that keeps coming") << true;
    }
    void aRequestThatWaitedEndsAtItsLimitFromWhenItWasAsked()
    {
        QFETCH(bool, dripping);
        HttpsFixture server;
        QVERIFY(server.start());
        ScriptedReply slow = ScriptedReply::json(200, "");
        if (dripping) {
            slow.dripMs = 50;
            slow.dripBytes = 200;
        } else {
            slow.delayMs = 60000;
        }
        server.on("GET", "/slow", slow);
        QNetworkAccessManager manager;
        NetworkAccessTransport::prepare(&manager);
        NetworkAccessTransport transport(&manager,
                                         TestCertificates::shared().clientConfiguration());
        transport.holdRequests();
        const qint64 limit = 3000;
        const HTTPRequest request =
            loopbackRequest(server, QStringLiteral("/slow"), limit / 1000.0);
        Outcome outcome;
        QElapsedTimer sinceAsked;
        sinceAsked.start();
        QCoro::Task<> sending = sendInto(transport, outcome, request);
        QTRY_VERIFY_WITH_TIMEOUT(sinceAsked.elapsed() >= limit / 2, 60000);
        QVERIFY(!outcome.result);
        const qint64 letGo = sinceAsked.elapsed();
        transport.lookUpProxyAhead(request.url);
        QTRY_VERIFY_WITH_TIMEOUT(outcome.result.has_value(), 60000);
        const qint64 ended = sinceAsked.elapsed();
        QVERIFY(outcome.result->apiError());
        QCOMPARE(*outcome.result->apiError(), APIError::timeout);
        // It went out: what ended it is the limit on the reply.
        QCOMPARE(server.count("GET", "/slow"), 1);
        // Its timers may end it up to a twentieth early.
        QVERIFY2(ended - letGo < limit * 9 / 10,
                 qPrintable(QStringLiteral("a whole limit after the wait: asked at 0, let go at "
                                           "%1 ms, ended at %2 ms")
                                .arg(letGo)
                                .arg(ended)));
        QVERIFY2(ended >= limit * 9 / 10,
                 qPrintable(QStringLiteral("ended before its limit, at %1 ms").arg(ended)));
    }

    // A request that waited gets its reply, a late one included, within its limit; a limit of
    // 0 is none, neither for the wait nor for the reply.
    void aRequestThatWaitedGetsItsReply_data()
    {
        QTest::addColumn<double>("timeout");
        QTest::addColumn<bool>("held");
        QTest::newRow("no limit, held") << 0.0 << true;
        QTest::newRow("no limit, waiting for the lookup alone") << 0.0 << false;
        QTest::newRow("a limit, held") << 60.0 << true;
    }
    void aRequestThatWaitedGetsItsReply()
    {
        QFETCH(double, timeout);
        QFETCH(bool, held);
        HttpsFixture server;
        QVERIFY(server.start());
        ScriptedReply late = ScriptedReply::json(200, "{}");
        late.delayMs = 300;
        server.on("GET", "/late", late);
        QNetworkAccessManager manager;
        NetworkAccessTransport::prepare(&manager);
        NetworkAccessTransport transport(&manager,
                                         TestCertificates::shared().clientConfiguration());
        if (held)
            transport.holdRequests();
        const HTTPRequest request = loopbackRequest(server, QStringLiteral("/late"), timeout);
        Outcome outcome;
        QCoro::Task<> sending = sendInto(transport, outcome, request);
        if (held) {
            turnTheEventLoop();
            QVERIFY(!outcome.result);
            transport.lookUpProxyAhead(request.url);
        }
        QTRY_VERIFY_WITH_TIMEOUT(outcome.result.has_value(), 60000);
        if (!outcome.result->ok())
            QFAIL(qPrintable(outcome.result->failure().description()));
        QCOMPARE((*outcome.result)->status, 200);
        QCOMPARE((*outcome.result)->body, QByteArray("{}"));
    }

    // A transport that ends while its request is held leaves it unresumed past its limit: the
    // limit on the wait goes with the transport.
    void aTransportEndedWhileItsRequestIsHeldLeavesItUnresumedPastItsLimit()
    {
        QNetworkAccessManager manager;
        NetworkAccessTransport::prepare(&manager);
        auto transport = std::make_unique<NetworkAccessTransport>(&manager, tls);
        transport->holdRequests();
        Outcome outcome;
        QCoro::Task<> sending = sendInto(*transport, outcome, 0.2);
        turnTheEventLoop();
        QVERIFY(!outcome.result);
        transport.reset();
        // Due after the request's limit, so handled after it.
        bool past = false;
        QTimer::singleShot(600, [&past] { past = true; });
        QTRY_VERIFY_WITH_TIMEOUT(past, 60000);
        QVERIFY(!outcome.result);
    }

    // A transport that ends while its first request waits for the lookup leaves that request
    // unresumed, as one whose reply ends with its manager: nothing runs inside what is gone.
    void aTransportEndedWhileItsRequestWaitsLeavesItUnresumed()
    {
        if (!firstInThisProcess())
            QSKIP("needs a process of its own: Qt's first proxy lookup was made already");
        Outcome outcome;
        std::optional<QCoro::Task<>> sending;
        bool waited = false;
        {
            LoaderHeld held;
            Watchdog watchdog(held);
            QNetworkAccessManager manager;
            NetworkAccessTransport::prepare(&manager);
            auto transport = std::make_unique<NetworkAccessTransport>(&manager, tls);
            sending = sendInto(*transport, outcome);
            turnTheEventLoop();
            transport.reset();
            waited = watchdog.stop();
        }
        QVERIFY2(!waited, "the request waited for the library's load on this thread");
        // The lookup has ended, and what it handed back to this thread has been delivered.
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
        QVERIFY(!outcome.result);
    }
};

QTEST_GUILESS_MAIN(TestProxyLookup)
#include "tst_api_proxy_lookup.moc"
