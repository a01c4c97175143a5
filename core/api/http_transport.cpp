#include "http_transport.h"

#include <QCoroNetworkReply>
#include <QIODevice>
#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QPromise>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

std::optional<QByteArray> HTTPRequest::header(const QByteArray &name) const
{
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0) {
            return value;
        }
    }
    return std::nullopt;
}

std::optional<QString> HTTPResponse::header(const QString &name) const
{
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0) {
            return value;
        }
    }
    return std::nullopt;
}

namespace {

// Keeps no cookie at all.
class NoCookieJar : public QNetworkCookieJar
{
public:
    using QNetworkCookieJar::QNetworkCookieJar;
    bool setCookiesFromUrl(const QList<QNetworkCookie> &, const QUrl &) override { return false; }
    QList<QNetworkCookie> cookiesForUrl(const QUrl &) const override { return {}; }
};

// The body of a request that must not be sent twice. When a connection closes before the
// reply, Qt's HTTP layer sends the request again on a new connection, rewinding its body first;
// this body cannot be rewound once any of it was handed out (an empty one never), so Qt fails
// the exchange instead (ContentReSendError) and the caller decides.
class OneShotBody final : public QIODevice
{
public:
    OneShotBody(QByteArray data, QObject *parent) : QIODevice(parent), m_data(std::move(data))
    {
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }

    bool isSequential() const override { return false; }
    qint64 size() const override { return m_data.size(); }
    bool seek(qint64 position) override
    {
        if (m_data.isEmpty() || (m_handedOut && position < pos()))
            return false;
        return QIODevice::seek(position);
    }
    bool reset() override { return seek(0); }

protected:
    qint64 readData(char *out, qint64 maximum) override
    {
        const qint64 n = std::clamp<qint64>(m_data.size() - pos(), 0, maximum);
        if (n > 0) {
            std::memcpy(out, m_data.constData() + pos(), static_cast<size_t>(n));
            m_handedOut = true;
        }
        return n;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    const QByteArray m_data;
    bool m_handedOut = false;
};

// Methods that may be sent again without changing the outcome (RFC 9110).
bool isIdempotent(const QByteArray &method)
{
    return method == "GET" || method == "HEAD" || method == "PUT" || method == "DELETE" ||
           method == "OPTIONS";
}

int milliseconds(double seconds)
{
    if (!(seconds > 0)) {
        return 0;
    }
    return static_cast<int>(std::min(seconds * 1000.0, 2.0e9));
}

// A request's one limit (in ms, none if 0), running from when it is asked: it ends the wait for
// the proxy lookup, then the reply. What it does at the limit runs within a context, the
// transport's during the wait and the reply's after it, and is not done once that is gone.
class Deadline
{
public:
    explicit Deadline(int limit)
    {
        m_timer.setSingleShot(true);
        if (limit > 0)
            m_timer.start(limit);
    }

    // Runs `expire` within `context` at the limit, in place of what was asked before.
    template <typename Expire> void onExpiry(const QObject *context, Expire expire)
    {
        QObject::disconnect(m_expiry);
        m_expiry = QObject::connect(&m_timer, &QTimer::timeout, context, std::move(expire));
    }

private:
    QTimer m_timer;
    QMetaObject::Connection m_expiry;
};

} // namespace

NetworkAccessTransport::NetworkAccessTransport(QNetworkAccessManager *manager,
                                               QSslConfiguration tls)
    : m_manager(manager), m_tls(std::move(tls))
{}

NetworkAccessTransport::NetworkAccessTransport(QNetworkAccessManager *manager,
                                               std::function<QSslConfiguration()> tls)
    : m_manager(manager), m_makeTLS(std::move(tls))
{}

void NetworkAccessTransport::prepare(QNetworkAccessManager *manager)
{
    manager->setCookieJar(new NoCookieJar(manager));
    manager->setCache(nullptr);
    manager->setRedirectPolicy(QNetworkRequest::SameOriginRedirectPolicy);
}

// Resumes a request once the proxy lookup is done, or at its deadline. Both resume through
// objects of the transport: once it is gone, neither does.
struct NetworkAccessTransport::ProxyLookedUp {
    ProxyLookedUp(NetworkAccessTransport *transport, Deadline &deadline)
        : transport(transport), deadline(deadline)
    {}

    NetworkAccessTransport *transport;
    Deadline &deadline;
    std::coroutine_handle<> waiting;
    bool timedOut = false;

    bool await_ready() const { return transport->lookedUp(); }
    void await_suspend(std::coroutine_handle<> handle)
    {
        waiting = handle;
        transport->m_waitingForProxy.push_back(this);
        deadline.onExpiry(&transport->m_context, [this] {
            std::erase(transport->m_waitingForProxy, this);
            timedOut = true;
            waiting.resume();
        });
    }
    // Whether the lookup is done before the deadline.
    bool await_resume() const { return !timedOut; }
};

void NetworkAccessTransport::lookUpProxyAhead(const QUrl &url)
{
    m_held = false;
    if (m_proxyLookup) {
        if (lookedUp())
            resumeWaiting();
        return;
    }
    auto lookedUp = std::make_shared<QPromise<void>>();
    lookedUp->start();
    m_proxyLookup = new QFutureWatcher<void>(&m_context);
    QObject::connect(m_proxyLookup, &QFutureWatcherBase::finished, &m_context, [this] {
        if (!m_held)
            resumeWaiting();
    });
    m_proxyLookup->setFuture(lookedUp->future());
    QThreadPool::globalInstance()->start([lookedUp, url] {
        QNetworkProxyFactory::proxyForQuery(QNetworkProxyQuery(url));
        lookedUp->finish();
    });
}

bool NetworkAccessTransport::lookedUp() const
{
    return !m_held && m_proxyLookup && m_proxyLookup->isFinished();
}

void NetworkAccessTransport::resumeWaiting()
{
    for (ProxyLookedUp *request : std::exchange(m_waitingForProxy, {}))
        request->waiting.resume();
}

QCoro::Task<APIResult<HTTPResponse>> NetworkAccessTransport::send(HTTPRequest request)
{
    // The request's limit runs from here: a lookup that never ends (a proxy script that never
    // comes) ends the request with it.
    Deadline deadline(milliseconds(request.timeout));
    if (!m_held)
        lookUpProxyAhead(request.url);
    if (!co_await ProxyLookedUp{this, deadline})
        co_return APIError::timeout;
    QNetworkRequest networkRequest(request.url);
    for (const auto &[name, value] : request.headers) {
        networkRequest.setRawHeader(name, value);
    }
    if (!m_tls)
        m_tls = m_makeTLS();
    networkRequest.setSslConfiguration(*m_tls);
    networkRequest.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                                QNetworkRequest::AlwaysNetwork);
    networkRequest.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);

    QPointer<QNetworkReply> reply;
    if (isIdempotent(request.method)) {
        reply = m_manager->sendCustomRequest(networkRequest, request.method, request.body);
    } else {
        auto *body = new OneShotBody(request.body, nullptr);
        reply = m_manager->sendCustomRequest(networkRequest, request.method, body);
        body->setParent(reply);
    }
    // The deadline bounds the whole exchange, even while bytes still flow (Qt's transfer timeout,
    // which restarts with each byte, would come later still: none is set).
    auto timedOut = std::make_shared<bool>(false);
    deadline.onExpiry(reply, [reply, timedOut] {
        *timedOut = true;
        reply->abort();
    });
    // A body past the cap is not read: the exchange ends as soon as its headers announce more
    // (Qt reports the progress only now and then) or what was taken in passes it. The body is
    // taken as it comes: Qt's network thread reads no further while a share of it waits here
    // unread, so what a reply past the cap brings in before it is ended stays small.
    auto tooLarge = std::make_shared<bool>(false);
    const auto endIfPast = [reply, tooLarge](qint64 bytes) {
        if (bytes > maxReplyBytes) {
            *tooLarge = true;
            reply->abort();
        }
    };
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, tooLarge, endIfPast] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (!*tooLarge && length.isValid())
            endIfPast(length.toLongLong());
    });
    auto body = std::make_shared<QByteArray>();
    reply->setReadBufferSize(readAheadBytes);
    QObject::connect(reply, &QIODevice::readyRead, reply, [reply, body, tooLarge, endIfPast] {
        if (*tooLarge)
            return;
        body->append(reply->readAll());
        endIfPast(body->size());
    });
    if (!reply->isFinished()) {
        co_await qCoro(reply.data()).waitForFinished();
    }
    if (!reply) {
        co_return APIError::network;
    }
    reply->deleteLater();

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (*tooLarge) {
        co_return APIError::replyTooLarge(status.toLongLong());
    }
    if (*timedOut || reply->error() == QNetworkReply::TimeoutError) {
        co_return APIError::timeout;
    }
    // Errors below 200 are of the connection itself (a reply cut short included); the others
    // mirror the HTTP status, which is a reply like any other.
    const int error = reply->error();
    if (!status.isValid() || (error > 0 && error < 200)) {
        co_return APIError::network;
    }
    HTTPResponse response;
    response.status = status.toLongLong();
    for (const auto &[name, value] : reply->rawHeaderPairs()) {
        response.headers.append({QString::fromLatin1(name), QString::fromLatin1(value)});
    }
    body->append(reply->readAll());
    response.body = std::move(*body);
    co_return response;
}
