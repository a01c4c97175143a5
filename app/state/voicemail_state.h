#pragma once

#include "records/history.h"
#include "state/list_status.h"
#include "state/published.h"

#include <QList>
#include <QObject>
#include <QString>

#include <optional>

class VoicemailController;

// What of the voicemail slice belongs to the signed-in account: all of it.
struct VoicemailAccount {
    QList<Voicemail> m_voicemails;
    std::optional<QString> m_playingVoicemail{std::nullopt};
};

// The voicemails: their list with its status, and the one playing. Published state only: read by
// the screens, written by VoicemailController. Main thread only.
class VoicemailState final : public QObject, public AccountPart, private VoicemailAccount
{
    Q_OBJECT
    Q_PROPERTY(QList<Voicemail> voicemails READ voicemails NOTIFY voicemailsChanged)
    Q_PROPERTY(std::optional<QString> playingVoicemail READ playingVoicemail NOTIFY
                   playingVoicemailChanged)

public:
    const QList<Voicemail> &voicemails() const { return m_voicemails; }
    const std::optional<QString> &playingVoicemail() const { return m_playingVoicemail; }
    // The list's load.
    const ListStatus &voicemailsStatus() const { return m_voicemailsStatus; }

    void endAccount() override
    {
        resetPart<VoicemailAccount>(*this, *this);
        m_voicemailsStatus.endAccount();
    }

Q_SIGNALS:
    void voicemailsChanged();
    void playingVoicemailChanged();

private:
    friend class VoicemailController;
    friend class StateSeed;

    VoicemailState() = default;

    void setVoicemails(const QList<Voicemail> &value)
    {
        publish(this, m_voicemails, value, &VoicemailState::voicemailsChanged);
    }
    void setPlayingVoicemail(const std::optional<QString> &value)
    {
        publish(this, m_playingVoicemail, value, &VoicemailState::playingVoicemailChanged);
    }

    OwnedListStatus<VoicemailController> m_voicemailsStatus;
};
