/*
 * Settles one list of trusted certificates and serves it both as a Qt TLS configuration and as PEM
 * text on disk. ServerTrust fills the list through a once-flag, in the constructor when anchors
 * are given, else at the first call of anchors(); configuration() and writePEM both read it there,
 * so they cannot differ.
 */
#include "server_trust.h"

#include "app_paths.h"
#include "store/private_files.h"

#include <QSet>
#include <QSslSocket>

ServerTrust::ServerTrust(std::optional<QList<QSslCertificate>> anchors)
{
    if (anchors) {
        m_anchors = std::move(*anchors);
        // Spends the flag with an empty call, so that anchors() does not replace the given list
        // with the system's roots, even when that list is empty.
        std::call_once(m_loaded, [] {});
    }
}

const QList<QSslCertificate> &ServerTrust::anchors() const
{
    // Threads racing here wait until the list is filled. It is not written again, so the returned
    // reference can be read without a lock while this object lives.
    std::call_once(m_loaded, [this] { m_anchors = systemRoots(); });
    return m_anchors;
}

QList<QSslCertificate> ServerTrust::systemRoots()
{
    QList<QSslCertificate> roots;
    QSet<QByteArray> seen;
    for (const QSslCertificate &certificate : QSslConfiguration::systemCaCertificates()) {
        // Certificates count as equal when their DER bytes match; the first one stays, which keeps
        // Qt's order.
        const QByteArray der = certificate.toDer();
        if (!certificate.isNull() && !seen.contains(der)) {
            seen.insert(der);
            roots.append(certificate);
        }
    }
    return roots;
}

QSslConfiguration ServerTrust::configuration() const
{
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    // Setting the list also turns off the loading of roots on demand.
    configuration.setCaCertificates(anchors());
    configuration.setPeerVerifyMode(QSslSocket::VerifyPeer);
    return configuration;
}

namespace SystemRoots {

QByteArray pemBlock(const QByteArray &der)
{
    const QByteArray base64 = der.toBase64();
    QByteArray block = "-----BEGIN CERTIFICATE-----\n";
    // On the last round mid() returns what is left: 100 characters give a line of 64 and one of
    // 36.
    for (qsizetype i = 0; i < base64.size(); i += 64) {
        block += base64.mid(i, 64) + '\n';
    }
    block += "-----END CERTIFICATE-----\n";
    return block;
}

QByteArray pemText(const QList<QSslCertificate> &certificates)
{
    QByteArray text;
    for (const QSslCertificate &certificate : certificates) {
        if (!certificate.isNull()) {
            text += pemBlock(certificate.toDer());
        }
    }
    return text;
}

APIResult<QString> writePEM(const ServerTrust &trust, QString folder)
{
    if (folder.isEmpty()) {
        folder = AppPaths::productFolder();
    }
    if (!PrivateFiles::makeFolder(folder)) {
        return Failure::other(QStringLiteral("cannot create the folder ") + folder);
    }
    const QString path = folder + QStringLiteral("/system-roots.pem");
    QString error;
    if (!PrivateFiles::writeAtomically(path, pemText(trust.anchors()), &error)) {
        return Failure::other(error);
    }
    return path;
}

} // namespace SystemRoots
