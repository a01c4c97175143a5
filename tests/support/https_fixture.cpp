/*
 * Plays an HTTPS service on the loopback interface for tests, with certificates made on demand by
 * the openssl program. Bytes from a connection gather in a buffer per socket until a whole request
 * is there; the request is parsed, recorded and announced, then a reply is chosen and sent at
 * once, after a delay, or when the test releases it. Routes, fallbacks, holds and the handler are
 * shared state read as each request arrives, so a test sets them before the client sends. The port
 * is known only after start().
 */
#include "https_fixture.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QProcess>
#include <QSslServer>
#include <QSslSocket>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <memory>

namespace {

// Ends the process when the file cannot be opened, so callers need no error path of their own.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qFatal("cannot read %s", qPrintable(path));
    }
    return file.readAll();
}

// Runs one openssl command inside `folder`, which is why the arguments can name files without a
// path. A command that cannot start, takes over 30 seconds, crashes or returns a nonzero code ends
// the test process with its error output.
void openssl(const QString &folder, const QStringList &arguments)
{
    QProcess process;
    process.setWorkingDirectory(folder);
    process.start(QStringLiteral("openssl"), arguments);
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        qFatal("openssl %s failed: %s", qPrintable(arguments.join(QLatin1Char(' '))),
               process.readAllStandardError().constData());
    }
}

// Builds a self-signed authority called `name`, then a server certificate signed by it, both valid
// for two days. The steps depend on each other's files: the authority's key and the server's
// request must exist before the signing step.
TestCertificates make(const QString &name)
{
    // The folder and the keys in it are deleted when this function returns, so everything must be
    // loaded into memory before then.
    QTemporaryDir dir;
    const QString f = dir.path();
    const QStringList ec = {
        QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
        QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes")};
    // CA:TRUE and keyCertSign are what allow this certificate to sign the server's; a verifying
    // client would otherwise refuse the chain.
    openssl(f,
            QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + ec +
                QStringList{QStringLiteral("-keyout"), QStringLiteral("ca.key"),
                            QStringLiteral("-out"), QStringLiteral("ca.pem"),
                            QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
                            QStringLiteral("/CN=") + name, QStringLiteral("-addext"),
                            QStringLiteral("basicConstraints=critical,CA:TRUE"),
                            QStringLiteral("-addext"),
                            QStringLiteral("keyUsage=critical,keyCertSign,cRLSign")});
    openssl(f, QStringList{QStringLiteral("req")} + ec +
                   QStringList{QStringLiteral("-keyout"), QStringLiteral("server.key"),
                               QStringLiteral("-out"), QStringLiteral("server.csr"),
                               QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1")});
    QFile ext(f + QStringLiteral("/ext.cnf"));
    if (!ext.open(QIODevice::WriteOnly)) {
        qFatal("cannot write ext.cnf");
    }
    ext.write("subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\n"
              "keyUsage=critical,digitalSignature\nextendedKeyUsage=serverAuth\n");
    // Flushes the text to disk before openssl, a separate process, reads it.
    ext.close();
    openssl(f,
            {QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"),
             QStringLiteral("server.csr"), QStringLiteral("-CA"), QStringLiteral("ca.pem"),
             QStringLiteral("-CAkey"), QStringLiteral("ca.key"), QStringLiteral("-CAcreateserial"),
             QStringLiteral("-out"), QStringLiteral("server.pem"), QStringLiteral("-days"),
             QStringLiteral("2"), QStringLiteral("-extfile"), QStringLiteral("ext.cnf")});
    TestCertificates certificates;
    certificates.ca = QSslCertificate(readAll(f + QStringLiteral("/ca.pem")));
    certificates.server = QSslCertificate(readAll(f + QStringLiteral("/server.pem")));
    certificates.key = QSslKey(readAll(f + QStringLiteral("/server.key")), QSsl::Ec);
    if (certificates.ca.isNull() || certificates.server.isNull() || certificates.key.isNull()) {
        qFatal("test certificates could not be read");
    }
    return certificates;
}

} // namespace

// The static is built on the first call and lives until the process ends, so a fixture can keep a
// plain reference to it.
const TestCertificates &TestCertificates::shared()
{
    static const TestCertificates certificates = make(QStringLiteral("Brivane Test CA"));
    return certificates;
}

// Has its own authority key, so a client that trusts only shared() rejects a server using this
// set.
const TestCertificates &TestCertificates::unknown()
{
    static const TestCertificates certificates = make(QStringLiteral("Unknown Test CA"));
    return certificates;
}

// Replaces the default authorities rather than adding to them, so the system's own roots do not
// count.
QSslConfiguration TestCertificates::clientConfiguration() const
{
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setCaCertificates({ca});
    return configuration;
}

// When a header is repeated, the first one sent wins; headerCount() reveals the repetition.
std::optional<QByteArray> RecordedRequest::header(const QByteArray &name) const
{
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0) {
            return value;
        }
    }
    return std::nullopt;
}

int RecordedRequest::headerCount(const QByteArray &name) const
{
    int n = 0;
    for (const auto &pair : headers) {
        n += pair.first.compare(name, Qt::CaseInsensitive) == 0 ? 1 : 0;
    }
    return n;
}

// An empty body does not parse either, so it gives Undefined and not an empty object.
QJsonValue RecordedRequest::json() const
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError) {
        return QJsonValue(QJsonValue::Undefined);
    }
    return document.isArray() ? QJsonValue(document.array()) : QJsonValue(document.object());
}

// Splits before decoding, so an encoded "%26" or "%3D" stays inside its value. "a=1&b&c=x=y" gives
// (a, 1), (b, empty) and (c, x=y); a "+" stays a plus sign.
QList<QPair<QString, QString>> RecordedRequest::queryItems() const
{
    QList<QPair<QString, QString>> items;
    // Splitting an empty query would yield one empty item, hence the early return.
    if (query.isEmpty()) {
        return items;
    }
    for (const QByteArray &item : query.split('&')) {
        const qsizetype equals = item.indexOf('=');
        const QByteArray name = equals < 0 ? item : item.left(equals);
        const QByteArray value = equals < 0 ? QByteArray() : item.mid(equals + 1);
        items.append({QUrl::fromPercentEncoding(name), QUrl::fromPercentEncoding(value)});
    }
    return items;
}

std::optional<QString> RecordedRequest::queryItem(const QString &name) const
{
    for (const auto &[key, value] : queryItems()) {
        if (key == name) {
            return value;
        }
    }
    return std::nullopt;
}

ScriptedReply ScriptedReply::file(int status, const QString &name)
{
    QFile file(qEnvironmentVariable("BRIVANE_TEST_DATA") + QLatin1Char('/') + name);
    if (!file.open(QIODevice::ReadOnly)) {
        qFatal("test data file %s is missing", qPrintable(name));
    }
    return json(status, file.readAll());
}

// Sets no Content-Length, because write() adds it from the body's size.
ScriptedReply ScriptedReply::json(int status, const QByteArray &body)
{
    ScriptedReply reply;
    reply.status = status;
    reply.body = body;
    reply.headers = {{"Content-Type", "application/json"}};
    return reply;
}

ScriptedReply ScriptedReply::error(int status, const QString &code, const QString &message)
{
    const QJsonObject error{{QStringLiteral("code"), code}, {QStringLiteral("message"), message}};
    return json(status, QJsonDocument(QJsonObject{{QStringLiteral("error"), error}})
                            .toJson(QJsonDocument::Compact));
}

// Sets up TLS and the signal connections but does not listen yet. Clients are not asked for a
// certificate. Both error signals feed the one count of failed handshakes; such connections never
// reach accept(), since QSslServer hands over a socket only once it is encrypted.
HttpsFixture::HttpsFixture(const TestCertificates &certificates, QObject *parent)
    : QObject(parent), m_certificates(certificates), m_server(new QSslServer(this))
{
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setLocalCertificate(certificates.server);
    configuration.setPrivateKey(certificates.key);
    configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
    m_server->setSslConfiguration(configuration);
    connect(m_server, &QTcpServer::pendingConnectionAvailable, this, &HttpsFixture::accept);
    connect(m_server, &QSslServer::handshakeInterruptedOnError, this,
            [this](QSslSocket *, const QSslError &) { ++m_failedHandshakes; });
    connect(m_server, &QSslServer::errorOccurred, this,
            [this](QSslSocket *, QAbstractSocket::SocketError error) {
                if (error == QAbstractSocket::SslHandshakeFailedError) {
                    ++m_failedHandshakes;
                }
            });
}

HttpsFixture::~HttpsFixture() = default;

bool HttpsFixture::start()
{
    // Port 0 lets the system pick a free port, so several fixtures can run side by side.
    return m_server->listen(QHostAddress::LocalHost, 0);
}

quint16 HttpsFixture::port() const
{
    return m_server->serverPort();
}

QUrl HttpsFixture::baseURL() const
{
    return QUrl(
        QStringLiteral("https://127.0.0.1:%1%2").arg(port()).arg(QString::fromLatin1(basePath())));
}

// Queues behind earlier replies: after A and B are added, the first request gets A and every later
// one B.
void HttpsFixture::on(const QByteArray &method, const QByteArray &path, ScriptedReply reply)
{
    m_routes[method + ' ' + path].append(std::move(reply));
}

void HttpsFixture::replace(const QByteArray &method, const QByteArray &path, ScriptedReply reply)
{
    m_routes[method + ' ' + path] = {std::move(reply)};
}

// The pattern is anchored at both ends: "/contacts/[^/]+" matches "/contacts/7" but not
// "/contacts/7/notes". It is tried on the path as sent, still percent-encoded and without the
// query.
void HttpsFixture::fallback(const QByteArray &method, const QString &pathPattern,
                            ScriptedReply reply)
{
    m_fallbacks.append({method,
                        QRegularExpression(QRegularExpression::anchoredPattern(pathPattern)),
                        std::move(reply)});
}

// Replaces any earlier handler; an empty function switches it off.
void HttpsFixture::setHandler(
    std::function<std::optional<ScriptedReply>(const RecordedRequest &)> handler)
{
    m_handler = std::move(handler);
}

void HttpsFixture::hold(const QByteArray &method, const QByteArray &path)
{
    m_holds.insert(method + ' ' + path);
}

// Held replies go out at once, without their delayMs. The holds and the list are emptied before
// the first write, so the loop walks its own copy.
void HttpsFixture::release()
{
    m_holds.clear();
    const auto held = std::exchange(m_held, {});
    for (const auto &[socket, reply] : held) {
        // The pointer turns null once the client's connection is gone and its socket deleted; that
        // reply is dropped.
        if (socket) {
            write(socket, reply);
        }
    }
}

// Later replies move down one place: after releaseOne(0), the former number 1 is number 0. An
// index out of range does nothing.
void HttpsFixture::releaseOne(int index)
{
    if (index < 0 || index >= m_held.size()) {
        return;
    }
    const auto [socket, reply] = m_held.takeAt(index);
    if (socket) {
        write(socket, reply);
    }
}

// Counts requests on arrival, so held and delayed ones are included. The path is compared without
// its query.
int HttpsFixture::count(const QByteArray &method, const QByteArray &path) const
{
    int n = 0;
    for (const RecordedRequest &request : m_requests) {
        n += (request.method == method && request.path == path) ? 1 : 0;
    }
    return n;
}

void HttpsFixture::accept()
{
    while (m_server->hasPendingConnections()) {
        auto *socket = qobject_cast<QSslSocket *>(m_server->nextPendingConnection());
        if (!socket) {
            continue;
        }
        connect(socket, &QSslSocket::readyRead, this, [this, socket] { readFrom(socket); });
        connect(socket, &QSslSocket::disconnected, this, [this, socket] {
            m_buffers.remove(socket);
            socket->deleteLater();
        });
        // Data that came in before readyRead was connected raises no new signal, so it is read
        // here; the request could otherwise wait forever.
        if (socket->bytesAvailable() > 0) {
            readFrom(socket);
        }
    }
}

// One read may bring part of a request or several at once. Unfinished bytes stay in the buffer for
// the next call, and the loop answers each complete request in turn.
void HttpsFixture::readFrom(QSslSocket *socket)
{
    QByteArray &buffer = m_buffers[socket];
    buffer += socket->readAll();
    for (;;) {
        const qsizetype end = buffer.indexOf("\r\n\r\n");
        if (end < 0) {
            return;
        }
        const QList<QByteArray> lines = buffer.left(end).split('\n');
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        RecordedRequest request;
        request.method = first.value(0);
        QByteArray target = first.value(1);
        qsizetype length = 0;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            const qsizetype colon = line.indexOf(':');
            if (colon <= 0) {
                continue;
            }
            const QByteArray name = line.left(colon).trimmed();
            const QByteArray value = line.mid(colon + 1).trimmed();
            request.headers.append({name, value});
            if (name.compare("Content-Length", Qt::CaseInsensitive) == 0) {
                length = value.toLongLong();
            }
        }
        // The 4 is the blank line's "\r\n\r\n". With the head ending at 100 and a Content-Length
        // of 20, 124 bytes are needed; without that header the length is 0 and the request has no
        // body.
        if (buffer.size() < end + 4 + length) {
            return;
        }
        request.body = buffer.mid(end + 4, length);
        // Takes out only this request, leaving the start of the next one in place.
        buffer.remove(0, end + 4 + length);
        if (const qsizetype mark = target.indexOf('?'); mark >= 0) {
            request.query = target.mid(mark + 1);
            target.truncate(mark);
        }
        // A target outside the API base keeps its full path, so a test can route it or see it in
        // the record.
        request.path = target.startsWith(basePath()) ? target.mid(basePath().size()) : target;
        // Recorded before the signal and the answer, so slots and the handler already find it in
        // requests(). The local copy stays valid even if one of them clears the list.
        m_requests.append(request);
        Q_EMIT requestReceived();
        answer(socket, request);
    }
}

// Picks the reply from the handler, then the exact route, then the first matching fallback, and
// last a 404. Only then does it look at holds and delays, so a held request has already used up
// its reply from the route's queue.
void HttpsFixture::answer(QSslSocket *socket, const RecordedRequest &request)
{
    std::optional<ScriptedReply> reply;
    if (m_handler) {
        reply = m_handler(request);
    }
    if (!reply) {
        auto route = m_routes.find(request.method + ' ' + request.path);
        if (route != m_routes.end() && !route->isEmpty()) {
            // Takes replies off the queue while more than one is left; the last stays and repeats.
            reply = route->size() > 1 ? route->takeFirst() : route->first();
        } else if (auto found = std::find_if(
                       m_fallbacks.cbegin(), m_fallbacks.cend(),
                       [&request](const Fallback &fallback) {
                           return fallback.method == request.method &&
                                  fallback.path.match(QString::fromUtf8(request.path)).hasMatch();
                       });
                   found != m_fallbacks.cend()) {
            reply = found->reply;
        } else {
            reply =
                ScriptedReply::error(404, QStringLiteral("not_found"), QStringLiteral("No route"));
        }
    }
    if (m_holds.contains(request.method + ' ' + request.path)) {
        m_held.append({QPointer<QSslSocket>(socket), *reply});
        return;
    }
    if (reply->delayMs > 0) {
        // The client may disconnect during the wait, so the timer checks a guarded pointer instead
        // of using the bare one.
        QPointer<QSslSocket> guarded(socket);
        QTimer::singleShot(reply->delayMs, this, [this, guarded, reply = *reply] {
            if (guarded) {
                write(guarded, reply);
            }
        });
    } else {
        write(socket, *reply);
    }
}

// Sends one reply in one of four forms, checked in this order: drop, drip, stream, plain. Framing
// headers are added here, after the scripted ones.
void HttpsFixture::write(QSslSocket *socket, const ScriptedReply &reply)
{
    if (reply.drop) {
        // Later: closing may report the disconnection at once, while the caller still reads
        // this connection's buffer.
        QMetaObject::invokeMethod(socket, &QSslSocket::disconnectFromHost, Qt::QueuedConnection);
        return;
    }
    QByteArray head = "HTTP/1.1 " + QByteArray::number(reply.status) + " Scripted\r\n";
    for (const auto &[name, value] : reply.headers) {
        head += name + ": " + value + "\r\n";
    }
    if (reply.dripMs > 0) {
        head += "Content-Length: " + QByteArray::number(reply.dripBytes) + "\r\n\r\n";
        socket->write(head);
        // The timer is a child of the socket and ends with it. The bytes sent are spaces, not
        // reply.body: with dripBytes 3 and dripMs 100 they go out at about 100, 200 and 300 ms,
        // and the fourth tick stops the timer.
        auto timer = new QTimer(socket);
        auto left = std::make_shared<int>(reply.dripBytes);
        connect(timer, &QTimer::timeout, socket, [socket, timer, left] {
            if ((*left)-- <= 0) {
                timer->stop();
                return;
            }
            socket->write(" ");
        });
        timer->start(reply.dripMs);
        return;
    }
    if (reply.streamBytes != 0) {
        if (reply.streamBytes > 0)
            head += "Content-Length: " + QByteArray::number(reply.body.size() + reply.streamBytes) +
                    "\r\n\r\n";
        else
            head += "Connection: close\r\n\r\n";
        socket->write(head + reply.body);
        // Tops the socket's buffer up as it drains, so the server never holds the whole body.
        static constexpr qint64 chunk = 256 * 1024;
        // Shared because the lambda is copied into the connection below, and both copies must
        // count down the same number.
        auto left = std::make_shared<qint64>(reply.streamBytes);
        auto topUp = [this, socket, left] {
            // Keeps less than one chunk waiting before each write. For 600 KiB of filler the
            // writes are 256, 256 and 88 KiB; a negative count never reaches 0, so that stream
            // goes on until the connection closes.
            while (*left != 0 && socket->encryptedBytesToWrite() + socket->bytesToWrite() < chunk) {
                if (socket->state() != QAbstractSocket::ConnectedState)
                    return;
                const qint64 size = *left < 0 ? chunk : std::min(chunk, *left);
                if (socket->write(QByteArray(size, ' ')) != size)
                    return;
                m_streamed += size;
                if (*left > 0)
                    *left -= size;
            }
        };
        connect(socket, &QSslSocket::encryptedBytesWritten, socket, topUp);
        // Makes the first write; the signal then continues as data leaves the socket.
        topUp();
        return;
    }
    // The connection stays open after the reply, so the client needs the length to know where the
    // body ends, even when it is 0.
    head += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n\r\n";
    socket->write(head + reply.body);
}
