// The caller-ID name of outgoing calls and the hidden-number choice.
#include "state/app_model.h"

#include "rules/phone_rules.h"
#include "sip/sip_commands.h"
#include "store/keychain_store.h"

QString AppModel::defaultCallerIDName() const
{
    // Signed out or without a profile, the default starts from an empty name.
    const QString source =
        m_session.m_profile ? m_session.m_profile->outgoingNameDefault() : QString();
    // The default passes through the same rule as a typed name, so the comparisons with it below
    // set like against like.
    return CallerIDName::saved(source, source);
}

QString AppModel::currentDisplayName()
{
    const QString fallback = defaultCallerIDName();
    // A stored but empty name counts as no override.
    const std::optional<QString> stored = secret(KeychainStore::callerIDOverride);
    if (stored && !stored->isEmpty())
        return CallerIDName::saved(*stored, fallback);
    return fallback;
}

void AppModel::refreshCallerIDDraft()
{
    const QString fallback = defaultCallerIDName();
    const std::optional<QString> stored = secret(KeychainStore::callerIDOverride);
    if (stored && !stored->isEmpty()) {
        const QString draft = CallerIDName::saved(*stored, fallback);
        m_settings.setCallerIDDraft(draft);
        // The flag follows the comparison, not the mere presence of a stored name: one that comes
        // out equal to the default is shown as no override.
        m_settings.setHasCallerIDOverride(draft != fallback);
        return;
    }
    m_settings.setCallerIDDraft(fallback);
    m_settings.setHasCallerIDOverride(false);
}

void AppModel::saveCallerID()
{
    const QString fallback = defaultCallerIDName();
    const QString value = CallerIDName::saved(m_settings.m_callerIDDraft, fallback);
    // A draft equal to the default is not stored as a copy, which would stay behind when the
    // profile's name changes.
    if (value == fallback) {
        setSecret(std::nullopt, KeychainStore::callerIDOverride);
        m_settings.setCallerIDDraft(fallback);
        m_settings.setHasCallerIDOverride(false);
    } else {
        setSecret(value, KeychainStore::callerIDOverride);
        m_settings.setCallerIDDraft(value);
        m_settings.setHasCallerIDOverride(true);
    }
    // In both cases the engine gets the cleaned name, not the raw draft.
    m_services.sip->updateDisplay(value);
}

void AppModel::resetCallerID()
{
    const QString fallback = defaultCallerIDName();
    m_settings.setCallerIDDraft(fallback);
    m_settings.setHasCallerIDOverride(false);
    setSecret(std::nullopt, KeychainStore::callerIDOverride);
    m_services.sip->updateDisplay(fallback);
}

void AppModel::chooseHideNumber(bool hidden)
{
    m_settings.setHideNumber(hidden);
    // Showing the number is written as "0" rather than by removing the entry, so the choice is
    // stored either way.
    setSecret(hidden ? QStringLiteral("1") : QStringLiteral("0"), KeychainStore::hideMyNumber);
}
