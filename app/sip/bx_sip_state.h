#pragma once

// The SIP-thread side of the engine: everything the SIP thread owns while the engine runs, and
// the library's listener that feeds it. Only the engine's own files include this; BXSipCore (the
// main-thread front) hands its commands to this side through its queue.

#include "bx_sip_core.h"
#include "bx_sip_media.h"
#include "bx_sip_pacer.h"
#include "bx_sip_tones.h"
#include "bx_text.h"

#include <QMutex>
#include <QMutexLocker>
#include <QString>

#include <linphone++/linphone.hh>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

inline std::string utf8(const QString &text)
{
    return text.toStdString();
}

// One live call of the engine.
struct BXCall {
    std::shared_ptr<linphone::Call> call;
    QString id;        // SIP Call-ID, empty until the library has chosen it
    QString number;    // the number dialled (outgoing calls)
    QString lastPhase; // the last phase reported
    bool outgoing = false;
    // Passed on by a transfer the other party accepted: this side ends the call, and its end is
    // the transfer's, whatever error the library last recorded in the dialog.
    bool transferHandled = false;
    bool insecure = false;      // refused for audio without SRTP
    bool micMuted = false;      // the microphone state asked for; applied once the media run
    bool holdWanted = false;    // the application asked for this call to be held
    bool resumePending = false; // asked to resume while another call still talked
    BXSipTones tones;           // digits on their way to the audio stream, in order
};

// Whether the call's audio streams exist and run: only then may they be changed (muted, joined).
inline bool mediaRunning(const std::shared_ptr<linphone::Call> &call)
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
    // What the notifications told of the line so far: the version of the last document taken
    // (an older one that arrives late is dropped) and the dialogs it listed.
    std::optional<std::uint64_t> version;
    QList<BXText::Dialog> dialogs;
};

class BXCoreListener;

// Keep-alive chain tokens are unique for the process, so that a chain of an engine that was
// stopped never matches the chain of a later start.
std::int64_t nextToken();

// Declines an incoming call with this status and exactly this reason phrase.
void declineCall(const std::shared_ptr<linphone::Call> &call, linphone::Reason reason, int status,
                 const QString &phrase);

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
    // The keep-alive checks fall every keepAlive from when the chain was armed; the chain only
    // runs while the registration is not up (a check that finds it up has nothing to count),
    // and comes back on the same beat when the registration is lost.
    std::chrono::steady_clock::time_point keepAliveOrigin{};
    std::int64_t keepAliveScheduled = 0; // the token of the check scheduled, 0: none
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
    // Told of every keep-alive check (tests): when it began, whether it found the registration
    // up, and whether it registered again.
    std::function<void(std::chrono::steady_clock::time_point at, bool registered,
                       bool reregistered)>
        keepAliveChecked;
    // How often digits that wait for the one before them to play look again: a packet's time.
    static constexpr std::chrono::milliseconds tonesRetry{20};
    std::unique_ptr<BXSipPacer> pacer; // paces the library; destroyed first at stop

    // Something is under way that needs the library at the busy pace.
    bool busy() const
    {
        return !records.empty() ||
               (account && account->getState() == linphone::RegistrationState::Progress);
    }
    void nudge()
    {
        if (pacer)
            pacer->nudge();
    }
    // After a command: the library runs at once.
    void runSoon()
    {
        if (pacer)
            pacer->runSoon();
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
    // Ends every call, each once, as the engine stops.
    void endCalls();
    void resume(const std::shared_ptr<BXCall> &record);
    void resumePendingCalls();
    void armKeepAlive();
    void keepAliveCycle(std::int64_t token);
    void scheduleKeepAlive(std::int64_t token);
    void sendTones(const QString &callID);
    bool reregister(); // whether it registered again
    void startRecovery();
    void recoveryCycle(std::int64_t token);
    void endRecovery() { recoveryToken = 0; }
};

class BXCoreListener : public linphone::CoreListener
{
public:
    explicit BXCoreListener(BXSipState *state) : m_state(state) {}
    void onAccountRegistrationStateChanged(const std::shared_ptr<linphone::Core> &,
                                           const std::shared_ptr<linphone::Account> &account,
                                           linphone::RegistrationState state,
                                           const std::string &) override
    {
        m_state->nudge();
        m_state->onRegistration(account, state);
    }
    void onCallStateChanged(const std::shared_ptr<linphone::Core> &,
                            const std::shared_ptr<linphone::Call> &call,
                            linphone::Call::State state, const std::string &) override
    {
        m_state->nudge();
        m_state->onCallState(call, state);
    }
    void onTransferStateChanged(const std::shared_ptr<linphone::Core> &,
                                const std::shared_ptr<linphone::Call> &call,
                                linphone::Call::State state) override
    {
        m_state->nudge();
        m_state->onTransfer(call, state);
    }
    void onDtmfReceived(const std::shared_ptr<linphone::Core> &,
                        const std::shared_ptr<linphone::Call> &call, int dtmf) override
    {
        m_state->nudge();
        m_state->onDtmf(call, dtmf);
    }
    void onNotifyReceived(const std::shared_ptr<linphone::Core> &,
                          const std::shared_ptr<linphone::Event> &event, const std::string &,
                          const std::shared_ptr<const linphone::Content> &body) override
    {
        m_state->nudge();
        m_state->onNotify(event, body);
    }
    void onSubscriptionStateChanged(const std::shared_ptr<linphone::Core> &,
                                    const std::shared_ptr<linphone::Event> &event,
                                    linphone::SubscriptionState) override
    {
        m_state->nudge();
        m_state->onSubscription(event);
    }

private:
    BXSipState *m_state; // Not owned.
};
