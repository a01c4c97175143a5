// The language, the network path and the local wipe.
#include "state/app_model.h"

#include "diagnostic_log.h"
#include "state/local_data.h"
#include "platform/headset_control.h"
#include "platform/sound_player.h"
#include "sip/sip_commands.h"
#include "util/main_thread.h"

#include <QLocale>
#include <QSettings>

void AppModel::wireHeadset()
{
    HeadsetControl *headset = m_services.headset;
    if (!headset)
        return;
    const QPointer<AppModel> self(this);
    headset->onHook = [self] {
        runOnMainThread([self] {
            if (self)
                self->headsetHook();
        });
    };
    headset->onMute = [self] {
        runOnMainThread([self] {
            if (self)
                self->headsetMute();
        });
    };
    headset->log = [self](const QString &line) {
        if (self && self->m_services.log)
            self->m_services.log->write(line);
    };
    headset->start();
}

void AppModel::applyLanguage()
{
    const QStringList preferred = m_services.preferredLanguages ? m_services.preferredLanguages()
                                                                : QLocale::system().uiLanguages();
    const QString language = LanguageResolver::resolve(m_preference, preferred);
    // The texts switch first: whoever hears of the new language reads it already.
    m_services.localizer->setLanguage(language);
    setLanguage(language);
    // Written only when it changes: every write syncs the settings file to disk, which at
    // start-up would hold back the first window.
    const QString key = QStringLiteral("languagePreference");
    const QString raw = LanguagePreferences::rawValue(m_preference);
    if (defaults().value(key).toString() != raw)
        defaults().setValue(key, raw);
    Q_EMIT textsChanged();
}

void AppModel::sessionExpired()
{
    runOnMainThread([self = QPointer<AppModel>(this)] {
        if (self)
            self->wipeLocal(self->text("errors.session_expired"));
    });
}

void AppModel::notePath(const QString &key, bool wifi)
{
    const bool changed = !lastPathKey.isEmpty() && lastPathKey != key;
    lastPathKey = key;
    setOnWifi(wifi);
    if (changed)
        retryRestore();
    if (!m_signedIn || !changed)
        return;
    if (hasLiveCall())
        pendingNetworkChange = true; // handed to the engine when the last call has ended
    else
        m_services.sip->handleNetworkChange();
}

void AppModel::wipeLocal(const std::optional<QString> &reason)
{
    advanceSessionEpoch(); // replies still on their way belong to the session being wiped
    m_services.sip->stop();
    sipReady = false;
    pendingTel.reset();
    restorePending = false;

    LocalData *data = m_services.localData;
    if (data) {
        data->removeAllSecrets();
        runOnMainThread([self = QPointer<AppModel>(this)] {
            if (self && self->m_services.localData)
                self->m_services.localData->clearTokens();
        });
        data->removeAllSnapshots();
        data->removeAllMedia();
    }

    setFavorites({});
    // Line states seen for this account are not the next one's.
    setPolledStates({});
    setLoadingList(false);
    setProfile(std::nullopt);
    setSignedIn(false);
    setSmsOn(false);
    setChatOn(false);
    setVoicemailOn(false);
    setCalls({});

    if (m_ringtone)
        m_ringtone->stop();
    m_ringtone.reset();

    setExtensions({});
    setContacts({});
    setCallsHistory({});
    setVoicemails({});
    setConversations({});
    setThread({});
    setThreadContact(std::nullopt);
    setComposingMessage(false);
    setComposeRecipient(QString());
    setChatThreads({});
    setChatMessages({});

    for (CancelToken *task : {&inboxTask, &scheduledWatch}) {
        if (*task)
            (*task)->cancel();
        task->reset();
    }
    seenSMS.clear();
    seenChat.clear();

    if (data)
        data->clearBadge();

    setTemplates({});
    wipeMessages();
    setRegistration(QStringLiteral("offline"));
    setBanner(reason);
    setHideNumber(false);
    setCallerIDDraft(QString());
    setHasCallerIDOverride(false);
    forgetAccount();

    applyLanguage();
}

void AppModel::forgetAccount()
{
    // Nothing of the account signed out may reach the next one signed in on this computer: no
    // screen shows it before the new lists arrive, and no request names its threads or numbers.
    // The voicemail playing stops with the session.
    if (m_player) {
        m_player->stop();
        m_player.reset();
    }
    setPlayingVoicemail(std::nullopt);

    // The open chat thread with its members, pages and unread marker.
    setOpenChat(std::nullopt);
    setChatMembers({});
    setChatUnreadAnchor(std::nullopt);
    setChatOffset(0);
    setChatTotal(0);
    setChatRetention(std::nullopt);
    // The open SMS conversation with its pages, unread marker, the message being written and
    // the sends still shown; the account's SMS number.
    setThreadOffset(0);
    setThreadTotal(0);
    setSmsUnreadAnchor(std::nullopt);
    setDraft(QString());
    setAttachment(std::nullopt);
    setOptimistic({});
    setSmsDID(std::nullopt);
    // The unread counts behind the sidebar and the launcher badge (cleared above).
    setUnreadSMS(0);
    setUnreadChat(0);
    // What the user typed and dialled, and the line states of the account's extensions.
    setDial(QString());
    defaults().remove(QStringLiteral("lastDialed"));
    setExtensionQuery(QString());
    setContactQuery(QString());
    setMessageQuery(QString());
    setSipStates({});
    setListBanner(std::nullopt);
    // What the calls left behind.
    setConsultID(std::nullopt);
    setConference(false);
    setMuted(false);
    setDtmf(QString());
    setShowInCallPad(false);
    handedOver.clear();
    boundCallIDs.clear();
    pendingOutboundNumber.clear();
    pendingSIP.reset();
    sipStarted.reset();
}
