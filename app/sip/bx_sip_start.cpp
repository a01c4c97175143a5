// The engine's start and stop: the library's core made and set up on the SIP thread, and torn
// down there.
#include "bx_sip_core.h"

#include "bx_realtime.h"
#include "bx_sip_core_private.h"
#include "bx_sip_guard.h"
#include "bx_sip_media.h"
#include "bx_sip_queue.h"
#include "bx_sip_rest.h"
#include "bx_sip_state.h"

#include <QFile>
#include <QScopeGuard>

#include <linphone/core.h>

namespace {

// The system's root certificates; used when the application gives no CA file, so that the
// library's own bundled list is never used.
QString systemRoots()
{
    for (const char *path :
         {"/etc/ssl/certs/ca-certificates.crt", "/etc/pki/tls/certs/ca-bundle.crt"}) {
        if (QFile::exists(QString::fromLatin1(path)))
            return QString::fromLatin1(path);
    }
    return {};
}

// No configuration file, no databases, no rings of the library's own. No call history either:
// without a database the library keeps every ended call in memory, and the application has its
// own history. The instance in the Contact is the one given to registerHost, never one the library
// makes up at start; a failed registration refresh is tried again after 30 s. The library does not
// probe the local address every 5 s: the application tells it of network changes.
constexpr const char *baseConfig = "[storage]\n"
                                   "uri=null\n"
                                   "call_logs_db_uri=null\n"
                                   "zrtp_secrets_db_uri=null\n"
                                   "[sip]\n"
                                   "auto_net_state_mon=0\n"
                                   "store_auth_info=0\n"
                                   "use_rfc2833=1\n"
                                   "use_info=0\n"
                                   "refresher_retry_after=30000\n"
                                   "[misc]\n"
                                   "uuid=0\n"
                                   "history_max_size=0\n"
                                   "tone_indications=0\n"
                                   "max_calls=4\n"
                                   "[sound]\n"
                                   "local_ring=\n"
                                   "remote_ring=\n"
                                   "[video]\n"
                                   "capture=0\n"
                                   "display=0\n"
                                   // The jitter buffer holds a fixed 100 ms: enough for 0-80 ms
                                   // of jitter, and a delay that does not move. The adaptive
                                   // one grew with every burst of late packets (a far end or a
                                   // media thread held up on a busy machine) and came down only
                                   // slowly, and broke up on a jittery line.
                                   "[rtp]\n"
                                   "audio_adaptive_jitt_comp_enabled=0\n"
                                   "audio_jitt_comp=100\n";

// Not a directory, so the media library loads no plugin from it.
constexpr const char *noMediaPlugins = "/dev/null";

} // namespace

bool BXSipCore::startWithCAFile(const QString &caFile)
{
    if (m_up.load())
        return true;
    m_requested = true;
    m_caFile = caFile;
    const TestOptions options = m_testOptions;
    return m_queue->performAndWait<bool>(
        [this, caFile, options] { return create(caFile, options); });
}

void BXSipCore::start(const QString &caFile, std::function<void(bool)> done)
{
    m_requested = true;
    m_caFile = caFile;
    const TestOptions options = m_testOptions;
    m_queue->perform([this, caFile, options, done = std::move(done)] {
        const bool ok = create(caFile, options);
        if (done)
            answer([ok, done] { done(ok); });
    });
}

bool BXSipCore::create(const QString &caFile, const TestOptions &options)
{
    // A start queued behind another one finds the engine running.
    if (m_state)
        return true;
    if (options.beforeStart)
        options.beforeStart();
    {
        auto state = std::make_unique<BXSipState>();
        state->owner = this;
        state->keepAlive = options.keepAlivePeriod;
        state->keepAliveChecked = options.keepAliveChecked;
        // The message level carries the SIP messages sent and received, which the log writer
        // turns into one line each; finer levels would cost the SIP thread for nothing.
        linphone::LoggingService::get()->setLogLevel(linphone::LogLevel::Message);

        // Requests the library cannot take are refused before it sees them; say so in the log.
        BXSipGuard::setThreadLog(
            [this](const std::string &line) { emitLog(QString::fromStdString(line)); });

        auto factory = linphone::Factory::get();
        // No media plugins: the only one installed beside the library is a video display, which
        // an audio-only program never uses and which brings a second Qt toolkit into the process.
        factory->setMspluginsDir(noMediaPlugins);
        auto config = factory->createConfigFromString(baseConfig);
        config->setInt("sip", "keepalive_period", int(options.keepAlivePeriod.count()));
        BXSipStack::takeMadeHere();
        // The sound devices are looked for once the first registration has had its answer (see
        // BXSipMedia): the core made here does not look for them.
        std::shared_ptr<linphone::Core> core;
        BXSipMedia::makeWithoutDevices(
            [&] { core = factory->createCoreWithConfig(config, nullptr); });
        if (!core)
            return false;
        // Until its media is made, a start that fails leaves the core's devices uncounted as it
        // ends (see BXSipMedia::leaveDevicesUncounted).
        auto failed = qScopeGuard([&core, &state] {
            if (state && !state->media)
                BXSipMedia::leaveDevicesUncounted(*core);
        });
        state->core = core;
        state->listener = std::make_shared<BXCoreListener>(state.get());
        core->addListener(state->listener);

        linphone_core_set_user_agent(core->cPtr(), userAgent, nullptr);
        core->setMaxCalls(4);
        core->setIncTimeout(24 * 3600); // unanswered calls ring until the application decides
        core->setInCallTimeout(0);
        core->setRing("");
        core->setRingback("");
        core->setRemoteRingbackTone("");
        core->enableKeepAlive(true);
        core->enableIpv6(false);
        // A random RTP port: the library's fixed default (7078) would be shared by every engine
        // on the machine, and the system then hands one call's packets to another.
        core->setAudioPort(-1);
        core->enableVideoCapture(false);
        core->enableVideoDisplay(false);
        core->setUseRfc2833ForDtmf(true);
        core->setUseInfoForDtmf(false);
        core->setMediaEncryption(linphone::MediaEncryption::SRTP);
        core->setMediaEncryptionMandatory(true);
        const QString roots = caFile.isEmpty() ? systemRoots() : caFile;
        core->setRootCa(utf8(roots));
        core->verifyServerCertificates(true);
        core->verifyServerCn(true);
        if (options.useFiles) {
            core->setUseFiles(true);
            core->setPlayFile(utf8(options.playFile));
            core->setRecordFile(utf8(options.recordFile));
        }
        // The party on hold hears the library's hold sound when it is installed, else silence: a
        // file that is not there would be tried, and fail, at every hold.
        const char *holdSound = linphone_core_get_play_file(core->cPtr());
        if (!holdSound || !*holdSound || !QFile::exists(QString::fromUtf8(holdSound)))
            linphone_core_set_play_file(core->cPtr(), nullptr);

        if (options.afterCoreMade && !options.afterCoreMade())
            return false;

        auto transports = factory->createTransports();
        transports->setUdpPort(0);
        transports->setTcpPort(0);
        transports->setDtlsPort(0);
        transports->setTlsPort(-1); // any local port
        if (core->setTransports(transports) != 0)
            return false;

        if (core->start() != 0)
            return false;
        core->setNetworkReachable(true);
        // The stack the library made for this core, on this thread: the engine rests in its loop.
        belle_sip_stack *stack = BXSipStack::takeMadeHere();

        // G.711 u-law is the only codec offered or accepted.
        for (const auto &payload : core->getAudioPayloadTypes()) {
            const bool pcmu = payload->getMimeType() == "PCMU" && payload->getClockRate() == 8000;
            payload->enable(pcmu || payload->getMimeType() == "telephone-event");
        }
        state->media = std::make_unique<BXSipMedia>(
            core, this, [queue = m_queue.get()](std::function<void()> work) {
                queue->perform(std::move(work));
            });
        state->media->setToneHeldUp(options.toneHeldUp);
        state->up = true;
        m_state = std::move(state);
        BXSipState *paced = m_state.get();
        auto rest = BXSipStack::restIn(stack, *m_queue);
        if (!rest)
            emitLog(QStringLiteral("sip: the SIP stack's loop is out of reach; the engine runs "
                                   "the library every 2 s at rest"));
        paced->pacer = std::make_unique<BXSipPacer>(
            [paced] {
                if (paced->core)
                    paced->core->iterate();
            },
            [paced] { return paced->busy(); }, std::move(rest));
        m_up = true;
        return true;
    }
}

void BXSipCore::stop(std::function<void()> done)
{
    // A start still queued or running is undone after it, in the queue's order; so is a start
    // asked for afterwards, which runs once this teardown is over.
    // Not started: nothing to undo, but the answer still comes after a teardown under way.
    const bool running = m_requested.exchange(false) || m_up.load();
    m_up = false;
    if (!running && !done)
        return;
    m_queue->perform([this, running, hook = m_testOptions.beforeTearDown, done = std::move(done)] {
        if (running && hook)
            hook();
        if (running)
            tearDown();
        if (done)
            answer([done] { done(); });
    });
}

void BXSipCore::tearDown()
{
    m_up = false;
    if (!m_state)
        return;
    BXSipState &s = *m_state;
    s.pacer.reset();
    s.wantRegister = false;
    s.optionsToken = nextToken();
    s.endRecovery();
    s.optionsFailures = 0;
    if (s.media) {
        s.media->stopTone();
        s.media->stopMonitor();
        s.media->leaveDevicesUncounted();
    }
    s.up = false;
    for (auto &buddy : s.buddies)
        buddy->event->terminate();
    s.buddies.clear();
    if (s.core) {
        s.endCalls();
        s.core->stop();
        s.core->removeListener(s.listener);
    }
    {
        QMutexLocker lock(&s.callsMutex);
        s.calls.clear();
    }
    s.records.clear();
    s.conference.reset();
    s.media.reset();
    s.account.reset();
    s.hiddenAccount.reset();
    s.auth.reset();
    s.hiddenAuth.reset();
    s.core.reset();
    m_state.reset();
    BXSipGuard::setThreadLog({});
    // A request to the desktop's real-time service still under way ends before the engine does
    // (at most one wait for its answer), so that it never outlives the program's D-Bus.
    BXRealtime::waitIdle(std::chrono::milliseconds(2 * BXRealtime::answerTimeoutMs));
}
