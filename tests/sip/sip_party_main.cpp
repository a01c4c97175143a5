// A test party in a process of its own: one engine with file audio, driven by commands on its
// standard input and reporting on its standard output, one JSON object per line (see
// process_party.cpp for the protocol). Usage: brivane_sip_party <user> <folder>. It ends when
// its input ends (stopping its engine, which unregisters) or when its parent dies.

#include "sip_harness.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSocketNotifier>
#include <QThread>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <execinfo.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace {

// The protocol's own descriptor: the standard output is handed to the standard error, so that
// nothing else printed (by a library) can break a line of the protocol.
int protocolFd = -1;

void writeMessage(const QJsonObject &message)
{
    const QByteArray line = QJsonDocument(message).toJson(QJsonDocument::Compact) + '\n';
    qsizetype done = 0;
    while (done < line.size()) {
        const ssize_t n = ::write(protocolFd, line.constData() + done, size_t(line.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return; // the parent is gone; its end of input ends this process too
        done += n;
    }
}

void emitMessage(const char *type, const QString &value)
{
    writeMessage({{QStringLiteral("t"), QString::fromLatin1(type)}, {QStringLiteral("v"), value}});
}

QJsonArray devices(const QList<BXAudioDevice> &list)
{
    QJsonArray array;
    for (const BXAudioDevice &d : list)
        array << QJsonObject{{QStringLiteral("id"), d.id},
                             {QStringLiteral("name"), d.name},
                             {QStringLiteral("input"), d.input},
                             {QStringLiteral("output"), d.output}};
    return array;
}

QStringList strings(const QJsonValue &value)
{
    QStringList list;
    for (const QJsonValue &v : value.toArray())
        list << v.toString();
    return list;
}

class PartyServer
{
public:
    PartyServer(const QString &user, const QString &folder)
        : party_(user, folder), input_(STDIN_FILENO, QSocketNotifier::Read)
    {
        party_.onEvent = [](const QString &event) { emitMessage("event", event); };
        party_.engine.onLog = [](const QString &line) { emitMessage("log", line); };
        QObject::connect(&input_, &QSocketNotifier::activated, [this] { readInput(); });
    }

private:
    void readInput()
    {
        char chunk[65536];
        const ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            return;
        if (n <= 0) {
            input_.setEnabled(false);
            // The end of the commands: unregister, stop, and leave.
            party_.core().unregister();
            party_.core().stop();
            QCoreApplication::quit();
            return;
        }
        buffer_.append(chunk, n);
        for (qsizetype end = buffer_.indexOf('\n'); end >= 0; end = buffer_.indexOf('\n')) {
            const QByteArray line = buffer_.left(end);
            buffer_.remove(0, end + 1);
            if (!line.trimmed().isEmpty())
                handle(line);
        }
    }

    void handle(const QByteArray &line)
    {
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(line, &error);
        if (error.error != QJsonParseError::NoError || !document.isObject()) {
            emitMessage("error", QStringLiteral("unreadable command: ") + QString::fromUtf8(line));
            return;
        }
        const QJsonObject message = document.object();
        const QString command = message.value(QLatin1String("c")).toString();
        const QJsonArray a = message.value(QLatin1String("a")).toArray();
        const int request = message.value(QLatin1String("n")).toInt();
        QJsonValue reply;
        if (!run(command, a, reply)) {
            emitMessage("error", QStringLiteral("unknown command: ") + command);
            // A waiting parent still gets its answer (null).
        }
        if (request > 0)
            writeMessage({{QStringLiteral("t"), QStringLiteral("reply")},
                          {QStringLiteral("n"), request},
                          {QStringLiteral("v"), reply}});
    }

    // Runs one command on the engine; false for an unknown one.
    bool run(const QString &c, const QJsonArray &a, QJsonValue &reply)
    {
        BXSipCore &core = party_.core();
        auto s = [&a](int i) { return a.at(i).toString(); };
        auto b = [&a](int i) { return a.at(i).toBool(); };
        auto n = [&a](int i) { return a.at(i).toInt(); };
        if (c == QLatin1String("setTestOptions")) {
            BXSipCore::TestOptions options;
            options.useFiles = b(0);
            options.playFile = s(1);
            options.recordFile = s(2);
            options.keepAlivePeriod = std::chrono::milliseconds(a.at(3).toInteger(20000));
            core.setTestOptions(options);
        } else if (c == QLatin1String("startWithCAFile")) {
            reply = core.startWithCAFile(s(0));
        } else if (c == QLatin1String("stop")) {
            core.stop();
        } else if (c == QLatin1String("started")) {
            reply = core.started();
        } else if (c == QLatin1String("audioDevices")) {
            reply = devices(core.audioDevices());
        } else if (c == QLatin1String("refreshedAudioDevices")) {
            reply = devices(core.refreshedAudioDevices());
        } else if (c == QLatin1String("playTestTone")) {
            reply = core.playTestTone();
        } else if (c == QLatin1String("startMicMonitor")) {
            reply = core.startMicMonitor();
        } else if (c == QLatin1String("stopAudioTest")) {
            core.stopAudioTest();
        } else if (c == QLatin1String("callIDs")) {
            reply = QJsonArray::fromStringList(core.callIDs());
        } else if (c == QLatin1String("callDiagnostics")) {
            reply = core.callDiagnostics(s(0));
        } else if (c == QLatin1String("retainedCalls")) {
            reply = core.retainedCalls();
        } else if (c == QLatin1String("registerHost")) {
            core.registerHost(s(0), n(1), s(2), s(3), s(4), n(5), s(6));
        } else if (c == QLatin1String("updateDisplay")) {
            core.updateDisplay(s(0));
        } else if (c == QLatin1String("unregister")) {
            core.unregister();
        } else if (c == QLatin1String("handleNetworkChange")) {
            core.handleNetworkChange();
        } else if (c == QLatin1String("placeCall")) {
            core.placeCall(s(0), b(1));
        } else if (c == QLatin1String("answerCall")) {
            core.answerCall(s(0));
        } else if (c == QLatin1String("hangupCall")) {
            core.hangupCall(s(0), n(1), s(2));
        } else if (c == QLatin1String("setHeld")) {
            core.setHeld(b(0), s(1));
        } else if (c == QLatin1String("sendDTMF")) {
            core.sendDTMF(s(0), s(1));
        } else if (c == QLatin1String("transferCall")) {
            core.transferCall(s(0), s(1));
        } else if (c == QLatin1String("transferCallReplacing")) {
            core.transferCallReplacing(s(0), s(1));
        } else if (c == QLatin1String("setMuted")) {
            core.setMuted(b(0), strings(a.at(1)), strings(a.at(2)), b(3));
        } else if (c == QLatin1String("setInputDevice")) {
            core.setInputDevice(n(0), n(1));
        } else if (c == QLatin1String("subscribeBLF")) {
            core.subscribeBLF(strings(a.at(0)), s(1));
        } else if (c == QLatin1String("unsubscribeBLF")) {
            core.unsubscribeBLF();
        } else if (c == QLatin1String("setDtmfObserver")) {
            if (b(0)) {
                core.setDtmfObserver([](const QString &callID, const QString &digit) {
                    writeMessage({{QStringLiteral("t"), QStringLiteral("dtmf")},
                                  {QStringLiteral("call"), callID},
                                  {QStringLiteral("digit"), digit}});
                });
            } else {
                core.setDtmfObserver(nullptr);
            }
        } else {
            return false;
        }
        return true;
    }

    FileParty party_;
    QSocketNotifier input_;
    QByteArray buffer_;
};

// On a fatal signal: the stack on the standard error (which the test shows, prefixed with the
// party's name), then the default action, so that the parent still sees the crash.
void reportCrash(int signal)
{
    static const char title[] = "fatal signal, stack:\n";
    ssize_t ignored = ::write(STDERR_FILENO, title, sizeof title - 1);
    (void)ignored;
    void *frames[64];
    ::backtrace_symbols_fd(frames, ::backtrace(frames, 64), STDERR_FILENO);
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

// Threads of this process other than the calling one.
qsizetype otherThreads()
{
    return QDir(QStringLiteral("/proc/self/task"))
               .entryList(QDir::Dirs | QDir::NoDotAndDotDot)
               .size() -
           1;
}

} // namespace

int main(int argc, char **argv)
{
    void *warm[1];
    ::backtrace(warm, 1); // loads what a backtrace needs now, not in the signal handler
    for (int signal : {SIGSEGV, SIGABRT, SIGBUS, SIGILL, SIGFPE})
        ::signal(signal, reportCrash);
    // Dies with the test that started it, even if that one crashed.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    protocolFd = ::dup(STDOUT_FILENO);
    ::dup2(STDERR_FILENO, STDOUT_FILENO);
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 3) {
        std::fprintf(stderr, "usage: brivane_sip_party <user> <folder>\n");
        return 2;
    }
    int code = 0;
    {
        PartyServer server(args.at(1), args.at(2));
        code = app.exec();
    }
    // The engine is gone, but a thread it let go may still be running its own clean-up (its
    // thread-local data); the process ends only after it, as the end of the process tears down
    // the libraries that clean-up uses.
    QElapsedTimer timer;
    timer.start();
    while (otherThreads() > 0 && timer.elapsed() < 2000)
        QThread::msleep(1);
    if (otherThreads() > 0)
        std::fprintf(stderr, "%lld thread(s) still running at exit\n", qlonglong(otherThreads()));
    return code;
}
