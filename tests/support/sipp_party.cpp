#include "sipp_party.h"

#include "sip_registrar.h"

#include <QDir>

#include <csignal>
#include <sys/prctl.h>

SippParty::SippParty(const QString &scenario, const QString &service)
    : scenario_(
          QDir::cleanPath(qEnvironmentVariable("BRIVANE_TEST_DATA") + QStringLiteral("/../sip/")) +
          u'/' + scenario),
      service_(service), port_(SipRegistrar::freePort(true))
{}

SippParty::~SippParty()
{
    if (process_.state() != QProcess::NotRunning) {
        ::kill(pid_t(process_.processId()), SIGTERM);
        if (!process_.waitForFinished(3000)) {
            ::kill(pid_t(process_.processId()), SIGKILL);
            process_.waitForFinished(1000);
        }
    }
}

bool SippParty::start(const QStringList &extra)
{
    QStringList args{"-sf",
                     scenario_,
                     "-s",
                     service_,
                     "-i",
                     "127.0.0.1",
                     "-p",
                     QString::number(port_),
                     "-m",
                     "1",
                     "-t",
                     "u1",
                     "-nostdin",
                     "-timeout",
                     "20s",
                     "-timeout_error",
                     "-max_recv_loops",
                     "1000",
                     "-mp",
                     QString::number(SipRegistrar::freePort(true))};
    process_.setProcessChannelMode(QProcess::MergedChannels);
    // Ends with the test process, even one that crashed or was killed.
    process_.setChildProcessModifier([] {
        // The signal mask survives exec: a SIGTERM blocked in the thread that started the child
        // would never end it.
        sigset_t none;
        ::sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::signal(SIGTERM, SIG_DFL);
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    });
    process_.start(QStringLiteral("sipp"), args + keys_ + extra);
    return process_.waitForStarted(5000);
}

bool SippParty::startCalling(int registrarUdpPort)
{
    return start({QStringLiteral("127.0.0.1:%1").arg(registrarUdpPort)});
}

bool SippParty::startAnswering()
{
    return start({});
}

bool SippParty::finished(int timeoutMs)
{
    // waitForFinished() is false for a process that has already finished.
    const bool done =
        process_.state() == QProcess::NotRunning || process_.waitForFinished(timeoutMs);
    output_ += QString::fromUtf8(process_.readAll());
    output_ += QStringLiteral("\nexit code %1").arg(process_.exitCode());
    return done && process_.exitStatus() == QProcess::NormalExit && process_.exitCode() == 0;
}
