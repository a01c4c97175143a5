/*
 * Runs a SIP test party as a child process and talks to it in JSON lines over its standard
 * streams. The Core methods end in send(), which writes a command and returns, or in request(),
 * which numbers the command and reads output until the reply with that number is there. Output
 * reaches handleLine() from the process signals as well as from that waiting loop, and is sorted
 * there into events, logs, replies and digits. Once closeInput() sets closing_, send() refuses
 * everything, so commands must come before closeInput() or finish().
 */
#include "process_party.h"

#include "sip_registrar.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <sys/prctl.h>

#ifndef BRIVANE_SIP_PARTY
#error "BRIVANE_SIP_PARTY must name the party program"
#endif

// The line protocol, one compact JSON object per line both ways.
// To the child:   {"c": command, "a": [arguments], "n": request number (0: no reply wanted)}
// From the child: {"t": "event", "v": text} | {"t": "log", "v": line}
//                 {"t": "reply", "n": request number, "v": value}
//                 {"t": "dtmf", "call": Call-ID, "digit": digit} | {"t": "error", "v": text}

namespace {

// Wraps a list so that it travels as one nested array argument: {"a1", "a2"} fills a single
// position instead of two.
QJsonArray strings(const QStringList &list)
{
    return QJsonArray::fromStringList(list);
}

} // namespace

ProcessParty::ProcessParty(const QString &user, const QString &folder)
    : user(user), password(QStringLiteral("pw-") + QStringLiteral("test"))
{
    // The handlers are connected before start(), so output that comes while the constructor waits
    // is not missed. A child that fails to start leaves the object usable: send() then refuses
    // each command.
    QObject::connect(&process_, &QProcess::readyReadStandardOutput, &process_,
                     [this] { readOutput(); });
    QObject::connect(&process_, &QProcess::readyReadStandardError, &process_,
                     [this] { readErrors(); });
    // Drains both streams first, so that the child's last words are recorded and shown before the
    // complaint about its end.
    QObject::connect(&process_, &QProcess::finished, &process_, [this] {
        readOutput();
        readErrors();
        // An exit with code 0 is still reported when closing_ is false, because nobody asked the
        // child to leave.
        if (!closing_ || process_.exitStatus() != QProcess::NormalExit || process_.exitCode() != 0)
            complain(QStringLiteral("ended: ") + status());
    });
    // Ends with the test process, even one that crashed or was killed.
    process_.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    // A benchmark may name another build's party to compare two versions of the engine.
    const QString program = qEnvironmentVariableIsEmpty("BRIVANE_RIG_PARTY")
                                ? QStringLiteral(BRIVANE_SIP_PARTY)
                                : qEnvironmentVariable("BRIVANE_RIG_PARTY");
    process_.start(program, {user, folder});
    // A failed start emits no finished signal, so it has to be reported here.
    if (!process_.waitForStarted(30000))
        complain(QStringLiteral("did not start: ") + process_.errorString());
}

ProcessParty::~ProcessParty()
{
    // May block for the default 20 s, and up to 5 s more after a kill. If the child has already
    // ended, this only drains what is left.
    finish();
    // Nothing of this object may be reached once its members go.
    QObject::disconnect(&process_, nullptr, nullptr, nullptr);
}

// Only queues the command. The outcome arrives later as a "reg ..." event, which startOnline()
// waits for.
void ProcessParty::registerAt(const SipRegistrar &registrar, const QString &display)
{
    registrarEnded = registrar.endedCheck();
    core_.registerHost(registrar.host(), registrar.tlsPort(), user, password, display, 3600,
                       partyInstance(user));
}

bool ProcessParty::startOnline(const SipRegistrar &registrar, const QString &display)
{
    // False covers an engine that did not start as well as a child that ended or gave no answer;
    // in each case no registration is sent.
    if (!core_.startWithCAFile(registrar.caFile()))
        return false;
    registerAt(registrar, display);
    return waitForEvent(QStringLiteral("reg online"));
}

bool ProcessParty::startAndRegister(SipRegistrar &registrar)
{
    // Only the first letter is raised: user "bob" registers with the display name "Bob Test".
    return startOnline(registrar, user.left(1).toUpper() + user.mid(1) + QStringLiteral(" Test"));
}

void ProcessParty::closeInput()
{
    // A repeated call does nothing. ThreeParties::stop() relies on this: it closes the input of
    // both children so that they shut down side by side, then calls finish() on each, which comes
    // here again.
    if (closing_ || process_.state() == QProcess::NotRunning)
        return;
    // The finished handler and finish() read this flag to tell an end that was asked for from an
    // unexpected one.
    closing_ = true;
    // The end of input is the request itself: the child reads 0 bytes, unregisters, stops its
    // engine and quits.
    process_.closeWriteChannel();
}

bool ProcessParty::finish(int timeoutMs)
{
    // A child that is already gone counts as clean only if it had been asked to end. The error is
    // tested as well, since a process that never ran also shows a normal exit with code 0.
    if (process_.state() == QProcess::NotRunning) {
        readOutput();
        readErrors();
        return closing_ && process_.exitStatus() == QProcess::NormalExit &&
               process_.exitCode() == 0 && process_.error() != QProcess::FailedToStart;
    }
    closeInput();
    // The finished signal is emitted inside this wait, so the constructor's handler has drained
    // the output by the time it returns true.
    if (!process_.waitForFinished(timeoutMs)) {
        complain(QStringLiteral("did not end within %1 ms: killed").arg(timeoutMs));
        // A killed child counts as crashed, so the finished handler adds "ended: crashed (signal
        // 9)" after the timeout message.
        process_.kill();
        process_.waitForFinished(5000);
        return false;
    }
    return process_.exitStatus() == QProcess::NormalExit && process_.exitCode() == 0;
}

qint64 ProcessParty::processId() const
{
    return process_.processId();
}

QString ProcessParty::status() const
{
    // Must be tested first: a child that never started is also not running, and would otherwise be
    // described as "exited with code 0".
    if (process_.error() == QProcess::FailedToStart)
        return QStringLiteral("did not start: ") + process_.errorString();
    if (process_.state() != QProcess::NotRunning)
        return QStringLiteral("running");
    // After a crash the exit code holds the signal number, so a segmentation fault gives "crashed
    // (signal 11)".
    if (process_.exitStatus() == QProcess::CrashExit)
        return QStringLiteral("crashed (signal %1)").arg(process_.exitCode());
    return QStringLiteral("exited with code %1").arg(process_.exitCode());
}

bool ProcessParty::gone()
{
    // Reads before testing the state, so that complete lines already received are recorded by the
    // time the child is reported gone.
    readOutput();
    return process_.state() == QProcess::NotRunning;
}

void ProcessParty::complain(const QString &what) const
{
    std::fprintf(stderr, "[%s] party %s\n", qPrintable(user), qPrintable(what));
    std::fflush(stderr);
}

bool ProcessParty::send(const QString &command, const QJsonArray &args, int request)
{
    // closing_ is tested besides the state because a child that is shutting down still runs,
    // although its input is closed.
    if (process_.state() != QProcess::Running || closing_) {
        complain(QStringLiteral("cannot take %1: %2").arg(command, status()));
        return false;
    }
    QJsonObject message{{QStringLiteral("c"), command}, {QStringLiteral("a"), args}};
    // Without "n" the child reads 0 and sends no reply. Request 3 for "stop" goes out as
    // {"a":[],"c":"stop","n":3}.
    if (request)
        message.insert(QStringLiteral("n"), request);
    // Compact JSON escapes line breaks inside strings, so the added newline ends exactly one
    // message.
    process_.write(QJsonDocument(message).toJson(QJsonDocument::Compact) + '\n');
    // Written now, so that the child sees the commands in the order given even when the test
    // does not return to the event loop in between.
    process_.waitForBytesWritten(5000);
    return true;
}

QJsonValue ProcessParty::request(const QString &command, const QJsonArray &args, int timeoutMs)
{
    // Incremented before use, so numbers start at 1 and never collide with 0, which means no
    // reply. A number is used up even if sending fails.
    const int number = ++nextRequest_;
    if (!send(command, args, number))
        return {};
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        // Reading and looking for the reply come before the state test, so an answer sent just
        // before the child ended is still returned.
        readOutput();
        // The readyRead handler may have stored the reply during the wait, so it is looked up here
        // rather than expected from the read above. A reply that comes after its timeout stays
        // under its own number and cannot answer a later request.
        if (replies_.contains(number))
            return replies_.take(number);
        if (process_.state() != QProcess::Running) {
            complain(QStringLiteral("gave no answer to %1: %2").arg(command, status()));
            return {};
        }
        // The limit covers the whole request, not each wait. With 30000 ms allowed and 29400 gone,
        // the next wait is 600 ms; longer remainders are cut to 1000 ms, after which the child's
        // state is tested again.
        const qint64 left = timeoutMs - timer.elapsed();
        if (left <= 0) {
            complain(
                QStringLiteral("gave no answer to %1 within %2 ms").arg(command).arg(timeoutMs));
            return {};
        }
        // Waits for output without running the event loop; what arrives is recorded in order.
        process_.waitForReadyRead(int(std::min<qint64>(left, 1000)));
    }
}

void ProcessParty::readOutput()
{
    // A half-received line stays in the process's buffer until its newline arrives, so
    // handleLine() gets whole lines only.
    while (process_.canReadLine())
        handleLine(process_.readLine());
}

void ProcessParty::readErrors()
{
    // Chunks need not end at a line break: after "ab\ncd" the loop prints "ab" and keeps "cd" for
    // the next chunk.
    errorLine_ += process_.readAllStandardError();
    for (qsizetype end = errorLine_.indexOf('\n'); end >= 0; end = errorLine_.indexOf('\n')) {
        std::fprintf(stderr, "[%s] %s\n", qPrintable(user), errorLine_.left(end).constData());
        errorLine_.remove(0, end + 1);
    }
    // Once the child has ended no newline can follow, so the unfinished rest is printed as it is.
    if (process_.state() == QProcess::NotRunning && !errorLine_.isEmpty()) {
        std::fprintf(stderr, "[%s] %s\n", qPrintable(user), errorLine_.constData());
        errorLine_.clear();
    }
    std::fflush(stderr);
}

void ProcessParty::handleLine(const QByteArray &line)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(line, &error);
    // The line still carries its own newline, which is why the format below adds none.
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        // Not the protocol: something else printed it; show it as the child's own.
        std::fprintf(stderr, "[%s] %s", qPrintable(user), line.constData());
        return;
    }
    const QJsonObject message = document.object();
    const QString type = message.value(QLatin1String("t")).toString();
    if (type == QLatin1String("event")) {
        const QString event = message.value(QLatin1String("v")).toString();
        events << event;
        // The second word is the Call-ID: "call ab12 ..." sets lastCallID to "ab12". An "incoming
        // ..." event leaves it alone, as in the in-process party.
        if (event.startsWith(QLatin1String("call ")))
            lastCallID = event.section(u' ', 1, 1);
    } else if (type == QLatin1String("log")) {
        logs << message.value(QLatin1String("v")).toString();
    } else if (type == QLatin1String("reply")) {
        // Kept by number until the request() that waits for it takes it out.
        replies_.insert(message.value(QLatin1String("n")).toInt(),
                        message.value(QLatin1String("v")));
    } else if (type == QLatin1String("dtmf")) {
        // Digits can still arrive after the observer was cleared, because the child is told only
        // afterwards.
        if (dtmfObserver_)
            dtmfObserver_(message.value(QLatin1String("call")).toString(),
                          message.value(QLatin1String("digit")).toString());
    } else {
        // Takes the child's "error" messages and types not listed above. An unknown command with a
        // request number still gets a null reply, so its caller does not have to time out.
        complain(QStringLiteral("says: ") + QString::fromUtf8(line).trimmed());
    }
}

// ---------------------------------------------------------------------------------------------
// The proxy of the child's engine

void ProcessParty::Core::setTestOptions(const BXSipCore::TestOptions &options)
{
    // Arguments are matched by position: the child's run() reads them by index, and a missing or
    // mistyped one generally becomes false, 0 or empty instead of an error. Change the order on
    // both sides together. The keep-alive period travels as a bare count that the child takes as
    // milliseconds.
    party_.send(QStringLiteral("setTestOptions"),
                {options.useFiles, options.playFile, options.recordFile,
                 qint64(options.keepAlivePeriod.count())});
}

bool ProcessParty::Core::startWithCAFile(const QString &caFile)
{
    return party_.request(QStringLiteral("startWithCAFile"), {caFile}).toBool();
}

void ProcessParty::Core::stop()
{
    // The reply carries no value; waiting for it means that the child's engine has returned from
    // stop() before the test goes on.
    party_.request(QStringLiteral("stop"));
}

bool ProcessParty::Core::started() const
{
    return party_.request(QStringLiteral("started")).toBool();
}

// Both device queries share this decoder, and the command doubles as the protocol's name for it.
// The four keys must match those the child writes.
QList<BXAudioDevice> ProcessParty::Core::devices(const char *command) const
{
    QList<BXAudioDevice> list;
    // A failed request gives null, which reads as an empty array, so an empty list can also mean
    // that no answer came.
    for (const QJsonValue &value : party_.request(QString::fromLatin1(command)).toArray()) {
        const QJsonObject o = value.toObject();
        list << BXAudioDevice{
            o.value(QLatin1String("id")).toInt(), o.value(QLatin1String("name")).toString(),
            o.value(QLatin1String("input")).toBool(), o.value(QLatin1String("output")).toBool()};
    }
    return list;
}

QList<BXAudioDevice> ProcessParty::Core::audioDevices() const
{
    return devices("audioDevices");
}

QList<BXAudioDevice> ProcessParty::Core::refreshedAudioDevices() const
{
    return devices("refreshedAudioDevices");
}

bool ProcessParty::Core::playTestTone()
{
    return party_.request(QStringLiteral("playTestTone")).toBool();
}

bool ProcessParty::Core::startMicMonitor()
{
    return party_.request(QStringLiteral("startMicMonitor")).toBool();
}

void ProcessParty::Core::stopAudioTest()
{
    party_.request(QStringLiteral("stopAudioTest"));
}

QStringList ProcessParty::Core::callIDs() const
{
    QStringList ids;
    // As with the devices, no answer looks the same as no calls; the complaint on the standard
    // error tells them apart.
    for (const QJsonValue &id : party_.request(QStringLiteral("callIDs")).toArray())
        ids << id.toString();
    return ids;
}

QString ProcessParty::Core::callDiagnostics(const QString &callID) const
{
    return party_.request(QStringLiteral("callDiagnostics"), {callID}).toString();
}

int ProcessParty::Core::retainedCalls() const
{
    // -1 when the child could not tell: never mistaken for "nothing retained".
    return party_.request(QStringLiteral("retainedCalls")).toInt(-1);
}

void ProcessParty::Core::registerHost(const QString &host, int port, const QString &user,
                                      const QString &password, const QString &display, int expires,
                                      const QString &instance)
{
    party_.send(QStringLiteral("registerHost"),
                {host, port, user, password, display, expires, instance});
}

void ProcessParty::Core::updateDisplay(const QString &display)
{
    party_.send(QStringLiteral("updateDisplay"), {display});
}

void ProcessParty::Core::unregister()
{
    party_.send(QStringLiteral("unregister"), {});
}

void ProcessParty::Core::handleNetworkChange()
{
    party_.send(QStringLiteral("handleNetworkChange"), {});
}

// No Call-ID is returned. It becomes known through the "call" events, which set lastCallID; a call
// that could not be placed shows up as "not-placed" with a code.
void ProcessParty::Core::placeCall(const QString &number, bool anonymous)
{
    party_.send(QStringLiteral("placeCall"), {number, anonymous});
}

void ProcessParty::Core::answerCall(const QString &callID)
{
    party_.send(QStringLiteral("answerCall"), {callID});
}

void ProcessParty::Core::hangupCall(const QString &callID, int status, const QString &reason)
{
    party_.send(QStringLiteral("hangupCall"), {callID, status, reason});
}

void ProcessParty::Core::setHeld(bool held, const QString &callID)
{
    // The flag goes first and the Call-ID second, unlike the commands that lead with the Call-ID;
    // the child reads them in this order.
    party_.send(QStringLiteral("setHeld"), {held, callID});
}

void ProcessParty::Core::sendDTMF(const QString &digits, const QString &callID)
{
    party_.send(QStringLiteral("sendDTMF"), {digits, callID});
}

void ProcessParty::Core::transferCall(const QString &callID, const QString &target)
{
    party_.send(QStringLiteral("transferCall"), {callID, target});
}

void ProcessParty::Core::transferCallReplacing(const QString &callID, const QString &consultCallID)
{
    party_.send(QStringLiteral("transferCallReplacing"), {callID, consultCallID});
}

void ProcessParty::Core::setMuted(bool muted, const QStringList &active, const QStringList &held,
                                  bool conference)
{
    // Each list is one nested argument: muting with active {"a1"} and nothing held sends
    // [true,["a1"],[],false].
    party_.send(QStringLiteral("setMuted"), {muted, strings(active), strings(held), conference});
}

void ProcessParty::Core::setInputDevice(int input, int output)
{
    party_.send(QStringLiteral("setInputDevice"), {input, output});
}

void ProcessParty::Core::subscribeBLF(const QStringList &extensions, const QString &domain)
{
    party_.send(QStringLiteral("subscribeBLF"), {strings(extensions), domain});
}

void ProcessParty::Core::unsubscribeBLF()
{
    party_.send(QStringLiteral("unsubscribeBLF"), {});
}

void ProcessParty::Core::setDtmfObserver(
    std::function<void(const QString &callID, const QString &digit)> observer)
{
    // Taken before the move, since a moved-from function need not be empty or set.
    const bool on = bool(observer);
    // Installed before the child is told, so digits that arrive during the wait below already
    // reach it. The observer is called from handleLine(), and so possibly in the middle of another
    // waiting command.
    party_.dtmfObserver_ = std::move(observer);
    // Waits, so that no digit received from now on goes unobserved.
    party_.request(QStringLiteral("setDtmfObserver"), {on});
}
