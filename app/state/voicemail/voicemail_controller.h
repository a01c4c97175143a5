#pragma once

#include "api/api_error.h"
#include "platform/audio_clip.h"
#include "state/list_controller.h"
#include "state/voicemail_state.h"
#include "util/clock.h"
#include "util/shared_task.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

class FileDownloads;
class MediaCache;
class SessionState;

// The voicemails: their list, play and pause, the download of their audio into the media cache
// on first use, marking heard, deleting, and the download of unheard voicemails' audio in the
// background on Wi-Fi. Owns the voicemail slice (the list and the voicemail playing). Main thread
// only.
class VoicemailController final : public ListController
{
    Q_OBJECT

public:
    // What the voicemails work with besides the lists' services. Every pointer is Not owned;
    // nothing is fetched without the downloads, nothing played without the audio loader.
    struct Services {
        MediaCache *media = nullptr;
        FileDownloads *downloads = nullptr;
        AudioLoader loadAudio;
    };

    // `lists`: the list's failures go to its `listFailed`, the failed operations' texts to its
    // list banner. `account`: the root's handle on the signed-in account's session. `session`:
    // the slice read for the network path.
    VoicemailController(ListServices lists, Services services,
                        const std::unique_ptr<AccountSession> &account, const SessionState &session,
                        QObject *parent = nullptr);

    const VoicemailState &state() const { return m_voicemail; }
    VoicemailState &state() { return m_voicemail; }

    // Makes the loader of the voicemail list for a new session (when the list can load).
    void makeLists(AccountSession &session);
    // Shown from its snapshot, then fetched unless fresh.
    QCoro::Task<> reloadVoicemails(bool force);

    // Play or pause, and delete.
    QCoro::Task<> playVoicemail(Voicemail voicemail);
    QCoro::Task<> deleteVoicemail(Voicemail voicemail);
    // Queues the download of the unheard voicemails' audio (one after the other) and returns.
    void startVoicemailPrefetch(const QList<Voicemail> &voicemails);
    // The voicemail playing falls silent and its player goes (a call rings).
    void stopPlayback();

private:
    // A clip's download: its file in the media cache, or the text of why there is none; `lost`
    // when the account session ended meanwhile.
    struct ClipFetch {
        std::optional<QString> file;
        std::optional<QString> error;
        bool lost = false;
    };

    // The voicemails' part of the account session: the list's loader, the player, which stops
    // when the session ends, and the clips on their way, by media key.
    struct Part final : SessionPart {
        std::optional<ListLoader<QList<Voicemail>>> voicemails;
        std::unique_ptr<AudioClip> player;
        QHash<QString, SharedTask<ClipFetch>> fetches;
        ~Part() override
        {
            if (player)
                player->stop();
        }
    };
    Part &part() const { return m_account->part<Part>(); }

    QCoro::Task<> prefetchAudio(QList<Voicemail> voicemails);
    // Downloads a clip into the media cache under `key`, once: a second ask while the first
    // runs (a play during the prefetch, two lists shown) waits for the same download.
    QCoro::Task<ClipFetch> fetchClip(QString key, QUrl address);
    QCoro::Task<ClipFetch> downloadClip(QString key, QUrl address);

    Services m_services;
    const SessionState &m_session;
    VoicemailState m_voicemail;
    // The clips on their way, by media key.
    // Counts the clicks on play and pause (and the stops): a load finds out whether it is
    // still the last one asked for.
    quint64 m_plays = 0;
};
