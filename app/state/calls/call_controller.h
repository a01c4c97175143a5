#pragma once

#include "state/account_session.h"
#include "state/call_state.h"
#include "state/call_types.h"
#include "util/clock.h"

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

class CallPresenter;
class HeadsetControl;
class Localizer;
class MicrophoneAccess;
class Notifier;
class QSettings;
class SettingsState;
class SipCommands;
class SoundPlayer;

// The live calls: the engine's call events, incoming calls and the ringtone, the in-call
// controls, the dial field and placing calls, transfers, the headset's buttons and lights, and the
// caller ID of outgoing calls. Owns the call slice; its bookkeeping of the signed-in account is in
// the account session's `calls`. Main thread only.
class CallController final : public QObject
{
    Q_OBJECT

public:
    // What the calls work with. Every pointer is Not owned and outlives the controller.
    struct Services {
        SipCommands *sip = nullptr;
        Clock *clock = nullptr;
        const Localizer *localizer = nullptr;
        HeadsetControl *headset = nullptr;
        CallPresenter *presenter = nullptr;
        MicrophoneAccess *microphone = nullptr;
        // Incoming calls are announced only when there is a notifier (the session posts them).
        Notifier *notifier = nullptr;
        // The user defaults ("lastDialed").
        QSettings *defaults = nullptr;
        // Makes a looping full-volume player of the ringtone and starts it; see AppServices.
        std::function<std::unique_ptr<SoundPlayer>()> startRingtone;
        // Whether the application is the active one; active when absent.
        std::function<bool()> applicationActive;

        // What the calls need of the other features.
        // The name shown for a number (the directory's, else the number as read).
        std::function<QString(const QString &number)> nameOf;
        // Shows a text in the main window's banner.
        std::function<void(const QString &text)> showBanner;
        // The microphone was refused: the audio slice says so.
        std::function<void()> microphoneDenied;
        // The ringtone started: whatever else plays (a voicemail) stops.
        std::function<void()> ringtoneStarted;
        // The ringtone could not start (no sound player): the audio slice says so.
        std::function<void()> ringtoneUnavailable;
        // The last live call ended: what waited for it (a network change, a changed SIP account)
        // goes ahead.
        std::function<void()> callsEnded;
    };

    // `account`: the root's handle of the signed-in account's session (never null while a call
    // operation runs). `settings`: read for the hidden number.
    CallController(Services services, const std::unique_ptr<AccountSession> &account,
                   const SettingsState &settings, QObject *parent = nullptr);
    ~CallController() override;

    const CallState &state() const { return m_call; }
    CallState &state() { return m_call; }

    // Call texts.
    QString callPhaseText(const LiveCall &call) const;
    QString elapsed(const LiveCall &call) const;
    static bool callerIDName(const QString &name);
    QString displayName(const QString &name, const QString &number) const;

    // Engine events.
    void incoming(const QString &id, const QString &number, const QString &name, bool autoAnswer);
    void updateCall(const QString &id, CallPhase state, int code, const QString &remote);
    void updateMedia(const QString &id, bool secure);
    void noteHoldSettled(const QString &id);
    // The engine could not place a call asked for.
    void callNotPlaced();

    // In-call controls.
    void hold(const LiveCall &call, bool held);
    QCoro::Task<> answer(LiveCall call);
    void decline(const LiveCall &call);
    void hangup(const LiveCall &call);
    void swap();
    void merge();
    void split(const QString &keeping);
    QCoro::Task<bool> ensureMicrophone();
    void toggleMute();
    // A key of the in-call pad: shown in `dtmf` and sent as a tone on the primary call; nothing
    // when there is no primary call.
    void pressInCallKey(const QString &key);
    void openInCallPad();
    void closeInCallPad();
    // The call window became the key window (or stopped being it).
    void noteCallWindowKey(bool isKey);

    // Shared by the call features and the root.
    void syncRingtone();
    void resumeLoneHeldCall();
    void rewire();
    void syncHeadset();

    // Dialling and placing calls.
    void backspace();
    void pasteDial(const QString &pasted);
    QCoro::Task<> pressCall();
    QCoro::Task<> placeCall(QString number);
    // True once the engine confirmed the hold of this call, or after 2 s while the call is
    // still live; false as soon as the call is gone or ended.
    QCoro::Task<bool> waitUntilHeld(QString id);

    // Transfers.
    void directTransfer(const QString &number);
    QCoro::Task<> consult(QString number);
    bool consultCanFinish() const;
    void completeConsult();

    // Headset buttons.
    void headsetHook();
    void headsetMute();

private:
    friend class StateSeed;

    // An answer or a decline given for a call, waiting for the call's invitation to be bound.
    struct PendingInvite {
        QString callID;
        CancelToken timer;
    };
    // The calls' part of the account session.
    struct Part final : SessionPart {
        QSet<QString> boundCallIDs;
        // The calls of a transfer once it was sent (the call of a blind transfer, the two calls
        // of an attended one): they end as handed over (no failure), and a held one is not
        // resumed when another call ends first. Resuming a call by hand takes it out again.
        QSet<QString> handedOver;
        QString pendingOutboundNumber;
        // An answer or a decline the user gave for a call whose invitation was not bound yet, in
        // the order given. Each waits 30 s at most, on a timer of its own: an invitation takes
        // the one given for its call, else the oldest; an answer goes with its call when that
        // call ends.
        QList<PendingInvite> pendingAnswers;
        QList<PendingInvite> pendingDeclines;
        // The clean-up planned for the calls ended last: a later one calls it off.
        CancelToken endedCallsCleanup;
    };
    // This feature's part of the account session signed in now.
    Part &part() const { return m_account->part<Part>(); }

    QString text(const char *key) const;
    // The calls and the mute, published; the headset's lights follow them on every write.
    void setCalls(const QList<LiveCall> &value);
    void setMuted(bool value);
    void upsert(const LiveCall &call);
    void notify(const LiveCall &call);
    // Shows the window of the ringing call `id` in the next turn and starts the ringtone in the
    // turn after.
    void announceLater(const QString &id);
    void finish(qsizetype index, int code);
    // The first call with this Call-ID, or -1.
    qsizetype indexOf(const QString &id) const;
    // Changes the call with this Call-ID in place (announcing the change), when there is one.
    template <typename Change> void changeCall(const QString &id, Change change);
    QCoro::Task<> clearEndedCallsLater(CancelToken token);
    QCoro::Task<> expirePendingAnswer(QString id, CancelToken timer);
    QCoro::Task<> expireDecline(CancelToken timer);
    // Takes the entry given for this call, else the oldest; nothing when there is none.
    static std::optional<PendingInvite> takePending(QList<PendingInvite> &pending,
                                                    const QString &id);
    // The answers given for calls that ended or went: dropped, their timers stopped.
    void dropAnswersOfGoneCalls();
    // Whether the call with this Call-ID is listed and ringing here.
    bool rings(const QString &id) const;

    Services m_services;
    const std::unique_ptr<AccountSession> &m_account;
    const SettingsState &m_settings;
    std::unique_ptr<SoundPlayer> m_ringtone;
    CallState m_call;
};
