// The engine's commands: each is queued to the SIP thread and returns at once.
#include "bx_sip_core.h"

#include "bx_sip_media.h"
#include "bx_sip_queue.h"
#include "bx_sip_state.h"

namespace {

// The identity of calls placed with the number hidden (RFC 3261's anonymous URI).
constexpr const char *hiddenIdentity = "\"Anonymous\" <sip:anonymous@anonymous.invalid>";
constexpr const char *hiddenIdkey = "hidden-number";

} // namespace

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
        // The call's audio needs the devices.
        if (s.media)
            s.media->detect();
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
        if (s.media)
            s.media->detect();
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
        const bool waiting = !record->tones.idle();
        record->tones.add(digits);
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
        // The library's switch of the microphone, kept for the calls whose media start later.
        // Set only when it changes: setting it applies the gain at once to every call's audio,
        // which fails (and says so in the log) on a call whose audio is starting or restarting.
        const bool micOn = !muted || activeCalls.empty();
        if (s.core->micEnabled() != micOn)
            s.core->enableMic(micOn);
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
