#pragma once

#include "api/http_transport.h"

#include <QSslConfiguration>
#include <QUrl>

#include <functional>
#include <memory>

class QNetworkAccessManager;

// Fetches files the service points at (voicemail audio) with a plain GET: no bearer token, no
// header of our own. Only "https" addresses are fetched. Main thread.
class FileDownloads
{
public:
    virtual ~FileDownloads() = default;
    // The reply, whatever its status; fails with APIError::network when the address is not
    // "https", the transfer fails, or the body is larger than the limit.
    virtual QCoro::Task<APIResult<HTTPResponse>> get(QUrl url) = 0;
};

// Over a QNetworkAccessManager of its own (no cookies, no disk cache), trusting the given TLS
// configuration. Redirects are followed only from "https" to "https".
class HttpsDownloads final : public FileDownloads
{
public:
    // 50 MB: far above any voicemail; a larger body is refused rather than held in memory.
    static constexpr qint64 defaultMaxBytes = 50 * 1024 * 1024;
    // `tls` is asked at the first download (reading the system's roots takes time).
    explicit HttpsDownloads(std::function<QSslConfiguration()> tls,
                            qint64 maxBytes = defaultMaxBytes, double timeout = 60.0);
    ~HttpsDownloads() override;

    QCoro::Task<APIResult<HTTPResponse>> get(QUrl url) override;

private:
    std::function<QSslConfiguration()> m_makeTLS;
    std::optional<QSslConfiguration> m_tls;
    const qint64 m_maxBytes;
    const double m_timeout;
    std::unique_ptr<QNetworkAccessManager> m_manager;
};
