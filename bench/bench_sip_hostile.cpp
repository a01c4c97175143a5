// Memory after a hostile request: one INVITE whose From carries a 60,000-character display name,
// sent by a scripted caller (SIPp) through the real TLS registrar on loopback to an engine in this
// process, which refuses it (400); or one with a 60,000-character Contact the SIP stack's parser
// cannot read (unreadable:1), which the stack refuses itself. Reported, in MB: the resident set and
// the heap in use over every arena before it, once the refusal is seen, and 5 and 60 s later, the
// engine at rest. Needs kamailio and sipp on the PATH, as the SIP tests do.
#include "process_memory.h"
#include "sip_harness.h"
#include "sipp_party.h"

#include <QElapsedTimer>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

double residentMB()
{
    return ProcessMemory::residentKiB() / 1024.0;
}

double heapInUseMB()
{
    return ProcessMemory::heapInUseKiB() / 1024.0;
}

void wait(int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
}

// Sends one INVITE whose From name has `length` characters, refused by the engine's own guard
// (400 Header Too Long); or (`unreadable`) one whose Contact carries a parameter of that length
// that the SIP stack's parser cannot read, refused by the stack before any listener sees it (400
// Bad request). True once the refusal is seen.
bool sendHostile(SipRegistrar &registrar, int length, bool unreadable)
{
    SippParty caller(QStringLiteral("invite-headers.xml"), QStringLiteral("bob"));
    caller.setKey(QStringLiteral("from_name"),
                  unreadable ? QStringLiteral("Caller") : QString(length, u'N'));
    caller.setKey(QStringLiteral("to_name"), QStringLiteral("Bob"));
    // A slash is not allowed in a parameter: the Contact, which an INVITE must have, is unread.
    caller.setKey(QStringLiteral("contact_name"),
                  unreadable ? QStringLiteral("Caller\" <sip:caller@localhost>;x=/") +
                                   QString(length, u'N')
                             : QStringLiteral("Caller"));
    caller.setKey(QStringLiteral("extra"), QStringLiteral("Subject: call"));
    const qsizetype seen = registrar.received().size();
    if (!caller.startCalling(registrar.udpPort()) || !caller.finished(60000))
        return false;
    const QLatin1String refusal = unreadable ? QLatin1String("SIP/2.0 400 Bad request\r")
                                             : QLatin1String("SIP/2.0 400 Header Too Long\r");
    return registrar.waitForReceived(
        [&registrar, seen, refusal](const QString &m) {
            return m.startsWith(refusal) && registrar.received().size() > seen;
        },
        30000);
}

void BM_HostileFrom(benchmark::State &state)
{
    QTemporaryDir dir;
    SipRegistrar registrar;
    FileParty bob(QStringLiteral("bob"), dir.path());
    registrar.addUser(bob.user, bob.password);
    if (!registrar.start() || !bob.startAndRegister(registrar)) {
        state.SkipWithError("bob did not come online");
        return;
    }
    const bool unreadable = state.range(0) != 0;
    // A first refusal of a shorter name: what a refusal loads once is in place.
    if (!sendHostile(registrar, 2000, unreadable)) {
        state.SkipWithError("the first request was not refused");
        return;
    }
    wait(2000);
    for (auto _ : state) {
        bob.logs.clear();
        const double rssBefore = residentMB();
        const double heapBefore = heapInUseMB();
        if (!sendHostile(registrar, 60000, unreadable)) {
            state.SkipWithError("the hostile request was not refused");
            return;
        }
        const double rssAfter = residentMB();
        const double heapAfter = heapInUseMB();
        bob.logs.clear();
        wait(5000);
        const double rss5 = residentMB();
        const double heap5 = heapInUseMB();
        wait(55000);
        const double rss60 = residentMB();
        const double heap60 = heapInUseMB();
        state.counters["rss_before_MB"] = rssBefore;
        state.counters["rss_growth_refused_MB"] = rssAfter - rssBefore;
        state.counters["rss_growth_5s_MB"] = rss5 - rssBefore;
        state.counters["rss_growth_60s_MB"] = rss60 - rssBefore;
        state.counters["heap_growth_refused_MB"] = heapAfter - heapBefore;
        state.counters["heap_growth_5s_MB"] = heap5 - heapBefore;
        state.counters["heap_growth_60s_MB"] = heap60 - heapBefore;
    }
}
BENCHMARK(BM_HostileFrom)
    ->ArgName("unreadable")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
