#include "state/app_model.h"

#include "platform/login_item.h"

#include "diagnostic_log.h"
#include "platform/audio_clip.h"
#include "rules/call_policy.h"
#include "rules/date_rules.h"
#include "rules/phone_rules.h"
#include "rules/unicode_text.h"
#include "sip/sip_commands.h"
#include "sip_events.h"

#include <QSettings>

#include <cmath>

AppModel::AppModel(AppServices services, QObject *parent)
    : QObject(parent), m_services(std::move(services))
{
    if (!m_services.localizer)
        m_services.localizer = &Localizer::shared();
    if (!m_services.clock)
        m_services.clock = &SystemClock::shared();
    if (!m_services.defaults) {
        m_ownDefaults = std::make_unique<QSettings>();
        m_services.defaults = m_ownDefaults.get();
    }
    makeCallController();
    loadUserDefaults();
    prepareDirectory();
    prefetchVoicemails = [this](const QList<Voicemail> &voicemails) {
        startVoicemailPrefetch(voicemails);
    };
    // SMS
    m_smsController = new SmsController(
        SmsController::Services{
            .client = m_services.client,
            .cache = m_services.cache,
            .clock = m_services.clock,
            .localizer = m_services.localizer,
            .flagStatus = &m_session.m_smsFlagStatus,
            .showAvailability =
                [this](bool enabled, const std::optional<QString> &did) {
                    m_session.setSmsOn(enabled);
                    m_session.setSmsDID(did);
                },
            .showListBanner =
                [this](const std::optional<QString> &text) { m_session.setListBanner(text); },
            .checkFeatures = [this](const Failure &failure) { checkFeatures(failure); },
        },
        m_account, this);
    connect(m_smsController, &SmsController::badgeChanged, this, &AppModel::updateDockBadge);
    connect(m_smsController, &SmsController::conversationsListed, this,
            &AppModel::listedConversations);
    connect(m_smsController, &SmsController::turnedOff, this, [this] {
        if (m_session.m_section == SidebarItem::Messages)
            m_session.setSection(SidebarItem::Keypad);
    });
    // Chat
    m_chatController = new ChatController(
        ChatController::Services{
            .client = m_services.client,
            .cache = m_services.cache,
            .clock = m_services.clock,
            .localizer = m_services.localizer,
            .session = &m_session,
            .showChatOff = [this] { m_session.setChatOn(false); },
        },
        m_account, this);
    connect(m_chatController, &ChatController::badgeChanged, this, &AppModel::updateDockBadge);
    connect(m_chatController, &ChatController::threadsListed, this, &AppModel::listedChatThreads);
    connect(m_chatController, &ChatController::turnedOff, this, [this] {
        if (m_session.m_section == SidebarItem::Chat)
            m_session.setSection(SidebarItem::Keypad);
    });
    m_account = newSession();
}

AppModel::~AppModel()
{
    // The program ends, not the account's session: its notifications stay where they are.
    m_account->leaveAsIs();
}

QString AppModel::text(const char *key) const
{
    return m_services.localizer->text(QString::fromLatin1(key));
}

QList<SidebarItem> AppModel::sections() const
{
    QList<SidebarItem> items;
    for (SidebarItem item : SidebarItems::all) {
        if (item == SidebarItem::Messages && !m_session.m_smsOn)
            continue;
        if (item == SidebarItem::Chat && !m_session.m_chatOn)
            continue;
        items << item;
    }
    return items;
}

QString AppModel::registrationLabel() const
{
    if (m_session.m_registration == QLatin1String("online"))
        return text("registration.registered");
    if (m_session.m_registration == QLatin1String("connecting"))
        return text("registration.registering");
    if (m_session.m_registration == QLatin1String("failed"))
        return text("registration.failed");
    return text("registration.unregistered");
}

QString AppModel::statusLine() const
{
    QStringList parts;
    if (m_session.m_profile) {
        parts << m_session.m_profile->name << m_session.m_profile->extensionNumber;
    }
    parts << registrationLabel();
    parts.removeAll(QString());
    return parts.join(QStringLiteral(" \u00B7 "));
}

QString AppModel::partyName(const QString &number) const
{
    if (UnicodeText::numberCharacters(number).isEmpty())
        return text("common.unknown");
    for (const Contact &contact : m_directory.m_contacts) {
        if (PhoneMatch::same(contact.phone, number) ||
            PhoneMatch::same(contact.extensionNumber, number)) {
            if (!contact.displayName.isEmpty())
                return contact.displayName;
            break;
        }
    }
    for (const ExtensionRow &row : m_directory.m_extensions) {
        if (PhoneMatch::same(row.number, number))
            return row.name.isEmpty() ? PhoneFormat::display(number) : row.name;
    }
    return PhoneFormat::display(number);
}

Clock &AppModel::clock() const
{
    return m_services.clock ? *m_services.clock : SystemClock::shared();
}

void AppModel::chooseStartAtLogin(bool on)
{
    if (!m_services.platform.loginItem)
        return;
    LoginItem &item = *m_services.platform.loginItem;
    const bool enabled = item.enabled();
    bool ok = true;
    if (on && !enabled)
        ok = item.setEnabled(true);
    else if (!on && enabled)
        ok = item.setEnabled(false);
    if (!ok)
        m_session.setBanner(localizer().text(QStringLiteral("common.error")));
    readStartAtLogin();
}

void AppModel::readStartAtLogin()
{
    if (m_services.platform.loginItem)
        m_settings.setStartAtLogin(m_services.platform.loginItem->enabled());
}

bool AppModel::openSystemSettings(const QString &anchor)
{
    return m_services.openSettings && m_services.openSettings(anchor);
}

void AppModel::showListBanner(const QString &text)
{
    m_session.setListBanner(text);
}

void AppModel::clearListBanner()
{
    // The user moved on: no error line shown before stays, the lists' own included.
    m_session.setListBanner(std::nullopt);
    for (ListStatus *status : listStatuses())
        status->setError(std::nullopt);
}

void AppModel::showBanner(const QString &text)
{
    m_session.setBanner(text);
}

void AppModel::showRoute(WelcomeRoute route)
{
    m_session.setRoute(route);
}

void AppModel::noteLogsCleared()
{
    m_settings.setLogsCleared(true);
}

void AppModel::restoreHideNumber(bool hidden)
{
    m_settings.setHideNumber(hidden);
}

void AppModel::restoreFavorites(const QSet<QString> &numbers)
{
    m_directory.setFavorites(numbers);
}

// Calls.

void AppModel::makeCallController()
{
    CallController::Services services;
    services.sip = m_services.sip;
    services.clock = m_services.clock;
    services.localizer = m_services.localizer;
    services.headset = m_services.headset;
    services.presenter = m_services.presenter;
    services.microphone = m_services.microphone;
    services.notifier = m_services.notifier;
    services.defaults = m_services.defaults;
    services.secrets = m_services.secrets;
    services.startRingtone = m_services.startRingtone;
    services.applicationActive = m_services.applicationActive;
    services.nameOf = [this](const QString &number) { return partyName(number); };
    services.showBanner = [this](const QString &text) { m_session.setBanner(text); };
    services.microphoneDenied = [this] { m_audio.setMicDenied(true); };
    services.ringtoneStarted = [this] {
        if (m_account->voicemailPlayer) {
            m_account->voicemailPlayer->stop();
            m_account->voicemailPlayer.reset();
        }
        m_directory.setPlayingVoicemail(std::nullopt);
    };
    services.callsEnded = [this] {
        if (pendingNetworkChange) {
            pendingNetworkChange = false;
            m_services.sip->handleNetworkChange();
        }
        if (m_account->sip.pending) {
            const SipLogin login = *m_account->sip.pending;
            m_account->sip.pending.reset();
            startSIP(login.server, login.port, login.user, login.password, login.display);
        }
    };
    services.publishCallerID = [this](const QString &draft, bool overridden) {
        m_settings.setCallerIDDraft(draft);
        m_settings.setHasCallerIDOverride(overridden);
    };
    services.publishHideNumber = [this](bool hidden) { m_settings.setHideNumber(hidden); };
    m_calls = new CallController(std::move(services), m_account, m_session, m_settings, this);
}

void AppModel::wireSIP(SipEvents &engine)
{
    const QPointer<AppModel> self(this);
    const QPointer<CallController> calls(m_calls);
    engine.onLog = [self](const QString &line) {
        if (self && self->m_services.log)
            self->m_services.log->write(line);
    };
    engine.onRegistration = [self](const QString &state) {
        if (self)
            self->m_session.setRegistration(state);
    };
    engine.onIncoming = [calls](const QString &id, const QString &number, const QString &name,
                                bool autoAnswer) {
        if (calls)
            calls->incoming(id, number, name, autoAnswer);
    };
    engine.onCall = [self, calls](const QString &id, const QString &phase, int code,
                                  const QString &remote) {
        if (!self || !calls)
            return;
        if (const std::optional<CallPhase> known = CallPhases::fromRawValue(phase))
            calls->updateCall(id, *known, code, remote);
        else if (self->m_services.log)
            self->m_services.log->write(
                QStringLiteral("sip: call %1 in an unknown phase %2").arg(id, phase));
    };
    engine.onCallNotPlaced = [calls](int) {
        if (calls)
            calls->callNotPlaced();
    };
    engine.onMedia = [calls](const QString &id, bool secure) {
        if (calls)
            calls->updateMedia(id, secure);
    };
    engine.onHeld = [calls](const QString &id) {
        if (calls)
            calls->noteHoldSettled(id);
    };
    engine.onBLF = [self](const QString &extension, const QString &state, bool known) {
        if (!self)
            return;
        TextMap states = self->m_directory.m_sipStates;
        states.insert(extension, DialogPresence::state(state, known));
        self->m_directory.setSipStates(states);
    };
}
