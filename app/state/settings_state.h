/*
 * Publishes the settings as Qt properties for the screens. SettingsController owns the object and
 * writes it through private setters; the screens can write two values themselves, the language
 * preference and the caller-ID draft. Such a write changes only the published value, and the
 * controller's applyLanguage or saveCallerID must follow to put it into effect. The
 * SettingsAccount fields go when the account ends, while the language, the start at login and the
 * log state stay.
 */
#pragma once

#include "localizer.h"
#include "state/published.h"

#include <QObject>
#include <QString>

// What of the settings slice belongs to the signed-in account: its caller ID and hidden number.
struct SettingsAccount {
    // The text being edited, not the name calls carry: that one is read from the secret store by
    // currentDisplayName.
    QString m_callerIDDraft;
    // True only while the saved name differs from the account's default.
    bool m_hasCallerIDOverride{false};
    bool m_hideNumber{false};
};

// The settings: the interface language, the caller ID, the hidden number, start at login and the
// diagnostics log. Published state only: read by the screens, written by the settings controller. Main
// thread only.
class SettingsState final : public QObject, public AccountPart, private SettingsAccount
{
    Q_OBJECT
    Q_PROPERTY(LanguagePreference preference READ preference NOTIFY preferenceChanged)
    Q_PROPERTY(QString language READ language NOTIFY languageChanged)
    Q_PROPERTY(QString callerIDDraft READ callerIDDraft NOTIFY callerIDDraftChanged)
    Q_PROPERTY(bool hasCallerIDOverride READ hasCallerIDOverride NOTIFY hasCallerIDOverrideChanged)
    Q_PROPERTY(bool hideNumber READ hideNumber NOTIFY hideNumberChanged)
    Q_PROPERTY(bool startAtLogin READ startAtLogin NOTIFY startAtLoginChanged)
    Q_PROPERTY(bool logsCleared READ logsCleared NOTIFY logsClearedChanged)

public:
    const LanguagePreference &preference() const { return m_preference; }
    const QString &language() const { return m_language; }
    const QString &callerIDDraft() const { return m_callerIDDraft; }
    bool hasCallerIDOverride() const { return m_hasCallerIDOverride; }
    bool hideNumber() const { return m_hideNumber; }
    bool startAtLogin() const { return m_startAtLogin; }
    bool logsCleared() const { return m_logsCleared; }

    // Resets the published copies only; the caller ID and hidden-number secrets are not touched
    // here.
    void endAccount() override { resetPart<SettingsAccount>(*this, *this); }

    // Two-way bindings of the screens.
    void setPreference(const LanguagePreference &value)
    {
        // The texts do not switch on this call, and nothing is stored.
        publish(this, m_preference, value, &SettingsState::preferenceChanged);
    }
    void setCallerIDDraft(const QString &value)
    {
        publish(this, m_callerIDDraft, value, &SettingsState::callerIDDraftChanged);
    }

Q_SIGNALS:
    void preferenceChanged();
    void languageChanged();
    void callerIDDraftChanged();
    void hasCallerIDOverrideChanged();
    void hideNumberChanged();
    void startAtLoginChanged();
    void logsClearedChanged();

private:
    friend class SettingsController;
    friend class StateSeed;

    SettingsState() = default;

    // Takes the language resolved from the preference, so with System chosen it is still a
    // concrete language.
    void setLanguage(const QString &value)
    {
        publish(this, m_language, value, &SettingsState::languageChanged);
    }
    void setHasCallerIDOverride(bool value)
    {
        publish(this, m_hasCallerIDOverride, value, &SettingsState::hasCallerIDOverrideChanged);
    }
    void setHideNumber(bool value)
    {
        publish(this, m_hideNumber, value, &SettingsState::hideNumberChanged);
    }
    void setStartAtLogin(bool value)
    {
        publish(this, m_startAtLogin, value, &SettingsState::startAtLoginChanged);
    }
    void setLogsCleared(bool value)
    {
        publish(this, m_logsCleared, value, &SettingsState::logsClearedChanged);
    }

    LanguagePreference m_preference{LanguagePreference::System};
    // Stands until applyLanguage has run for the first time.
    QString m_language{QStringLiteral("fr")};
    // Stays false until the login items have been asked, and for good when there are none.
    bool m_startAtLogin{false};
    bool m_logsCleared{false};
};
