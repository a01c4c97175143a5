#pragma once

#include <QProcess>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// A scripted SIP party (SIPp over UDP on loopback) playing one scenario of tests/support/sip/.
class SippParty
{
public:
    // scenario: the file name in tests/support/sip/; service: the user part SIPp uses.
    SippParty(const QString &scenario, const QString &service);
    ~SippParty();

    int port() const { return port_; }
    // Sets a keyword of the scenario ([name] in its messages), before it starts.
    void setKey(const QString &name, const QString &value) { keys_ << "-key" << name << value; }
    // As a caller: sends to the registrar's UDP port. As a callee: waits for requests on port().
    // Each returns once SIPp listens on its ports; false when it could not start (output() says
    // why).
    bool startCalling(int registrarUdpPort);
    bool startAnswering();
    // Stops SIPp where it is, as a loaded machine holds it up (what comes meanwhile waits in its
    // socket), and lets it go on.
    void hold();
    void release();
    // Waits for the scenario to end; true when it ran to its end without error.
    bool finished(int timeoutMs = 15000);
    // What SIPp wrote, then its log of unexpected messages and of every message it sent and
    // received.
    QString output() const;

private:
    bool start(const QStringList &extra, bool callee);
    bool launch(const QStringList &extra, int mediaPort);
    // Waits until SIPp holds these UDP ports; false when it ended first.
    bool waitUntilBound(const QSet<int> &ports);

    QString scenario_;
    QString service_;
    QStringList keys_;
    int port_ = 0;
    QTemporaryDir logs_;
    QProcess process_;
    QString output_;
};
