#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <memory>

class QProcess;

// A real TLS registrar and proxy (Kamailio) on 127.0.0.1 for one test: its own test CA and
// server certificate made with openssl, digest users with fixed test passwords, in-memory
// location, and a dump of every SIP message it receives or sends. Free ports are picked at
// construction; the registrar and its workers end with the test process, however it ends.
class SipRegistrar
{
public:
    // Server certificate names: by default "localhost" only (so "127.0.0.1" is a wrong name).
    explicit SipRegistrar(const QString &certificateName = QStringLiteral("localhost"));
    ~SipRegistrar();

    void addUser(const QString &user, const QString &password);
    // Sends requests for user to a scripted party instead of the location table.
    void addRoute(const QString &user, int udpPort);
    // Sends requests for `number` to the registered `user` (a long number that reaches a client
    // registered under a short name).
    void addAlias(const QString &number, const QString &user);

    // The shortest registration and the longest line-state subscription the registrar grants, in
    // seconds (60 and 3600 unless set), so that tests see refreshes come soon. Before start().
    void setExpiryLimits(int shortestRegistration, int longestSubscription);

    // Serves TLS on this port rather than on the one picked at construction. Before start().
    void setTlsPort(int port) { tlsPort_ = port; }
    // Takes UDP requests on this port rather than on the one picked at construction. Before
    // start().
    void setUdpPort(int port) { udpPort_ = port; }

    bool start();
    void stop();
    bool running() const;
    // Freezes every process of the registrar (it takes connections and requests but answers
    // nothing) or lets it go on.
    void setFrozen(bool frozen);
    // Whether kamailio holds its TLS and UDP ports itself (any of its processes), and no other
    // program's socket shares them: a port that answers may be another program's.
    bool holdsItsPorts() const;
    // Whether it still runs (or how it ended), and the end of its log: why a party could not
    // reach it.
    QString health() const;
    // Whether the registrar ended since its start without being told to: its main process, or
    // one of its processes (kamailio then ends them all), so that a party can reach it no more.
    // The first call that finds it says so, with how it ended and the end of its log. False
    // before start() and after stop().
    bool ended() const;
    // The same question for a party registered here, which may outlive the registrar (false once
    // the registrar is gone).
    std::function<bool()> endedCheck() const;

    QString host() const { return QStringLiteral("localhost"); }
    int tlsPort() const { return tlsPort_; }
    int udpPort() const { return udpPort_; }
    QString caFile() const;      // the CA that signed the server certificate
    QString otherCaFile() const; // a CA that did not
    QString folder() const { return dir_.path(); }

    // Everything the registrar received and sent so far, as text.
    QString dump() const;
    // The SIP messages of the dump (requests and replies), each as its full text, received ones
    // only (as they arrived from their sender).
    QStringList received() const;
    // The SIP messages the registrar sent, in the same form.
    QStringList sent() const;
    QStringList receivedRequests(const QString &method) const;
    // The registrar writes its dump a little after each message, later still on a busy machine:
    // a test that knows how many requests of `method` were sent waits (running the event loop)
    // until the dump holds at least `count` of them, at most `timeoutMs`, and gets those it holds.
    QStringList receivedRequests(const QString &method, qsizetype count,
                                 int timeoutMs = 10000) const;
    // Blocks (running the event loop) until some received message satisfies pred or the timeout.
    bool waitForReceived(const std::function<bool(const QString &)> &pred,
                         int timeoutMs = 10000) const;

    static int freePort(bool udp);

private:
    bool startOnce();
    // The dump's messages whose header block carries `tag` ("tag: rcv" or "tag: snd").
    QStringList messages(const QString &tag) const;
    bool makeCertificates(const QString &name);
    bool run(const QString &program, const QStringList &args) const;

    QTemporaryDir dir_;
    // Whether kamailio holds its ports, alone or beside another program's socket.
    enum class Ports { missing, shared, held };
    Ports ports() const;
    bool portShared_ = false; // the last start found another program's socket on a port
    int tlsPort_ = 0;
    int udpPort_ = 0;
    int registrationMin_ = 60;
    int subscriptionMax_ = 3600;
    QMap<QString, QString> users_;
    QMap<QString, int> routes_;
    QMap<QString, QString> aliases_;
    std::unique_ptr<QProcess> process_;
    std::unique_ptr<QProcess> reaper_; // ends what is left of the registrar's process group
    // What ended() has read of the log (whole lines), whether it found a process that ended (and
    // the line that says so), and whether it said so.
    mutable qint64 logRead_ = 0;
    mutable bool processEnded_ = false;
    mutable QString endLine_;
    mutable bool endTold_ = false;
    // Held by the parties' checks, which must not outlive the registrar's own state.
    std::shared_ptr<const SipRegistrar *const> self_ =
        std::make_shared<const SipRegistrar *const>(this);
};
