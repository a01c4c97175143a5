/*
 * Downloads a file over HTTPS into memory as a coroutine, within a size limit and a timeout. The
 * network manager and the TLS configuration are made at the first download and reused. During a
 * transfer two signal handlers watch its size; the one that aborts it sets a shared flag, which is
 * read after the wait. An HTTP error status still counts as a response.
 */
#include "file_downloads.h"

#include <QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>

#include <memory>

namespace {
bool isHTTPS(const QUrl &url)
{
    return url.isValid() && url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
}
} // namespace

HttpsDownloads::HttpsDownloads(std::function<QSslConfiguration()> tls, qint64 maxBytes,
                               double timeout)
    : m_makeTLS(std::move(tls)), m_maxBytes(maxBytes), m_timeout(timeout)
{}

// Defined here because the header only declares QNetworkAccessManager, and unique_ptr needs the
// full type to delete it.
HttpsDownloads::~HttpsDownloads() = default;

QCoro::Task<APIResult<HTTPResponse>> HttpsDownloads::get(QUrl url)
{
    if (!isHTTPS(url))
        co_return APIError::network;
    if (!m_manager) {
        m_manager = std::make_unique<QNetworkAccessManager>();
        NetworkAccessTransport::prepare(m_manager.get());
        m_manager->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
    }
    if (!m_tls)
        m_tls = m_makeTLS ? m_makeTLS() : QSslConfiguration::defaultConfiguration();

    QNetworkRequest request(url);
    request.setSslConfiguration(*m_tls);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                         QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    // Seconds to milliseconds: 60.0 gives 60000. Qt counts this from the last bytes moved, so a
    // long but steady download is not cut.
    request.setTransferTimeout(int(m_timeout * 1000));

    QPointer<QNetworkReply> reply = m_manager->get(request);
    auto tooLarge = std::make_shared<bool>(false);
    // A local copy, so that neither the handlers nor the code after the wait touch a member.
    const qint64 limit = m_maxBytes;
    // A body over the limit is cut off as soon as it shows: by its announced length, or by
    // what has arrived.
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, tooLarge, limit] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() > limit) {
            *tooLarge = true;
            reply->abort();
        }
    });
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply,
                     [reply, tooLarge, limit](qint64 received, qint64) {
                         if (received > limit && !*tooLarge) {
                             *tooLarge = true;
                             reply->abort();
                         }
                     });
    if (!reply->isFinished())
        co_await qCoro(reply.data()).waitForFinished();
    if (!reply)
        co_return APIError::network;
    reply->deleteLater();

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const int error = reply->error();
    // Qt's codes below 200 are connection and proxy errors: a timeout or abort gives 5 and fails,
    // a 404 gives 203 and passes. The final address is checked too, after any redirects.
    if (*tooLarge || !status.isValid() || (error > 0 && error < 200) || !isHTTPS(reply->url()))
        co_return APIError::network;
    HTTPResponse response;
    response.status = status.toLongLong();
    for (const auto &[name, value] : reply->rawHeaderPairs())
        response.headers.append({QString::fromLatin1(name), QString::fromLatin1(value)});
    response.body = reply->readAll();
    if (response.body.size() > limit)
        co_return APIError::network;
    co_return response;
}
