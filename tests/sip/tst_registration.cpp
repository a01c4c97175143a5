// Registration against a real TLS registrar on loopback.

#include "sip_harness.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QMutex>
#include <QRegularExpression>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>

class TestRegistration : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void startStopStart();
    void stopGoesOnWithoutTheMainThread();
    void registersWithUserAgentAndContact();
    void contactCarriesTheGivenInstance();
    void wrongPasswordFails();
    void untrustedServerIsRefused_data();
    void untrustedServerIsRefused();
    void registrarRestartComesBackOnline_data();
    void registrarRestartComesBackOnline();
    void displayChangeAndUnregister();
    void registerBeforeStartDoesNothing();
    void soundDevicesAreLookedForOnlyWhenNeeded();
    void soundDevicesAreLookedForWhenACallRings();
    void failedKeepAlivesForceOneReregistration();
    void networkChangeRegistersAgain();
};

// The library must write nothing to disk (no call log, databases or credentials): every test of
// this file runs with a private home folder, looked at when they are all done.
static QTemporaryDir *home = nullptr;

void TestRegistration::initTestCase()
{
    home = new QTemporaryDir;
    qputenv("HOME", home->path().toUtf8());
    qputenv("XDG_DATA_HOME", (home->path() + QStringLiteral("/.local/share")).toUtf8());
    qputenv("XDG_CONFIG_HOME", (home->path() + QStringLiteral("/.config")).toUtf8());
    qputenv("XDG_CACHE_HOME", (home->path() + QStringLiteral("/.cache")).toUtf8());
    // Where the library keeps its files by default: present, so that any file it opens is made.
    QDir(home->path()).mkpath(QStringLiteral(".local/share/linphone"));
    QDir(home->path()).mkpath(QStringLiteral(".config/linphone"));
}

void TestRegistration::cleanupTestCase()
{
    QStringList written;
    QDirIterator it(home->path(), QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // The sound system's client library keeps its runtime link there; it is not ours.
        if (!path.contains(QLatin1String("/.config/pulse/")))
            written << path;
    }
    QVERIFY2(written.isEmpty(), qPrintable(written.join(u'\n')));
    delete home;
}

void TestRegistration::startStopStart()
{
    SipRegistrar registrar;
    SipParty alice(QStringLiteral("alice"));
    QVERIFY(!alice.core().started());
    alice.core().stop(); // not started: nothing
    QVERIFY(alice.core().startWithCAFile(registrar.caFile()));
    QVERIFY(alice.core().started());
    QVERIFY(alice.core().startWithCAFile(registrar.caFile())); // second start: true, nothing new
    alice.core().stop();
    QVERIFY(!alice.core().started());
    QVERIFY(alice.core().startWithCAFile(QString())); // empty path: system roots
    QVERIFY(alice.core().started());
    alice.core().stop();
}

// Sign-out and quit stop a registered engine whose registrar may be slow to answer the
// un-registration: the teardown runs on the SIP thread while the window goes on turning, and its
// end is told on the main thread. A start asked for meanwhile runs after it.
void TestRegistration::stopGoesOnWithoutTheMainThread()
{
    SipRegistrar registrar;
    registrar.addUser(QStringLiteral("alice"), QStringLiteral("pw-test"));
    QVERIFY(registrar.start());
    SipParty alice(QStringLiteral("alice"));
    QVERIFY(alice.startOnline(registrar));
    QVERIFY(alice.core().callIDs().isEmpty()); // the SIP thread answers

    // The registrar answers nothing until let go: the un-registration stays pending.
    registrar.setFrozen(true);
    // The teardown waits on the SIP thread until the main thread has turned three times: a stop
    // that held the main thread would keep it waiting. However busy the machine, the main thread
    // turns before the teardown is over.
    auto turned = std::make_shared<QSemaphore>();
    auto mainThreadHeld = std::make_shared<std::atomic<bool>>(false);
    BXSipCore::TestOptions options;
    options.beforeTearDown = [turned, mainThreadHeld] {
        if (!turned->tryAcquire(3, 20000))
            *mainThreadHeld = true;
    };
    alice.core().setTestOptions(options);
    int turns = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, &ticker, [&] {
        ++turns;
        turned->release();
    });
    ticker.start(1);
    bool stopped = false;
    bool onMainThread = false;
    int turnsAtStop = -1;
    alice.core().unregister();
    alice.core().stop([&] {
        stopped = true;
        onMainThread = QThread::currentThread() == QCoreApplication::instance()->thread();
        turnsAtStop = turns;
    });
    alice.core().setTestOptions({});
    QVERIFY(!alice.core().started());
    QVERIFY(!stopped);
    // The main thread turns while the engine tears down.
    QTRY_VERIFY_WITH_TIMEOUT(stopped, 60000);
    QVERIFY2(!*mainThreadHeld, "the main thread was held during the teardown");
    QVERIFY(turnsAtStop >= 3);
    registrar.setFrozen(false);
    QVERIFY(onMainThread);

    // Started again after the stop: the new start follows the teardown and registers anew.
    const qsizetype mark = alice.events.size();
    QVERIFY(alice.core().startWithCAFile(registrar.caFile()));
    alice.registerAt(registrar);
    QVERIFY(alice.waitForEvent(QStringLiteral("reg online"), 30000, mark));
    // A stop of an engine that is not running still answers, later.
    alice.core().stop();
    bool answered = false;
    alice.core().stop([&] { answered = true; });
    QVERIFY(!answered);
    QTRY_VERIFY(answered);
}

void TestRegistration::registersWithUserAgentAndContact()
{
    SipRegistrar registrar;
    registrar.addUser(QStringLiteral("alice"), QStringLiteral("pw-test"));
    QVERIFY(registrar.start());
    SipParty alice(QStringLiteral("alice"));
    QVERIFY(alice.startOnline(registrar));
    // Events arrive on the main thread, "connecting" before "online".
    QVERIFY(!alice.offMainThread);
    QCOMPARE(alice.events.first(), QStringLiteral("reg connecting"));

    const QStringList registers = registrar.receivedRequests(QStringLiteral("REGISTER"), 1);
    QVERIFY(!registers.isEmpty());
    const QString last = registers.last();
    QVERIFY2(last.contains(QStringLiteral("\nUser-Agent: RedevovAvir/1.0.12 (macOS)\r")),
             qPrintable(last));
    const QString contact = last.section(QStringLiteral("\nContact: "), 1).section(u'\r', 0, 0);
    QVERIFY2(contact.contains(QStringLiteral("transport=tls")), qPrintable(contact));
    QVERIFY2(contact.contains(QStringLiteral(";ob")), qPrintable(contact));
    QVERIFY2(contact.contains(QStringLiteral("+sip.instance=\"<urn:uuid:")), qPrintable(contact));
    QVERIFY2(last.contains(QStringLiteral("From: \"Test User\" <sip:alice@localhost")),
             qPrintable(last));
    QVERIFY2(last.contains(QStringLiteral("Expires: 3600")) ||
                 contact.contains(QStringLiteral("expires=3600")),
             qPrintable(last));
    // Nothing written to disk by the library in the working folder or the home folder.
    alice.core().stop();
}

// The Contact of every REGISTER carries exactly the instance given, at every start of the engine:
// one binding per device at the registrar, however often the program starts.
void TestRegistration::contactCarriesTheGivenInstance()
{
    SipRegistrar registrar;
    registrar.addUser(QStringLiteral("alice"), QStringLiteral("pw-test"));
    QVERIFY(registrar.start());
    const QString instance = QStringLiteral("<urn:uuid:3f2a9c4e-1b7d-4e0a-9c55-7d1e2b3a4c5d>");
    for (int run = 0; run < 2; ++run) {
        SipParty alice(QStringLiteral("alice"));
        QVERIFY(alice.core().startWithCAFile(registrar.caFile()));
        alice.core().registerHost(registrar.host(), registrar.tlsPort(), alice.user, alice.password,
                                  QStringLiteral("Alice"), 3600, instance);
        QVERIFY(alice.waitForEvent(QStringLiteral("reg online")));
        alice.core().stop();
    }
    const QStringList registers = registrar.receivedRequests(QStringLiteral("REGISTER"), 2);
    QVERIFY(registers.size() >= 2);
    for (const QString &message : registers) {
        const QString contact =
            message.section(QStringLiteral("\nContact: "), 1).section(u'\r', 0, 0);
        if (contact == QLatin1String("*"))
            continue;
        QCOMPARE(contact.count(QStringLiteral("+sip.instance=")), 1);
        QVERIFY2(contact.contains(QStringLiteral("+sip.instance=\"") + instance + u'"'),
                 qPrintable(contact));
        // Outbound (the ";ob" Contact) pairs the instance with one flow.
        if (contact.contains(QLatin1String(";ob")))
            QVERIFY2(contact.contains(QLatin1String(";reg-id=1")), qPrintable(contact));
    }
}

void TestRegistration::wrongPasswordFails()
{
    SipRegistrar registrar;
    registrar.addUser(QStringLiteral("alice"), QStringLiteral("right"));
    QVERIFY(registrar.start());
    SipParty alice(QStringLiteral("alice"), QStringLiteral("wrong"));
    QVERIFY(alice.core().startWithCAFile(registrar.caFile()));
    alice.registerAt(registrar);
    QVERIFY(alice.waitForEvent(QStringLiteral("reg failed")));
    QCOMPARE(alice.findEvent(QStringLiteral("reg online")), -1);
}

void TestRegistration::untrustedServerIsRefused_data()
{
    QTest::addColumn<QString>("certificateName");
    QTest::addColumn<bool>("otherCA");
    QTest::newRow("unknown CA") << QStringLiteral("localhost") << true;
    QTest::newRow("wrong host name") << QStringLiteral("sip.elsewhere.test") << false;
}

void TestRegistration::untrustedServerIsRefused()
{
    QFETCH(QString, certificateName);
    QFETCH(bool, otherCA);
    SipRegistrar registrar(certificateName);
    registrar.addUser(QStringLiteral("alice"), QStringLiteral("pw-test"));
    QVERIFY(registrar.start());
    SipParty alice(QStringLiteral("alice"));
    QVERIFY(alice.core().startWithCAFile(otherCA ? registrar.otherCaFile() : registrar.caFile()));
    alice.registerAt(registrar);
    QVERIFY(alice.waitForEvent(QStringLiteral("reg connecting")));
    // The TLS handshake fails: the library reports a transport error, which stays "connecting".
    QVERIFY(alice.waitFor([](const QString &e) { return e == QLatin1String("reg connecting"); },
                          30000, 1));
    QCOMPARE(alice.findEvent(QStringLiteral("reg online")), -1);
    QCOMPARE(alice.findEvent(QStringLiteral("reg failed")), -1);
    QVERIFY(registrar.receivedRequests(QStringLiteral("REGISTER")).isEmpty());
}

// The registrar goes away with the connection and comes back: the engine registers again as soon
// as it accepts connections, and in any case well within the library's retry after a failed
// refresh (30 s), with the keep-alive period that the application uses.
void TestRegistration::registrarRestartComesBackOnline_data()
{
    QTest::addColumn<int>("downMs");
    QTest::newRow("restart") << 0;
    QTest::newRow("down for 3 s") << 3000;
}

void TestRegistration::registrarRestartComesBackOnline()
{
    QFETCH(int, downMs);
    SipRegistrar registrar;
    registrar.addUser(QStringLiteral("alice"), QStringLiteral("pw-test"));
    QVERIFY(registrar.start());
    SipParty alice(QStringLiteral("alice"));
    QVERIFY(alice.startOnline(registrar));
    const qsizetype mark = alice.events.size();
    registrar.stop();
    if (downMs > 0) {
        // The engine notices the loss while the registrar is away.
        QVERIFY(alice.waitForEvent(QStringLiteral("reg connecting"), 30000, mark));
        QTest::qWait(downMs);
        // The library's own next attempt is 30 s after the failed refresh.
        QVERIFY(!alice.logs.filter(QStringLiteral("next timer in 30000 ms for purpose [retry]"))
                     .isEmpty());
    }
    QVERIFY(registrar.start());
    QElapsedTimer timer;
    timer.start();
    QVERIFY(alice.waitForEvent(QStringLiteral("reg online"), 40000, mark));
    qInfo("online again %lld ms after the registrar accepted connections", timer.elapsed());
    // Within the 30 s retry of the library in any case, and much sooner through the engine's
    // own attempts (at most 8 s apart).
    QVERIFY2(timer.elapsed() < 35000, qPrintable(alice.events.join(u'\n')));
    QVERIFY2(timer.elapsed() < 10000, qPrintable(alice.events.join(u'\n')));
}

void TestRegistration::displayChangeAndUnregister()
{
    SipRegistrar registrar;
    registrar.addUser(QStringLiteral("alice"), QStringLiteral("pw-test"));
    QVERIFY(registrar.start());
    SipParty alice(QStringLiteral("alice"));
    QVERIFY(alice.startOnline(registrar));
    alice.core().updateDisplay(QStringLiteral("Front Desk"));
    QVERIFY(registrar.waitForReceived([](const QString &m) {
        return m.startsWith(QLatin1String("REGISTER ")) &&
               m.contains(QLatin1String("From: \"Front Desk\" <sip:alice@"));
    }));
    const qsizetype mark = alice.events.size();
    alice.core().unregister();
    QVERIFY(alice.waitForEvent(QStringLiteral("reg offline"), 30000, mark));
    QVERIFY(registrar.waitForReceived([](const QString &m) {
        return m.startsWith(QLatin1String("REGISTER ")) &&
               (m.contains(QLatin1String("Expires: 0\r")) ||
                m.contains(QLatin1String("expires=0")));
    }));
}

void TestRegistration::registerBeforeStartDoesNothing()
{
    SipRegistrar registrar;
    SipParty alice(QStringLiteral("alice"));
    alice.registerAt(registrar);
    // A stop's answer comes after whatever the engine made of the registration: its events
    // would be queued before it.
    bool answered = false;
    alice.core().stop([&answered] { answered = true; });
    QTRY_VERIFY_WITH_TIMEOUT(answered, 30000);
    QCoreApplication::processEvents();
    QVERIFY(alice.events.isEmpty());
}

// The engine signed in and idle does not look for sound devices: nothing uses them until a call,
// the audio test or the device lists need them. A list asked for without a rescan (the one asked
// at the start) waits for that look; one asked with a rescan (a screen that shows the devices, a
// device added or removed) looks for them, once.
void TestRegistration::soundDevicesAreLookedForOnlyWhenNeeded()
{
    SipRegistrar registrar;
    registrar.addUser(QStringLiteral("alice"), QStringLiteral("pw-test"));
    QVERIFY(registrar.start());
    SipParty alice(QStringLiteral("alice"));
    QVERIFY(alice.core().startWithCAFile(registrar.caFile()));
    bool startList = false;
    alice.core().audioDevicesLater(
        false, [&startList](const QList<BXAudioDevice> &) { startList = true; });
    alice.registerAt(registrar);
    QVERIFY(alice.waitForEvent(QStringLiteral("reg online")));
    // What the engine queued with the registrar's answer has run, and its log lines are in (they
    // come to this thread in two queued hops).
    alice.core().callIDs();
    for (int hop = 0; hop < 2; ++hop)
        QCoreApplication::sendPostedEvents();
    const auto looks = [&alice] {
        return alice.logs.filter(QStringLiteral("sound devices found"));
    };
    QVERIFY2(looks().isEmpty(), qPrintable(alice.logs.join(u'\n')));
    QVERIFY(!startList);
    bool shown = false;
    alice.core().audioDevicesLater(true, [&shown](const QList<BXAudioDevice> &) { shown = true; });
    QTRY_VERIFY_WITH_TIMEOUT(shown && startList, 20000);
    // The log line takes another way than the lists.
    QTRY_COMPARE(looks().size(), 1);
    // Listed again, they are not looked for again.
    alice.core().audioDevices();
    for (int hop = 0; hop < 2; ++hop)
        QCoreApplication::sendPostedEvents();
    QCOMPARE(looks().size(), 1);
}

// A call that comes in looks for the devices while it rings: the list asked for at the start is
// known before the user answers, and the answer does not wait for the look.
void TestRegistration::soundDevicesAreLookedForWhenACallRings()
{
    SipRegistrar registrar;
    registrar.addUser(QStringLiteral("alice"), QStringLiteral("pw-test"));
    registrar.addUser(QStringLiteral("bob"), QStringLiteral("pw-test"));
    QVERIFY(registrar.start());
    SipParty alice(QStringLiteral("alice"));
    SipParty bob(QStringLiteral("bob"));
    QVERIFY(bob.startOnline(registrar));
    QVERIFY(alice.core().startWithCAFile(registrar.caFile()));
    bool startList = false;
    alice.core().audioDevicesLater(
        false, [&startList](const QList<BXAudioDevice> &) { startList = true; });
    alice.registerAt(registrar);
    QVERIFY(alice.waitForEvent(QStringLiteral("reg online")));
    bob.core().placeCall(QStringLiteral("alice"), false);
    QVERIFY(alice.waitForEvent(QStringLiteral("incoming ")));
    QTRY_VERIFY_WITH_TIMEOUT(startList, 20000);
    QTRY_COMPARE(alice.logs.filter(QStringLiteral("sound devices found")).size(), 1);
    const QStringList calls = alice.core().callIDs();
    QCOMPARE(calls.size(), 1);
    alice.core().hangupCall(calls.constFirst(), 603, QString());
    QTRY_VERIFY_WITH_TIMEOUT(alice.core().callIDs().isEmpty(), 20000);
}

void TestRegistration::failedKeepAlivesForceOneReregistration()
{
    SipRegistrar registrar;
    registrar.addUser(QStringLiteral("alice"), QStringLiteral("pw-test"));
    QVERIFY(registrar.start());
    SipParty alice(QStringLiteral("alice"));
    // Every keep-alive check, as the engine made it: when, whether the registration was up, and
    // whether the check registered again.
    struct Check {
        std::chrono::steady_clock::time_point at;
        bool registered = false;
        bool reregistered = false;
    };
    QMutex mutex;
    QList<Check> checks;
    const auto seen = [&] {
        QMutexLocker lock(&mutex);
        return checks;
    };
    BXSipCore::TestOptions options;
    options.keepAlivePeriod = std::chrono::milliseconds(100);
    options.keepAliveChecked = [&](std::chrono::steady_clock::time_point at, bool registered,
                                   bool reregistered) {
        QMutexLocker lock(&mutex);
        checks << Check{at, registered, reregistered};
    };
    alice.core().setTestOptions(options);
    const auto forced = [&] {
        return alice.logs.count(
            QStringLiteral("sip: keep-alive failed 3 times, registering again"));
    };
    const auto reregistrations = [](const QList<Check> &list) {
        return std::count_if(list.begin(), list.end(),
                             [](const Check &check) { return check.reregistered; });
    };
    QVERIFY(alice.startOnline(registrar));
    // A check that finds the registration up forces nothing (checks that ran before the first
    // registration answered may have counted failures).
    QTRY_VERIFY_WITH_TIMEOUT(seen().size() > 0 && seen().last().registered, 30000);
    const qsizetype before = reregistrations(seen());

    registrar.stop();
    QTRY_COMPARE_WITH_TIMEOUT(reregistrations(seen()), before + 1, 30000);
    const QList<Check> untilForced = seen();
    const auto first = std::find_if(untilForced.begin(), untilForced.end(), [](const Check &check) {
                           return check.reregistered;
                       })->at;
    QTRY_VERIFY_WITH_TIMEOUT(forced() >= before + 1, 30000); // and the log says so
    // Failures go on every check, but a forced re-registration comes at most once every 2 s: the
    // checks of the 2 s after it fail, three in a row and more, without forcing another.
    QTRY_VERIFY_WITH_TIMEOUT(seen().last().at > first + std::chrono::seconds(2), 30000);
    qsizetype failures = 0;
    QString story; // each check: ms after the forced one, up or down, forced or not
    for (const Check &check : seen()) {
        story +=
            QStringLiteral("%1%2%3 ")
                .arg(
                    std::chrono::duration_cast<std::chrono::milliseconds>(check.at - first).count())
                .arg(check.registered ? "up" : "down")
                .arg(check.reregistered ? "!" : "");
    }
    // The longest run of failed checks in a row (a refresh under way may read as up for a
    // moment, which starts the count again).
    qsizetype run = 0;
    for (const Check &check : seen()) {
        if (check.at <= first || check.at >= first + std::chrono::milliseconds(1900))
            continue;
        QVERIFY2(!check.reregistered, qPrintable(story));
        run = check.registered ? 0 : run + 1;
        failures = std::max(failures, run);
    }
    QVERIFY2(failures >= 3, qPrintable(story));

    // Once registration is no longer wanted, the checks stop: nothing is forced any more. The
    // engine has taken the request once a query made after it is answered.
    alice.core().unregister();
    alice.core().callIDs();
    const qsizetype after = seen().size();
    // Past the 2 s limit of the last forced re-registration, and several periods more.
    const auto last = seen().last().at;
    QTRY_VERIFY_WITH_TIMEOUT(std::chrono::steady_clock::now() > last + std::chrono::seconds(3),
                             10000);
    alice.core().callIDs();
    QCOMPARE(seen().size(), after);
    // Each forced re-registration said so in the log, once.
    QTRY_COMPARE_WITH_TIMEOUT(forced(), reregistrations(seen()), 30000);
}

void TestRegistration::networkChangeRegistersAgain()
{
    SipRegistrar registrar;
    registrar.addUser(QStringLiteral("alice"), QStringLiteral("pw-test"));
    QVERIFY(registrar.start());
    SipParty alice(QStringLiteral("alice"));
    QVERIFY(alice.startOnline(registrar));
    const qsizetype registers = registrar.receivedRequests(QStringLiteral("REGISTER"), 1).size();
    const qsizetype mark = alice.events.size();
    alice.core().handleNetworkChange();
    QVERIFY(alice.waitForEvent(QStringLiteral("reg online"), 30000, mark));
    QVERIFY(registrar.receivedRequests(QStringLiteral("REGISTER"), registers + 1).size() >
            registers);
}

QTEST_GUILESS_MAIN(TestRegistration)
#include "tst_registration.moc"
