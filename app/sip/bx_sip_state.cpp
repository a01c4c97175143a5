// The SIP-thread side of the engine: registration and keep-alive, calls, line state.
#include "bx_sip_state.h"

#include "bx_sip_delegate.h"
#include "bx_sip_queue.h"

#include <QCoreApplication>

#include <algorithm>

#include <linphone/api/c-call-stats.h>
#include <linphone/core.h>

#include <dlfcn.h>

namespace {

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

// Keep-alive chain tokens are unique for the process, so that a chain of an engine that was
// stopped never matches the chain of a later start.
std::int64_t nextToken()
{
    static std::atomic<std::int64_t> counter{0};
    return ++counter;
}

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
    // The registration is not up: the keep-alive checks run again, on their beat.
    if (report != BXText::RegReport::Ok && wantRegister && up && keepAliveScheduled != optionsToken)
        scheduleKeepAlive(optionsToken);
    owner->emitRegistration(BXText::registrationState(report, code, transportError));
}

void BXSipState::armKeepAlive()
{
    optionsToken = nextToken();
    optionsFailures = 0;
    keepAliveOrigin = std::chrono::steady_clock::now();
    scheduleKeepAlive(optionsToken);
}

// The digits go to the audio stream one at a time, each once the stream has sent the one before
// (see BXSipTones); they wait while the call's media are not running.
void BXSipState::sendTones(const QString &callID)
{
    auto record = callForID(callID);
    if (!record || record->tones.idle())
        return;
    const auto state = record->call->getState();
    if (state == linphone::Call::State::Released || state == linphone::Call::State::End ||
        state == linphone::Call::State::Error) {
        record->tones.clear();
        return;
    }
    if (state == linphone::Call::State::StreamsRunning) {
        if (const auto stats = record->call->getAudioStats()) {
            const rtp_stats_t *rtp = linphone_call_stats_get_rtp_stats(stats->cPtr());
            const std::uint64_t sent = rtp ? rtp->packet_sent : 0;
            if (const auto digit = record->tones.due(sent)) {
                if (record->call->sendDtmf(char(digit->unicode())) == 0)
                    record->tones.given(sent);
            }
        }
    }
    if (record->tones.idle())
        return;
    BXSipCore *core = owner;
    core->m_queue->performAfter(tonesRetry, [core, callID] {
        if (core->m_state)
            core->m_state->sendTones(callID);
    });
}

void BXSipState::scheduleKeepAlive(std::int64_t token)
{
    // The next check on the chain's beat, a whole period or less from now.
    const auto now = std::chrono::steady_clock::now();
    const auto periods = (now - keepAliveOrigin) / keepAlive + 1;
    const auto due = keepAliveOrigin + periods * keepAlive;
    keepAliveScheduled = token;
    // The cycle finds the state through the engine when it runs: the state may be gone by then.
    BXSipCore *core = owner;
    core->m_queue->performAfter(std::chrono::ceil<std::chrono::milliseconds>(due - now),
                                [core, token] {
                                    if (core->m_state && core->m_state->optionsToken == token)
                                        core->m_state->keepAliveCycle(token);
                                });
}

// Every keep-alive period: the library keeps the registration connection alive (CRLF); here the
// registration itself is checked, and three failed checks in a row force a re-registration. A
// check that finds the registration up ends the chain until the library reports it lost (see
// onRegistration), so that the engine at rest has nothing of its own to wake for.
void BXSipState::keepAliveCycle(std::int64_t token)
{
    if (token != optionsToken)
        return;
    keepAliveScheduled = 0;
    if (!up || !account)
        return;
    const auto now = std::chrono::steady_clock::now();
    if (account->getState() == linphone::RegistrationState::Ok) {
        optionsFailures = 0;
        if (keepAliveChecked)
            keepAliveChecked(now, true, false);
        return;
    }
    bool reregistered = false;
    if (++optionsFailures >= 3) {
        optionsFailures = 0;
        reregistered = reregister();
    }
    if (keepAliveChecked)
        keepAliveChecked(now, false, reregistered);
    scheduleKeepAlive(token);
}

bool BXSipState::reregister()
{
    if (!wantRegister || !up || !account)
        return false;
    const auto now = std::chrono::steady_clock::now();
    if (lastReregister.time_since_epoch().count() != 0 &&
        now - lastReregister < std::chrono::seconds(2))
        return false;
    lastReregister = now;
    owner->emitLog(QStringLiteral("sip: keep-alive failed 3 times, registering again"));
    account->refreshRegister();
    return true;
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
    core->m_queue->performAfter(recoveryDelay, [core, token] {
        if (core->m_state)
            core->m_state->recoveryCycle(token);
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
    core->m_queue->performAfter(recoveryDelay, [core, token] {
        if (core->m_state)
            core->m_state->recoveryCycle(token);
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
    } else if (media && !media->detected()) {
        // The call's audio needs the devices: looked for while it rings, after this report, so
        // that the answer does not wait for them.
        owner->m_queue->perform([core = owner] {
            if (core->m_state && core->m_state->media)
                core->m_state->media->detect();
        });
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
                // The INVITE never left: report the call as not placed.
                auto info = call->getErrorInfo();
                owner->emitCallNotPlaced(info ? info->getProtocolCode() : 0);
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
        // The library keeps the dialog's last error: a request refused or left unsent while the
        // transfer went out (a hold answered 491, say) would make a handed-over call look failed.
        const bool handedOver = record->transferHandled && phase == QLatin1String("ended");
        owner->emitCall(record->id, phase, handedOver ? 200 : statusCode(call, phase),
                        remoteUser(call));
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
        // The library pauses a call on its own too: when the call leaves the conference (a
        // split, the other party gone), or when another call takes the sound. The application
        // still wants this one talking, so it is resumed (once no other call talks); a call
        // passed on by a transfer is the target's now and is left as it is.
        if (record->transferHandled)
            return;
        owner->emitLog(QStringLiteral("sip: call %1 paused unasked; resuming it").arg(record->id));
        resume(record);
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
    // The library refuses while another call still holds the sound (one whose hold is under
    // way): tried again once that one is paused or ends.
    record->resumePending = record->call->resume() != 0;
}

// The calls of the conference end with it; ending them one by one first would leave the
// conference to end them again as it closes, a second BYE each that their parties refuse (481).
void BXSipState::endCalls()
{
    if (conference) {
        conference->terminate();
        conference.reset();
    }
    core->terminateAllCalls();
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
        QMutexLocker lock(&owner->m_delegateMutex);
        observer = owner->m_dtmfObserver;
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

namespace {

// Takes a notification's document into what the buddy knows of the line. False for a document
// older than (or the same as) the last one taken: notifications can arrive out of order, and an
// older one would bring back a state the line has left.
bool take(BXBuddy &buddy, const BXText::DialogInfo &info)
{
    if (!info.valid) {
        buddy.dialogs.clear();
        buddy.lastState.clear();
        return true;
    }
    if (info.version && buddy.version && *info.version <= *buddy.version)
        return false;
    if (info.version)
        buddy.version = info.version;
    if (!info.partial) {
        buddy.dialogs = info.dialogs;
    } else {
        for (const BXText::Dialog &dialog : info.dialogs) {
            auto known = std::find_if(buddy.dialogs.begin(), buddy.dialogs.end(),
                                      [&](const BXText::Dialog &d) { return d.id == dialog.id; });
            if (known != buddy.dialogs.end())
                known->state = dialog.state;
            else
                buddy.dialogs.append(dialog);
        }
    }
    buddy.lastState = BXText::lineState(buddy.dialogs);
    return true;
}

} // namespace

void BXSipState::onNotify(const std::shared_ptr<linphone::Event> &event,
                          const std::shared_ptr<const linphone::Content> &body)
{
    for (const auto &buddy : buddies) {
        if (buddy->event != event)
            continue;
        if (body &&
            !take(*buddy, BXText::dialogInfo(QByteArray::fromStdString(body->getUtf8Text()))))
            return;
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
        if (state == linphone::SubscriptionState::OutgoingProgress) {
            // A subscription being set up again: its notifier numbers its documents anew.
            buddy->version.reset();
            return;
        }
        owner->emitBLF(buddy->extension, buddy->lastState,
                       state == linphone::SubscriptionState::Active);
        return;
    }
}
