#pragma once

// A test party whose engine runs in a child process of its own (brivane_sip_party), so that a
// test process holds at most one SIP engine. It records the same events as an in-process party,
// in the same text, and its core() takes the same commands as the engine's.

#include "bx_sip_core.h"
#include "party_events.h"

#include <QByteArray>
#include <QHash>
#include <QJsonArray>
#include <QJsonValue>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <functional>

class SipRegistrar;

class ProcessParty : public PartyEvents
{
public:
    // The commands of the child's engine, named and typed as the engine's own. The waiting ones
    // block until the child answers (or ends, or 30 s pass), recording the events that arrive in
    // the meantime; the others return at once.
    class Core
    {
    public:
        explicit Core(ProcessParty &party) : party_(party) {}

        void setTestOptions(const BXSipCore::TestOptions &options);

        // Waiting commands.
        bool startWithCAFile(const QString &caFile);
        void stop();
        bool started() const;
        QList<BXAudioDevice> audioDevices() const;
        QList<BXAudioDevice> refreshedAudioDevices() const;
        bool playTestTone();
        bool startMicMonitor();
        void stopAudioTest();
        QStringList callIDs() const;
        QString callDiagnostics(const QString &callID) const;
        int retainedCalls() const;

        // Queued commands.
        void registerHost(const QString &host, int port, const QString &user,
                          const QString &password, const QString &display, int expires,
                          const QString &instance);
        void updateDisplay(const QString &display);
        void unregister();
        void handleNetworkChange();
        void placeCall(const QString &number, bool anonymous);
        void answerCall(const QString &callID);
        void hangupCall(const QString &callID, int status, const QString &reason);
        void setHeld(bool held, const QString &callID);
        void sendDTMF(const QString &digits, const QString &callID);
        void transferCall(const QString &callID, const QString &target);
        void transferCallReplacing(const QString &callID, const QString &consultCallID);
        void setMuted(bool muted, const QStringList &active, const QStringList &held,
                      bool conference);
        void setInputDevice(int input, int output);
        void subscribeBLF(const QStringList &extensions, const QString &domain);
        void unsubscribeBLF();

        // Digits the child's engine receives, handed over on this (main) thread.
        void setDtmfObserver(std::function<void(const QString &callID, const QString &digit)> o);

    private:
        QList<BXAudioDevice> devices(const char *command) const;

        ProcessParty &party_;
    };

    // Starts the child: user's engine with file audio, playing "<folder>/<user>-play.wav" (a
    // sine tone it writes) and recording into "<folder>/<user>-record.wav".
    ProcessParty(const QString &user, const QString &folder);
    // Ends the child as finish() does.
    ~ProcessParty() override;
    ProcessParty(const ProcessParty &) = delete;
    ProcessParty &operator=(const ProcessParty &) = delete;

    Core &core() { return core_; }

    void registerAt(const SipRegistrar &registrar,
                    const QString &display = QStringLiteral("Test User"));
    // Starts the engine with the registrar's authority, registers, and waits for "online".
    bool startOnline(const SipRegistrar &registrar,
                     const QString &display = QStringLiteral("Test User"));
    bool startAndRegister(SipRegistrar &registrar);

    // Asks the child to end: it stops its engine (unregistering) and exits. Returns at once.
    void closeInput();
    // Ends the child (asking first) and waits for it; kills it after timeoutMs. True when it
    // exited cleanly by itself.
    bool finish(int timeoutMs = 20000);
    // The child's process ID while it runs, else 0.
    qint64 processId() const;
    // "running", "exited with code N", "crashed (signal N)" or "did not start: ...".
    QString status() const;

    QString user;
    QString password;

protected:
    bool gone() override;

private:
    friend class Core;

    // False (and said on the standard error) when the child can take no more commands.
    bool send(const QString &command, const QJsonArray &args, int request = 0);
    // Sends a command and blocks until the child's reply, which it returns (null on failure).
    QJsonValue request(const QString &command, const QJsonArray &args = {}, int timeoutMs = 30000);
    void readOutput();
    void readErrors();
    void handleLine(const QByteArray &line);
    void complain(const QString &what) const;

    QProcess process_;
    Core core_{*this};
    QByteArray errorLine_;
    QHash<int, QJsonValue> replies_;
    int nextRequest_ = 0;
    bool closing_ = false;
    std::function<void(const QString &, const QString &)> dtmfObserver_;
};
