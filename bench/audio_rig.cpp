// The audio rig's call side: calls between a near end (the program's engine in a process of its
// own, or baresip in its place) and baresip as the far end, through the tests' TLS registrar,
// with SRTP and G.711, both ends on the sound server named by PULSE_SERVER (bench/audio_rig.sh
// prepares it: the near end's microphone and speaker are the sources and sinks "a_mic" and
// "a_spk", the far end's "b_mic" and "b_spk", the stimulus goes to "feed", and "rec.monitor"
// holds all four channels). Each call plays the stimulus once and records the sink for its
// whole length; bench/audio_rig_analyze measures the recording.
//
// Usage: audio_rig <engine|engine-ec|baresip> <calls> <stimulus.wav> <output folder>
// "engine-ec" plays into the near end's loudspeaker "a_loud" (the same channel as "a_spk", a
// headset): the engine's calls then run through its echo canceller.
// Environment: RTP_IMPAIR_LIB (the loss and jitter line, preloaded into the far end) with
// RTP_IMPAIR_LOSS and RTP_IMPAIR_JITTER_MS.
// Writes <folder>/call<N>.wav (the recording), call<N>.streams (the sound server's view of the
// streams in the middle of the call) and, for the engine, call<N>.log (its diagnostics lines),
// call<N>.threads (its threads' scheduling in the middle of the call) and call<N>.sip (what the
// registrar received and sent so far).

#include "process_party.h"
#include "sip_registrar.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <cstdio>
#include <memory>
#include <sys/prctl.h>

namespace {

void say(const QString &text)
{
    std::fprintf(stderr, "audio_rig: %s\n", qPrintable(text));
    std::fflush(stderr);
}

QString pactl(const QStringList &args)
{
    QProcess p;
    p.start(QStringLiteral("pactl"), args);
    if (!p.waitForFinished(10000))
        return {};
    return QString::fromUtf8(p.readAllStandardOutput());
}

// The playback streams open on the named sink.
int streamsOn(const QString &sink)
{
    const QString sinks =
        pactl({QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sinks")});
    QString index;
    for (const QString &line : sinks.split(u'\n')) {
        const QStringList f = line.split(u'\t');
        if (f.size() > 1 && f[1] == sink)
            index = f[0];
    }
    int count = 0;
    const QString inputs =
        pactl({QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sink-inputs")});
    for (const QString &line : inputs.split(u'\n')) {
        const QStringList f = line.split(u'\t');
        if (f.size() > 1 && f[1] == index)
            ++count;
    }
    return count;
}

void endProcess(QProcess &p, int signal = SIGTERM)
{
    if (p.state() == QProcess::NotRunning)
        return;
    ::kill(pid_t(p.processId()), signal);
    if (!p.waitForFinished(10000)) {
        p.kill();
        p.waitForFinished(5000);
    }
}

// A baresip user agent on the rig's sound server.
class Baresip
{
public:
    Baresip(const QString &user, const QString &sink, const QString &source,
            const SipRegistrar &registrar, const QString &folder, bool impaired)
    {
        const QString dir = folder + u'/' + user;
        QDir().mkpath(dir);
        const int port = registrar.tlsPort();
        QFile config(dir + QStringLiteral("/config"));
        config.open(QIODevice::WriteOnly);
        config.write(QStringLiteral("sip_listen 127.0.0.1:%1\n"
                                    "sip_cafile %2\n"
                                    "module_path /usr/lib/baresip/modules\n"
                                    "module g711.so\n"
                                    "module alsa.so\n"
                                    "module srtp.so\n"
                                    "module menu.so\n"
                                    "module account.so\n"
                                    "audio_player alsa,pulse\n"
                                    "audio_source alsa,pulse\n"
                                    "audio_alert alsa,null\n")
                         .arg(SipRegistrar::freePort(false))
                         .arg(registrar.caFile())
                         .toUtf8());
        config.close();
        QFile accounts(dir + QStringLiteral("/accounts"));
        accounts.open(QIODevice::WriteOnly);
        accounts.write(QStringLiteral("<sip:%1@localhost;transport=tls>;auth_pass=pw-test;"
                                      "answermode=auto;mediaenc=srtp-mand;regint=3600;"
                                      "outbound=\"sip:127.0.0.1:%2;transport=tls\"\n")
                           .arg(user)
                           .arg(port)
                           .toUtf8());
        accounts.close();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("PULSE_SINK"), sink);
        env.insert(QStringLiteral("PULSE_SOURCE"), source);
        if (impaired && env.contains(QStringLiteral("RTP_IMPAIR_LIB")))
            env.insert(QStringLiteral("LD_PRELOAD"), env.value(QStringLiteral("RTP_IMPAIR_LIB")));
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.setStandardOutputFile(dir + QStringLiteral("/out.log"));
        process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
        arguments = {QStringLiteral("-f"), dir};
    }
    ~Baresip() { endProcess(process); }
    void start(const QStringList &extra = {})
    {
        process.start(QStringLiteral("baresip"), arguments + extra);
        process.waitForStarted(10000);
    }

    QProcess process;
    QStringList arguments;
};

bool registered(const SipRegistrar &registrar, const QString &user)
{
    for (const QString &m : registrar.sent()) {
        if (m.startsWith(QStringLiteral("SIP/2.0 200")) &&
            m.contains(QStringLiteral(" REGISTER")) &&
            m.contains(QStringLiteral("<sip:") + user + u'@'))
            return true;
    }
    return false;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 5 ||
        (args[1] != QLatin1String("engine") && args[1] != QLatin1String("engine-ec") &&
         args[1] != QLatin1String("baresip"))) {
        std::fprintf(
            stderr,
            "usage: audio_rig <engine|engine-ec|baresip> <calls> <stimulus.wav> <folder>\n");
        return 2;
    }
    const bool engine = args[1] != QLatin1String("baresip");
    const bool loudspeaker = args[1] == QLatin1String("engine-ec");
    const QString nearSink = loudspeaker ? QStringLiteral("a_loud") : QStringLiteral("a_spk");
    const QString nearSpeaker =
        loudspeaker ? QStringLiteral("RigALoudspeaker") : QStringLiteral("RigASpeaker");
    const int calls = args[2].toInt();
    const QString stimulus = args[3];
    const QString out = args[4];
    QDir().mkpath(out);
    QTemporaryDir work;

    SipRegistrar registrar;
    registrar.addUser(QStringLiteral("alice"), QStringLiteral("pw-test"));
    registrar.addUser(QStringLiteral("bob"), QStringLiteral("pw-test"));
    if (!registrar.start()) {
        say(QStringLiteral("the registrar did not start: ") + registrar.health());
        return 1;
    }
    Baresip far(QStringLiteral("bob"), QStringLiteral("b_spk"), QStringLiteral("b_mic"), registrar,
                work.path(), true);
    far.start();
    if (!QTest::qWaitFor([&] { return registered(registrar, QStringLiteral("bob")); }, 30000)) {
        say(QStringLiteral("baresip (far end) did not register"));
        return 1;
    }

    int failures = 0;
    for (int call = 1; call <= calls; ++call) {
        const QString stem = out + QStringLiteral("/call%1").arg(call);
        std::unique_ptr<ProcessParty> party;
        std::unique_ptr<Baresip> near;
        QString callID;
        if (engine) {
            qputenv("PULSE_SINK", nearSink.toUtf8());
            qputenv("PULSE_SOURCE", "a_mic");
            party = std::make_unique<ProcessParty>(QStringLiteral("alice"), work.path());
            BXSipCore::TestOptions options;
            options.useFiles = false;
            party->core().setTestOptions(options);
            if (!party->startOnline(registrar)) {
                say(QStringLiteral("the engine did not come online"));
                return 1;
            }
            int mic = -1, speaker = -1;
            for (const BXAudioDevice &d : party->core().refreshedAudioDevices()) {
                if (d.name == QLatin1String("RigAMic") && d.input)
                    mic = d.id;
                if (d.name == nearSpeaker && d.output)
                    speaker = d.id;
            }
            if (mic < 0 || speaker < 0) {
                say(QStringLiteral("the engine does not see the rig's devices"));
                return 1;
            }
            party->core().setInputDevice(mic, speaker);
            party->core().placeCall(QStringLiteral("bob"), false);
        } else {
            near =
                std::make_unique<Baresip>(QStringLiteral("alice"), QStringLiteral("a_spk"),
                                          QStringLiteral("a_mic"), registrar, work.path(), false);
            near->start({QStringLiteral("-e"), QStringLiteral("/dial sip:bob@localhost")});
        }
        // The call runs once both ends play into their speakers.
        const bool up = QTest::qWaitFor(
            [&] { return streamsOn(nearSink) > 0 && streamsOn(QStringLiteral("b_spk")) > 0; },
            30000);
        if (!up) {
            say(QStringLiteral("call %1 did not start").arg(call));
            ++failures;
        } else {
            QTest::qWait(1000);
            QProcess recorder;
            recorder.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
            recorder.start(
                QStringLiteral("parecord"),
                {QStringLiteral("--device=rec.monitor"), QStringLiteral("--rate=16000"),
                 QStringLiteral("--channels=4"), QStringLiteral("--format=s16le"),
                 QStringLiteral("--latency-msec=20"),
                 QStringLiteral("--channel-map=front-left,front-right,rear-left,rear-right"),
                 QStringLiteral("--file-format=wav"), stem + QStringLiteral(".wav")});
            recorder.waitForStarted(10000);
            QTest::qWait(500);
            QProcess player;
            player.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
            player.start(QStringLiteral("paplay"), {QStringLiteral("--device=feed"), stimulus});
            QTest::qWait(10000);
            QFile streams(stem + QStringLiteral(".streams"));
            if (streams.open(QIODevice::WriteOnly))
                streams.write((pactl({QStringLiteral("list"), QStringLiteral("sink-inputs")}) +
                               pactl({QStringLiteral("list"), QStringLiteral("source-outputs")}))
                                  .toUtf8());
            // The scheduling class and real-time priority each of the engine's threads got.
            if (party && party->processId() > 0) {
                QProcess ps;
                ps.start(QStringLiteral("ps"),
                         {QStringLiteral("-L"), QStringLiteral("-o"),
                          QStringLiteral("tid,cls,rtprio,ni,comm"), QStringLiteral("-p"),
                          QString::number(party->processId())});
                if (ps.waitForFinished(10000)) {
                    QFile threads(stem + QStringLiteral(".threads"));
                    if (threads.open(QIODevice::WriteOnly))
                        threads.write(ps.readAllStandardOutput());
                }
            }
            if (!QTest::qWaitFor([&] { return player.state() == QProcess::NotRunning; }, 60000))
                say(QStringLiteral("call %1: the stimulus did not end").arg(call));
            QTest::qWait(1500);
            endProcess(recorder, SIGINT);
        }
        if (party) {
            for (const QString &e : party->events) {
                if (e.startsWith(QStringLiteral("call ")))
                    callID = e.section(u' ', 1, 1);
            }
            if (!callID.isEmpty())
                party->core().hangupCall(callID, 0, QString());
            QTest::qWait(500);
            party->finish();
            QFile log(stem + QStringLiteral(".log"));
            if (log.open(QIODevice::WriteOnly))
                log.write(party->logs.join(u'\n').toUtf8());
            QFile sip(stem + QStringLiteral(".sip"));
            if (sip.open(QIODevice::WriteOnly))
                sip.write(registrar.dump().toUtf8());
            party.reset();
        }
        near.reset();
        // The far end is at rest again before the next call.
        if (!QTest::qWaitFor([] { return streamsOn(QStringLiteral("b_spk")) == 0; }, 20000))
            say(QStringLiteral("call %1: the far end still plays").arg(call));
        say(QStringLiteral("call %1 done").arg(call));
    }
    // The far end's own log, for why it ended a call.
    endProcess(far.process);
    QFile::remove(out + QStringLiteral("/far.log"));
    QFile::copy(work.path() + QStringLiteral("/bob/out.log"), out + QStringLiteral("/far.log"));
    return failures == 0 ? 0 : 1;
}
