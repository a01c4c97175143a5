#pragma once

#include "api_error.h"

#include <QByteArray>
#include <QList>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QString>

#include <mutex>
#include <optional>

// The authorities that HTTPS connections to the service (and the SIP transport, through
// "system-roots.pem") trust: the system's root certificates, each once, and nothing else.
// Certificates added elsewhere (the environment, OpenSSL's default paths) do not count.
class ServerTrust
{
public:
    // The application passes nothing. Tests pass their own authority, which then replaces the
    // system's roots. The system's roots are read at the first use of the anchors (reading them
    // takes a noticeable time), once, safely from any thread.
    explicit ServerTrust(std::optional<QList<QSslCertificate>> anchors = std::nullopt);

    const QList<QSslCertificate> &anchors() const;
    // The TLS configuration of every request: these anchors only, peers always verified.
    QSslConfiguration configuration() const;

    // The system's trusted roots, without the duplicates Qt's list holds.
    static QList<QSslCertificate> systemRoots();

private:
    mutable std::once_flag m_loaded;
    mutable QList<QSslCertificate> m_anchors;
};

namespace SystemRoots {

// One PEM block: the BEGIN line, the Base64 of the DER bytes in lines of 64 characters, the END
// line, each line ending with "\n".
QByteArray pemBlock(const QByteArray &der);
// The blocks of all certificates, in order (empty for none).
QByteArray pemText(const QList<QSslCertificate> &certificates);
// Writes the trust's anchors to "system-roots.pem" in the folder (the product folder by
// default), atomically, and returns the file's path. A file system failure is reported with its
// description (a failure that is not an APIError).
APIResult<QString> writePEM(const ServerTrust &trust, QString folder = {});

} // namespace SystemRoots
