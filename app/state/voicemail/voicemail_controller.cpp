// Voicemails: their list, play and pause, the download into the media cache on first use,
// marking heard, deleting, and fetching the audio of unheard voicemails in the background on
// Wi-Fi.
//
// Audio is fetched only from "https" addresses, with a plain GET that carries no bearer token.
// A new player replaces the current one only once its file has loaded: a failed start leaves
// the voicemail that was playing playing. Nothing of a session that ended (sign-out) is written
// after an await: no file into the media cache, no list, no snapshot, no player.
#include "state/voicemail/voicemail_controller.h"

#include "config.h"
#include "endpoints/directory_endpoints.h"
#include "localizer.h"
#include "platform/file_downloads.h"
#include "state/session_state.h"
#include "store/disk_cache.h"
#include "store/media_cache.h"
#include "util/main_thread.h"

#include <algorithm>

namespace {

const QString voicemailsKey = QStringLiteral("voicemails");
constexpr double urlRefreshSeconds = 3000;

QString mediaKey(const QString &id)
{
    return QStringLiteral("vm-") + id;
}

// The address of a voicemail's audio, when it is an "https" one (any letter case).
std::optional<QUrl> audioAddress(const QString &text)
{
    const QUrl url(text, QUrl::StrictMode);
    if (text.isEmpty() || !url.isValid() ||
        url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0 ||
        url.host().isEmpty())
        return std::nullopt;
    return url;
}

bool isAudioBody(const HTTPResponse &response)
{
    return response.status >= 200 && response.status <= 299 && !response.body.isEmpty();
}

} // namespace

VoicemailController::VoicemailController(ListServices lists, Services services,
                                         const std::unique_ptr<AccountSession> &account,
                                         const SessionState &session, QObject *parent)
    : ListController(std::move(lists), account, parent), m_services(std::move(services)),
      m_session(session)
{}

void VoicemailController::makeLists(AccountSession &session)
{
    APIClient *client = this->client();
    makeList(session, session.part<Part>().voicemails, m_voicemail.m_voicemailsStatus,
             ListLoader<QList<Voicemail>>::Source{
                 .key = voicemailsKey,
                 .freshFor = CacheAge::voicemail,
                 .spinner = ListSpinner::WhenNothingHeld,
                 .empty = [this] { return m_voicemail.m_voicemails.isEmpty(); },
                 .fetch = [client] { return Endpoints::voicemails(*client, Config::pageSize, 0); },
                 .accept = {},
                 .show =
                     [this](const QList<Voicemail> &rows, bool) {
                         m_voicemail.setVoicemails(rows);
                         // The voicemails just shown are fetched ahead while on Wi-Fi.
                         if (m_session.onWifi())
                             startVoicemailPrefetch(m_voicemail.m_voicemails);
                     },
                 .shows = {},
                 .failed = listFailed(),
                 .large = std::nullopt,
             });
}

QCoro::Task<> VoicemailController::reloadVoicemails(bool force)
{
    co_await reloadList(part().voicemails, force);
}

void VoicemailController::stopPlayback()
{
    ++m_plays;
    if (part().player) {
        part().player->stop();
        part().player.reset();
    }
    m_voicemail.setPlayingVoicemail(std::nullopt);
}

QCoro::Task<> VoicemailController::playVoicemail(Voicemail voicemail)
{
    const QString id = voicemail.id.raw;
    // Every click starts anew: a load still running for an earlier one plays nothing.
    const quint64 play = ++m_plays;
    if (m_voicemail.m_playingVoicemail == id) {
        // The player stays: the next start of this voicemail makes a new one, from the start.
        if (part().player)
            part().player->pause();
        m_voicemail.setPlayingVoicemail(std::nullopt);
        co_return;
    }
    MediaCache *media = m_services.media;
    if (!media || !cache())
        co_return;
    const ReplyGuard guard = replyGuard();
    const QString key = mediaKey(id);

    // The service's audio addresses expire: a list fetched long ago is fetched again first.
    if (!media->contains(key)) {
        const auto stored = cache()->load<QList<Voicemail>>(voicemailsKey);
        if (stored && double(stored->savedAt.msecsTo(clock().now())) / 1000.0 > urlRefreshSeconds) {
            co_await reloadVoicemails(true);
            if (guard.lost() || play != m_plays)
                co_return;
        }
    }
    const auto listed =
        std::find_if(m_voicemail.m_voicemails.cbegin(), m_voicemail.m_voicemails.cend(),
                     [&id](const Voicemail &entry) { return entry.id.raw == id; });
    const Voicemail current = listed != m_voicemail.m_voicemails.cend() ? *listed : voicemail;

    std::optional<QString> file = media->file(key);
    if (!file) {
        const std::optional<QUrl> address = audioAddress(current.audioURL);
        if (!address || !m_services.downloads) {
            showListBanner(text("common.error"));
            co_return;
        }
        const ClipFetch fetched = co_await fetchClip(key, *address);
        // A later click decides what plays.
        if (guard.lost() || play != m_plays)
            co_return;
        if (!fetched.file) {
            if (fetched.error)
                showListBanner(*fetched.error);
            co_return;
        }
        file = fetched.file;
    }

    std::unique_ptr<AudioClip> clip;
    if (m_services.loadAudio)
        clip = co_await m_services.loadAudio(*file);
    if (guard.lost() || play != m_plays)
        co_return;
    if (!clip) {
        showListBanner(text("common.error")); // the file stays cached
        co_return;
    }
    part().player = std::move(clip); // the previous player falls silent
    // Played to its end, the voicemail is no longer the one playing: its button offers to play
    // it again, from the start. The player is the account session's, which never outlives this
    // controller.
    AudioClip *player = part().player.get();
    part().player->setFinishedHandler([this, player, id] {
        if (part().player.get() == player && m_voicemail.m_playingVoicemail == id)
            m_voicemail.setPlayingVoicemail(std::nullopt);
    });
    part().player->play();
    m_voicemail.setPlayingVoicemail(id);

    if (current.listened)
        co_return;
    if (client()) {
        // Heard here whatever the service answers.
        auto marked = co_await Endpoints::markVoicemailRead(*client(), current.id.raw);
        Q_UNUSED(marked);
        if (guard.lost())
            co_return;
    }
    QList<Voicemail> list = m_voicemail.m_voicemails;
    const auto entry = std::find_if(list.begin(), list.end(), [&current](const Voicemail &v) {
        return v.id.raw == current.id.raw;
    });
    if (entry == list.end())
        co_return;
    entry->listened = true;
    m_voicemail.setVoicemails(list);
    cache()->saveLater(m_voicemail.m_voicemails, voicemailsKey, clock().now());
}

QCoro::Task<> VoicemailController::deleteVoicemail(Voicemail voicemail)
{
    if (!canLoad())
        co_return;
    const ReplyGuard guard = replyGuard();
    const QString id = voicemail.id.raw;
    auto result = co_await Endpoints::deleteVoicemail(*client(), id);
    if (guard.lost())
        co_return;
    if (!result && deletionUnclear(result.failure())) {
        // The voicemail may be gone all the same: the list, read again, tells.
        const ListLoad load = co_await reloadList(part().voicemails, true);
        if (load == ListLoad::Lost || guard.lost())
            co_return;
        const bool listed =
            std::any_of(m_voicemail.m_voicemails.cbegin(), m_voicemail.m_voicemails.cend(),
                        [&id](const Voicemail &entry) { return entry.id.raw == id; });
        if ((load == ListLoad::Loaded || load == ListLoad::Superseded) && !listed) {
            if (m_services.media)
                m_services.media->remove(mediaKey(id));
            co_return;
        }
    }
    if (!result) {
        showListBanner(errorText(result.failure()));
        co_return;
    }
    // Playback is left alone: a deleted voicemail that plays goes on playing.
    if (m_services.media)
        m_services.media->remove(mediaKey(id));
    QList<Voicemail> list = m_voicemail.m_voicemails;
    list.removeIf([&id](const Voicemail &entry) { return entry.id.raw == id; });
    m_voicemail.setVoicemails(list);
    cache()->saveLater(m_voicemail.m_voicemails, voicemailsKey, clock().now());
}

void VoicemailController::startVoicemailPrefetch(const QList<Voicemail> &voicemails)
{
    // Not started once the session the list was shown in has ended.
    runOnMainThread([this, guard = replyGuard(), voicemails] {
        if (!guard.lost())
            prefetchAudio(voicemails);
    });
}

QCoro::Task<> VoicemailController::prefetchAudio(QList<Voicemail> voicemails)
{
    const ReplyGuard guard = replyGuard();
    for (const Voicemail &voicemail : voicemails) {
        if (guard.lost())
            co_return;
        MediaCache *media = m_services.media;
        if (!media || !m_services.downloads)
            co_return;
        const QString key = mediaKey(voicemail.id.raw);
        if (voicemail.listened || media->contains(key) || !m_session.onWifi())
            continue;
        const std::optional<QUrl> address = audioAddress(voicemail.audioURL);
        if (!address)
            continue;
        // A clip on its way already (an earlier list's prefetch, a play) is not asked again.
        co_await fetchClip(key, *address);
        if (guard.lost())
            co_return;
    }
}

QCoro::Task<VoicemailController::ClipFetch> VoicemailController::fetchClip(QString key,
                                                                           QUrl address)
{
    QHash<QString, SharedTask<ClipFetch>> &fetches = part().fetches;
    const auto running = fetches.find(key);
    if (running != fetches.end() && !running->isFinished()) {
        const SharedTask<ClipFetch> joined = *running;
        const ClipFetch out = co_await joined;
        co_return out;
    }
    const SharedTask<ClipFetch> task(downloadClip(key, address));
    if (!task.isFinished())
        fetches.insert(key, task);
    const ClipFetch fetched = co_await task;
    // Lost: the session ended with its part, or this controller is gone (the guard inside the
    // download said so); a finished entry is never joined and is replaced by the next download
    // of its key.
    if (fetched.lost)
        co_return fetched;
    QHash<QString, SharedTask<ClipFetch>> &now = part().fetches;
    const auto entry = now.find(key);
    if (entry != now.end() && *entry == task)
        now.erase(entry);
    co_return fetched;
}

QCoro::Task<VoicemailController::ClipFetch> VoicemailController::downloadClip(QString key,
                                                                              QUrl address)
{
    const ReplyGuard guard = replyGuard();
    ClipFetch fetched;
    auto reply = co_await m_services.downloads->get(address);
    if (guard.lost()) {
        fetched.lost = true;
        co_return fetched;
    }
    if (!reply) {
        fetched.error = errorText(reply.failure());
        co_return fetched;
    }
    // The service said no, or the clip is gone: said as such, not as a network failure.
    if (reply->status == 403) {
        fetched.error = text("voicemail.audioForbidden");
        co_return fetched;
    }
    if (reply->status == 404 || reply->status == 410) {
        fetched.error = text("voicemail.audioNotFound");
        co_return fetched;
    }
    if (!isAudioBody(*reply)) {
        fetched.error = errorText(APIError::network);
        co_return fetched;
    }
    QString error;
    fetched.file = m_services.media->store(reply->body, key, clock().now(), &error);
    if (!fetched.file)
        fetched.error = errorText(Failure::other(error));
    co_return fetched;
}
