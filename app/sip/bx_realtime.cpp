/*
 * Gives threads real-time scheduling, first by asking the kernel on the caller's own thread and,
 * where that fails, by asking rtkit over the system bus from a worker thread. raise() settles the
 * direct cases itself and queues the rest; run() takes the requests one by one through handle(),
 * closes the bus connection and ends once none is left. Each outcome goes through record() to the
 * log and to the counts that summary() prints. The queue, the running flag and the outcomes are
 * shared under one mutex, which is not held while a bus call waits. The connection, the limits and
 * the silence deadline belong to the worker, and a new worker starts only after the former one was
 * joined.
 */
#include "bx_realtime.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QString>
#include <QVariant>

#include <bctoolbox/logging.h>

#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <utility>
#include <vector>

namespace BXRealtime {
namespace {

// Serves as bus name, as interface of the calls and as the interface whose properties are read.
const char *const service = "org.freedesktop.RealtimeKit1";
const char *const path = "/org/freedesktop/RealtimeKit1";
// A connection under its own name can be closed by the worker without closing the system bus
// connection that Qt shares with other code.
const char *const connectionName = "brivane-realtime";

// Atomic because it may be set while the worker reads it; a change counts from the next bus call
// on.
std::atomic<int> answerWaitMs{answerTimeoutMs};

const char *roleName(Role role)
{
    return role == Role::media ? "media thread" : "sound-server threads";
}

// On Linux this is 99 for the media thread and 1 for the sound-server threads, so that a media
// thread ready to run goes before them. rtkit or the user's limit may bring the first figure down
// later.
int wantedPriority(Role role)
{
    return role == Role::media ? sched_get_priority_max(SCHED_RR)
                               : sched_get_priority_min(SCHED_RR);
}

// When the thread started, in clock ticks since boot (0 when it is gone): with its id, it names
// one thread for the life of the process, ids being reused.
unsigned long long threadStart(pid_t tid)
{
    char name[64];
    std::snprintf(name, sizeof name, "/proc/self/task/%d/stat", int(tid));
    std::FILE *f = std::fopen(name, "re");
    if (!f)
        return 0;
    char text[1024] = {};
    const std::size_t n = std::fread(text, 1, sizeof text - 1, f);
    std::fclose(f);
    text[n] = '\0';
    // The command name is in parentheses and may hold blanks: the fields count from its end.
    const char *rest = std::strrchr(text, ')');
    if (!rest)
        return 0;
    unsigned long long start = 0;
    // The closing parenthesis ends field 2, so the blank right after it leads to field 3 (the
    // state), and the twentieth blank leads to field 22, the start time.
    int field = 2;
    for (const char *p = rest + 1; *p; ++p) {
        if (*p == ' ') {
            ++field;
            if (field == 22) {
                start = std::strtoull(p + 1, nullptr, 10);
                break;
            }
        }
    }
    return start;
}

// The start time travels with the id so that handle() can tell a thread that ended in the queue
// from a new one that got the same id.
struct Request {
    pid_t tid = 0;
    unsigned long long start = 0;
    Role role = Role::media;
};

// The fallbacks stand for any limit that rtkit answers with an error instead of a value.
struct Limits {
    int maxRealtimePriority = fallbackMaxRealtimePriority;
    int minNiceLevel = fallbackMinNiceLevel;
    long long rttimeUSecMax = fallbackRTTimeUSecMax;
};

// What rtkit said to one call: its answer, or why there is none.
struct Reply {
    bool ok = false;
    bool silent = false; // no answer in time
    QVariant value;
    QString error; // the error's name
    QString message;
};

class Broker
{
public:
    ~Broker()
    {
        // Dropping the queue leaves the worker at most the request in hand. The lock must be
        // released before the join, because the worker takes it once more to end; that request may
        // still wait for its bus answers.
        std::unique_lock lock(m_mutex);
        m_queue.clear();
        lock.unlock();
        if (m_worker.joinable())
            m_worker.join();
    }

    void raise(pid_t tid, Role role)
    {
        const unsigned long long start = threadStart(tid);
        if (start == 0)
            return;
        {
            std::lock_guard lock(m_mutex);
            // A thread is tried once, whatever comes of it: a second call for the same id and
            // start time returns here. An id reused by a later thread has another start time and
            // passes.
            if (!m_asked.insert({tid, start}).second)
                return;
        }
        sched_param param{};
        const int policy = sched_getscheduler(tid);
        if (policy < 0)
            return;
        // The kernel may report the reset-on-fork flag within the policy, so it is masked off
        // before the comparison.
        if ((policy & ~SCHED_RESET_ON_FORK) == SCHED_RR ||
            (policy & ~SCHED_RESET_ON_FORK) == SCHED_FIFO) {
            sched_getparam(tid, &param);
            record(role, tid,
                   "real time " + std::to_string(param.sched_priority) + " by the system", false);
            return;
        }
        // The system first: a privileged process, or up to the user's real-time limit.
        const int wanted = wantedPriority(role);
        param.sched_priority = wanted;
        if (sched_setscheduler(tid, SCHED_RR, &param) == 0) {
            record(role, tid, "real time " + std::to_string(wanted) + " by the system", false);
            return;
        }
        rlimit limit{};
        // errno is tested first, before getrlimit() can change it. With a wanted priority of 99
        // and a user limit of 20, the second try asks for 20; a limit of 0 allows no real time,
        // and the request goes on to rtkit.
        if (errno == EPERM && getrlimit(RLIMIT_RTPRIO, &limit) == 0 && limit.rlim_cur > 0) {
            param.sched_priority = int(std::min<rlim_t>(rlim_t(wanted), limit.rlim_cur));
            if (sched_setscheduler(tid, SCHED_RR, &param) == 0) {
                record(role, tid,
                       "real time " + std::to_string(param.sched_priority) + " by the system",
                       false);
                return;
            }
        }
        std::lock_guard lock(m_mutex);
        m_queue.push_back({tid, start, role});
        // The running worker looks at the queue under this same lock before it ends, so it is sure
        // to find the new request.
        if (m_running)
            return;
        // Joining with the lock held cannot deadlock: m_running is cleared in the worker's last
        // locked section, and it takes the lock no more. Assigning to a thread object still
        // joinable would end the process.
        if (m_worker.joinable())
            m_worker.join(); // it has left its loop: it only ends now
        // Set before the thread exists, so that a waitIdle() right after raise() already waits for
        // this request.
        m_running = true;
        m_worker = std::thread([this] { run(); });
    }

    // False when the worker is still busy at the timeout. Requests the kernel settled need no
    // wait: they were recorded before raise() returned.
    bool waitIdle(std::chrono::milliseconds timeout)
    {
        std::unique_lock lock(m_mutex);
        return m_idle.wait_for(lock, timeout, [this] { return !m_running; });
    }

    // Gives, for example, "media thread: real time 20 by rtkit (1); sound-server threads: real
    // time 1 by rtkit (2)". A role without outcomes is left out, and the text is empty when
    // nothing was recorded.
    std::string summary()
    {
        std::lock_guard lock(m_mutex);
        std::string text;
        for (const Role role : {Role::media, Role::soundServer}) {
            std::string clauses;
            for (const auto &[r, what, count] : m_outcomes) {
                if (r != role)
                    continue;
                if (!clauses.empty())
                    clauses += ", ";
                clauses += what + " (" + std::to_string(count) + ")";
            }
            if (clauses.empty())
                continue;
            if (!text.empty())
                text += "; ";
            text += std::string(roleName(role)) + ": " + clauses;
        }
        return text;
    }

private:
    // Takes the mutex, so no caller may hold it. Outcomes are counted by role and exact text, so a
    // detail that differs from thread to thread, such as the id, belongs in the log line and not
    // in `what`.
    void record(Role role, pid_t tid, const std::string &what, bool refused)
    {
        {
            std::lock_guard lock(m_mutex);
            auto same = std::find_if(m_outcomes.begin(), m_outcomes.end(), [&](const auto &o) {
                return std::get<0>(o) == role && std::get<1>(o) == what;
            });
            if (same == m_outcomes.end())
                m_outcomes.emplace_back(role, what, 1);
            else
                ++std::get<2>(*same);
        }
        // Built and logged after the lock is released, so that a slow log holds up no other thread
        // here.
        const std::string line =
            std::string("realtime: ") +
            (role == Role::media ? "the media thread" : "a sound-server thread") + " (" +
            std::to_string(tid) + ") runs at " + what;
        if (refused)
            bctbx_warning("%s", line.c_str());
        else
            bctbx_message("%s", line.c_str());
    }

    // On the worker: handles the requests until none is left, then ends.
    void run()
    {
        for (;;) {
            std::optional<Request> next;
            {
                // Held just to take one request, so that raise() on a media thread never waits
                // behind a bus call.
                std::lock_guard lock(m_mutex);
                if (!m_queue.empty()) {
                    next = m_queue.front();
                    m_queue.pop_front();
                }
            }
            if (next) {
                handle(*next);
                continue;
            }
            // Nothing is kept open at rest.
            if (m_connected) {
                QDBusConnection::disconnectFromBus(QString::fromLatin1(connectionName));
                m_connected = false;
            }
            // The queue is looked at again because a request may have come during the disconnect;
            // its raise() saw m_running set and started no worker. This check and the clearing of
            // m_running must stay under one lock, or such a request would be left lying.
            std::lock_guard lock(m_mutex);
            if (!m_queue.empty())
                continue;
            m_running = false;
            m_idle.notify_all();
            return;
        }
    }

    Reply call(const QString &interface, const QString &method, const QVariantList &args)
    {
        QDBusMessage message = QDBusMessage::createMethodCall(
            QString::fromLatin1(service), QString::fromLatin1(path), interface, method);
        message.setArguments(args);
        // Looks up by name the connection that handle() opened. The call blocks the worker for up
        // to answerWaitMs.
        const QDBusMessage answer = QDBusConnection(QString::fromLatin1(connectionName))
                                        .call(message, QDBus::Block, answerWaitMs.load());
        Reply reply;
        if (answer.type() == QDBusMessage::ReplyMessage) {
            reply.ok = true;
            if (!answer.arguments().isEmpty())
                reply.value = answer.arguments().constFirst();
            return reply;
        }
        reply.error = answer.errorName();
        reply.message = answer.errorMessage();
        // An error without a name counts as silence too, so it starts the same pause as a timeout.
        reply.silent = reply.error == QLatin1String("org.freedesktop.DBus.Error.NoReply") ||
                       reply.error == QLatin1String("org.freedesktop.DBus.Error.Timeout") ||
                       reply.error.isEmpty();
        return reply;
    }

    Reply property(const char *name)
    {
        return call(QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
                    {QString::fromLatin1(service), QString::fromLatin1(name)});
    }

    // A property comes wrapped in a D-Bus variant, which has to be opened before toInt() or
    // toLongLong() can read the number.
    static QVariant unwrap(const QVariant &value)
    {
        if (value.canConvert<QDBusVariant>())
            return value.value<QDBusVariant>().variant();
        return value;
    }

    // Why rtkit gave nothing, as the outcome says it; true when it did not answer.
    std::string refusal(const Reply &reply)
    {
        if (reply.silent) {
            // Starts the pause during which handle() asks nothing more of rtkit, so that several
            // queued threads do not each wait out the full timeout.
            m_silentUntil =
                std::chrono::steady_clock::now() + std::chrono::milliseconds(silenceWaitMs);
            return "rtkit did not answer";
        }
        if (reply.error == QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown") ||
            reply.error == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner"))
            return "rtkit is not running";
        return "rtkit refused (" + reply.error.toStdString() + ")";
    }

    // Goes from the cheapest check to the bus calls, and each way out records one outcome, except
    // for a thread already gone. Real time is asked for first, a better nice level only after a
    // refusal.
    void handle(const Request &request)
    {
        // A thread that ended meanwhile (a short sound) is nobody's any more.
        if (threadStart(request.tid) != request.start)
            return;
        const Role role = request.role;
        const pid_t tid = request.tid;
        if (std::chrono::steady_clock::now() < m_silentUntil) {
            record(role, tid, "the ordinary priority: rtkit did not answer", true);
            return;
        }
        if (!m_connected) {
            m_connected = QDBusConnection::connectToBus(QDBusConnection::SystemBus,
                                                        QString::fromLatin1(connectionName))
                              .isConnected();
            if (!m_connected) {
                // Qt keeps a failed connection under its name and would hand it out again;
                // removing it lets the next request try afresh.
                QDBusConnection::disconnectFromBus(QString::fromLatin1(connectionName));
                record(role, tid, "the ordinary priority: no system bus", true);
                return;
            }
        }
        // Asked once and then kept, even across workers. If rtkit is silent or absent the limits
        // stay unset, and a later request asks again.
        if (!m_limits) {
            // What rtkit allows; an rtkit too old to say has its defaults.
            const Reply priority = property("MaxRealtimePriority");
            if (priority.silent ||
                priority.error == QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown") ||
                priority.error == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner")) {
                record(role, tid, "the ordinary priority: " + refusal(priority), true);
                return;
            }
            Limits limits;
            // Another error, such as an unknown property, keeps the fallback for this limit alone.
            if (priority.ok)
                limits.maxRealtimePriority = unwrap(priority.value).toInt();
            if (const Reply nice = property("MinNiceLevel"); nice.ok)
                limits.minNiceLevel = unwrap(nice.value).toInt();
            if (const Reply rttime = property("RTTimeUSecMax"); rttime.ok)
                limits.rttimeUSecMax = unwrap(rttime.value).toLongLong();
            m_limits = limits;
            bctbx_message("realtime: rtkit allows real time up to priority %d, nice levels down "
                          "to %d, %lld us of processor time without a pause",
                          limits.maxRealtimePriority, limits.minNiceLevel, limits.rttimeUSecMax);
        }
        // rtkit serves a process whose real-time threads cannot hold the processor for longer than
        // it allows: past that the system ends the process, as it would a runaway thread.
        rlimit rttime{};
        // Only ever lowers the limit: a hard limit already at or below rtkit's figure is left
        // alone. It holds for the whole process, and without privileges a lowered hard limit
        // cannot be raised again.
        if (getrlimit(RLIMIT_RTTIME, &rttime) == 0 && m_limits->rttimeUSecMax > 0 &&
            (rttime.rlim_max == RLIM_INFINITY ||
             rttime.rlim_max > rlim_t(m_limits->rttimeUSecMax))) {
            rttime.rlim_cur = rttime.rlim_max = rlim_t(m_limits->rttimeUSecMax);
            if (setrlimit(RLIMIT_RTTIME, &rttime) != 0) {
                record(role, tid,
                       std::string("the ordinary priority: the process's real-time limit could "
                                   "not be set (") +
                           std::strerror(errno) + ")",
                       true);
                return;
            }
        }
        // With an rtkit maximum of 20, a wanted 99 becomes 20 and a wanted 1 stays 1; the outer
        // bound keeps the request at 1 or more even if the maximum read is 0.
        const int priority =
            std::max(1, std::min(wantedPriority(role), m_limits->maxRealtimePriority));
        // QtDBus derives the call's signature from the argument types, so the exact widths matter:
        // an unsigned 64-bit id and an unsigned 32-bit priority. The nice level below is signed,
        // being negative for a higher priority.
        const Reply realtime =
            call(QString::fromLatin1(service), QStringLiteral("MakeThreadRealtime"),
                 {QVariant::fromValue(quint64(tid)), QVariant::fromValue(quint32(priority))});
        if (realtime.ok) {
            record(role, tid, "real time " + std::to_string(priority) + " by rtkit", false);
            return;
        }
        // Called before the silence test because it also starts the pause. After a silence the
        // nice level is not tried, since that call would likely wait in vain as well.
        const std::string noRealtime = refusal(realtime);
        if (realtime.silent) {
            record(role, tid, "the ordinary priority: " + noRealtime, true);
            return;
        }
        const int nice = m_limits->minNiceLevel;
        const Reply high =
            call(QString::fromLatin1(service), QStringLiteral("MakeThreadHighPriority"),
                 {QVariant::fromValue(quint64(tid)), QVariant::fromValue(qint32(nice))});
        // Logged as a warning although the call worked, because the thread did not get real time;
        // the reason is kept in the outcome.
        if (high.ok) {
            record(role, tid,
                   "nice " + std::to_string(nice) + " by rtkit (real time: " + noRealtime + ")",
                   true);
            return;
        }
        record(role, tid, "the ordinary priority: " + noRealtime, true);
    }

    // Guards the queue, the worker's handle, the running flag, the threads asked for and the
    // outcomes.
    std::mutex m_mutex;
    std::condition_variable m_idle;
    std::deque<Request> m_queue;
    std::thread m_worker;
    // True from before the worker starts until it has found the queue empty under the lock.
    bool m_running = false;
    std::set<std::pair<pid_t, unsigned long long>> m_asked;
    // In order of first appearance, which is also the order within a role in summary().
    std::vector<std::tuple<Role, std::string, int>> m_outcomes;
    // The worker's own.
    bool m_connected = false;
    std::optional<Limits> m_limits;
    // Starts at the clock's epoch, which lies in the past, so the first request is not held back.
    std::chrono::steady_clock::time_point m_silentUntil{};
};

Broker &broker()
{
    // Built on first use, which the language makes safe from several threads at once; its
    // destructor at exit joins the worker.
    static Broker instance;
    return instance;
}

} // namespace

void setAnswerTimeout(std::chrono::milliseconds timeout)
{
    // At least 1 ms: QtDBus takes a timeout of -1 as its own, much longer default.
    answerWaitMs = int(std::max<std::chrono::milliseconds::rep>(1, timeout.count()));
}

void raiseThisThread(Role role)
{
    // Spares later calls on the same thread the read of /proc and the lock. It is set before the
    // attempt, so a failed one is not repeated.
    thread_local bool raised = false;
    if (raised)
        return;
    raised = true;
    raise(pid_t(syscall(SYS_gettid)), role);
}

// The id must be a kernel thread id of this process: its start time is looked up among the
// process's own threads, and one not found there is ignored without an outcome.
void raise(pid_t tid, Role role)
{
    broker().raise(tid, role);
}

bool waitIdle(std::chrono::milliseconds timeout)
{
    return broker().waitIdle(timeout);
}

std::string summary()
{
    return broker().summary();
}

} // namespace BXRealtime
