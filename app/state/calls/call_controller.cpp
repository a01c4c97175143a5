// Engine events, incoming calls and the in-call controls.
#include "state/calls/call_controller.h"

#include "call_presenter.h"
#include "config.h"
#include "localizer.h"
#include "platform/headset_control.h"
#include "platform/microphone_access.h"
#include "platform/sound_player.h"
#include "rules/call_policy.h"
#include "rules/date_rules.h"
#include "rules/phone_rules.h"
#include "rules/unicode_text.h"
#include "sip/sip_commands.h"
#include "util/main_thread.h"

namespace {

// A call that ended with a reason stays on screen long enough to read it.
constexpr double failedCallVisibleSeconds = 5.0;

QString notificationID(const QString &callID)
{
    return QStringLiteral("call-") + callID;
}

qsizetype liveCount(const QList<LiveCall> &calls)
{
    return std::count_if(calls.begin(), calls.end(),
                         [](const LiveCall &call) { return !call.isEnded(); });
}

} // namespace

CallController::CallController(Services services, const std::unique_ptr<AccountSession> &account,
                               const SettingsState &settings, QObject *parent)
    : QObject(parent), m_services(std::move(services)), m_account(account), m_settings(settings)
{}

CallController::~CallController() = default;

QString CallController::text(const char *key) const
{
    return m_services.localizer->text(QString::fromLatin1(key));
}

void CallController::setCalls(const QList<LiveCall> &value)
{
    m_call.setCalls(value);
    dropAnswersOfGoneCalls();
    syncHeadset();
}

void CallController::setMuted(bool value)
{
    m_call.setMuted(value);
    syncHeadset();
}

void CallController::syncHeadset()
{
    HeadsetControl *headset = m_services.headset;
    if (!headset)
        return;
    bool ringing = false;
    bool offHook = false;
    for (const LiveCall &call : m_call.m_calls) {
        if (call.phase == CallPhase::Incoming)
            ringing = true;
        else if (!call.isEnded())
            offHook = true;
    }
    const bool mute = m_call.m_muted;
    if (ringing == headset->ringing && offHook == headset->offHook && mute == headset->muted)
        return;
    headset->ringing = ringing;
    headset->offHook = offHook;
    headset->muted = mute;
    const QList<HeadsetDevice> devices = headset->devices();
    for (const HeadsetDevice &device : devices) {
        headset->setLED(HeadsetControl::ringLED, ringing, device);
        headset->setLED(HeadsetControl::offHookLED, offHook, device);
        headset->setLED(HeadsetControl::muteLED, mute && offHook, device);
    }
}

// Call texts.

QString CallController::elapsed(const LiveCall &call) const
{
    if (!call.started)
        return {};
    const qint64 ms = call.started->msecsTo(m_services.clock->now());
    return DurationFormat::string(ms / 1000);
}

bool CallController::callerIDName(const QString &name)
{
    if (name.isEmpty() || name.contains(QLatin1Char('@')))
        return false;
    if (UnicodeText::toLower(name).contains(QLatin1String("sip:")))
        return false;
    return UnicodeText::containsLetter(name);
}

QString CallController::displayName(const QString &name, const QString &number) const
{
    const QString trimmed = UnicodeText::trimmed(name);
    if (callerIDName(trimmed))
        return trimmed;
    if (!number.isEmpty())
        return PhoneFormat::display(number);
    return text("common.unknown");
}

QString CallController::callPhaseText(const LiveCall &call) const
{
    if (call.failure)
        return *call.failure;
    switch (call.phase) {
    case CallPhase::Incoming:
        return text("call.incoming");
    case CallPhase::Calling:
        return text("call.calling");
    case CallPhase::Ringing:
        return text("call.ringing");
    case CallPhase::Connecting:
        return text("call.connecting");
    case CallPhase::Ended:
        return text("call.ended");
    case CallPhase::Active:
        if (call.held)
            return text("call.onHold");
        if (m_call.m_conference)
            return text("call.conference");
        return elapsed(call);
    }
    return text("call.connecting");
}

qsizetype CallController::indexOf(const QString &id) const
{
    for (qsizetype i = 0; i < m_call.m_calls.size(); ++i) {
        if (m_call.m_calls[i].id == id)
            return i;
    }
    return -1;
}

template <typename Change> void CallController::changeCall(const QString &id, Change change)
{
    const qsizetype index = indexOf(id);
    if (index < 0)
        return;
    QList<LiveCall> calls = m_call.m_calls;
    change(calls[index]);
    setCalls(calls);
}

void CallController::incoming(const QString &id, const QString &number, const QString &name,
                              bool autoAnswer)
{
    SipCommands &sip = *m_services.sip;
    if (autoAnswer) {
        sip.hangupCall(id, 603, QStringLiteral("Decline"));
        return;
    }
    switch (CallPolicy::onInvite(id, part().boundCallIDs, !part().pendingAnswers.isEmpty(),
                                 !part().pendingDeclines.isEmpty())) {
    case InviteAction::RejectLoop:
        sip.hangupCall(id, 482, QStringLiteral("Loop Detected"));
        return;
    case InviteAction::RejectBusy:
        sip.hangupCall(id, 486, QStringLiteral("Busy Here"));
        if (const auto taken = takePending(part().pendingDeclines, id))
            taken->timer->cancel();
        return;
    case InviteAction::Answer: {
        part().boundCallIDs.insert(id);
        // An answer given for another call still ends that one after its 30 s.
        if (const auto taken = takePending(part().pendingAnswers, id); taken && taken->callID == id)
            taken->timer->cancel();
        LiveCall call{id, number, displayName(name, number), false, CallPhase::Connecting};
        upsert(call);
        sip.answerCall(id);
        return;
    }
    case InviteAction::Ring: {
        part().boundCallIDs.insert(id);
        LiveCall call{id, number, displayName(name, number), false, CallPhase::Incoming};
        upsert(call);
        notify(call);
        announceLater(id);
        return;
    }
    }
}

void CallController::announceLater(const QString &id)
{
    // The turn that takes the call stays short: the window's showing (its first layout and
    // drawing) comes in the next turn and the ringtone's start in the one after, each a turn of
    // its own, so that the window keeps repainting and taking clicks on a busy machine.
    runOnMainThread([self = QPointer<CallController>(this), id] {
        // A call already gone (ended and cleared, or the account signed out) shows nothing; one
        // answered or ended meanwhile is still listed and shown.
        if (!self || self->indexOf(id) < 0)
            return;
        if (self->m_services.presenter)
            self->m_services.presenter->present();
        runOnMainThread([self] {
            // It rings only while a call is still ringing (not answered or declined meanwhile).
            if (self)
                self->syncRingtone();
        });
    });
}

void CallController::upsert(const LiveCall &call)
{
    QList<LiveCall> calls = m_call.m_calls;
    const qsizetype index = indexOf(call.id);
    if (index >= 0) {
        LiveCall &existing = calls[index];
        if (!call.number.isEmpty())
            existing.number = call.number;
        if (!call.name.isEmpty())
            existing.name = call.name;
        existing.phase = call.phase;
    } else {
        calls << call;
    }
    setCalls(calls);
}

void CallController::notify(const LiveCall &call)
{
    // In front of the user the call window rings already: the notification is for when the
    // program is in the background.
    if (!m_services.notifier || (m_services.applicationActive && m_services.applicationActive()))
        return;
    const QString title = call.name.isEmpty() ? text("common.unknown") : call.name;
    m_account->post(notificationID(call.id), title, PhoneFormat::display(call.number),
                    text("call.incoming"));
}

void CallController::syncRingtone()
{
    const bool ringing =
        std::any_of(m_call.m_calls.begin(), m_call.m_calls.end(),
                    [](const LiveCall &call) { return call.phase == CallPhase::Incoming; });
    if (!ringing) {
        if (m_ringtone)
            m_ringtone->stop();
        m_ringtone.reset();
        return;
    }
    if (m_ringtone && m_ringtone->isPlaying())
        return;
    if (!m_services.startRingtone)
        return;
    std::unique_ptr<SoundPlayer> player = m_services.startRingtone();
    if (!player) {
        if (m_services.ringtoneUnavailable)
            m_services.ringtoneUnavailable();
        return;
    }
    m_ringtone = std::move(player);
    if (m_services.ringtoneStarted)
        m_services.ringtoneStarted();
}

void CallController::callNotPlaced()
{
    if (m_services.showBanner)
        m_services.showBanner(text("errors.call_failed"));
    part().pendingOutboundNumber.clear();
}

void CallController::updateCall(const QString &id, CallPhase state, int code, const QString &remote)
{
    const QString remoteNumber = remote.isEmpty() ? part().pendingOutboundNumber : remote;
    const qsizetype index = indexOf(id);
    if (index >= 0) {
        QList<LiveCall> calls = m_call.m_calls;
        LiveCall &call = calls[index];
        // Ended here first (hung up, declined): the engine's end is only its confirmation, and
        // the status it carries (a cancelled INVITE's 487) is no failure.
        const bool endedHere = call.isEnded();
        if (call.number.isEmpty() && !remoteNumber.isEmpty()) {
            call.number = remoteNumber;
            call.name = m_services.nameOf(remoteNumber);
        }
        call.phase = state;
        if (state == CallPhase::Active && !call.started)
            call.started = m_services.clock->now();
        setCalls(calls);
        if (state == CallPhase::Ended) {
            finish(index, endedHere ? 0 : code);
            if (m_call.m_consultID == id || liveCount(m_call.m_calls) < 2)
                m_call.setConsultID(std::nullopt);
            resumeLoneHeldCall();
        }
    } else if (state != CallPhase::Ended) {
        const bool outgoing = state == CallPhase::Calling || state == CallPhase::Ringing;
        upsert(LiveCall{id, remoteNumber, m_services.nameOf(remoteNumber), outgoing, state});
        part().boundCallIDs.insert(id);
        if (!remoteNumber.isEmpty())
            part().pendingOutboundNumber.clear();
    }
    if (state == CallPhase::Ringing || state == CallPhase::Active)
        m_call.setDial(QString());
    rewire();
    syncRingtone();
    if (m_services.presenter) {
        if (!m_call.m_calls.isEmpty())
            m_services.presenter->present();
        else
            m_services.presenter->hide();
    }
    if (m_call.hasLiveCall())
        return;
    if (m_services.callsEnded)
        m_services.callsEnded();
    // One clean-up for the calls ended last: an earlier one, planned for a call that ended
    // sooner, would take this one's reason off the screen before its time.
    if (part().endedCallsCleanup)
        part().endedCallsCleanup->cancel();
    part().endedCallsCleanup = m_account->task();
    runOnMainThread([self = QPointer<CallController>(this), token = part().endedCallsCleanup] {
        if (self && !token->isCancelled())
            self->clearEndedCallsLater(token);
    });
}

QCoro::Task<> CallController::clearEndedCallsLater(CancelToken token)
{
    const QPointer<CallController> self(this);
    const bool failed =
        std::any_of(m_call.m_calls.begin(), m_call.m_calls.end(), [](const LiveCall &call) {
            return call.isEnded() && call.failure.has_value();
        });
    const bool waited = co_await m_services.clock->sleep(
        failed ? failedCallVisibleSeconds : Config::endedCallVisibleSeconds, token);
    if (!waited || !self || token->isCancelled() || self->m_call.hasLiveCall())
        co_return;
    self->part().handedOver.clear();
    self->setCalls({});
    self->m_call.setConference(false);
    self->m_call.setDtmf(QString());
    if (self->m_services.presenter)
        self->m_services.presenter->hide();
}

void CallController::finish(qsizetype index, int code)
{
    QList<LiveCall> calls = m_call.m_calls;
    LiveCall &call = calls[index];
    // A call handed over by a transfer ends as transferred, whatever its dialog's last status.
    const bool transferred = part().handedOver.remove(call.id);
    if (!call.failure && !transferred) {
        if (code == 480 || code == 408)
            call.failure = text("call.endReasons.timeout");
        else if ((code == 486 || code == 600) && call.outgoing)
            call.failure = text("extensions.states.busy");
        else if (code >= 400 && call.outgoing)
            call.failure = text("call.endReasons.failed");
    }
    call.phase = CallPhase::Ended;
    const QString id = call.id;
    setCalls(calls);
    if (m_call.m_conference && liveCount(m_call.m_calls) < 2)
        m_call.setConference(false);
    m_account->withdraw(notificationID(id));
}

void CallController::updateMedia(const QString &id, bool secure)
{
    if (indexOf(id) < 0)
        return;
    if (secure) {
        changeCall(id, [](LiveCall &call) { call.secure = true; });
    } else {
        const QString reason = text("call.endReasons.insecure");
        changeCall(id, [&reason](LiveCall &call) {
            call.failure = reason;
            call.phase = CallPhase::Ended;
        });
        m_services.sip->hangupCall(id, 488, QStringLiteral("insecure"));
    }
    rewire();
    syncRingtone();
}

void CallController::noteHoldSettled(const QString &id)
{
    // The engine confirms a hold some time after it was asked for: when the call was resumed
    // meanwhile, the confirmation is stale and must not show the talking call as held.
    const qsizetype index = indexOf(id);
    if (index < 0 || !m_call.m_calls.at(index).held)
        return;
    changeCall(id, [](LiveCall &call) {
        call.held = true;
        call.holdSettled = true;
    });
}

void CallController::resumeLoneHeldCall()
{
    const LiveCall *lone = nullptr;
    for (const LiveCall &call : m_call.m_calls) {
        if (call.isEnded())
            continue;
        if (lone)
            return; // more than one live call
        lone = &call;
    }
    // A call handed over by an attended transfer is the transfer target's now: resuming it
    // would cross the transfer (the party answers 491) and end it as a failure.
    if (!lone || !lone->held || lone->phase != CallPhase::Active ||
        part().handedOver.contains(lone->id))
        return;
    const QString id = lone->id;
    changeCall(id, [](LiveCall &call) { call.held = false; });
    m_services.sip->setHeld(false, id);
}

void CallController::rewire()
{
    QStringList active;
    QStringList held;
    for (const LiveCall &call : m_call.m_calls) {
        const bool linked = !call.isEnded() && (call.phase == CallPhase::Active ||
                                                call.phase == CallPhase::Connecting || call.held);
        if (!linked)
            continue;
        if (m_call.m_conference || !call.held)
            active << call.id;
        else
            held << call.id;
    }
    const bool bridged = m_call.m_conference && active.size() == 2;
    m_services.sip->setMuted(m_call.m_muted, active, held, bridged);
}

// In-call controls.

void CallController::hold(const LiveCall &given, bool held)
{
    // A copy: the call given may be an element of the list, which the change below replaces.
    const LiveCall target = given;
    const qsizetype index = indexOf(target.id);
    if (index < 0 || m_call.m_calls.at(index).isEnded())
        return;
    // Resumed by the user: a transfer that did not take gives the call back.
    if (!held)
        part().handedOver.remove(target.id);
    SipCommands &sip = *m_services.sip;
    if (m_call.m_conference) {
        QList<LiveCall> calls = m_call.m_calls;
        QStringList changed;
        for (LiveCall &call : calls) {
            if (!call.isEnded() && (call.phase == CallPhase::Active || call.held)) {
                call.held = held;
                changed << call.id;
            }
        }
        setCalls(calls);
        for (const QString &id : changed)
            sip.setHeld(held, id);
        rewire();
        return;
    }
    changeCall(target.id, [held](LiveCall &call) {
        call.held = held;
        call.holdSettled = false;
    });
    sip.setHeld(held, target.id);
    rewire();
}

QCoro::Task<bool> CallController::ensureMicrophone()
{
    MicrophoneAccess *microphone = m_services.microphone;
    if (!microphone)
        co_return true;
    switch (microphone->status()) {
    case MicAuthorization::Authorized:
        co_return true;
    case MicAuthorization::NotDetermined: {
        const bool granted = co_await microphone->request();
        co_return granted;
    }
    case MicAuthorization::Restricted:
    case MicAuthorization::Denied:
        if (m_services.microphoneDenied)
            m_services.microphoneDenied();
        co_return false;
    }
    co_return false;
}

bool CallController::rings(const QString &id) const
{
    const qsizetype index = indexOf(id);
    return index >= 0 && m_call.m_calls.at(index).phase == CallPhase::Incoming;
}

QCoro::Task<> CallController::answer(LiveCall target)
{
    const QPointer<CallController> self(this);
    // The answer comes after a hop (queued by the call window or the headset, then the
    // microphone question): a call that stopped ringing meanwhile is left as it is.
    if (!rings(target.id))
        co_return;
    const bool allowed = co_await ensureMicrophone();
    if (!self || !allowed || !self->rings(target.id))
        co_return;
    const auto talking =
        std::find_if(m_call.m_calls.cbegin(), m_call.m_calls.cend(), [&target](const LiveCall &c) {
            return c.id != target.id && c.phase == CallPhase::Active && !c.held;
        });
    if (talking != m_call.m_calls.cend()) {
        const LiveCall other = *talking; // the hold replaces the list
        hold(other, true);
    }
    if (part().boundCallIDs.contains(target.id)) {
        m_services.sip->answerCall(target.id);
    } else {
        const CancelToken timer = m_account->task();
        part().pendingAnswers.append({target.id, timer});
        runOnMainThread([self, id = target.id, timer] {
            if (self && !timer->isCancelled())
                self->expirePendingAnswer(id, timer);
        });
    }
    changeCall(target.id, [](LiveCall &call) { call.phase = CallPhase::Connecting; });
    syncRingtone();
}

QCoro::Task<> CallController::expirePendingAnswer(QString id, CancelToken timer)
{
    const QPointer<CallController> self(this);
    const bool waited = co_await m_services.clock->sleep(Config::pendingInviteTimeout, timer);
    if (!waited || !self || timer->isCancelled())
        co_return;
    self->part().pendingAnswers.removeIf(
        [&timer](const PendingInvite &entry) { return entry.timer == timer; });
    // No invitation came for it: the call it was given for ends, unless one was bound to it.
    if (self->part().boundCallIDs.contains(id))
        co_return;
    self->changeCall(id, [](LiveCall &call) { call.phase = CallPhase::Ended; });
    self->syncRingtone();
}

void CallController::decline(const LiveCall &given)
{
    // The one given may be a screen's copy of a call that stopped ringing meanwhile (answered at
    // the headset, ended by the caller): only a call that rings now, or one not listed yet, is
    // declined.
    const LiveCall target = given; // the list below replaces the element given
    const bool listed = indexOf(target.id) >= 0;
    if (listed && !rings(target.id))
        return;
    if (part().boundCallIDs.contains(target.id)) {
        m_services.sip->hangupCall(target.id, 486, QStringLiteral("Busy Here"));
    } else {
        const CancelToken timer = m_account->task();
        part().pendingDeclines.append({target.id, timer});
        runOnMainThread([self = QPointer<CallController>(this), timer] {
            if (self && !timer->isCancelled())
                self->expireDecline(timer);
        });
    }
    changeCall(target.id, [](LiveCall &call) { call.phase = CallPhase::Ended; });
    // As after a hang-up: a call held beside it comes back, and the audio follows.
    if (listed) {
        resumeLoneHeldCall();
        rewire();
    }
    syncRingtone();
}

QCoro::Task<> CallController::expireDecline(CancelToken timer)
{
    const QPointer<CallController> self(this);
    const bool waited = co_await m_services.clock->sleep(Config::pendingInviteTimeout, timer);
    if (waited && self && !timer->isCancelled())
        self->part().pendingDeclines.removeIf(
            [&timer](const PendingInvite &entry) { return entry.timer == timer; });
}

std::optional<CallController::PendingInvite>
CallController::takePending(QList<PendingInvite> &pending, const QString &id)
{
    if (pending.isEmpty())
        return std::nullopt;
    // The one given for this call, else the oldest.
    qsizetype index = 0;
    for (qsizetype i = 0; i < pending.size(); ++i) {
        if (pending.at(i).callID == id) {
            index = i;
            break;
        }
    }
    return pending.takeAt(index);
}

void CallController::dropAnswersOfGoneCalls()
{
    for (qsizetype i = part().pendingAnswers.size() - 1; i >= 0; --i) {
        const qsizetype index = indexOf(part().pendingAnswers.at(i).callID);
        if (index >= 0 && !m_call.m_calls.at(index).isEnded())
            continue;
        part().pendingAnswers.at(i).timer->cancel();
        part().pendingAnswers.removeAt(i);
    }
}

void CallController::hangup(const LiveCall &target)
{
    // A call that ended (here or at the other end) has nothing left to end.
    if (const qsizetype index = indexOf(target.id);
        index >= 0 && m_call.m_calls.at(index).isEnded())
        return;
    m_services.sip->hangupCall(target.id, 603, QStringLiteral("Decline"));
    changeCall(target.id, [](LiveCall &call) { call.phase = CallPhase::Ended; });
    if (m_call.m_consultID == target.id || liveCount(m_call.m_calls) <= 1)
        m_call.setConsultID(std::nullopt);
    resumeLoneHeldCall();
    rewire();
    syncRingtone();
}

void CallController::swap()
{
    QList<LiveCall> live;
    for (const LiveCall &call : m_call.m_calls) {
        if (!call.isEnded())
            live << call;
    }
    if (live.size() != 2 || m_call.m_conference)
        return;
    const LiveCall &talking = !live[0].held ? live[0] : (!live[1].held ? live[1] : live[0]);
    const QString otherID = live[0].id != talking.id ? live[0].id : live[1].id;
    QList<LiveCall> calls = m_call.m_calls;
    QList<std::pair<QString, bool>> commands;
    for (LiveCall &call : calls) {
        if (call.isEnded())
            continue;
        call.held = call.id != otherID;
        commands.append({call.id, call.held});
    }
    setCalls(calls);
    for (const auto &[id, held] : commands)
        m_services.sip->setHeld(held, id);
    rewire();
}

void CallController::merge()
{
    // A call that ended joins nothing, held or not.
    QList<LiveCall> candidates;
    for (const LiveCall &call : m_call.m_calls) {
        if (!call.isEnded() && (call.phase == CallPhase::Active || call.held))
            candidates << call;
    }
    if (candidates.size() != 2)
        return;
    m_call.setConference(true);
    for (const LiveCall &call : candidates)
        hold(call, false);
    rewire();
}

void CallController::split(const QString &keeping)
{
    m_call.setConference(false);
    QStringList ids;
    for (const LiveCall &call : m_call.m_calls) {
        if (!call.isEnded())
            ids << call.id;
    }
    for (const QString &id : ids) {
        const qsizetype index = indexOf(id);
        if (index >= 0)
            hold(LiveCall(m_call.m_calls.at(index)), id != keeping);
    }
}

void CallController::toggleMute()
{
    setMuted(!m_call.m_muted);
    rewire();
}

void CallController::pressInCallKey(const QString &key)
{
    const std::optional<LiveCall> call = m_call.primaryCall();
    if (!call)
        return;
    m_call.setDtmf(m_call.m_dtmf + key);
    m_services.sip->sendDTMF(key, call->id);
}

void CallController::openInCallPad()
{
    m_call.setShowInCallPad(true);
}

void CallController::closeInCallPad()
{
    m_call.setShowInCallPad(false);
}

void CallController::noteCallWindowKey(bool isKey)
{
    m_call.setCallWindowIsKey(isKey);
}

// The headset's hook and mute buttons.

void CallController::headsetHook()
{
    for (const LiveCall &call : std::as_const(m_call.m_calls)) {
        if (call.phase == CallPhase::Incoming) {
            // Answering may ask for the microphone: later, as a task of its own.
            runOnMainThread([self = QPointer<CallController>(this), call] {
                if (self)
                    self->answer(call);
            });
            return;
        }
    }
    if (const std::optional<LiveCall> call = m_call.primaryCall())
        hangup(*call);
}

void CallController::headsetMute()
{
    if (m_call.hasLiveCall())
        toggleMute();
}
