#pragma once

#include "api_error.h"

#include <QByteArray>
#include <QCoroTask>
#include <QFutureWatcher>
#include <QList>
#include <QObject>
#include <QPair>
#include <QSslConfiguration>

#include <QString>
#include <QUrl>
#include <functional>
#include <optional>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class QNetworkAccessManager;

// One fully built HTTP request.
struct HTTPRequest {
    QUrl url;
    QByteArray method;
    // In the order they are set; names as written.
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    // The limit of the whole exchange, in seconds.
    double timeout = 20.0;

    // The value of a header, compared without regard to case; nothing when absent.
    std::optional<QByteArray> header(const QByteArray &name) const;
};

// One HTTP reply: every status counts as a reply, 4xx and 5xx included.
struct HTTPResponse {
    std::int64_t status = 0;
    // Names as the server sent them; look them up without regard to case.
    QList<QPair<QString, QString>> headers;
    QByteArray body;

    std::optional<QString> header(const QString &name) const;
};

// Sends one HTTP request. Fails only when there is no HTTP reply: with APIError::network, or
// APIError::timeout when the exchange ran past its limit, or APIError::replyTooLarge when the
// body would pass maxReplyBytes.
class HTTPTransport
{
public:
    // The largest reply body read. The largest real reply is a whole contact book: about
    // 250 bytes a contact, so 1.3 MB for 5,000 contacts; this is over ten times that, and keeps
    // a hostile or broken service from filling the memory.
    static constexpr qint64 maxReplyBytes = 16 * 1024 * 1024;
    // What Qt's network thread reads of a body ahead of the client taking it.
    static constexpr qint64 readAheadBytes = 256 * 1024;

    virtual ~HTTPTransport() = default;
    virtual QCoro::Task<APIResult<HTTPResponse>> send(HTTPRequest request) = 0;
};

// The application's transport over its one QNetworkAccessManager, whose TLS trust is the given
// configuration (see ServerTrust). The request's timeout is a hard limit on the whole exchange,
// from when it is asked (a wait for the proxy lookup included): the reply is aborted when it runs
// out, even while bytes still flow.
class NetworkAccessTransport : public HTTPTransport
{
public:
    NetworkAccessTransport(QNetworkAccessManager *manager, QSslConfiguration tls); // Not owned.
    // The configuration is made by `tls` at the first request, not before: loading the system's
    // roots takes a noticeable time that start-up should not wait for.
    NetworkAccessTransport(QNetworkAccessManager *manager,
                           std::function<QSslConfiguration()> tls); // Not owned.

    QCoro::Task<APIResult<HTTPResponse>> send(HTTPRequest request) override;

    // Asks the system's proxy settings for `url` on a worker, once for this transport; requests
    // wait for the answer without holding this thread. Qt asks them at each request on the
    // manager's thread, through a lookup thread of its own made at the first; that first lookup
    // takes the dynamic loader's lock, and its thread waits for it. The first request calls it
    // if nothing did before, unless it is held.
    void lookUpProxyAhead(const QUrl &url);
    // Holds the requests until lookUpProxyAhead is called (again), while libraries load elsewhere
    // (the SIP stack, at start): the making of any thread waits for the dynamic loader meanwhile,
    // the lookup's worker and Qt's HTTP thread, made on this thread at the first request, included.
    // A held request still ends at its limit.
    void holdRequests() { m_held = true; }

    // Makes a manager fit for the service: no cookies kept, no disk cache, redirects followed
    // only within the same origin (a bearer token never follows a redirect elsewhere).
    static void prepare(QNetworkAccessManager *manager);

private:
    QNetworkAccessManager *m_manager; // Not owned.
    std::function<QSslConfiguration()> m_makeTLS;
    std::optional<QSslConfiguration> m_tls;
    // The lookup above, and the requests waiting for it: they go with this transport unresumed,
    // as do those whose reply goes with its manager.
    struct ProxyLookedUp;
    // Whether requests may go: the lookup is done and nothing holds them.
    bool lookedUp() const;
    void resumeWaiting();
    bool m_held = false;
    QObject m_context;                             // of the lookup's and the waits' events
    QFutureWatcher<void> *m_proxyLookup = nullptr; // owned by m_context
    std::vector<ProxyLookedUp *> m_waitingForProxy;
};
