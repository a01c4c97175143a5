// The settings: the interface language, the caller-ID name of outgoing calls, the hidden-number
// choice, start at login and the diagnostics log's state.
#include "state/settings/settings_controller.h"

#include "localizer.h"
#include "platform/login_item.h"
#include "platform/settings_writer.h"
#include "rules/phone_rules.h"
#include "sip/sip_commands.h"
#include "state/session_state.h"
#include "store/keychain_store.h"
#include "store/secret_store.h"

#include <QLocale>
#include <QSettings>

namespace {
// Shared by the read at construction, the comparison and both ways of writing. Under another key
// the stored choice would no longer be found and "system" would apply.
const QString languageKey = QStringLiteral("languagePreference");
} // namespace

// Reads the stored preference only; the language itself is resolved and published by
// applyLanguage. The body has to use m_services, because `services` has already been moved from.
SettingsController::SettingsController(Services services, const SessionState &session,
                                       QObject *parent)
    : QObject(parent), m_services(std::move(services)), m_session(session)
{
    const QString language =
        m_services.defaults->value(languageKey, QStringLiteral("system")).toString();
    // A stored value that is not recognised counts as System. The field is assigned without a
    // signal, since nothing can be connected to the slice this early.
    m_settings.m_preference =
        LanguagePreferences::fromRawValue(language).value_or(LanguagePreference::System);
}

// Without a secret store the answer is the same as for a value never stored, so the callers fall
// back to the account's default name.
std::optional<QString> SettingsController::secret(const char *key) const
{
    if (!m_services.secrets)
        return std::nullopt;
    return m_services.secrets->string(QString::fromLatin1(key));
}

// An empty optional is how the callers drop a stored value. Without a store the choice lives only
// in the published state.
void SettingsController::setSecret(const std::optional<QString> &value, const char *key)
{
    if (m_services.secrets)
        m_services.secrets->set(value, QString::fromLatin1(key));
}

void SettingsController::applyLanguage()
{
    // The function is optional, and calling an empty std::function throws, hence the test before
    // the call.
    const QStringList preferred = m_services.preferredLanguages ? m_services.preferredLanguages()
                                                                : QLocale::system().uiLanguages();
    const QString language = LanguageResolver::resolve(m_settings.m_preference, preferred);
    // The texts switch first: whoever hears of the new language reads it already.
    m_services.localizer->setLanguage(language);
    m_settings.setLanguage(language);
    // Written only when it changes: every write syncs the settings file to disk, which at
    // start-up would hold back the first window.
    const QString raw = LanguagePreferences::rawValue(m_settings.m_preference);
    // An absent key reads as an empty string here, without the constructor's "system" fallback, so
    // a first run counts as a change and is written.
    if (m_services.defaults->value(languageKey).toString() == raw)
        return;
    if (m_services.defaultsWriter)
        m_services.defaultsWriter->write({{languageKey, raw}});
    else
        m_services.defaults->setValue(languageKey, raw);
}

QString SettingsController::defaultCallerIDName() const
{
    // Until the profile is known the source is empty, and it serves as its own fallback.
    const QString source =
        m_session.profile() ? m_session.profile()->outgoingNameDefault() : QString();
    return CallerIDName::saved(source, source);
}

QString SettingsController::currentDisplayName() const
{
    const QString fallback = defaultCallerIDName();
    const std::optional<QString> stored = secret(KeychainStore::callerIDOverride);
    // An empty stored name counts as none. A stored one passes through the same rule and fallback
    // as in saveCallerID.
    if (stored && !stored->isEmpty())
        return CallerIDName::saved(*stored, fallback);
    return fallback;
}

// Makes the same choice as currentDisplayName but publishes it, without storing anything or
// telling the SIP side. The default comes from the profile held at the time of the call.
void SettingsController::refreshCallerIDDraft()
{
    const QString fallback = defaultCallerIDName();
    const std::optional<QString> stored = secret(KeychainStore::callerIDOverride);
    if (stored && !stored->isEmpty()) {
        const QString draft = CallerIDName::saved(*stored, fallback);
        m_settings.setCallerIDDraft(draft);
        // A stored name that comes out equal to the account's default is not shown as an override.
        m_settings.setHasCallerIDOverride(draft != fallback);
        return;
    }
    m_settings.setCallerIDDraft(fallback);
    m_settings.setHasCallerIDOverride(false);
}

void SettingsController::saveCallerID()
{
    const QString fallback = defaultCallerIDName();
    const QString value = CallerIDName::saved(m_settings.m_callerIDDraft, fallback);
    // A name equal to the default is removed from the store, not saved, so that the caller ID
    // keeps following the account's default if that changes later.
    if (value == fallback) {
        setSecret(std::nullopt, KeychainStore::callerIDOverride);
        m_settings.setCallerIDDraft(fallback);
        m_settings.setHasCallerIDOverride(false);
    } else {
        setSecret(value, KeychainStore::callerIDOverride);
        // The draft takes the name as saved, which may differ from what was typed.
        m_settings.setCallerIDDraft(value);
        m_settings.setHasCallerIDOverride(true);
    }
    // Serves both branches, since in the first one the value is the default.
    m_services.sip->updateDisplay(value);
}

void SettingsController::resetCallerID()
{
    const QString fallback = defaultCallerIDName();
    m_settings.setCallerIDDraft(fallback);
    m_settings.setHasCallerIDOverride(false);
    setSecret(std::nullopt, KeychainStore::callerIDOverride);
    m_services.sip->updateDisplay(fallback);
}

void SettingsController::chooseHideNumber(bool hidden)
{
    m_settings.setHideNumber(hidden);
    // Showing the number is stored as "0", not removed, so a choice made stays distinct from no
    // choice at all.
    setSecret(hidden ? QStringLiteral("1") : QStringLiteral("0"), KeychainStore::hideMyNumber);
}

void SettingsController::restoreHideNumber(bool hidden)
{
    // Publishes without storing, because the value has just come from the store.
    m_settings.setHideNumber(hidden);
}

void SettingsController::chooseStartAtLogin(bool on)
{
    if (!m_services.loginItem)
        return;
    LoginItem &item = *m_services.loginItem;
    // The real state decides whether there is anything to do: asking for what already holds leaves
    // `ok` true and shows no banner.
    const bool enabled = item.enabled();
    bool ok = true;
    if (on && !enabled)
        ok = item.setEnabled(true);
    else if (!on && enabled)
        ok = item.setEnabled(false);
    if (!ok && m_services.showBanner)
        m_services.showBanner(m_services.localizer->text(QStringLiteral("common.error")));
    // Read back, not assumed from `on`: if registration fails with `on` true and the program
    // unregistered, false is what gets published.
    readStartAtLogin();
}

void SettingsController::readStartAtLogin()
{
    if (m_services.loginItem)
        m_settings.setStartAtLogin(m_services.loginItem->enabled());
}

void SettingsController::noteLogsCleared()
{
    m_settings.setLogsCleared(true);
}
