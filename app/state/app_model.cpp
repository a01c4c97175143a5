#include "state/app_model.h"

#include "platform/headset_control.h"
#include "platform/sound_player.h"
#include "rules/date_rules.h"
#include "rules/phone_rules.h"
#include "rules/unicode_text.h"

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
    // Settings.
    m_settingsController = std::make_unique<SettingsController>(
        SettingsController::Services{
            .sip = m_services.sip,
            .localizer = m_services.localizer,
            .defaults = m_services.defaults,
            .secrets = m_services.secrets,
            .loginItem = m_services.platform.loginItem,
            .preferredLanguages = m_services.preferredLanguages,
            .showBanner = [this](const QString &text) { m_session.setBanner(text); },
        },
        m_session, this);
    loadUserDefaults();
    // Directory and voicemails.
    const auto listFailed = [this](const Failure &failure) { checkFeatures(failure); };
    const auto showListBanner = [this](const QString &text) { m_session.setListBanner(text); };
    m_directoryController = std::make_unique<DirectoryController>(
        DirectoryController::Services{
            .client = m_services.client,
            .cache = m_services.cache,
            .sip = m_services.sip,
            .clock = m_services.clock,
            .localizer = m_services.localizer,
            .applicationActive = m_services.applicationActive,
            .listFailed = listFailed,
            .showListBanner = showListBanner,
        },
        m_account, m_session, settings(), this);
    m_voicemailController = std::make_unique<VoicemailController>(
        VoicemailController::Services{
            .client = m_services.client,
            .cache = m_services.cache,
            .media = m_services.media,
            .downloads = m_services.downloads,
            .loadAudio = m_services.loadAudio,
            .clock = m_services.clock,
            .localizer = m_services.localizer,
            .listFailed = listFailed,
            .showListBanner = showListBanner,
        },
        m_account, m_session, m_directoryController->state(), this);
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

void AppModel::setCalls(const QList<LiveCall> &value)
{
    m_call.setCalls(value);
    dropAnswersOfGoneCalls();
    syncHeadset();
}

void AppModel::setMuted(bool value)
{
    m_call.setMuted(value);
    syncHeadset();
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

void AppModel::syncHeadset()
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

QString AppModel::elapsed(const LiveCall &call) const
{
    if (!call.started)
        return {};
    const qint64 ms = call.started->msecsTo(m_services.clock->now());
    return DurationFormat::string(ms / 1000);
}

bool AppModel::callerIDName(const QString &name)
{
    if (name.isEmpty() || name.contains(QLatin1Char('@')))
        return false;
    if (UnicodeText::toLower(name).contains(QLatin1String("sip:")))
        return false;
    return UnicodeText::containsLetter(name);
}

QString AppModel::displayName(const QString &name, const QString &number) const
{
    const QString trimmed = UnicodeText::trimmed(name);
    if (callerIDName(trimmed))
        return trimmed;
    if (!number.isEmpty())
        return PhoneFormat::display(number);
    return text("common.unknown");
}

QString AppModel::partyName(const QString &number) const
{
    if (UnicodeText::numberCharacters(number).isEmpty())
        return text("common.unknown");
    for (const Contact &contact : directory().contacts()) {
        if (PhoneMatch::same(contact.phone, number) ||
            PhoneMatch::same(contact.extensionNumber, number)) {
            if (!contact.displayName.isEmpty())
                return contact.displayName;
            break;
        }
    }
    for (const ExtensionRow &row : directory().extensions()) {
        if (PhoneMatch::same(row.number, number))
            return row.name.isEmpty() ? PhoneFormat::display(number) : row.name;
    }
    return PhoneFormat::display(number);
}

QString AppModel::callPhaseText(const LiveCall &call) const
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

Clock &AppModel::clock() const
{
    return m_services.clock ? *m_services.clock : SystemClock::shared();
}

bool AppModel::openSystemSettings(const QString &anchor)
{
    return m_services.openSettings && m_services.openSettings(anchor);
}

void AppModel::attach(const SMSAttachment &attachment)
{
    m_session.setListBanner(std::nullopt);
    m_sms.setAttachment(attachment);
}

void AppModel::refuseAttachment(const QString &reason)
{
    m_sms.setAttachment(std::nullopt);
    m_session.setListBanner(reason);
}

void AppModel::removeAttachment()
{
    m_sms.setAttachment(std::nullopt);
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

void AppModel::openInCallPad()
{
    m_call.setShowInCallPad(true);
}

void AppModel::closeInCallPad()
{
    m_call.setShowInCallPad(false);
}

void AppModel::noteCallWindowKey(bool isKey)
{
    m_call.setCallWindowIsKey(isKey);
}

void AppModel::clearSearchHits()
{
    m_sms.setSearchHits({});
}
