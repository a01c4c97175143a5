// The engine's main-thread front: its construction, the hand-over of commands to the SIP thread,
// and the waiting queries of diagnostics. Start and stop are in bx_sip_start.cpp, the commands in
// bx_sip_commands.cpp, the audio devices and test in bx_sip_audio.cpp, the events posted back to
// the delegate in bx_sip_events.cpp.
#include "bx_sip_core.h"

#include "bx_pulse_capture.h"
#include "bx_pulse_playback.h"
#include "bx_realtime.h"
#include "bx_sip_log.h"
#include "bx_sip_queue.h"
#include "bx_sip_state.h"

#include <QCoreApplication>

// Receives the library's log lines (on any thread) and hands them to every live engine. The
// library's logging service is one per process, and its callbacks abort the process once the
// last handle on it is gone, so one listener is installed for the life of the process and never
// removed; engines join and leave under a mutex.
class BXLogWriter : public linphone::LoggingServiceListener
{
public:
    static BXLogWriter &shared()
    {
        static const std::shared_ptr<BXLogWriter> writer = [] {
            auto w = std::make_shared<BXLogWriter>();
            w->m_service = linphone::LoggingService::get();
            w->m_service->addListener(w);
            return w;
        }();
        return *writer;
    }
    void join(BXSipCore *core)
    {
        QMutexLocker lock(&m_mutex);
        m_cores.push_back(core);
    }
    void leave(BXSipCore *core)
    {
        QMutexLocker lock(&m_mutex);
        std::erase(m_cores, core);
    }
    void onLogMessageWritten(const std::shared_ptr<linphone::LoggingService> &, const std::string &,
                             linphone::LogLevel level, const std::string &message) override
    {
        if (level == linphone::LogLevel::Debug || level == linphone::LogLevel::Trace)
            return;
        QMutexLocker lock(&m_mutex);
        if (m_cores.empty())
            return;
        // Only what support needs: one line per SIP request or response, warnings and errors.
        BXSipLogLevel kept = BXSipLogLevel::Error;
        if (level == linphone::LogLevel::Message)
            kept = BXSipLogLevel::Message;
        else if (level == linphone::LogLevel::Warning)
            kept = BXSipLogLevel::Warning;
        const QStringList lines = bxSipLogLines(kept, BXString(message));
        for (const QString &line : lines)
            for (BXSipCore *core : m_cores)
                core->emitLog(line);
    }

private:
    std::shared_ptr<linphone::LoggingService> m_service;
    QMutex m_mutex;
    std::vector<BXSipCore *> m_cores; // Not owned.
};

// ---------------------------------------------------------------------------------------------
// BXSipCore

BXSipCore::BXSipCore(QObject *parent)
    : QObject(parent),
      m_queue(std::make_unique<BXSipQueue>((QCoreApplication::organizationDomain().isEmpty()
                                                ? QStringLiteral("brivane")
                                                : QCoreApplication::organizationDomain()) +
                                           QStringLiteral(".sip")))
{
    BXLogWriter::shared().join(this);
}

BXSipCore::~BXSipCore()
{
    // The teardown runs before the queue's thread ends. The queue ends before it goes: work on
    // its thread that queues more (the next digit of a tone, a keep-alive) finds it closed, not
    // a null pointer.
    stop();
    m_queue->finish();
    m_queue.reset();
    BXLogWriter::shared().leave(this);
}

void BXSipCore::setDelegate(QObject *delegate)
{
    QMutexLocker lock(&m_delegateMutex);
    m_delegate = delegate;
}

QObject *BXSipCore::delegate() const
{
    QMutexLocker lock(&m_delegateMutex);
    return m_delegate.data();
}

bool BXSipCore::started() const
{
    return m_up.load();
}

namespace {

// A level handler as the engine keeps it: the levels on their way to it (queued to the main
// thread) are dropped once another handler is set or none (the test stopped).
struct LevelDelivery {
    std::function<void(float)> handler;
    std::shared_ptr<std::atomic<bool>> live;
    void operator()(float level) const
    {
        if (live->load())
            handler(level);
    }
};

} // namespace

void BXSipCore::setLevelHandler(std::function<void(float)> handler)
{
    QMutexLocker lock(&m_delegateMutex);
    if (const auto *previous = m_levelHandler.target<LevelDelivery>())
        previous->live->store(false);
    if (handler)
        m_levelHandler =
            LevelDelivery{std::move(handler), std::make_shared<std::atomic<bool>>(true)};
    else
        m_levelHandler = nullptr;
}

void BXSipCore::setDtmfObserver(std::function<void(const QString &, const QString &)> observer)
{
    QMutexLocker lock(&m_delegateMutex);
    m_dtmfObserver = std::move(observer);
}

void BXSipCore::setTestOptions(const TestOptions &options)
{
    m_testOptions = options;
}

void BXSipCore::perform(std::function<void(BXSipState &)> work)
{
    m_queue->perform([this, work = std::move(work)] {
        if (!m_state)
            return;
        work(*m_state);
        // A command may have started a SIP transaction: the library runs at once, then at the
        // busy pace.
        if (m_state)
            m_state->runSoon();
    });
}

QStringList BXSipCore::callIDs() const
{
    if (!m_up.load())
        return {};
    return m_queue->performAndWait<QStringList>([this] {
        QStringList ids;
        if (!m_state)
            return ids;
        QMutexLocker lock(&m_state->callsMutex);
        for (const auto &[id, record] : m_state->calls)
            ids << id;
        return ids;
    });
}

BXSipCore::Pace BXSipCore::pace() const
{
    if (!m_up.load())
        return {};
    return m_queue->performAndWait<Pace>([this] {
        if (!m_state || !m_state->pacer)
            return Pace{};
        const BXSipPacer &pacer = *m_state->pacer;
        return Pace{pacer.resting(), pacer.restsInStack(), pacer.runs()};
    });
}

BXSipCore::CallAudio BXSipCore::callAudio() const
{
    if (!m_up.load())
        return {};
    return m_queue->performAndWait<CallAudio>([this] {
        if (!m_state || !m_state->core)
            return CallAudio{};
        const auto &core = m_state->core;
        return CallAudio{core->audioAdaptiveJittcompEnabled(),
                         core->getAudioJittcomp(),
                         QString::fromStdString(core->getEchoCancellerFilterName()),
                         BXPulsePlayback::callRanDry(),
                         BXPulseCapture::filledMs(),
                         BXPulseCapture::droppedMs(),
                         QString::fromStdString(BXRealtime::summary())};
    });
}

QString BXSipCore::callDiagnostics(const QString &callID) const
{
    if (!m_up.load())
        return {};
    return m_queue->performAndWait<QString>([this, callID] {
        if (!m_state)
            return QString();
        auto record = m_state->callForID(callID);
        if (!record)
            return QString();
        static const char *names[] = {"Idle",
                                      "IncomingReceived",
                                      "PushIncomingReceived",
                                      "OutgoingInit",
                                      "OutgoingProgress",
                                      "OutgoingRinging",
                                      "OutgoingEarlyMedia",
                                      "Connected",
                                      "StreamsRunning",
                                      "Pausing",
                                      "Paused",
                                      "Resuming",
                                      "Referred",
                                      "Error",
                                      "End",
                                      "PausedByRemote",
                                      "UpdatedByRemote",
                                      "IncomingEarlyMedia",
                                      "Updating",
                                      "Released",
                                      "EarlyUpdatedByRemote",
                                      "EarlyUpdating"};
        const int state = int(record->call->getState());
        QString text =
            QString::fromLatin1(state >= 0 && state < int(std::size(names)) ? names[state] : "?");
        if (record->call->getMicrophoneMuted())
            text += QStringLiteral(" muted");
        if (record->call->getConference())
            text += QStringLiteral(" conference");
        return text;
    });
}

int BXSipCore::retainedCalls() const
{
    if (!m_up.load())
        return 0;
    return m_queue->performAndWait<int>([this] {
        if (!m_state || !m_state->core)
            return 0;
        std::size_t count = m_state->records.size();
        {
            QMutexLocker lock(&m_state->callsMutex);
            count = std::max(count, m_state->calls.size());
        }
        return int(count + m_state->core->getCallLogs().size());
    });
}
