// The engine at rest, registered at a real TLS registrar on loopback: it sleeps in the SIP
// stack's loop, the stack's timers still refresh the registration and the line-state
// subscriptions, and a call that comes meanwhile is taken at once.

#include "sip_harness.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>

#include <arpa/inet.h>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/socket.h>

class TestRest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void restingEngineLeavesTheLibraryAlone();
    void refreshesGoOutAtRest();
    void callsArriveAtRest();

private:
    static bool waitForRest(SipParty &party);
    static qint64 segmentsFrom(int port);
};

// The TCP segments this process's connections to `port` on loopback have received so far (the
// registrar's answers to the keep-alives among them), or -1 when there is no such connection.
qint64 TestRest::segmentsFrom(int port)
{
    qint64 total = -1;
    const QStringList fds = QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::NoDotAndDotDot);
    for (const QString &name : fds) {
        const int fd = name.toInt();
        sockaddr_storage peer{};
        socklen_t length = sizeof(peer);
        if (getpeername(fd, reinterpret_cast<sockaddr *>(&peer), &length) != 0)
            continue;
        int peerPort = -1;
        if (peer.ss_family == AF_INET)
            peerPort = ntohs(reinterpret_cast<const sockaddr_in &>(peer).sin_port);
        else if (peer.ss_family == AF_INET6)
            peerPort = ntohs(reinterpret_cast<const sockaddr_in6 &>(peer).sin6_port);
        if (peerPort != port)
            continue;
        tcp_info info{};
        socklen_t size = sizeof(info);
        if (getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &size) != 0)
            continue;
        total = std::max<qint64>(total, 0) + info.tcpi_segs_in;
    }
    return total;
}

bool TestRest::waitForRest(SipParty &party)
{
    return QTest::qWaitFor([&] { return party.core().pace().resting; }, 15000);
}

void TestRest::restingEngineLeavesTheLibraryAlone()
{
    SipRegistrar registrar;
    registrar.addUser(QStringLiteral("alice"), QStringLiteral("pw-test"));
    QVERIFY(registrar.start());
    SipParty alice(QStringLiteral("alice"));
    // Keep-alives every 100 ms: many of them while the engine rests.
    BXSipCore::TestOptions options;
    options.keepAlivePeriod = std::chrono::milliseconds(100);
    alice.core().setTestOptions(options);
    QVERIFY(alice.startOnline(registrar));
    QVERIFY(waitForRest(alice));
    const BXSipCore::Pace before = alice.core().pace();
    QVERIFY(before.inStack);
    const qsizetype mark = alice.events.size();
    // Keep-alives and the registrar's answers to them, handled by the stack alone: at least 25
    // answers, over longer than a rest on a timer would last (2 s).
    const qint64 segments = segmentsFrom(registrar.tlsPort());
    QVERIFY(segments >= 0);
    QElapsedTimer resting;
    resting.start();
    QVERIFY(QTest::qWaitFor(
        [&] {
            return segmentsFrom(registrar.tlsPort()) >= segments + 25 && resting.elapsed() > 2500;
        },
        60000));
    const BXSipCore::Pace after = alice.core().pace();
    QVERIFY(after.resting);
    QCOMPARE(after.runs, before.runs);
    QCOMPARE(alice.events.mid(mark), QStringList());
}

void TestRest::refreshesGoOutAtRest()
{
    // Registrations of 4 s and subscriptions of at most 4 s: the stack refreshes both 3.6 s
    // after each was granted, while the engine rests.
    SipRegistrar registrar;
    registrar.setExpiryLimits(1, 4);
    registrar.addUser(QStringLiteral("alice"), QStringLiteral("pw-test"));
    QVERIFY(registrar.start());
    SipParty alice(QStringLiteral("alice"));
    QVERIFY(alice.core().startWithCAFile(registrar.caFile()));
    alice.core().registerHost(registrar.host(), registrar.tlsPort(), alice.user, alice.password,
                              QStringLiteral("Alice"), 4, partyInstance(alice.user));
    QVERIFY(alice.waitForEvent(QStringLiteral("reg online")));
    const qsizetype subscribed = alice.events.size();
    alice.core().subscribeBLF({QStringLiteral("201")}, registrar.host());
    QVERIFY(alice.waitForEvent(QStringLiteral("blf 201 "), 10000, subscribed));
    QVERIFY(alice.waitFor([](const QString &e) { return e.endsWith(QLatin1String(" known")); },
                          10000, subscribed));

    // The registrar's answers that grant them.
    auto granted = [&](const QString &method) {
        const QString cseq = QStringLiteral(" ") + method + QStringLiteral("\r");
        qsizetype count = 0;
        for (const QString &message : registrar.sent()) {
            if (message.startsWith(QLatin1String("SIP/2.0 200 ")) && message.contains(cseq))
                ++count;
        }
        return count;
    };
    for (int round = 0; round < 2; ++round) {
        QVERIFY(waitForRest(alice));
        const qsizetype mark = alice.events.size();
        const qsizetype registrations = granted(QStringLiteral("REGISTER"));
        const qsizetype subscriptions = granted(QStringLiteral("SUBSCRIBE"));
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         return granted(QStringLiteral("REGISTER")) > registrations &&
                                granted(QStringLiteral("SUBSCRIBE")) > subscriptions;
                     },
                     15000),
                 qPrintable(QStringLiteral("round %1: %2 registrations and %3 subscriptions "
                                           "granted before, %4 and %5 now")
                                .arg(round)
                                .arg(registrations)
                                .arg(subscriptions)
                                .arg(granted(QStringLiteral("REGISTER")))
                                .arg(granted(QStringLiteral("SUBSCRIBE")))));
        // Refreshed, not lost: no registration or line state went away meanwhile.
        for (const QString &event : alice.events.mid(mark)) {
            QVERIFY2(!event.startsWith(QLatin1String("reg ")) || event == "reg online",
                     qPrintable(event));
            QVERIFY2(!event.endsWith(QLatin1String(" unknown")), qPrintable(event));
        }
    }
}

void TestRest::callsArriveAtRest()
{
    QTemporaryDir dir;
    SipRegistrar registrar;
    FileParty alice(QStringLiteral("alice"), dir.path());
    ProcessParty bob(QStringLiteral("bob"), dir.path());
    registrar.addUser(alice.user, alice.password);
    registrar.addUser(bob.user, bob.password);
    QVERIFY(registrar.start());
    QVERIFY(alice.startAndRegister(registrar));
    QVERIFY(bob.startAndRegister(registrar));
    for (int call = 0; call < 2; ++call) {
        QVERIFY(waitForRest(alice));
        const qsizetype aliceMark = alice.events.size();
        const qsizetype bobMark = bob.events.size();
        const QString id = connectCall(bob, alice);
        QVERIFY2(!id.isEmpty(), qPrintable(alice.events.mid(aliceMark).join(QStringLiteral("; "))));
        alice.core().hangupCall(id, 0, QString());
        QVERIFY(alice.waitForEvent(QStringLiteral("call %1 ended").arg(id), 30000, aliceMark));
        QVERIFY(bob.waitForEvent(QStringLiteral("call %1 ended").arg(id), 30000, bobMark));
    }
}

QTEST_GUILESS_MAIN(TestRest)
#include "tst_rest.moc"
