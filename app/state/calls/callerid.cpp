// The caller-ID name of outgoing calls and the hidden-number choice.
#include "state/calls/call_controller.h"

#include "rules/phone_rules.h"
#include "sip/sip_commands.h"
#include "state/session_state.h"
#include "state/settings_state.h"
#include "store/keychain_store.h"
#include "store/secret_store.h"

// Works out the name sent with outgoing calls from two sources: the signed-in profile's default
// and an optional override in the secret store. Saving or resetting the name publishes the result
// with a flag for whether it differs from the default, updates the store and hands the name to the
// SIP side. Without a secret store, reads find nothing, so the default applies, and writes are
// dropped.
std::optional<QString> CallController::secret(const char *key) const
{
    if (!m_services.secrets)
        return std::nullopt;
    return m_services.secrets->string(QString::fromLatin1(key));
}

void CallController::setSecret(const std::optional<QString> &value, const char *key)
{
    if (m_services.secrets)
        m_services.secrets->set(value, QString::fromLatin1(key));
}

QString CallController::defaultCallerIDName() const
{
    // With no profile the source is empty, and it then serves as both name and fallback.
    const QString source =
        m_session.profile() ? m_session.profile()->outgoingNameDefault() : QString();
    return CallerIDName::saved(source, source);
}

QString CallController::currentDisplayName() const
{
    const QString fallback = defaultCallerIDName();
    const std::optional<QString> stored = secret(KeychainStore::callerIDOverride);
    // An empty override counts as none.
    if (stored && !stored->isEmpty())
        return CallerIDName::saved(*stored, fallback);
    return fallback;
}

void CallController::refreshCallerIDDraft()
{
    const QString fallback = defaultCallerIDName();
    const std::optional<QString> stored = secret(KeychainStore::callerIDOverride);
    if (stored && !stored->isEmpty()) {
        const QString draft = CallerIDName::saved(*stored, fallback);
        // The flag comes from the comparison, not from the entry's presence: a stored name equal
        // to the present default is published as false.
        m_services.publishCallerID(draft, draft != fallback);
        return;
    }
    m_services.publishCallerID(fallback, false);
}

void CallController::saveCallerID()
{
    const QString fallback = defaultCallerIDName();
    const QString value = CallerIDName::saved(m_settings.callerIDDraft(), fallback);
    if (value == fallback) {
        // A name equal to the default is removed rather than stored, so a later change of the
        // profile's default still takes effect.
        setSecret(std::nullopt, KeychainStore::callerIDOverride);
        m_services.publishCallerID(fallback, false);
    } else {
        setSecret(value, KeychainStore::callerIDOverride);
        m_services.publishCallerID(value, true);
    }
    m_services.sip->updateDisplay(value);
}

void CallController::resetCallerID()
{
    const QString fallback = defaultCallerIDName();
    m_services.publishCallerID(fallback, false);
    setSecret(std::nullopt, KeychainStore::callerIDOverride);
    m_services.sip->updateDisplay(fallback);
}

void CallController::chooseHideNumber(bool hidden)
{
    m_services.publishHideNumber(hidden);
    // Both choices are written out, so "0" records a choice to show the number, distinct from no
    // entry.
    setSecret(hidden ? QStringLiteral("1") : QStringLiteral("0"), KeychainStore::hideMyNumber);
}
