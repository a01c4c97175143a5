#pragma once

#include "platform/platform_services.h"
#include "state/settings_state.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class Localizer;
class QSettings;
class SecretStore;
class SettingsWriter;
class SessionState;
class SipCommands;

// The settings: the interface language, the caller ID and the hidden number, start at login and
// the diagnostics log's state. Owns the settings slice. Main thread only.
class SettingsController final : public QObject
{
    Q_OBJECT

public:
    // What the settings work with. Every pointer is Not owned.
    struct Services {
        SipCommands *sip = nullptr;
        Localizer *localizer = nullptr;
        // The user defaults, where the language preference is kept.
        QSettings *defaults = nullptr;
        // Writes the stored preference on a worker (Not owned); through `defaults` when none.
        SettingsWriter *defaultsWriter = nullptr;
        // The session's secrets (the caller ID and the hidden number); none in tests that need
        // none.
        SecretStore *secrets = nullptr;
        // The login items; nothing is registered without them.
        LoginItem *loginItem = nullptr;
        // The system's preferred languages, for the language choice "system".
        std::function<QStringList()> preferredLanguages;
        // Shows the banner (a failure to register with the login items).
        std::function<void(const QString &)> showBanner;
    };

    // `session`: the slice read for the account's default caller-ID name.
    SettingsController(Services services, const SessionState &session, QObject *parent = nullptr);

    const SettingsState &state() const { return m_settings; }
    SettingsState &state() { return m_settings; }

    // The interface language from the preference chosen: the texts switch to it, it is published
    // and the preference stored.
    void applyLanguage();

    // Caller ID and the hidden number.
    QString defaultCallerIDName() const;
    // The caller-ID name outgoing calls carry: the stored one, else the account's default.
    QString currentDisplayName() const;
    void refreshCallerIDDraft();
    void saveCallerID();
    void resetCallerID();
    // The settings' switch: publishes and stores "1" or "0".
    void chooseHideNumber(bool hidden);
    // The stored choice read at start-up.
    void restoreHideNumber(bool hidden);

    // Registers (true) or unregisters the program with the login items, reports a failure in
    // the banner, and leaves `startAtLogin` equal to the real state. Nothing without login items.
    void chooseStartAtLogin(bool on);
    // Reads the real state (each time the settings screen is shown).
    void readStartAtLogin();
    // The diagnostics log was emptied.
    void noteLogsCleared();

private:
    friend class StateSeed;

    std::optional<QString> secret(const char *key) const;
    void setSecret(const std::optional<QString> &value, const char *key);

    Services m_services;
    const SessionState &m_session;
    SettingsState m_settings;
};
