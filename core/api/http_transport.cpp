#include "http_transport.h"

#include <QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>

#include <cmath>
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

int milliseconds(double seconds)
{
    if (!(seconds > 0)) {
        return 0;
    }
    return static_cast<int>(std::min(seconds * 1000.0, 2.0e9));
}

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

QCoro::Task<APIResult<HTTPResponse>> NetworkAccessTransport::send(HTTPRequest request)
{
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
    const int limit = milliseconds(request.timeout);
    networkRequest.setTransferTimeout(limit);

    QPointer<QNetworkReply> reply =
        m_manager->sendCustomRequest(networkRequest, request.method, request.body);
    // The transfer timeout restarts while bytes flow: this timer bounds the whole exchange.
    auto timedOut = std::make_shared<bool>(false);
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, reply, [reply, timedOut] {
        *timedOut = true;
        reply->abort();
    });
    if (limit > 0) {
        deadline.start(limit);
    }
    if (!reply->isFinished()) {
        co_await qCoro(reply.data()).waitForFinished();
    }
    deadline.stop();
    if (!reply) {
        co_return APIError::network;
    }
    reply->deleteLater();

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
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
    response.body = reply->readAll();
    co_return response;
}
