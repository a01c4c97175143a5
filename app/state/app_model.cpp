#include "state/app_model.h"

#include "platform/login_item.h"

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
    loadUserDefaults();
    prepareDirectory();
    prefetchVoicemails = [this](const QList<Voicemail> &voicemails) {
        startVoicemailPrefetch(voicemails);
    };
}

AppModel::~AppModel() = default;

QString AppModel::text(const char *key) const
{
    return m_services.localizer->text(QString::fromLatin1(key));
}

void AppModel::setCalls(const QList<LiveCall> &value)
{
    assign(m_calls, value, &AppModel::callsChanged);
    syncHeadset();
}

void AppModel::setMuted(bool value)
{
    assign(m_muted, value, &AppModel::mutedChanged);
    syncHeadset();
}

std::optional<LiveCall> AppModel::primaryCall() const
{
    for (const LiveCall &call : m_calls) {
        if (!call.held && !call.isEnded())
            return call;
    }
    for (const LiveCall &call : m_calls) {
        if (!call.isEnded())
            return call;
    }
    return std::nullopt;
}

bool AppModel::hasLiveCall() const
{
    return std::any_of(m_calls.begin(), m_calls.end(),
                       [](const LiveCall &call) { return !call.isEnded(); });
}

QList<SidebarItem> AppModel::sections() const
{
    QList<SidebarItem> items;
    for (SidebarItem item : SidebarItems::all) {
        if (item == SidebarItem::Messages && !m_smsOn)
            continue;
        if (item == SidebarItem::Chat && !m_chatOn)
            continue;
        items << item;
    }
    return items;
}

QString AppModel::registrationLabel() const
{
    if (m_registration == QLatin1String("online"))
        return text("registration.registered");
    if (m_registration == QLatin1String("connecting"))
        return text("registration.registering");
    if (m_registration == QLatin1String("failed"))
        return text("registration.failed");
    return text("registration.unregistered");
}

QString AppModel::statusLine() const
{
    QStringList parts;
    if (m_profile) {
        parts << m_profile->name << m_profile->extensionNumber;
    }
    parts << registrationLabel();
    parts.removeAll(QString());
    return parts.join(QStringLiteral(" \u00B7 "));
}

int AppModel::participantCount() const
{
    return int(std::count_if(m_calls.begin(), m_calls.end(),
                             [](const LiveCall &call) { return !call.isEnded(); })) +
           1;
}

void AppModel::syncHeadset()
{
    HeadsetControl *headset = m_services.headset;
    if (!headset)
        return;
    bool ringing = false;
    bool offHook = false;
    for (const LiveCall &call : m_calls) {
        if (call.phase == QLatin1String("incoming"))
            ringing = true;
        else if (!call.isEnded())
            offHook = true;
    }
    const bool mute = m_muted;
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
    for (const Contact &contact : m_contacts) {
        if (PhoneMatch::same(contact.phone, number) ||
            PhoneMatch::same(contact.extensionNumber, number)) {
            if (!contact.displayName.isEmpty())
                return contact.displayName;
            break;
        }
    }
    for (const ExtensionRow &row : m_extensions) {
        if (PhoneMatch::same(row.number, number))
            return row.name.isEmpty() ? PhoneFormat::display(number) : row.name;
    }
    return PhoneFormat::display(number);
}

QString AppModel::callPhaseText(const LiveCall &call) const
{
    if (call.failure)
        return *call.failure;
    const QString &phase = call.phase;
    if (phase == QLatin1String("incoming"))
        return text("call.incoming");
    if (phase == QLatin1String("calling"))
        return text("call.calling");
    if (phase == QLatin1String("ringing"))
        return text("call.ringing");
    if (phase == QLatin1String("connecting"))
        return text("call.connecting");
    if (phase == QLatin1String("ended"))
        return text("call.ended");
    if (phase == QLatin1String("active")) {
        if (call.held)
            return text("call.onHold");
        if (m_conference)
            return text("call.conference");
        return elapsed(call);
    }
    return text("call.connecting");
}

Clock &AppModel::clock() const
{
    return m_services.clock ? *m_services.clock : SystemClock::shared();
}

void AppModel::setStartAtLogin(bool on, LoginItem &item)
{
    const bool enabled = item.enabled();
    bool ok = true;
    if (on && !enabled)
        ok = item.setEnabled(true);
    else if (!on && enabled)
        ok = item.setEnabled(false);
    if (!ok)
        setBanner(localizer().text(QStringLiteral("common.error")));
    readStartAtLogin(item);
}

void AppModel::readStartAtLogin(const LoginItem &item)
{
    assign(m_startAtLogin, item.enabled(), &AppModel::startAtLoginChanged);
}

bool AppModel::openSystemSettings(const QString &anchor)
{
    return m_services.openSettings && m_services.openSettings(anchor);
}
