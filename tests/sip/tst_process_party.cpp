// A party in a process of its own, as the other SIP tests use it: what it records and answers
// crosses the process boundary intact, it ends cleanly (unregistering) when told, a crash of it
// fails the waiting test at once, and it never outlives the test process.

#include "sip_harness.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <cstdio>

namespace {

constexpr const char *childVariable = "BRIVANE_TEST_PARTY_CHILD";

// True while the process runs (a zombie has ended already).
bool alive(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    return stat.open(QIODevice::ReadOnly) && !stat.readAll().contains(") Z ");
}

} // namespace

class TestProcessParty : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void eventsRepliesAndDigitsCrossTheProcess();
    void endOfInputUnregistersAndExits();
    void crashedPartyFailsTheWaitAtOnce();
    void partyEndsWhenTheTestProcessDies();

private:
    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<SipRegistrar> registrar_;
};

void TestProcessParty::init()
{
    dir_ = std::make_unique<QTemporaryDir>();
    registrar_ = std::make_unique<SipRegistrar>();
    registrar_->addUser(QStringLiteral("alice"), QStringLiteral("pw-test"));
    registrar_->addUser(QStringLiteral("bob"), QStringLiteral("pw-test"));
    QVERIFY(registrar_->start());
}

void TestProcessParty::cleanup()
{
    registrar_.reset();
    dir_.reset();
}

void TestProcessParty::eventsRepliesAndDigitsCrossTheProcess()
{
    FileParty alice(QStringLiteral("alice"), dir_->path());
    ProcessParty bob(QStringLiteral("bob"), dir_->path());
    QVERIFY(alice.startOnline(*registrar_, QStringLiteral("Alice de la Tour [2]")));
    QVERIFY(!bob.core().started());
    // A display name with spaces goes to the child whole.
    QVERIFY(bob.startOnline(*registrar_, QStringLiteral("Bob van der Berg")));
    QVERIFY(bob.core().started());
    QCOMPARE(bob.events.first(), QStringLiteral("reg connecting"));
    QVERIFY(!bob.logs.isEmpty());

    // Bob calls: what Alice receives names him as given.
    bob.core().placeCall(QStringLiteral("alice"), false);
    QVERIFY(alice.waitForEvent(QStringLiteral("incoming ")));
    const QString id = alice.incomingID();
    QVERIFY2(alice.events.contains(QStringLiteral("incoming %1 bob [Bob van der Berg] -").arg(id)),
             qPrintable(alice.events.join(u'\n')));
    QVERIFY(bob.waitForEvent(QStringLiteral("call %1 ringing 180 alice").arg(id)));
    QCOMPARE(bob.lastCallID, id);
    QCOMPARE(bob.core().callIDs(), QStringList{id});
    QCOMPARE(bob.core().callDiagnostics(QStringLiteral("nope")), QString());

    QStringList digits;
    bob.core().setDtmfObserver([&](const QString &callID, const QString &digit) {
        if (callID == id)
            digits << digit;
    });
    alice.core().answerCall(id);
    QVERIFY(bob.waitForEvent(QStringLiteral("media %1 secure").arg(id)));
    QTRY_VERIFY_WITH_TIMEOUT(
        bob.core().callDiagnostics(id).startsWith(QLatin1String("StreamsRunning")), 30000);
    QTRY_VERIFY_WITH_TIMEOUT(
        alice.core().callDiagnostics(id).startsWith(QLatin1String("StreamsRunning")), 30000);
    alice.core().sendDTMF(QStringLiteral("7*"), id);
    QTRY_COMPARE_WITH_TIMEOUT(digits.join(QString()), QStringLiteral("7*"), 30000);

    // Muting in the child shows in its answers; hanging up ends the call on both sides.
    bob.core().setMuted(true, {id}, {}, false);
    QTRY_COMPARE(bob.core().callDiagnostics(id), QStringLiteral("StreamsRunning muted"));
    bob.core().hangupCall(id, 0, QString());
    QVERIFY(alice.waitForEvent(QStringLiteral("call %1 ended").arg(id)));
    QVERIFY(bob.waitForEvent(QStringLiteral("call %1 ended").arg(id)));
    QTRY_VERIFY_WITH_TIMEOUT(bob.core().callIDs().isEmpty(), 30000);
    QTRY_COMPARE(bob.core().retainedCalls(), 0);

    // Alice calls back: an event with spaces in it comes back from the child whole.
    alice.core().placeCall(QStringLiteral("bob"), false);
    QVERIFY(bob.waitForEvent(QStringLiteral("incoming "), 30000));
    QVERIFY2(
        bob.events.contains(
            QStringLiteral("incoming %1 alice [Alice de la Tour [2]] -").arg(bob.incomingID())),
        qPrintable(bob.events.join(u'\n')));
    QVERIFY2(bob.finish(), qPrintable(bob.status()));
}

void TestProcessParty::endOfInputUnregistersAndExits()
{
    ProcessParty bob(QStringLiteral("bob"), dir_->path());
    QVERIFY(bob.startAndRegister(*registrar_));
    bob.closeInput();
    QVERIFY2(bob.finish(), qPrintable(bob.status()));
    QCOMPARE(bob.status(), QStringLiteral("exited with code 0"));
    QVERIFY(registrar_->waitForReceived([](const QString &m) {
        return m.startsWith(QLatin1String("REGISTER ")) && m.contains(QLatin1String("sip:bob@")) &&
               (m.contains(QLatin1String("Expires: 0\r")) ||
                m.contains(QLatin1String("expires=0")));
    }));
    // Commands after the end reach nothing, and say so without waiting.
    QVERIFY(!bob.core().started());
}

void TestProcessParty::crashedPartyFailsTheWaitAtOnce()
{
    ProcessParty bob(QStringLiteral("bob"), dir_->path());
    QVERIFY(bob.startAndRegister(*registrar_));
    const qint64 pid = bob.processId();
    QVERIFY(pid > 0);
    ::kill(pid_t(pid), SIGSEGV);
    // A wait for an event that can no longer come ends with the party, long before its timeout.
    QElapsedTimer timer;
    timer.start();
    QVERIFY(!bob.waitForEvent(QStringLiteral("incoming "), 120000));
    QVERIFY2(timer.elapsed() < 60000, qPrintable(QString::number(timer.elapsed())));
    QCOMPARE(bob.status(), QStringLiteral("crashed (signal %1)").arg(SIGSEGV));
    // So does a query, and the end reports the crash.
    QVERIFY(bob.core().callIDs().isEmpty());
    QCOMPARE(bob.core().retainedCalls(), -1);
    QVERIFY(!bob.finish());
}

void TestProcessParty::partyEndsWhenTheTestProcessDies()
{
    // A child copy of this test starts a party, tells its process ID, and is then killed without
    // any chance to clean up.
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(childVariable), dir_->path());
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {});
    QVERIFY(child.waitForStarted(5000));
    QByteArray output;
    const bool told = QTest::qWaitFor(
        [&] {
            output += child.readAllStandardOutput();
            return output.contains('\n');
        },
        30000);
    const qint64 pid = output.left(output.indexOf('\n')).trimmed().toLongLong();
    QVERIFY2(told && pid > 0, qPrintable(QString::fromUtf8(output + child.readAllStandardError())));
    QVERIFY(alive(pid));

    ::kill(pid_t(child.processId()), SIGKILL);
    QVERIFY(child.waitForFinished(5000));
    const bool ended = QTest::qWaitFor([&] { return !alive(pid); }, 20000);
    if (!ended)
        ::kill(pid_t(pid), SIGKILL); // nothing of it stays running
    QVERIFY2(ended, "the party outlived the process that started it");
}

// The child mode of partyEndsWhenTheTestProcessDies: start a party and wait to be killed.
static int runPartyChild(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    ProcessParty party(QStringLiteral("bob"), qEnvironmentVariable(childVariable));
    if (party.processId() <= 0 || party.core().started())
        return 1;
    std::printf("%lld\n", party.processId());
    std::fflush(stdout);
    return app.exec();
}

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsSet(childVariable))
        return runPartyChild(argc, argv);
    QCoreApplication app(argc, argv);
    TestProcessParty test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_process_party.moc"
