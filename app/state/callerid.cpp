// The caller-ID name of outgoing calls and the hidden-number choice.
#include "state/app_model.h"

#include "rules/phone_rules.h"
#include "sip/sip_commands.h"
#include "store/keychain_store.h"

QString AppModel::defaultCallerIDName() const
{
    const QString source = m_profile ? m_profile->outgoingNameDefault() : QString();
    return CallerIDName::saved(source, source);
}

QString AppModel::currentDisplayName()
{
    const QString fallback = defaultCallerIDName();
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
        setCallerIDDraft(draft);
        setHasCallerIDOverride(draft != fallback);
        return;
    }
    setCallerIDDraft(fallback);
    setHasCallerIDOverride(false);
}

void AppModel::saveCallerID()
{
    const QString fallback = defaultCallerIDName();
    const QString value = CallerIDName::saved(m_callerIDDraft, fallback);
    if (value == fallback) {
        setSecret(std::nullopt, KeychainStore::callerIDOverride);
        setCallerIDDraft(fallback);
        setHasCallerIDOverride(false);
    } else {
        setSecret(value, KeychainStore::callerIDOverride);
        setCallerIDDraft(value);
        setHasCallerIDOverride(true);
    }
    m_services.sip->updateDisplay(value);
}

void AppModel::resetCallerID()
{
    const QString fallback = defaultCallerIDName();
    setCallerIDDraft(fallback);
    setHasCallerIDOverride(false);
    setSecret(std::nullopt, KeychainStore::callerIDOverride);
    m_services.sip->updateDisplay(fallback);
}

void AppModel::chooseHideNumber(bool hidden)
{
    setHideNumber(hidden);
    setSecret(hidden ? QStringLiteral("1") : QStringLiteral("0"), KeychainStore::hideMyNumber);
}
