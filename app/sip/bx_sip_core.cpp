// The engine's main-thread front: start and stop, the commands handed to the SIP thread, and
// the events posted back to the delegate.
#include "bx_sip_core.h"

#include "bx_sip_delegate.h"
#include "bx_sip_guard.h"
#include "bx_sip_log.h"
#include "bx_sip_queue.h"
#include "bx_sip_rest.h"
#include "bx_sip_state.h"

#include <QCoreApplication>
#include <QFile>
#include <QMetaObject>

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
                                   // The adaptive jitter buffer grows to at most 200 ms: on a
                                   // line with 0-80 ms of jitter it otherwise reached 400-1000 ms.
                                   "[rtp]\n"
                                   "jitter_buffer_max_size=200\n";

// Not a directory, so the media library loads no plugin from it.
constexpr const char *noMediaPlugins = "/dev/null";

// The identity of calls placed with the number hidden (RFC 3261's anonymous URI).
constexpr const char *hiddenIdentity = "\"Anonymous\" <sip:anonymous@anonymous.invalid>";
constexpr const char *hiddenIdkey = "hidden-number";

} // namespace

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
    // The teardown runs before the queue's thread ends, which its destruction waits for.
    stop();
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

void BXSipCore::setLevelHandler(std::function<void(float)> handler)
{
    QMutexLocker lock(&m_delegateMutex);
    m_levelHandler = std::move(handler);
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
        // A command may have started a SIP transaction: the library runs at the busy pace.
        if (m_state)
            m_state->nudge();
    });
}

template <typename F> void BXSipCore::answer(F &&deliver)
{
    // Queued to the main thread with this engine as the context: dropped when it is gone.
    QMetaObject::invokeMethod(this, std::forward<F>(deliver), Qt::QueuedConnection);
}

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
        auto core = factory->createCoreWithConfig(config, nullptr);
        if (!core)
            return false;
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
        state->media = std::make_unique<BXSipMedia>(core, this);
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
    m_queue->perform([this, running, done = std::move(done)] {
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
}

void BXSipCore::registerHost(const QString &host, int port, const QString &user,
                             const QString &password, const QString &display, int expires,
                             const QString &instance)
{
    perform([=, this](BXSipState &s) {
        if (!s.up)
            return;
        auto core = s.core;
        if (s.account) {
            core->removeAccount(s.account);
            s.account.reset();
        }
        if (s.hiddenAccount) {
            core->removeAccount(s.hiddenAccount);
            s.hiddenAccount.reset();
        }
        s.endRecovery();
        core->clearAllAuthInfo();
        s.registrarURI = BXText::registrarURI(host, port);
        s.display = display;
        auto params = core->createAccountParams();
        auto identity = s.sipAddress(user, host);
        auto server = linphone::Factory::get()->createAddress(utf8(s.registrarURI));
        if (!identity || !server) {
            emitLog(QStringLiteral("sip: invalid account address"));
            emitRegistration(QStringLiteral("failed"));
            return;
        }
        identity->setDisplayName(utf8(display));
        params->setIdentityAddress(identity);
        params->setServerAddress(server);
        params->setRoutesAddresses({server->clone()});
        params->enableOutboundProxy(true);
        params->setExpires(expires);
        params->enableRegister(true);
        params->enablePublish(false);
        params->setContactUriParameters("ob");
        auto nat = core->createNatPolicy();
        nat->enableIce(false);
        nat->enableStun(false);
        nat->enableUpnp(false);
        params->setNatPolicy(nat);
        // The device's instance goes into the Contact as given; the library's own (random,
        // chosen at start) is switched off in the base configuration.
        const QString instanceParams = BXText::contactInstance(instance);
        if (!instance.isEmpty() && instanceParams.isEmpty())
            emitLog(QStringLiteral("sip: instance not usable in a Contact, left out"));
        params->setContactParameters(utf8(instanceParams));
        s.auth =
            linphone::Factory::get()->createAuthInfo(utf8(user), "", utf8(password), "", "", "");
        core->addAuthInfo(s.auth);
        auto account = core->createAccount(params);
        if (!account || core->addAccount(account) != 0) {
            emitLog(QStringLiteral("sip: account could not be created"));
            emitRegistration(QStringLiteral("failed"));
            return;
        }
        // Calls placed with the number hidden go out through a second, never registered account
        // with the same registrar, route and credentials, whose identity is the anonymous one:
        // the library takes the SDP origin's user name and P-Preferred-Identity from the
        // identity of the account a call goes through.
        auto hiddenParams = params->clone();
        auto anonymous = linphone::Factory::get()->createAddress(hiddenIdentity);
        if (anonymous) {
            hiddenParams->setIdentityAddress(anonymous);
            hiddenParams->enableRegister(false);
            hiddenParams->setContactParameters("");
            hiddenParams->setIdkey(hiddenIdkey);
            auto hidden = core->createAccount(hiddenParams);
            if (hidden && core->addAccount(hidden) == 0)
                s.hiddenAccount = hidden;
            // The proxy challenges the anonymous From with the user's own digest credentials.
            s.hiddenAuth = linphone::Factory::get()->createAuthInfo(
                "anonymous", utf8(user), utf8(password), "", "", "anonymous.invalid");
            core->addAuthInfo(s.hiddenAuth);
        }
        core->setDefaultAccount(account);
        s.account = account;
        s.wantRegister = true;
        s.armKeepAlive();
        emitRegistration(QStringLiteral("connecting"));
    });
}

void BXSipCore::updateDisplay(const QString &display)
{
    perform([=](BXSipState &s) {
        if (!s.account)
            return;
        auto params = s.account->getParams()->clone();
        auto identity =
            params->getIdentityAddress() ? params->getIdentityAddress()->clone() : nullptr;
        if (!identity)
            return;
        identity->setDisplayName(utf8(display));
        params->setIdentityAddress(identity);
        s.display = display;
        s.account->setParams(params);
        s.account->refreshRegister();
    });
}

void BXSipCore::unregister()
{
    perform([](BXSipState &s) {
        s.wantRegister = false;
        s.optionsToken = nextToken();
        s.endRecovery();
        s.optionsFailures = 0;
        if (!s.account)
            return;
        auto params = s.account->getParams()->clone();
        params->enableRegister(false);
        s.account->setParams(params);
    });
}

void BXSipCore::handleNetworkChange()
{
    perform([this](BXSipState &s) {
        if (!s.core)
            return;
        s.core->setNetworkReachable(false);
        m_queue->perform([this] {
            if (m_state && m_state->core)
                m_state->core->setNetworkReachable(true);
        });
    });
}

void BXSipCore::placeCall(const QString &number, bool anonymous)
{
    perform([=, this](BXSipState &s) {
        if (!s.account)
            return;
        auto core = s.core;
        auto address = s.sipAddress(number, s.domain());
        auto params = core->createCallParams(nullptr);
        std::shared_ptr<linphone::Call> call;
        if (address && params) {
            address->setTransport(linphone::TransportType::Tls);
            params->enableVideo(false);
            params->enableAudio(true);
            params->setMediaEncryption(linphone::MediaEncryption::SRTP);
            if (anonymous && s.hiddenAccount) {
                params->setProxyConfig(core->getProxyConfigByIdkey(hiddenIdkey));
                params->addCustomHeader("Privacy", "id");
            } else {
                params->setPrivacy(anonymous ? unsigned(linphone::Privacy::Id)
                                             : unsigned(linphone::Privacy::Default));
            }
            auto record = std::make_shared<BXCall>();
            record->outgoing = true;
            record->number = number;
            s.records.push_back(record);
            call = core->inviteAddressWithParams(address, params);
            if (call) {
                record->call = call;
                s.fileOutgoing(record);
                return;
            }
            std::erase(s.records, record);
        }
        emitLog(QStringLiteral("sip: call to %1 could not be placed").arg(number));
        emitCallNotPlaced(0);
    });
}

void BXSipCore::answerCall(const QString &callID)
{
    perform([=](BXSipState &s) {
        auto record = s.callForID(callID);
        if (!record)
            return;
        auto params = s.core->createCallParams(record->call);
        if (params) {
            params->enableVideo(false);
            params->setMediaEncryption(linphone::MediaEncryption::SRTP);
        }
        record->call->acceptWithParams(params);
    });
}

void BXSipCore::hangupCall(const QString &callID, int status, const QString &reason)
{
    perform([=](BXSipState &s) {
        auto record = s.callForID(callID);
        if (!record)
            return;
        const int code = status < 1 ? 603 : status;
        using S = linphone::Call::State;
        const auto state = record->call->getState();
        if (!record->outgoing && (state == S::IncomingReceived || state == S::IncomingEarlyMedia)) {
            linphone::Reason why = linphone::Reason::Declined;
            switch (code) {
            case 486:
                why = linphone::Reason::Busy;
                break;
            case 488:
                why = linphone::Reason::NotAcceptable;
                break;
            case 480:
                why = linphone::Reason::TemporarilyUnavailable;
                break;
            default:
                why = linphone::Reason::Unknown;
                break;
            }
            if (code == 603)
                why = linphone::Reason::Declined;
            declineCall(record->call, why, code,
                        reason.isEmpty() ? BXText::reasonPhrase(code) : reason);
            return;
        }
        record->call->terminate();
    });
}

void BXSipCore::setHeld(bool held, const QString &callID)
{
    perform([=](BXSipState &s) {
        auto record = s.callForID(callID);
        if (!record)
            return;
        record->holdWanted = held;
        record->resumePending = false;
        // The library resumes only a paused call: one still pausing, or talking in the
        // conference, is resumed once the library has paused it.
        if (held)
            record->call->pause();
        else
            s.resume(record);
    });
}

void BXSipCore::sendDTMF(const QString &digits, const QString &callID)
{
    perform([=](BXSipState &s) {
        auto record = s.callForID(callID);
        if (!record || digits.isEmpty())
            return;
        const bool waiting = !record->pendingTones.isEmpty();
        record->pendingTones += digits;
        if (!waiting)
            s.sendTones(callID);
    });
}

void BXSipCore::transferCall(const QString &callID, const QString &target)
{
    perform([=](BXSipState &s) {
        auto record = s.callForID(callID);
        if (!record)
            return;
        auto address = s.sipAddress(target, s.domain());
        if (!address)
            return;
        address->setTransport(linphone::TransportType::Tls);
        record->call->transferTo(address);
    });
}

void BXSipCore::transferCallReplacing(const QString &callID, const QString &consultCallID)
{
    perform([=](BXSipState &s) {
        auto record = s.callForID(callID);
        auto consult = s.callForID(consultCallID);
        if (!record || !consult)
            return;
        record->call->transferToAnother(consult->call);
    });
}

void BXSipCore::setMuted(bool muted, const QStringList &active, const QStringList &held,
                         bool conference)
{
    perform([=](BXSipState &s) {
        if (!s.core)
            return;
        // A call that is ending (a completed transfer, a remote hang-up) is left alone.
        using S = linphone::Call::State;
        auto ending = [](const std::shared_ptr<BXCall> &record) {
            const auto state = record->call->getState();
            return state == S::End || state == S::Error || state == S::Released;
        };
        // A call with a SIP transaction under way (the library's own update after a party left
        // the conference, a hold, a resume) is not taken out of the conference now.
        auto settled = [](const std::shared_ptr<BXCall> &record) {
            const auto state = record->call->getState();
            return state == S::StreamsRunning || state == S::Paused || state == S::PausedByRemote;
        };
        std::vector<std::shared_ptr<BXCall>> activeCalls;
        for (const QString &id : active) {
            auto record = s.callForID(id);
            if (record && !ending(record))
                activeCalls.push_back(record);
        }
        const bool merge = conference && active.size() == 2 && activeCalls.size() == 2;
        if (merge) {
            if (!s.conference) {
                auto params = s.core->createConferenceParams();
                params->enableVideo(false);
                params->enableLocalParticipant(true);
                s.conference = s.core->createConferenceWithParams(params);
            }
            if (s.conference) {
                // A held call joins by being resumed in the conference.
                for (const auto &record : activeCalls) {
                    record->holdWanted = false;
                    record->resumePending = false;
                    if (record->call->getConference() != s.conference)
                        s.conference->addParticipant(record->call);
                }
                if (!s.conference->isIn())
                    s.conference->enter();
            }
        } else if (s.conference) {
            // Split: a call that leaves the conference stays held.
            for (const QString &id : held + active) {
                auto record = s.callForID(id);
                if (!record || !settled(record) || record->call->getConference() != s.conference)
                    continue;
                if (auto participant =
                        s.conference->findParticipant(record->call->getRemoteAddress()))
                    s.conference->removeParticipant(participant);
            }
            if (s.conference->getParticipantCount() == 0) {
                s.conference->terminate();
                s.conference.reset();
            }
        }
        // Only calls whose media run are touched now; the others (starting, paused, or ended by
        // a transfer or the remote party) get the microphone state when their media run again.
        for (const auto &record : activeCalls) {
            record->micMuted = muted;
            if (mediaRunning(record->call) && record->call->getMicrophoneMuted() != muted)
                record->call->setMicrophoneMuted(muted);
        }
        s.core->enableMic(!muted || activeCalls.empty());
        for (const QString &id : held) {
            auto record = s.callForID(id);
            if (!record)
                continue;
            record->holdWanted = true;
            if (record->call->getState() == linphone::Call::State::StreamsRunning)
                record->call->pause();
        }
    });
}

void BXSipCore::subscribeBLF(const QStringList &extensions, const QString &domain)
{
    perform([=](BXSipState &s) {
        if (!s.account)
            return;
        for (auto &buddy : s.buddies)
            buddy->event->terminate();
        s.buddies.clear();
        for (const QString &extension : extensions) {
            auto address = s.sipAddress(extension, domain);
            if (!address)
                continue;
            auto event = s.core->createSubscribe(address, "dialog", 3600);
            if (!event)
                continue;
            event->addCustomHeader("Accept", "application/dialog-info+xml");
            if (event->sendSubscribe(nullptr) != 0)
                continue;
            auto buddy = std::make_unique<BXBuddy>();
            buddy->extension = extension;
            buddy->event = event;
            s.buddies.push_back(std::move(buddy));
        }
    });
}

void BXSipCore::unsubscribeBLF()
{
    perform([](BXSipState &s) {
        for (auto &buddy : s.buddies)
            buddy->event->terminate();
        s.buddies.clear();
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

// ---------------------------------------------------------------------------------------------
// Audio devices and the audio test

QList<BXAudioDevice> BXSipCore::audioDevicesRescan(bool rescan)
{
    if (!m_up.load())
        return {};
    return m_queue->performAndWait<QList<BXAudioDevice>>([this, rescan] {
        if (!m_state || !m_state->media)
            return QList<BXAudioDevice>();
        return m_state->media->devices(rescan);
    });
}

void BXSipCore::audioDevicesLater(bool rescan, std::function<void(QList<BXAudioDevice>)> deliver)
{
    m_queue->perform([this, rescan, deliver = std::move(deliver)] {
        QList<BXAudioDevice> devices;
        if (m_state && m_state->media)
            devices = m_state->media->devices(rescan);
        if (deliver)
            answer([devices, deliver] { deliver(devices); });
    });
}

void BXSipCore::setInputDevice(int input, int output)
{
    perform([=](BXSipState &s) {
        if (s.media)
            s.media->choose(input, output);
    });
}

bool BXSipCore::playTestTone()
{
    if (!m_up.load())
        return false;
    return m_queue->performAndWait<bool>([this] {
        if (!m_state || !m_state->media)
            return false;
        const std::int64_t id = m_state->media->playTone();
        if (id < 0)
            return false;
        m_queue->performAfter(std::chrono::milliseconds(1300), [this, id] {
            if (m_state && m_state->media)
                m_state->media->stopTone(id);
        });
        return true;
    });
}

bool BXSipCore::startMicMonitor()
{
    if (!m_up.load())
        return false;
    return m_queue->performAndWait<bool>([this] {
        if (!m_state || !m_state->media)
            return false;
        return m_state->media->startMonitor();
    });
}

void BXSipCore::stopAudioTest()
{
    if (!m_up.load())
        return;
    setLevelHandler(nullptr);
    m_queue->performAndWait([this] {
        if (!m_state || !m_state->media)
            return;
        m_state->media->stopTone();
        m_state->media->stopMonitor();
    });
}

// ---------------------------------------------------------------------------------------------
// Events

template <typename F> void BXSipCore::post(F &&deliver)
{
    QPointer<QObject> target;
    {
        QMutexLocker lock(&m_delegateMutex);
        target = m_delegate;
    }
    if (!target)
        return;
    QMetaObject::invokeMethod(
        target.data(),
        [target, deliver = std::forward<F>(deliver)]() {
            if (auto *d = qobject_cast<BXSipDelegate *>(target.data()))
                deliver(d);
        },
        Qt::QueuedConnection);
}

void BXSipCore::emitLog(const QString &line)
{
    post([line](BXSipDelegate *d) { d->sipLog(line); });
}

void BXSipCore::emitRegistration(const QString &state)
{
    post([state](BXSipDelegate *d) { d->sipRegistrationState(state); });
}

void BXSipCore::emitIncoming(const QString &callID, const QString &from, const QString &name,
                             bool autoAnswer)
{
    post([=](BXSipDelegate *d) { d->sipIncomingCall(callID, from, name, autoAnswer); });
}

void BXSipCore::emitCall(const QString &callID, const QString &state, int code,
                         const QString &remote)
{
    post([=](BXSipDelegate *d) {
        d->sipCall(callID, state, code, remote.isNull() ? QStringLiteral("") : remote);
    });
}

void BXSipCore::emitCallNotPlaced(int code)
{
    post([=](BXSipDelegate *d) { d->sipCallNotPlaced(code); });
}

void BXSipCore::emitMedia(const QString &callID, bool secure)
{
    post([=](BXSipDelegate *d) { d->sipCallMedia(callID, secure); });
}

void BXSipCore::emitHoldReady(const QString &callID)
{
    post([=](BXSipDelegate *d) { d->sipCallHeld(callID); });
}

void BXSipCore::emitBLF(const QString &extension, const QString &state, bool known)
{
    post([=](BXSipDelegate *d) { d->sipBLF(extension, state, known); });
}

void BXSipCore::emitLevel(float level)
{
    const auto now = std::chrono::steady_clock::now();
    if (m_lastLevel.time_since_epoch().count() != 0 &&
        now - m_lastLevel < std::chrono::milliseconds(50))
        return;
    m_lastLevel = now;
    std::function<void(float)> handler;
    {
        QMutexLocker lock(&m_delegateMutex);
        handler = m_levelHandler;
    }
    if (!handler)
        return;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [handler, level] { handler(level); }, Qt::QueuedConnection);
}
