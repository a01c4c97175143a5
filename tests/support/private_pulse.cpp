/*
 * Runs a pulseaudio process in a temporary directory and drives it with pactl and paplay, all
 * started with an environment that points at its socket there. start() comes first: it launches
 * the server, waits until it answers and only then points this process at it. Streams and clients
 * are then counted in three ways: from a pactl listing, from the events a running "pactl
 * subscribe" prints, and from the server's log, cut at a mark the caller took earlier.
 */
#include "private_pulse.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QTest>

#include <csignal>

PrivatePulse::PrivatePulse() : previous_(qgetenv("PULSE_SERVER")) {}

// Puts PULSE_SERVER back as it was; an unset variable and an empty one both read as empty, and
// both end up unset.
PrivatePulse::~PrivatePulse()
{
    setFrozen(false); // a frozen server would take the end only once thawed
    // The clients end before the server. The state check also matters for kill(): a process that
    // is not running has PID 0, which would signal this whole process group.
    for (QProcess *p : {&watch_, &player_, &server_}) {
        if (p->state() != QProcess::NotRunning) {
            ::kill(pid_t(p->processId()), SIGTERM);
            if (!p->waitForFinished(3000)) {
                ::kill(pid_t(p->processId()), SIGKILL);
                p->waitForFinished(1000);
            }
        }
    }
    if (previous_.isEmpty())
        qunsetenv("PULSE_SERVER");
    else
        qputenv("PULSE_SERVER", previous_);
}

QProcessEnvironment PrivatePulse::environment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), dir_.path());
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir_.path());
    env.insert(QStringLiteral("PULSE_SERVER"),
               QStringLiteral("unix:") + dir_.filePath(QStringLiteral("native")));
    return env;
}

bool PrivatePulse::start()
{
    // The socket in this directory takes clients without authentication, so only the owner may
    // enter.
    QFile::setPermissions(dir_.path(),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    server_.setProcessEnvironment(environment());
    server_.setProcessChannelMode(QProcess::MergedChannels);
    server_.setStandardOutputFile(dir_.filePath(QStringLiteral("pulse.log")));
    // "-n" skips the default configuration, so only the modules named here load. Without
    // daemonizing, the PID QProcess knows is the server's own, and the info level gives the log
    // lines that the methods below search for.
    server_.start(QStringLiteral("pulseaudio"),
                  {"-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
                   "--disallow-exit", "--log-level=info", "-L",
                   "module-native-protocol-unix auth-anonymous=1 socket=" +
                       dir_.filePath(QStringLiteral("native")),
                   "-L", "module-null-sink sink_name=null", "-L",
                   "module-null-source source_name=nullsrc"});
    if (!server_.waitForStarted(5000))
        return false;
    // Kept apart from the QProcess so that setFrozen() can read it from another thread.
    pid_ = server_.processId();
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 10000) {
        if (server_.state() != QProcess::Running)
            return false;
        // The socket file alone does not prove that the server answers, so pactl has to get a
        // reply as well.
        if (QFile::exists(dir_.filePath(QStringLiteral("native"))) &&
            pactl({QStringLiteral("info")})) {
            qputenv("PULSE_SERVER", environment().value(QStringLiteral("PULSE_SERVER")).toUtf8());
            return true;
        }
        // Runs the event loop, which lets QProcess notice that the server ended.
        QTest::qWait(50);
    }
    return false;
}

void PrivatePulse::setFrozen(bool frozen)
{
    // Before start() the PID is 0, and kill() would then stop the test's own process group.
    if (const qint64 pid = pid_.load(); pid > 0)
        ::kill(pid_t(pid), frozen ? SIGSTOP : SIGCONT);
}

bool PrivatePulse::pactl(const QStringList &args) const
{
    // Success without any output counts too: the optional then holds an empty string.
    return pactlOutput(args).has_value();
}

std::optional<QString> PrivatePulse::pactlOutput(const QStringList &args) const
{
    QProcess p;
    p.setProcessEnvironment(environment());
    p.start(QStringLiteral("pactl"), args);
    // Also covers a pactl that could not be started, and one left waiting by a frozen server,
    // given up after 5 s.
    if (!p.waitForFinished(5000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return std::nullopt;
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

int PrivatePulse::streams(bool playback) const
{
    // Only this process's own streams: a player started by play() may still be playing when a
    // later test counts, the more so on a busy machine.
    QProcess p;
    QProcessEnvironment env = environment();
    // The listing is matched as text, so it must not be translated.
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    p.setProcessEnvironment(env);
    p.start(QStringLiteral("pactl"),
            {QStringLiteral("list"),
             playback ? QStringLiteral("sink-inputs") : QStringLiteral("source-outputs")});
    if (!p.waitForFinished(5000))
        return -1;
    // Compared with the whole trimmed line, closing quote included, so process 42 does not match
    // "421".
    const QByteArray mine = "application.process.id = \"" +
                            QByteArray::number(QCoreApplication::applicationPid()) + '"';
    int count = 0;
    for (const QByteArray &line : p.readAllStandardOutput().split('\n')) {
        if (line.trimmed() == mine)
            ++count;
    }
    return count;
}

int PrivatePulse::playingStreams() const
{
    QProcess p;
    QProcessEnvironment env = environment();
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    p.setProcessEnvironment(env);
    p.start(QStringLiteral("pactl"), {QStringLiteral("list"), QStringLiteral("sink-inputs")});
    if (!p.waitForFinished(5000))
        return -1;
    const QByteArray mine = "application.process.id = \"" +
                            QByteArray::number(QCoreApplication::applicationPid()) + '"';
    // One block per stream, from its "Sink Input #" line on.
    int count = 0;
    // Until a block says otherwise its stream counts as corked and not ours, so lines before the
    // first header add nothing.
    bool corked = true;
    bool own = false;
    // Judges a block once it is complete, since both facts are needed. Own and "Corked: no" adds
    // one; own but corked, or another process's playing stream, adds none.
    const auto close = [&] {
        if (own && !corked)
            ++count;
        corked = true;
        own = false;
    };
    for (const QByteArray &line : p.readAllStandardOutput().split('\n')) {
        const QByteArray text = line.trimmed();
        if (text.startsWith("Sink Input #"))
            close();
        else if (text.startsWith("Corked:"))
            corked = text != "Corked: no";
        else if (text == mine)
            own = true;
    }
    // No header follows the last block, so it is closed here.
    close();
    return count;
}

bool PrivatePulse::watchStreams()
{
    if (watch_.state() != QProcess::NotRunning) {
        watch_.kill();
        watch_.waitForFinished(3000);
    }
    events_.clear();
    watch_.setProcessEnvironment(environment());
    watch_.start(QStringLiteral("pactl"), {QStringLiteral("subscribe")});
    if (!watch_.waitForStarted(5000))
        return false;
    // The watch hears the server once a change made from here reaches it: the sink's volume,
    // moved and put back until one of its events comes through.
    for (int attempt = 0; attempt < 60; ++attempt) {
        // Alternates 99% and 100%, because setting the volume it already has would change nothing
        // and might give no event.
        const QString volume = QString::fromLatin1(attempt % 2 ? "100%" : "99%");
        pactl({QStringLiteral("set-sink-volume"), QStringLiteral("null"), volume});
        if (watch_.waitForReadyRead(1000) || watch_.bytesAvailable() > 0) {
            events_ += watch_.readAllStandardOutput();
            // Matches events on a sink but not on a "sink-input". The text accumulates over the
            // attempts, so a line split between two reads is still found.
            if (events_.contains("' on sink #")) {
                pactl({QStringLiteral("set-sink-volume"), QStringLiteral("null"),
                       QStringLiteral("100%")});
                events_.clear();
                return true;
            }
        }
    }
    return false;
}

int PrivatePulse::playbackStreamsOpened()
{
    // Earlier events stay in the buffer, so the count is the total since watchStreams(), not since
    // the last call.
    events_ += watch_.readAllStandardOutput();
    return int(events_.count("Event 'new' on sink-input #"));
}

bool PrivatePulse::play(const QString &wavFile)
{
    player_.setProcessEnvironment(environment());
    player_.start(QStringLiteral("paplay"), {"--device=null", wavFile});
    // True says only that paplay started, not that its stream is open yet.
    return player_.waitForStarted(5000);
}

int PrivatePulse::clientsConnectedSince(qsizetype logMark) const
{
    const std::optional<QString> index =
        pactlOutput({QStringLiteral("load-module"), QStringLiteral("module-null-sink"),
                     QStringLiteral("sink_name=mark%1").arg(QCoreApplication::applicationPid())});
    if (!index)
        return -1;
    // The semicolon ends the number, so index 7 does not match a line for 70.
    const QString loaded = QStringLiteral("Loaded \"module-null-sink\" (index: #%1;").arg(*index);
    QString text;
    QElapsedTimer waited;
    waited.start();
    while ((text = log().mid(logMark)).indexOf(loaded) < 0) {
        if (waited.hasExpired(10000))
            return -1;
        QTest::qWait(20);
    }
    pactl({QStringLiteral("unload-module"), *index});
    // Three clients created before the mark's line give 2, as one is the pactl that loaded the
    // mark. The pactl that unloads it connects after that line and is cut off.
    return int(text.first(text.indexOf(loaded)).count(QStringLiteral("client.c: Created "))) - 1;
}

QString PrivatePulse::log() const
{
    QFile file(dir_.filePath(QStringLiteral("pulse.log")));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // Marks are sizes of this decoded text, in characters and not in bytes of the file.
    return QString::fromUtf8(file.readAll());
}

namespace {

// Takes the first captured group of each match, in log order, so `what` needs a group that holds a
// number.
QList<double> requested(const QString &log, const QRegularExpression &what)
{
    QList<double> values;
    for (auto it = what.globalMatch(log); it.hasNext();)
        values << it.next().captured(1).toDouble();
    return values;
}

} // namespace

QList<double> PrivatePulse::requestedPlaybackBuffers(qsizetype logMark) const
{
    static const QRegularExpression tlength(QStringLiteral(R"(Requested tlength=([0-9.]+) ms)"));
    return requested(log().mid(logMark), tlength);
}

// "Final latency 60.00 ms = 40.00 ms + 20.00 ms" gives 40. The multiline option lets "$" match at
// each line's end, which rules out lines with further terms.
QList<double> PrivatePulse::requestedCaptureFragments(qsizetype logMark) const
{
    // A capture stream's latency is its fragment and the source's own latency; a playback
    // stream's has more terms.
    static const QRegularExpression fragsize(
        QStringLiteral(R"(Final latency [0-9.]+ ms = ([0-9.]+) ms \+ [0-9.]+ ms$)"),
        QRegularExpression::MultilineOption);
    return requested(log().mid(logMark), fragsize);
}
