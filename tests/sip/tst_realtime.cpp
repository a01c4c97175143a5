// The audio threads' priority for a desktop user the system refuses real time: the engine asks the
// desktop's real-time service, here a fake of it on a private bus that grants, refuses or never
// answers. The test process gives up the right to raise priorities before any engine thread is
// made, as an ordinary user has none; the fake takes it back for a moment to grant what it grants,
// as the real service does for its callers.

#include "bx_realtime.h"
#include "private_pulse.h"
#include "sip_harness.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QFile>
#include <QMutex>
#include <QScopeGuard>
#include <QTest>
#include <QThread>

#include <linux/capability.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

// Sets or clears CAP_SYS_NICE in the calling thread's effective set (it stays permitted).
bool mayRaisePriorities(bool may)
{
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2] = {};
    if (syscall(SYS_capget, &header, data) != 0)
        return false;
    const unsigned bit = 1U << (CAP_SYS_NICE % 32);
    if (may)
        data[CAP_SYS_NICE / 32].effective |= bit;
    else
        data[CAP_SYS_NICE / 32].effective &= ~bit;
    return syscall(SYS_capset, &header, data) == 0;
}

constexpr int fakeMaxPriority = 7;
constexpr int fakeMinNice = -9;
constexpr qlonglong fakeRTTimeMax = 150000;

// The desktop's real-time service as it answers its callers.
class FakeRtkit : public QDBusVirtualObject
{
public:
    enum class Mode { grant, refuseRealtime, refuseAll, silent };
    struct Asked {
        QString method;
        qulonglong tid = 0;
        qlonglong level = 0;
        // The caller's RLIMIT_RTTIME when it asked, in us.
        qulonglong rttime = 0;
    };

    void setMode(Mode mode)
    {
        QMutexLocker lock(&mutex_);
        mode_ = mode;
    }
    QList<Asked> asked()
    {
        QMutexLocker lock(&mutex_);
        return asked_;
    }
    std::optional<Asked> askedFor(pid_t tid)
    {
        const QList<Asked> all = asked();
        for (const Asked &a : all) {
            if (a.tid == qulonglong(tid))
                return a;
        }
        return std::nullopt;
    }

    QString introspect(const QString &) const override { return {}; }

    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        Mode mode;
        {
            QMutexLocker lock(&mutex_);
            mode = mode_;
        }
        if (message.interface() == QLatin1String("org.freedesktop.DBus.Properties") &&
            message.member() == QLatin1String("Get") && message.arguments().size() == 2) {
            const QString name = message.arguments().at(1).toString();
            QVariant value;
            if (name == QLatin1String("MaxRealtimePriority"))
                value = fakeMaxPriority;
            else if (name == QLatin1String("MinNiceLevel"))
                value = fakeMinNice;
            else if (name == QLatin1String("RTTimeUSecMax"))
                value = fakeRTTimeMax;
            if (mode == Mode::silent)
                return true;
            connection.send(value.isValid()
                                ? message.createReply(QVariant::fromValue(QDBusVariant(value)))
                                : message.createErrorReply(
                                      QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs"),
                                      QStringLiteral("no such property")));
            return true;
        }
        const bool realtime = message.member() == QLatin1String("MakeThreadRealtime");
        const bool high = message.member() == QLatin1String("MakeThreadHighPriority");
        if (message.interface() != QLatin1String("org.freedesktop.RealtimeKit1") ||
            (!realtime && !high) || message.arguments().size() != 2)
            return false;
        rlimit limit{};
        getrlimit(RLIMIT_RTTIME, &limit);
        Asked a{message.member(), message.arguments().at(0).toULongLong(),
                message.arguments().at(1).toLongLong(), qulonglong(limit.rlim_max)};
        {
            QMutexLocker lock(&mutex_);
            asked_ << a;
        }
        if (mode == Mode::silent)
            return true;
        auto refuse = [&](const char *why) {
            connection.send(
                message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.AccessDenied"),
                                         QString::fromLatin1(why)));
            return true;
        };
        if (mode == Mode::refuseAll || (realtime && mode == Mode::refuseRealtime))
            return refuse("not allowed");
        // As the service does: only for a process that limits its real-time processor time, and
        // within its own limits.
        if (realtime && (a.rttime > qulonglong(fakeRTTimeMax) || a.level > fakeMaxPriority))
            return refuse("limits not respected");
        if (high && a.level < fakeMinNice)
            return refuse("nice level too low");
        mayRaisePriorities(true);
        bool done = false;
        if (realtime) {
            sched_param param{};
            param.sched_priority = int(a.level);
            done = sched_setscheduler(pid_t(a.tid), SCHED_RR | SCHED_RESET_ON_FORK, &param) == 0;
        } else {
            done = setpriority(PRIO_PROCESS, id_t(a.tid), int(a.level)) == 0;
        }
        mayRaisePriorities(false);
        if (!done)
            return refuse("the system refused");
        connection.send(message.createReply());
        return true;
    }

private:
    QMutex mutex_;
    Mode mode_ = Mode::grant;
    QList<Asked> asked_;
};

// A thread of the process that waits until it is let go.
class Waiter
{
public:
    Waiter()
        : thread_([this] {
              std::unique_lock lock(mutex_);
              tid_ = pid_t(syscall(SYS_gettid));
              changed_.notify_all();
              changed_.wait(lock, [this] { return done_; });
          })
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return tid_ != 0; });
    }
    ~Waiter()
    {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }
    pid_t tid() const { return tid_; }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool done_ = false;
    pid_t tid_ = 0;
    std::thread thread_;
};

int policyOf(pid_t tid)
{
    return sched_getscheduler(tid) & ~SCHED_RESET_ON_FORK;
}

int priorityOf(pid_t tid)
{
    sched_param param{};
    sched_getparam(tid, &param);
    return param.sched_priority;
}

int niceOf(pid_t tid)
{
    errno = 0;
    return getpriority(PRIO_PROCESS, id_t(tid));
}

QString threadName(pid_t tid)
{
    QFile comm(QStringLiteral("/proc/self/task/%1/comm").arg(tid));
    if (!comm.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(comm.readAll()).trimmed();
}

QString summary()
{
    return QString::fromStdString(BXRealtime::summary());
}

} // namespace

class TestRealtime : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void theSystemIsAskedFirst();
    void aRefusedThreadAsksTheService_data();
    void aRefusedThreadAsksTheService();
    void theAudioThreadsOfACallAreRaised();
    void aServiceThatNeverAnswersHoldsNothingUp();

private:
    // The fake answers on a thread of its own, as the service would in its own process, while
    // the test's thread waits.
    QThread fakeThread_;
    FakeRtkit fake_;
    QDBusConnection bus_{QString()};
};

void TestRealtime::initTestCase()
{
    // The fake grants as the real service does, with the right to raise any thread's priority:
    // the tests run as root, and give that right up for the rest of the process.
    if (geteuid() != 0)
        QSKIP("the fake real-time service needs root's right to raise priorities");
    // The private session bus stands in for the system bus.
    const QByteArray address = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    QVERIFY(!address.isEmpty());
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", address);
    bus_ = QDBusConnection::connectToBus(QString::fromLatin1(address), QStringLiteral("fake"));
    QVERIFY(bus_.isConnected());
    fake_.moveToThread(&fakeThread_);
    fakeThread_.start();
    QVERIFY(bus_.registerVirtualObject(QStringLiteral("/org/freedesktop/RealtimeKit1"), &fake_));
    QVERIFY(bus_.registerService(QStringLiteral("org.freedesktop.RealtimeKit1")));
}

void TestRealtime::cleanupTestCase()
{
    bus_.unregisterObject(QStringLiteral("/org/freedesktop/RealtimeKit1"));
    QDBusConnection::disconnectFromBus(QStringLiteral("fake"));
    fakeThread_.quit();
    fakeThread_.wait();
}

void TestRealtime::theSystemIsAskedFirst()
{
    // While the process may raise priorities (the tests run as root), the system grants real time
    // at once and the service is not asked.
    Waiter media;
    Waiter sound;
    BXRealtime::raise(media.tid(), BXRealtime::Role::media);
    BXRealtime::raise(sound.tid(), BXRealtime::Role::soundServer);
    QCOMPARE(policyOf(media.tid()), SCHED_RR);
    QCOMPARE(priorityOf(media.tid()), sched_get_priority_max(SCHED_RR));
    QCOMPARE(policyOf(sound.tid()), SCHED_RR);
    QCOMPARE(priorityOf(sound.tid()), sched_get_priority_min(SCHED_RR));
    QVERIFY(BXRealtime::waitIdle(std::chrono::seconds(10)));
    QVERIFY(fake_.asked().isEmpty());
    QVERIFY2(summary().contains(QStringLiteral("media thread: real time 99 by the system (1)")),
             qPrintable(summary()));

    // From here on the process is an ordinary user's: no right to raise priorities, no real-time
    // allowance, before any thread the engine makes.
    rlimit none{0, 0};
    QCOMPARE(setrlimit(RLIMIT_RTPRIO, &none), 0);
    QVERIFY(mayRaisePriorities(false));
    Waiter refused;
    sched_param param{};
    param.sched_priority = 1;
    QCOMPARE(sched_setscheduler(refused.tid(), SCHED_RR, &param), -1);
}

void TestRealtime::aRefusedThreadAsksTheService_data()
{
    QTest::addColumn<FakeRtkit::Mode>("mode");
    QTest::addColumn<BXRealtime::Role>("role");
    QTest::addColumn<QStringList>("methods");
    QTest::addColumn<int>("policy");
    QTest::addColumn<int>("level"); // the real-time priority, or the nice level
    QTest::addColumn<QString>("outcome");
    const QString realtime = QStringLiteral("MakeThreadRealtime");
    const QString high = QStringLiteral("MakeThreadHighPriority");
    // The highest priority the service allows, below the system's 99.
    QTest::newRow("media, granted")
        << FakeRtkit::Mode::grant << BXRealtime::Role::media << QStringList{realtime} << SCHED_RR
        << fakeMaxPriority << QStringLiteral("real time 7 by rtkit");
    QTest::newRow("sound server, granted")
        << FakeRtkit::Mode::grant << BXRealtime::Role::soundServer << QStringList{realtime}
        << SCHED_RR << 1 << QStringLiteral("real time 1 by rtkit");
    QTest::newRow("real time refused, a nice level granted")
        << FakeRtkit::Mode::refuseRealtime << BXRealtime::Role::media << QStringList{realtime, high}
        << SCHED_OTHER << fakeMinNice
        << QStringLiteral("nice -9 by rtkit (real time: rtkit refused "
                          "(org.freedesktop.DBus.Error.AccessDenied))");
    QTest::newRow("everything refused")
        << FakeRtkit::Mode::refuseAll << BXRealtime::Role::soundServer
        << QStringList{realtime, high} << SCHED_OTHER << 0
        << QStringLiteral("the ordinary priority: rtkit refused "
                          "(org.freedesktop.DBus.Error.AccessDenied)");
}

void TestRealtime::aRefusedThreadAsksTheService()
{
    QFETCH(FakeRtkit::Mode, mode);
    QFETCH(BXRealtime::Role, role);
    QFETCH(QStringList, methods);
    QFETCH(int, policy);
    QFETCH(int, level);
    QFETCH(QString, outcome);
    fake_.setMode(mode);
    Waiter thread;
    const int niceBefore = niceOf(thread.tid());
    BXRealtime::raise(thread.tid(), role);
    QVERIFY(BXRealtime::waitIdle(std::chrono::seconds(30)));
    QStringList asked;
    for (const FakeRtkit::Asked &a : fake_.asked()) {
        if (a.tid != qulonglong(thread.tid()))
            continue;
        asked << a.method;
        // The process limited its real-time processor time as the service requires.
        QVERIFY2(a.rttime <= qulonglong(fakeRTTimeMax), qPrintable(QString::number(a.rttime)));
    }
    QCOMPARE(asked, methods);
    QCOMPARE(policyOf(thread.tid()), policy);
    if (policy == SCHED_RR)
        QCOMPARE(priorityOf(thread.tid()), level);
    else
        QCOMPARE(niceOf(thread.tid()), level == 0 ? niceBefore : level);
    QVERIFY2(summary().contains(outcome), qPrintable(summary()));
    // Asked once per thread.
    BXRealtime::raise(thread.tid(), role);
    QVERIFY(BXRealtime::waitIdle(std::chrono::seconds(30)));
    int times = 0;
    for (const FakeRtkit::Asked &a : fake_.asked())
        times += a.tid == qulonglong(thread.tid()) ? 1 : 0;
    QCOMPARE(times, methods.size());
}

void TestRealtime::theAudioThreadsOfACallAreRaised()
{
    // The microphone monitor runs a media graph as a call does: its media thread and the threads
    // between it and the sound server are all refused real time by the system, and granted it by
    // the service.
    fake_.setMode(FakeRtkit::Mode::grant);
    PrivatePulse pulse;
    QVERIFY(pulse.start());
    const qsizetype before = fake_.asked().size();
    SipEngine engine;
    QVERIFY(engine.core().startWithCAFile(QString()));
    QVERIFY(engine.startMicMonitor([](float) {}));
    auto granted = [&](int priority) {
        const QList<FakeRtkit::Asked> asked = fake_.asked().mid(before);
        QList<pid_t> tids;
        for (const FakeRtkit::Asked &a : asked) {
            if (a.method == QLatin1String("MakeThreadRealtime") && a.level == priority)
                tids << pid_t(a.tid);
        }
        return tids;
    };
    // The media thread at the highest priority allowed, the reader's and the writer's threads at
    // the lowest.
    QTRY_VERIFY_WITH_TIMEOUT(granted(fakeMaxPriority).size() == 1 && granted(1).size() >= 2, 30000);
    const pid_t media = granted(fakeMaxPriority).constFirst();
    QCOMPARE(policyOf(media), SCHED_RR);
    QCOMPARE(priorityOf(media), fakeMaxPriority);
    // Only the sound library's own connection threads: never the thread that opened a
    // connection (the engine's), which its first callback may run on.
    for (const pid_t sound : granted(1)) {
        if (policyOf(sound) < 0) // a thread of the library's may have ended since
            continue;
        QCOMPARE(priorityOf(sound), 1);
        QCOMPARE(threadName(sound), QStringLiteral("threaded-ml"));
    }
    QVERIFY(BXRealtime::waitIdle(std::chrono::seconds(30)));
    const QString realtime = engine.core().callAudio().realtime;
    QVERIFY2(realtime.contains(QStringLiteral("real time 7 by rtkit")) &&
                 realtime.contains(QStringLiteral("real time 1 by rtkit")),
             qPrintable(realtime));
    engine.core().stopAudioTest();
    QTRY_COMPARE(pulse.streams(true), 0);
}

void TestRealtime::aServiceThatNeverAnswersHoldsNothingUp()
{
    // Last: a service that never answered is left alone for a while. Its answer is awaited longer
    // than a loaded machine takes to start the monitor's two streams and list them: what is
    // checked is that they play before the engine gives up on the service, whatever the load (at
    // its 1.5 s, the streams' start alone outlasted it at a load of 45-65).
    fake_.setMode(FakeRtkit::Mode::silent);
    BXRealtime::setAnswerTimeout(std::chrono::seconds(10));
    const auto restore = qScopeGuard([] {
        BXRealtime::setAnswerTimeout(std::chrono::milliseconds(BXRealtime::answerTimeoutMs));
    });
    PrivatePulse pulse;
    QVERIFY(pulse.start());
    const qsizetype before = fake_.asked().size();
    SipEngine engine;
    QVERIFY(engine.core().startWithCAFile(QString()));
    QVERIFY(engine.startMicMonitor([](float) {}));
    // The monitor plays while the service has not answered.
    QTRY_VERIFY_WITH_TIMEOUT(fake_.asked().size() > before, 30000);
    QTRY_VERIFY_WITH_TIMEOUT(pulse.playingStreams() >= 1, 30000);
    QVERIFY(!summary().contains(QStringLiteral("did not answer")));
    // Then the thread runs as an ordinary one, and says why.
    QTRY_VERIFY_WITH_TIMEOUT(summary().contains(QStringLiteral("the ordinary priority: rtkit did "
                                                               "not answer")),
                             60000);
    QVERIFY(BXRealtime::waitIdle(std::chrono::seconds(30)));
    // Threads refused meanwhile are not asked for: one question went unanswered.
    Waiter later;
    const qsizetype asked = fake_.asked().size();
    BXRealtime::raise(later.tid(), BXRealtime::Role::media);
    QVERIFY(BXRealtime::waitIdle(std::chrono::seconds(30)));
    QCOMPARE(fake_.asked().size(), asked);
    QCOMPARE(policyOf(later.tid()), SCHED_OTHER);
    engine.core().stopAudioTest();
    QTRY_COMPARE(pulse.streams(true), 0);
}

QTEST_GUILESS_MAIN(TestRealtime)
#include "tst_realtime.moc"
