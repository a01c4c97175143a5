#pragma once

#include <QByteArray>
#include <QHash>
#include <QJsonValue>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QRegularExpression>
#include <QSet>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

class QSslServer;
class QSslSocket;

// A certificate authority and a server certificate for 127.0.0.1 and "localhost", made with
// openssl when first asked for (nothing secret is kept in the repository).
struct TestCertificates {
    QSslCertificate ca;
    QSslCertificate server;
    QSslKey key;

    // The process-wide set, made once.
    static const TestCertificates &shared();
    // A second, unrelated authority and its server certificate (a server nobody trusts).
    static const TestCertificates &unknown();
    // A client TLS configuration that trusts exactly this authority.
    QSslConfiguration clientConfiguration() const;
};

// One request as the server received it.
struct RecordedRequest {
    QByteArray method;
    // The path below the API base, still percent-encoded as sent ("/contacts/a%2Fb").
    QByteArray path;
    // The query as sent, without "?" (empty when there was none).
    QByteArray query;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;

    // A header's value, name compared without regard to case; nothing when absent.
    std::optional<QByteArray> header(const QByteArray &name) const;
    int headerCount(const QByteArray &name) const;
    // The body read as JSON (Undefined when it is not).
    QJsonValue json() const;
    // The query items in the order sent, names and values percent-decoded.
    QList<QPair<QString, QString>> queryItems() const;
    // The decoded value of the first item with this name; nothing when absent.
    std::optional<QString> queryItem(const QString &name) const;
};

// One scripted answer.
struct ScriptedReply {
    int status = 200;
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers;
    // Wait this long before answering.
    int delayMs = 0;
    // Send the body one byte every dripMs (after the headers), announcing dripBytes in all.
    int dripMs = 0;
    int dripBytes = 0;
    // After the body, this many bytes of filler, written as the connection drains: a body
    // larger than any kept in memory. -1: filler without end and without a Content-Length (the
    // body ends when the connection closes, which the server never does).
    qint64 streamBytes = 0;
    // Close the connection without answering, once the whole request has been read (a service
    // that processed the request and then lost the connection).
    bool drop = false;

    static ScriptedReply json(int status, const QByteArray &body);
    // The service's error body {"error": {"code": ..., "message": ...}}.
    static ScriptedReply error(int status, const QString &code, const QString &message);
    // The bytes of a file in tests/support/data, as JSON; the test fails loudly when it is missing.
    static ScriptedReply file(int status, const QString &name);
};

// An HTTPS server on 127.0.0.1 speaking HTTP/1.1 with keep-alive, answering from a script and
// recording every request. Routes are "METHOD /path" below the API base; each route holds a
// queue of replies, and its last reply repeats. A request without a route gets a 404.
class HttpsFixture : public QObject
{
    Q_OBJECT
public:
    explicit HttpsFixture(const TestCertificates &certificates = TestCertificates::shared(),
                          QObject *parent = nullptr);
    ~HttpsFixture() override;

    // Listens on a free port of 127.0.0.1.
    bool start();
    quint16 port() const;
    // https://127.0.0.1:<port>/api/mobile/v1
    QUrl baseURL() const;
    static QByteArray basePath() { return "/api/mobile/v1"; }

    void on(const QByteArray &method, const QByteArray &path, ScriptedReply reply);
    // Drops the route's queued replies and answers it with this one from now on.
    void replace(const QByteArray &method, const QByteArray &path, ScriptedReply reply);
    // Answers a request of this method whose whole path matches the pattern, when no route
    // matches it exactly (routes win, so a test can override one answer of a fake service).
    // Patterns are tried in the order added.
    void fallback(const QByteArray &method, const QString &pathPattern, ScriptedReply reply);
    // Answers every request for which it returns a reply, before the routes are looked at.
    void setHandler(std::function<std::optional<ScriptedReply>(const RecordedRequest &)> handler);

    // Holds back the answers to requests of this method and exact path until release(), so a
    // test can let a reply arrive late, after the client has moved on.
    void hold(const QByteArray &method, const QByteArray &path);
    // Sends the held answers, in the order their requests came, and stops holding.
    void release();
    // Sends one held answer (by its position among the held ones) and goes on holding.
    void releaseOne(int index);
    int heldCount() const { return int(m_held.size()); }

    const QList<RecordedRequest> &requests() const { return m_requests; }
    int count(const QByteArray &method, const QByteArray &path) const;
    void clearRequests() { m_requests.clear(); }
    // Bytes of filler written so far by streamed replies.
    qint64 streamedBytes() const { return m_streamed; }
    // TLS handshakes that failed (for trust tests).
    int failedHandshakes() const { return m_failedHandshakes; }

Q_SIGNALS:
    void requestReceived();

private:
    struct Connection;
    void accept();
    void readFrom(QSslSocket *socket);
    void answer(QSslSocket *socket, const RecordedRequest &request);
    void write(QSslSocket *socket, const ScriptedReply &reply);

    const TestCertificates &m_certificates;
    QSslServer *m_server; // Owned (child).
    qint64 m_streamed = 0;
    QHash<QByteArray, QList<ScriptedReply>> m_routes;
    struct Fallback {
        QByteArray method;
        QRegularExpression path;
        ScriptedReply reply;
    };
    QList<Fallback> m_fallbacks;
    std::function<std::optional<ScriptedReply>(const RecordedRequest &)> m_handler;
    QList<RecordedRequest> m_requests;
    QSet<QByteArray> m_holds;
    QList<QPair<QPointer<QSslSocket>, ScriptedReply>> m_held;
    QHash<QSslSocket *, QByteArray> m_buffers;
    int m_failedHandshakes = 0;
};
