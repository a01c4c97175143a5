#include "bx_sip_core.h"

#include "bx_sip_delegate.h"
#include "bx_sip_guard.h"
#include "bx_sip_log.h"
#include "bx_sip_media.h"
#include "bx_sip_pacer.h"
#include "bx_sip_queue.h"
#include "bx_text.h"

#include <QCoreApplication>
#include <QFile>
#include <QMetaObject>
#include <QMutexLocker>

#include <linphone++/linphone.hh>
#include <linphone/core.h>

#include <dlfcn.h>

#include <map>
#include <string>
#include <vector>

namespace {

std::string utf8(const QString &text)
{
    return text.toStdString();
}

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

// No configuration file, no databases, no sounds of the library's own. No call history either:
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
                                   "hold_music=\n"
                                   "[video]\n"
                                   "capture=0\n"
                                   "display=0\n";

// The identity of calls placed with the number hidden (RFC 3261's anonymous URI).
constexpr const char *hiddenIdentity = "\"Anonymous\" <sip:anonymous@anonymous.invalid>";
constexpr const char *hiddenIdkey = "hidden-number";

// The reason phrase of the final response being built on this thread (set only while the engine
// declines a call), and its status.
thread_local const std::string *declinePhrase = nullptr;
thread_local int declineStatus = 0;

} // namespace

// The SIP stack builds every response of the library through this function and writes its own
// phrase for the status ("Busy here"), whatever phrase the library was given. This definition
// comes first in the process: it builds the response with the stack's own function and, for the
// decline under way on this thread, writes the phrase the engine was given. Every other response
// stays as the stack builds it.
extern "C" struct belle_sip_response *
belle_sip_response_create_from_request(struct belle_sip_request *request, int status)
{
    using Create = belle_sip_response *(*)(belle_sip_request *, int);
    using SetPhrase = void (*)(belle_sip_response *, const char *);
    static const auto create =
        reinterpret_cast<Create>(dlsym(RTLD_NEXT, "belle_sip_response_create_from_request"));
    static const auto setPhrase =
        reinterpret_cast<SetPhrase>(dlsym(RTLD_DEFAULT, "belle_sip_response_set_reason_phrase"));
    if (!create)
        return nullptr;
    belle_sip_response *response = create(request, status);
    if (response && setPhrase && declinePhrase && status == declineStatus &&
        !declinePhrase->empty())
        setPhrase(response, declinePhrase->c_str());
    return response;
}

namespace {

// Declines an incoming call with this status and exactly this reason phrase.
void declineCall(const std::shared_ptr<linphone::Call> &call, linphone::Reason reason, int status,
                 const QString &phrase)
{
    const std::string text = phrase.toStdString();
    auto info = linphone::Factory::get()->createErrorInfo();
    info->set("SIP", reason, status, text, "");
    declinePhrase = &text;
    declineStatus = status;
    call->declineWithErrorInfo(info);
    declinePhrase = nullptr;
    declineStatus = 0;
}

} // namespace

// One live call of the engine.
struct BXCall {
    std::shared_ptr<linphone::Call> call;
    QString id;        // SIP Call-ID, empty until the library has chosen it
    QString number;    // the number dialled (outgoing calls)
    QString lastPhase; // the last phase reported
    bool outgoing = false;
    bool transferHandled = false;
    bool insecure = false;         // refused for audio without SRTP
    bool micMuted = false;         // the microphone state asked for; applied once the media run
    bool holdWanted = false;       // the application asked for this call to be held
    bool resumePending = false;    // asked to resume while another call still talked
    QString pendingTones;          // digits given while earlier ones still played, in order
    bool resumeWhenPaused = false; // asked to resume while the hold was still under way
};

// Whether the call's audio streams exist and run: only then may they be changed (muted, joined).
static bool mediaRunning(const std::shared_ptr<linphone::Call> &call)
{
    using S = linphone::Call::State;
    const auto state = call->getState();
    return state == S::StreamsRunning || state == S::PausedByRemote;
}

// One line-state subscription.
struct BXBuddy {
    QString extension;
    std::shared_ptr<linphone::Event> event;
    QString lastState;
};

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
            w->service_ = linphone::LoggingService::get();
            w->service_->addListener(w);
            return w;
        }();
        return *writer;
    }
    void join(BXSipCore *core)
    {
        QMutexLocker lock(&mutex_);
        cores_.push_back(core);
    }
    void leave(BXSipCore *core)
    {
        QMutexLocker lock(&mutex_);
        std::erase(cores_, core);
    }
    void onLogMessageWritten(const std::shared_ptr<linphone::LoggingService> &, const std::string &,
                             linphone::LogLevel level, const std::string &message) override
    {
        if (level == linphone::LogLevel::Debug || level == linphone::LogLevel::Trace)
            return;
        QMutexLocker lock(&mutex_);
        if (cores_.empty())
            return;
        // Only what support needs: one line per SIP request or response, warnings and errors.
        BXSipLogLevel kept = BXSipLogLevel::Error;
        if (level == linphone::LogLevel::Message)
            kept = BXSipLogLevel::Message;
        else if (level == linphone::LogLevel::Warning)
            kept = BXSipLogLevel::Warning;
        const QStringList lines = bxSipLogLines(kept, BXString(message));
        for (const QString &line : lines)
            for (BXSipCore *core : cores_)
                core->emitLog(line);
    }

private:
    std::shared_ptr<linphone::LoggingService> service_;
    QMutex mutex_;
    std::vector<BXSipCore *> cores_; // Not owned.
};

class BXCoreListener;

// Keep-alive chain tokens are unique for the process, so that a chain of an engine that was
// stopped never matches the chain of a later start.
static std::int64_t nextToken()
{
    static std::atomic<std::int64_t> counter{0};
    return ++counter;
}

// Everything the SIP thread owns. Created by start, destroyed by stop, on the SIP thread.
struct BXSipState {
    BXSipCore *owner = nullptr; // Not owned.
    std::shared_ptr<linphone::Core> core;
    std::shared_ptr<BXCoreListener> listener;
    std::shared_ptr<linphone::Account> account;
    std::shared_ptr<linphone::Account> hiddenAccount; // for calls with the number hidden
    std::shared_ptr<linphone::AuthInfo> auth;
    std::shared_ptr<linphone::AuthInfo> hiddenAuth;
    QString registrarURI;
    QString display;
    bool up = false;
    bool wantRegister = false;
    std::int64_t optionsToken = nextToken();
    std::int64_t optionsFailures = 0;
    std::chrono::steady_clock::time_point lastReregister{};
    // Registering again after the registrar was lost: a chain of attempts, each one a connection
    // to the registrar, that ends as soon as the registration is back (or no longer wanted).
    std::int64_t recoveryToken = 0;
    std::chrono::milliseconds recoveryDelay{0};
    std::vector<std::shared_ptr<BXCall>> records; // every call the library holds, filed or not
    mutable QMutex callsMutex;
    std::map<QString, std::shared_ptr<BXCall>> calls; // guarded by callsMutex
    std::vector<std::unique_ptr<BXBuddy>> buddies;
    std::shared_ptr<linphone::Conference> conference;
    std::unique_ptr<BXSipMedia> media;
    std::chrono::milliseconds keepAlive{20000};
    // How often tones that wait for the sequence before them try again.
    static constexpr std::chrono::milliseconds tonesRetry{50};
    int registrarPort = 0;
    std::unique_ptr<BXSipPacer> pacer; // paces the library; destroyed first at stop

    // Something is under way that needs the library at the busy pace.
    bool busy() const
    {
        return !records.empty() ||
               (account && account->getState() == linphone::RegistrationState::Progress);
    }
    // The sockets that bring requests at rest: the connection to the registrar and the
    // library's own listening socket.
    std::vector<int> sockets() const
    {
        auto used = core ? core->getTransportsUsed() : nullptr;
        return BXSipSockets::find(registrarPort, used ? used->getTlsPort() : 0);
    }
    void nudge()
    {
        if (pacer)
            pacer->nudge();
    }

    std::shared_ptr<BXCall> recordFor(const std::shared_ptr<linphone::Call> &call) const
    {
        for (const auto &r : records) {
            if (r->call == call)
                return r;
        }
        return nullptr;
    }
    std::shared_ptr<BXCall> callForID(const QString &id) const
    {
        QMutexLocker lock(&callsMutex);
        auto it = calls.find(id);
        return it == calls.end() ? nullptr : it->second;
    }
    // Files a call under its Call-ID. A live call already filed under the same Call-ID stays.
    bool rememberCall(const std::shared_ptr<BXCall> &record)
    {
        QMutexLocker lock(&callsMutex);
        auto it = calls.find(record->id);
        if (it != calls.end() && it->second != record)
            return false;
        calls[record->id] = record;
        return true;
    }
    void removeCall(const std::shared_ptr<BXCall> &record)
    {
        {
            QMutexLocker lock(&callsMutex);
            auto it = calls.find(record->id);
            if (it != calls.end() && it->second == record)
                calls.erase(it);
        }
        std::erase(records, record);
    }
    QString domain() const { return BXText::domain(registrarURI); }

    std::shared_ptr<linphone::Address> sipAddress(const QString &user, const QString &host) const
    {
        // A SIP URI needs a user part here: an empty one is no address (as its text form
        // "sip:@host" would not parse).
        if (user.isEmpty())
            return nullptr;
        auto address = linphone::Factory::get()->createAddress("sip:" + utf8(host));
        if (!address)
            return nullptr;
        if (address->setUsername(utf8(user)) != 0)
            return nullptr;
        return address;
    }

    void onRegistration(const std::shared_ptr<linphone::Account> &acc,
                        linphone::RegistrationState state);
    void onCallState(const std::shared_ptr<linphone::Call> &call, linphone::Call::State state);
    void onIncoming(const std::shared_ptr<linphone::Call> &call);
    void onMedia(const std::shared_ptr<BXCall> &record, linphone::Call::State state);
    void onTransfer(const std::shared_ptr<linphone::Call> &call, linphone::Call::State state);
    void onDtmf(const std::shared_ptr<linphone::Call> &call, int dtmf);
    void onNotify(const std::shared_ptr<linphone::Event> &event,
                  const std::shared_ptr<const linphone::Content> &body);
    void onSubscription(const std::shared_ptr<linphone::Event> &event);
    void fileOutgoing(const std::shared_ptr<BXCall> &record);
    void resume(const std::shared_ptr<BXCall> &record);
    void resumePendingCalls();
    void armKeepAlive();
    void keepAliveCycle(std::int64_t token);
    void scheduleKeepAlive(std::int64_t token);
    void sendTones(const QString &callID);
    void reregister();
    void startRecovery();
    void recoveryCycle(std::int64_t token);
    void endRecovery() { recoveryToken = 0; }
};

class BXCoreListener : public linphone::CoreListener
{
public:
    explicit BXCoreListener(BXSipState *state) : state_(state) {}
    void onAccountRegistrationStateChanged(const std::shared_ptr<linphone::Core> &,
                                           const std::shared_ptr<linphone::Account> &account,
                                           linphone::RegistrationState state,
                                           const std::string &) override
    {
        state_->nudge();
        state_->onRegistration(account, state);
    }
    void onCallStateChanged(const std::shared_ptr<linphone::Core> &,
                            const std::shared_ptr<linphone::Call> &call,
                            linphone::Call::State state, const std::string &) override
    {
        state_->nudge();
        state_->onCallState(call, state);
    }
    void onTransferStateChanged(const std::shared_ptr<linphone::Core> &,
                                const std::shared_ptr<linphone::Call> &call,
                                linphone::Call::State state) override
    {
        state_->nudge();
        state_->onTransfer(call, state);
    }
    void onDtmfReceived(const std::shared_ptr<linphone::Core> &,
                        const std::shared_ptr<linphone::Call> &call, int dtmf) override
    {
        state_->nudge();
        state_->onDtmf(call, dtmf);
    }
    void onNotifyReceived(const std::shared_ptr<linphone::Core> &,
                          const std::shared_ptr<linphone::Event> &event, const std::string &,
                          const std::shared_ptr<const linphone::Content> &body) override
    {
        state_->nudge();
        state_->onNotify(event, body);
    }
    void onSubscriptionStateChanged(const std::shared_ptr<linphone::Core> &,
                                    const std::shared_ptr<linphone::Event> &event,
                                    linphone::SubscriptionState) override
    {
        state_->nudge();
        state_->onSubscription(event);
    }

private:
    BXSipState *state_; // Not owned.
};

// ---------------------------------------------------------------------------------------------
// Registration and keep-alive

void BXSipState::onRegistration(const std::shared_ptr<linphone::Account> &acc,
                                linphone::RegistrationState state)
{
    if (!account || acc != account)
        return;
    using R = linphone::RegistrationState;
    BXText::RegReport report = BXText::RegReport::None;
    switch (state) {
    case R::Ok:
        report = BXText::RegReport::Ok;
        break;
    case R::Progress:
        report = BXText::RegReport::Progress;
        break;
    case R::Cleared:
        report = BXText::RegReport::Cleared;
        break;
    case R::Failed:
        report = BXText::RegReport::Failed;
        break;
    case R::None:
        return;
    }
    int code = 0;
    bool transportError = false;
    if (report == BXText::RegReport::Failed) {
        auto info = account->getErrorInfo();
        code = info ? info->getProtocolCode() : 0;
        const auto reason = account->getError();
        transportError = reason == linphone::Reason::IOError ||
                         reason == linphone::Reason::NoResponse ||
                         reason == linphone::Reason::ServerTimeout;
    }
    if (report == BXText::RegReport::Ok)
        endRecovery();
    else if (transportError)
        startRecovery();
    owner->emitRegistration(BXText::registrationState(report, code, transportError));
}

void BXSipState::armKeepAlive()
{
    optionsToken = nextToken();
    optionsFailures = 0;
    scheduleKeepAlive(optionsToken);
}

// The library plays one sequence of tones at a time and refuses a new one until the last has
// finished: digits pressed meanwhile wait in the call's record and follow in order.
void BXSipState::sendTones(const QString &callID)
{
    auto record = callForID(callID);
    if (!record || record->pendingTones.isEmpty())
        return;
    if (record->call->sendDtmfs(utf8(record->pendingTones)) == 0) {
        record->pendingTones.clear();
        return;
    }
    const auto state = record->call->getState();
    if (state == linphone::Call::State::Released || state == linphone::Call::State::End ||
        state == linphone::Call::State::Error) {
        record->pendingTones.clear();
        return;
    }
    BXSipCore *core = owner;
    core->queue_->performAfter(tonesRetry, [core, callID] {
        if (core->state_)
            core->state_->sendTones(callID);
    });
}

void BXSipState::scheduleKeepAlive(std::int64_t token)
{
    // The cycle finds the state through the engine when it runs: the state may be gone by then.
    BXSipCore *core = owner;
    core->queue_->performAfter(keepAlive, [core, token] {
        if (core->state_ && core->state_->optionsToken == token)
            core->state_->keepAliveCycle(token);
    });
}

// Every keep-alive period: the library keeps the registration connection alive (CRLF); here the
// registration itself is checked, and three failed checks in a row force a re-registration.
void BXSipState::keepAliveCycle(std::int64_t token)
{
    if (token != optionsToken || !up || !account)
        return;
    if (account->getState() == linphone::RegistrationState::Ok) {
        optionsFailures = 0;
    } else if (++optionsFailures >= 3) {
        optionsFailures = 0;
        reregister();
    }
    scheduleKeepAlive(token);
}

void BXSipState::reregister()
{
    if (!wantRegister || !up || !account)
        return;
    const auto now = std::chrono::steady_clock::now();
    if (lastReregister.time_since_epoch().count() != 0 &&
        now - lastReregister < std::chrono::seconds(2))
        return;
    lastReregister = now;
    owner->emitLog(QStringLiteral("sip: keep-alive failed 3 times, registering again"));
    account->refreshRegister();
}

// The library tries again 30 s after a failed refresh. Meanwhile the engine tries sooner, so that
// the registration is back as soon as the registrar accepts connections again: after 1 s, then
// at doubling intervals up to 8 s, which keeps a long outage to a few attempts a minute.
void BXSipState::startRecovery()
{
    if (recoveryToken != 0 || !wantRegister || !up || !account)
        return;
    recoveryToken = nextToken();
    recoveryDelay = std::chrono::milliseconds(1000);
    BXSipCore *core = owner;
    const std::int64_t token = recoveryToken;
    core->queue_->performAfter(recoveryDelay, [core, token] {
        if (core->state_)
            core->state_->recoveryCycle(token);
    });
}

void BXSipState::recoveryCycle(std::int64_t token)
{
    if (token != recoveryToken)
        return;
    if (!wantRegister || !up || !account ||
        account->getState() == linphone::RegistrationState::Ok) {
        endRecovery();
        return;
    }
    // A new attempt only when the last one has ended: one connection attempt at a time.
    if (account->getState() != linphone::RegistrationState::Progress)
        account->refreshRegister();
    recoveryDelay = std::min(recoveryDelay * 2, std::chrono::milliseconds(8000));
    BXSipCore *core = owner;
    core->queue_->performAfter(recoveryDelay, [core, token] {
        if (core->state_)
            core->state_->recoveryCycle(token);
    });
}

// ---------------------------------------------------------------------------------------------
// Calls

static QString phaseFor(linphone::Call::State state, bool outgoing)
{
    using S = linphone::Call::State;
    switch (state) {
    case S::OutgoingInit:
    case S::OutgoingProgress:
        return QStringLiteral("calling");
    case S::IncomingReceived:
    case S::PushIncomingReceived:
    case S::IncomingEarlyMedia:
        return QStringLiteral("incoming");
    case S::OutgoingRinging:
    case S::OutgoingEarlyMedia:
        return QStringLiteral("ringing");
    case S::EarlyUpdatedByRemote:
    case S::EarlyUpdating:
        return outgoing ? QStringLiteral("ringing") : QStringLiteral("incoming");
    case S::Connected:
    case S::StreamsRunning:
    case S::Pausing:
    case S::Paused:
    case S::Resuming:
    case S::PausedByRemote:
    case S::UpdatedByRemote:
    case S::Updating:
    case S::Referred:
        return QStringLiteral("active");
    case S::Error:
    case S::End:
    case S::Released:
        return QStringLiteral("ended");
    case S::Idle:
        break;
    }
    return QStringLiteral("connecting");
}

static QString remoteUser(const std::shared_ptr<linphone::Call> &call)
{
    auto remote = call->getRemoteAddress();
    return remote ? BXString(remote->getUsername()) : QString();
}

static int statusCode(const std::shared_ptr<linphone::Call> &call, const QString &phase)
{
    auto info = call->getErrorInfo();
    const int code = info ? info->getProtocolCode() : 0;
    if (code > 0)
        return code;
    if (phase == QLatin1String("ringing"))
        return 180;
    if (phase == QLatin1String("active") || phase == QLatin1String("ended"))
        return 200;
    return 0;
}

void BXSipState::fileOutgoing(const std::shared_ptr<BXCall> &record)
{
    if (!record->id.isEmpty())
        return;
    auto log = record->call->getCallLog();
    const QString id = log ? BXString(log->getCallId()) : QString();
    if (id.isEmpty())
        return;
    record->id = id;
    rememberCall(record);
    QString remote = remoteUser(record->call);
    if (remote.isEmpty())
        remote = record->number;
    record->lastPhase = QStringLiteral("calling");
    owner->emitCall(id, record->lastPhase, 0, remote);
}

void BXSipState::onIncoming(const std::shared_ptr<linphone::Call> &call)
{
    auto log = call->getCallLog();
    const QString id = log ? BXString(log->getCallId()) : QString();
    if (id.isEmpty())
        return;
    auto record = std::make_shared<BXCall>();
    record->call = call;
    record->id = id;
    record->lastPhase = QStringLiteral("incoming");
    if (!rememberCall(record)) {
        // Another live call already holds this Call-ID: refuse the newcomer, keep the live call.
        owner->emitLog(QStringLiteral("sip: second INVITE for live Call-ID %1 refused").arg(id));
        declineCall(call, linphone::Reason::Unknown, 482, QStringLiteral("Loop Detected"));
        return;
    }
    records.push_back(record);

    QString headers;
    auto remote = call->getRemoteParams();
    for (const char *name : {"Alert-Info", "Call-Info", "Answer-Mode", "Priv-Answer-Mode"}) {
        const std::string value = remote ? remote->getCustomHeader(name) : std::string();
        if (!value.empty())
            headers += QString::fromLatin1(name) + QStringLiteral(": ") + BXString(value) + u'\n';
    }
    const bool autoAnswer = BXText::asksAutoAnswer(headers);
    if (autoAnswer) {
        declineCall(call, linphone::Reason::Declined, 603, QStringLiteral("Decline"));
    }
    QStringList names;
    auto from = call->getRemoteAddress();
    names << (from ? BXString(from->asString()) : QString());
    for (const char *name : {"P-Asserted-Identity", "Remote-Party-ID"})
        names << (remote ? BXString(remote->getCustomHeader(name)) : QString());
    owner->emitIncoming(id, remoteUser(call), BXText::callerName(names), autoAnswer);
}

void BXSipState::onCallState(const std::shared_ptr<linphone::Call> &call,
                             linphone::Call::State state)
{
    using S = linphone::Call::State;
    auto record = recordFor(call);
    if (!record) {
        if (state == S::IncomingReceived)
            onIncoming(call);
        return;
    }
    if (record->outgoing && record->id.isEmpty()) {
        fileOutgoing(record);
        if (record->id.isEmpty()) {
            if (state == S::Error || state == S::End || state == S::Released) {
                // The INVITE never left: report the call as failed.
                auto info = call->getErrorInfo();
                owner->emitCall(QStringLiteral("failed"), QStringLiteral("ended"),
                                info ? info->getProtocolCode() : 0, QString());
                std::erase(records, record);
            }
            return;
        }
    }
    if (state == S::StreamsRunning || state == S::PausedByRemote) {
        // The streams may be new: give them the microphone state last asked for.
        if (call->getMicrophoneMuted() != record->micMuted)
            call->setMicrophoneMuted(record->micMuted);
    }
    if (state == S::StreamsRunning || state == S::PausedByRemote || state == S::Paused)
        onMedia(record, state);
    const QString phase = phaseFor(state, record->outgoing);
    if (phase != record->lastPhase) {
        record->lastPhase = phase;
        owner->emitCall(record->id, phase, statusCode(call, phase), remoteUser(call));
    }
    if (state == S::Released || state == S::Error || state == S::End) {
        if (state == S::Released)
            removeCall(record);
    }
    if (state == S::Paused || state == S::Released || state == S::Error || state == S::End)
        resumePendingCalls();
}

void BXSipState::onMedia(const std::shared_ptr<BXCall> &record, linphone::Call::State state)
{
    if (record->insecure)
        return;
    auto call = record->call;
    if (state == linphone::Call::State::Paused) {
        // Only a hold the application asked for is confirmed to it.
        if (record->holdWanted) {
            owner->emitHoldReady(record->id);
            return;
        }
        if (record->resumeWhenPaused) {
            record->resumeWhenPaused = false;
            resume(record);
            return;
        }
        owner->emitLog(QStringLiteral("sip: call %1 paused unasked").arg(record->id));
        return;
    }
    auto params = call->getCurrentParams();
    const bool secure = params && params->getMediaEncryption() == linphone::MediaEncryption::SRTP;
    if (!secure) {
        record->insecure = true;
        auto info = linphone::Factory::get()->createErrorInfo();
        info->set("SIP", linphone::Reason::NotAcceptable, 488, "insecure", "");
        call->terminateWithErrorInfo(info);
        owner->emitMedia(record->id, false);
        return;
    }
    owner->emitMedia(record->id, true);
}

// The library pauses the talking call when another one is resumed. So a held call is resumed
// only once no other call talks without having been asked to hold (a merge resumes it in the
// conference instead); until then it stays held and is resumed when the other call is held or
// ends.
void BXSipState::resume(const std::shared_ptr<BXCall> &record)
{
    using S = linphone::Call::State;
    if (record->call->getState() != S::Paused)
        return;
    for (const auto &other : records) {
        if (other == record || !other->call || other->holdWanted || other->call->getConference())
            continue;
        const auto state = other->call->getState();
        if (state == S::StreamsRunning || state == S::Resuming || state == S::Updating ||
            state == S::UpdatedByRemote || state == S::Connected || state == S::PausedByRemote) {
            record->resumePending = true;
            return;
        }
    }
    record->resumePending = false;
    record->call->resume();
}

void BXSipState::resumePendingCalls()
{
    for (const auto &record : std::vector<std::shared_ptr<BXCall>>(records)) {
        if (record->resumePending && !record->holdWanted)
            resume(record);
    }
}

void BXSipState::onTransfer(const std::shared_ptr<linphone::Call> &call,
                            linphone::Call::State state)
{
    using S = linphone::Call::State;
    auto record = recordFor(call);
    if (!record || record->transferHandled)
        return;
    // The transfer target answered (or is answering): the transferred call is over here.
    if (state != S::Connected && state != S::StreamsRunning && state != S::OutgoingProgress)
        return;
    record->transferHandled = true;
    if (record->id.isEmpty())
        return;
    call->terminate();
}

void BXSipState::onDtmf(const std::shared_ptr<linphone::Call> &call, int dtmf)
{
    auto record = recordFor(call);
    std::function<void(const QString &, const QString &)> observer;
    {
        QMutexLocker lock(&owner->delegateMutex_);
        observer = owner->dtmfObserver_;
    }
    if (!record || !observer)
        return;
    const QString id = record->id;
    const QString digit = QString(QChar(char16_t(dtmf)));
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [observer, id, digit] { observer(id, digit); },
        Qt::QueuedConnection);
}

// ---------------------------------------------------------------------------------------------
// Line state

void BXSipState::onNotify(const std::shared_ptr<linphone::Event> &event,
                          const std::shared_ptr<const linphone::Content> &body)
{
    for (const auto &buddy : buddies) {
        if (buddy->event != event)
            continue;
        if (body) {
            const std::string text = body->getUtf8Text();
            buddy->lastState = BXText::dialogState(QByteArray::fromStdString(text));
        }
        owner->emitBLF(buddy->extension, buddy->lastState,
                       event->getSubscriptionState() == linphone::SubscriptionState::Active);
        return;
    }
}

void BXSipState::onSubscription(const std::shared_ptr<linphone::Event> &event)
{
    for (const auto &buddy : buddies) {
        if (buddy->event != event)
            continue;
        const auto state = event->getSubscriptionState();
        if (state == linphone::SubscriptionState::OutgoingProgress)
            return;
        owner->emitBLF(buddy->extension, buddy->lastState,
                       state == linphone::SubscriptionState::Active);
        return;
    }
}

// ---------------------------------------------------------------------------------------------
// BXSipCore

BXSipCore::BXSipCore(QObject *parent)
    : QObject(parent),
      queue_(std::make_unique<BXSipQueue>((QCoreApplication::organizationDomain().isEmpty()
                                               ? QStringLiteral("brivane")
                                               : QCoreApplication::organizationDomain()) +
                                          QStringLiteral(".sip")))
{
    BXLogWriter::shared().join(this);
}

BXSipCore::~BXSipCore()
{
    stop();
    BXLogWriter::shared().leave(this);
    queue_.reset();
}

void BXSipCore::setDelegate(QObject *delegate)
{
    QMutexLocker lock(&delegateMutex_);
    delegate_ = delegate;
}

QObject *BXSipCore::delegate() const
{
    QMutexLocker lock(&delegateMutex_);
    return delegate_.data();
}

bool BXSipCore::started() const
{
    return up_.load();
}

void BXSipCore::setLevelHandler(std::function<void(float)> handler)
{
    QMutexLocker lock(&delegateMutex_);
    levelHandler_ = std::move(handler);
}

void BXSipCore::setDtmfObserver(std::function<void(const QString &, const QString &)> observer)
{
    QMutexLocker lock(&delegateMutex_);
    dtmfObserver_ = std::move(observer);
}

void BXSipCore::setTestOptions(const TestOptions &options)
{
    testOptions_ = options;
}

void BXSipCore::perform(std::function<void(BXSipState &)> work)
{
    queue_->perform([this, work = std::move(work)] {
        if (!state_)
            return;
        work(*state_);
        // A command may have started a SIP transaction: the library runs at the busy pace.
        if (state_)
            state_->nudge();
    });
}

bool BXSipCore::startWithCAFile(const QString &caFile)
{
    if (up_.load())
        return true;
    caFile_ = caFile;
    const TestOptions options = testOptions_;
    const bool ok = queue_->performAndWait<bool>([this, caFile, options]() -> bool {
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
        auto config = factory->createConfigFromString(baseConfig);
        config->setInt("sip", "keepalive_period", int(options.keepAlivePeriod.count()));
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

        // G.711 u-law is the only codec offered or accepted.
        for (const auto &payload : core->getAudioPayloadTypes()) {
            const bool pcmu = payload->getMimeType() == "PCMU" && payload->getClockRate() == 8000;
            payload->enable(pcmu || payload->getMimeType() == "telephone-event");
        }
        state->media = std::make_unique<BXSipMedia>(core, this);
        state->up = true;
        state_ = std::move(state);
        BXSipState *paced = state_.get();
        paced->pacer = std::make_unique<BXSipPacer>(
            [paced] {
                if (paced->core)
                    paced->core->iterate();
            },
            [paced] { return paced->busy(); }, [paced] { return paced->sockets(); });
        return true;
    });
    up_ = ok;
    return ok;
}

void BXSipCore::stop()
{
    if (!up_.load())
        return;
    queue_->performAndWait([this] {
        if (!state_)
            return;
        BXSipState &s = *state_;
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
            s.core->terminateAllCalls();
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
        state_.reset();
        BXSipGuard::setThreadLog({});
    });
    up_ = false;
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
        s.registrarPort = port < 1 ? 5061 : port;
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
        queue_->perform([this] {
            if (state_ && state_->core)
                state_->core->setNetworkReachable(true);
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
        emitCall(QStringLiteral("failed"), QStringLiteral("ended"), 0, QString());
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
        record->resumeWhenPaused = false;
        if (held)
            record->call->pause();
        else if (record->call->getState() == linphone::Call::State::Pausing)
            record->resumeWhenPaused = true; // the library resumes only a paused call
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
    if (!up_.load())
        return {};
    return queue_->performAndWait<QStringList>([this] {
        QStringList ids;
        if (!state_)
            return ids;
        QMutexLocker lock(&state_->callsMutex);
        for (const auto &[id, record] : state_->calls)
            ids << id;
        return ids;
    });
}

QString BXSipCore::callDiagnostics(const QString &callID) const
{
    if (!up_.load())
        return {};
    return queue_->performAndWait<QString>([this, callID] {
        if (!state_)
            return QString();
        auto record = state_->callForID(callID);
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
    if (!up_.load())
        return 0;
    return queue_->performAndWait<int>([this] {
        if (!state_ || !state_->core)
            return 0;
        std::size_t count = state_->records.size();
        {
            QMutexLocker lock(&state_->callsMutex);
            count = std::max(count, state_->calls.size());
        }
        return int(count + state_->core->getCallLogs().size());
    });
}

// ---------------------------------------------------------------------------------------------
// Audio devices and the audio test

QList<BXAudioDevice> BXSipCore::audioDevicesRescan(bool rescan)
{
    if (!up_.load())
        return {};
    return queue_->performAndWait<QList<BXAudioDevice>>([this, rescan] {
        if (!state_ || !state_->media)
            return QList<BXAudioDevice>();
        return state_->media->devices(rescan);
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
    if (!up_.load())
        return false;
    return queue_->performAndWait<bool>([this] {
        if (!state_ || !state_->media)
            return false;
        const std::int64_t id = state_->media->playTone();
        if (id < 0)
            return false;
        queue_->performAfter(std::chrono::milliseconds(1300), [this, id] {
            if (state_ && state_->media)
                state_->media->stopTone(id);
        });
        return true;
    });
}

bool BXSipCore::startMicMonitor()
{
    if (!up_.load())
        return false;
    return queue_->performAndWait<bool>([this] {
        if (!state_ || !state_->media)
            return false;
        return state_->media->startMonitor();
    });
}

void BXSipCore::stopAudioTest()
{
    if (!up_.load())
        return;
    setLevelHandler(nullptr);
    queue_->performAndWait([this] {
        if (!state_ || !state_->media)
            return;
        state_->media->stopTone();
        state_->media->stopMonitor();
    });
}

// ---------------------------------------------------------------------------------------------
// Events

template <typename F> void BXSipCore::post(F &&deliver)
{
    QPointer<QObject> target;
    {
        QMutexLocker lock(&delegateMutex_);
        target = delegate_;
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
    if (lastLevel_.time_since_epoch().count() != 0 &&
        now - lastLevel_ < std::chrono::milliseconds(50))
        return;
    lastLevel_ = now;
    std::function<void(float)> handler;
    {
        QMutexLocker lock(&delegateMutex_);
        handler = levelHandler_;
    }
    if (!handler)
        return;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [handler, level] { handler(level); }, Qt::QueuedConnection);
}
