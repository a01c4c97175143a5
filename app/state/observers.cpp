// The language, the network path and the local wipe.
#include "state/app_model.h"

#include "diagnostic_log.h"
#include "platform/headset_control.h"
#include "platform/sound_player.h"
#include "sip/sip_commands.h"
#include "state/local_data.h"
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
    const QString language = LanguageResolver::resolve(m_settings.m_preference, preferred);
    // The texts switch first: whoever hears of the new language reads it already.
    m_services.localizer->setLanguage(language);
    m_settings.setLanguage(language);
    // Written only when it changes: every write syncs the settings file to disk, which at
    // start-up would hold back the first window.
    const QString key = QStringLiteral("languagePreference");
    const QString raw = LanguagePreferences::rawValue(m_settings.m_preference);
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
    m_session.setOnWifi(wifi);
    if (changed)
        retryRestore();
    if (!m_session.m_signedIn || !changed)
        return;
    if (m_call.hasLiveCall())
        pendingNetworkChange = true; // handed to the engine when the last call has ended
    else
        m_services.sip->handleNetworkChange();
}

void AppModel::wipeLocal(const std::optional<QString> &reason)
{
    advanceSessionEpoch(); // replies still on their way belong to the session being wiped
    m_services.sip->stop();
    ++sipStartAttempt; // the answer of a start still on its way is not this session's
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

    m_directory.setFavorites({});
    // Line states seen for this account are not the next one's.
    m_directory.setPolledStates({});
    m_session.setLoadingList(false);
    m_session.setProfile(std::nullopt);
    m_session.setSignedIn(false);
    m_session.setSmsOn(false);
    m_session.setChatOn(false);
    m_session.setVoicemailOn(false);
    setCalls({});

    if (m_ringtone)
        m_ringtone->stop();
    m_ringtone.reset();

    m_directory.setExtensions({});
    m_directory.setContacts({});
    m_directory.setCallsHistory({});
    m_directory.setVoicemails({});
    m_sms.setConversations({});
    m_sms.setThreadPage({}, m_sms.threadOffset(), m_sms.threadTotal());
    m_sms.setThreadContact(std::nullopt);
    m_sms.setComposingMessage(false);
    m_sms.setComposeRecipient(QString());
    m_chat.setChatThreads({});
    m_chat.setChatPage({}, m_chat.chatOffset(), m_chat.chatTotal());

    for (CancelToken *task : {&inboxTask, &scheduledWatch}) {
        if (*task)
            (*task)->cancel();
        task->reset();
    }
    seenSMS.clear();
    seenChat.clear();

    if (data)
        data->clearBadge();

    m_sms.setTemplates({});
    wipeMessages();
    m_session.setRegistration(QStringLiteral("offline"));
    m_session.setBanner(reason);
    m_settings.setHideNumber(false);
    m_settings.setCallerIDDraft(QString());
    m_settings.setHasCallerIDOverride(false);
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
    m_directory.setPlayingVoicemail(std::nullopt);

    // The open chat thread with its members, pages and unread marker.
    m_chat.setOpenChat(std::nullopt);
    m_chat.setChatMembers({});
    m_chat.setChatUnreadAnchor(std::nullopt);
    m_chat.setChatPage(m_chat.chatMessages(), 0, 0);
    m_chat.setChatRetention(std::nullopt);
    // The open SMS conversation with its pages, unread marker, the message being written and
    // the sends still shown; the account's SMS number.
    m_sms.setThreadPage(m_sms.thread(), 0, 0);
    m_sms.setSmsUnreadAnchor(std::nullopt);
    m_sms.setDraft(QString());
    m_sms.setAttachment(std::nullopt);
    m_sms.setOptimistic({});
    m_session.setSmsDID(std::nullopt);
    // The unread counts behind the sidebar and the launcher badge (cleared above).
    m_sms.setUnreadSMS(0);
    m_chat.setUnreadChat(0);
    // What the user typed and dialled, and the line states of the account's extensions.
    m_call.setDial(QString());
    defaults().remove(QStringLiteral("lastDialed"));
    m_directory.setExtensionQuery(QString());
    m_directory.setContactQuery(QString());
    m_sms.setMessageQuery(QString());
    m_directory.setSipStates({});
    m_session.setListBanner(std::nullopt);
    // What the calls left behind.
    m_call.setConsultID(std::nullopt);
    m_call.setConference(false);
    setMuted(false);
    m_call.setDtmf(QString());
    m_call.setShowInCallPad(false);
    handedOver.clear();
    boundCallIDs.clear();
    pendingOutboundNumber.clear();
    pendingSIP.reset();
    sipStarted.reset();
}
