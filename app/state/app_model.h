#pragma once

#include "api/api_error.h"
#include "state/call_types.h"
#include "localizer.h"
#include "platform/audio_clip.h"
#include "records/account.h"
#include "records/chat.h"
#include "records/contacts.h"
#include "records/extensions.h"
#include "records/history.h"
#include "records/sms.h"
#include "records/sms_canned.h"
#include "state/snapshots.h"
#include "util/clock.h"

#include "api/api_error.h"
#include "api/multipart_body.h"
#include "rules/directory_rules.h"
#include "state/snapshots.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class APIClient;
class CallPresenter;
class DiagnosticLog;
class DiskCache;
class SecretStore;
class HeadsetControl;
class LoginItem;
class MicrophoneAccess;
class Notifier;
class SipCommands;
class SipEngine;
class SoundPlayer;
class LocalData;
class APIClient;
class DiskCache;
class FileDownloads;
class MediaCache;
class QSettings;

using TextMap = QHash<QString, QString>;

// What the state object works with. Every pointer is Not owned: whoever builds the state object
// keeps the services alive at least as long.
struct AppServices {
    SipCommands *sip = nullptr;
    Clock *clock = nullptr;
    Localizer *localizer = nullptr;
    DiagnosticLog *log = nullptr;
    HeadsetControl *headset = nullptr;
    Notifier *notifier = nullptr;
    CallPresenter *presenter = nullptr;
    MicrophoneAccess *microphone = nullptr;
    // Makes a looping full-volume player of the ringtone and starts it; nothing when the sound
    // cannot be played.
    std::function<std::unique_ptr<SoundPlayer>()> startRingtone;
    // Opens a settings pane by its anchor; false when no settings program could show it.
    std::function<bool(const QString &anchor)> openSettings;

    // Dialling, audio devices and the local wipe.
    // The user defaults ("lastDialed", "audioInput", "audioOutput", "audioInputName",
    // "audioOutputName", "languagePreference"). When none is given the state object keeps a
    // QSettings of its own.
    QSettings *defaults = nullptr;
    // What a wipe erases outside the state object (secrets, caches, tokens, badge).
    LocalData *localData = nullptr;
    // The system's preferred languages, for the language choice "system".
    std::function<QStringList()> preferredLanguages;

    // Lists, chat and snapshots: the REST client and the two caches (Not owned; the list
    // features do nothing without them).
    APIClient *client = nullptr;
    DiskCache *cache = nullptr;
    MediaCache *media = nullptr;
    // The launcher badge: shows the count, or nothing for 0 or less. Nothing when absent.
    std::function<void(qint64 count)> showBadge;
    // Whether the application is the active one (line state is watched only then); active
    // when absent.
    std::function<bool()> applicationActive;
    // The session's secrets (SIP password, device identifier, caller ID); the session also uses
    // the REST client and the snapshot cache above. None of them when a test does not need it.
    SecretStore *secrets = nullptr;
    // The computer's name as the user knows it; empty when there is none.
    std::function<QString()> hostName;
    // Writes the authorities the SIP transport trusts and gives the file's path; nothing when it
    // cannot be written.
    std::function<std::optional<QString>()> writeRootCertificates;

    // Voicemail audio: the downloads of the files (Not owned; nothing is fetched without it) and
    // the loader of a player for a file (nothing plays without it).
    FileDownloads *downloads = nullptr;
    AudioLoader loadAudio;
    // Whether the main window is in front of the user: shown, not minimised and active. Shown
    // when absent (the state object without screens).
    std::function<bool()> mainWindowShowing;
    // Brings the application's main window to the front.
    std::function<void()> activate;
};

// One titled group of directory rows, as the extensions view lists them.
struct ExtensionSection {
    QString title;
    QList<ExtensionRow> rows;
    bool operator==(const ExtensionSection &) const = default;
};

// The one object that holds the state of the running application: session, navigation, live
// calls, audio devices, lists, drafts and unread counts. Main thread only. Every published
// field is a Qt property whose change signal fires when its value changes.
class AppModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(
        LanguagePreference preference READ preference WRITE setPreference NOTIFY preferenceChanged)
    Q_PROPERTY(QString language READ language WRITE setLanguage NOTIFY languageChanged)
    Q_PROPERTY(bool signedIn READ signedIn WRITE setSignedIn NOTIFY signedInChanged)
    Q_PROPERTY(
        std::optional<AccountProfile> profile READ profile WRITE setProfile NOTIFY profileChanged)
    Q_PROPERTY(
        QString registration READ registration WRITE setRegistration NOTIFY registrationChanged)
    Q_PROPERTY(SidebarItem section READ section WRITE setSection NOTIFY sectionChanged)
    Q_PROPERTY(bool smsOn READ smsOn WRITE setSmsOn NOTIFY smsOnChanged)
    Q_PROPERTY(bool chatOn READ chatOn WRITE setChatOn NOTIFY chatOnChanged)
    Q_PROPERTY(bool voicemailOn READ voicemailOn WRITE setVoicemailOn NOTIFY voicemailOnChanged)
    Q_PROPERTY(std::optional<QString> smsDID READ smsDID WRITE setSmsDID NOTIFY smsDIDChanged)
    Q_PROPERTY(std::optional<QString> banner READ banner WRITE setBanner NOTIFY bannerChanged)
    Q_PROPERTY(bool busy READ busy WRITE setBusy NOTIFY busyChanged)
    Q_PROPERTY(WelcomeRoute route READ route WRITE setRoute NOTIFY routeChanged)
    Q_PROPERTY(
        QString prefilledCode READ prefilledCode WRITE setPrefilledCode NOTIFY prefilledCodeChanged)
    Q_PROPERTY(QString dial READ dial WRITE setDial NOTIFY dialChanged)
    Q_PROPERTY(QList<LiveCall> calls READ calls WRITE setCalls NOTIFY callsChanged)
    Q_PROPERTY(bool muted READ muted WRITE setMuted NOTIFY mutedChanged)
    Q_PROPERTY(bool conference READ conference WRITE setConference NOTIFY conferenceChanged)
    Q_PROPERTY(QString dtmf READ dtmf WRITE setDtmf NOTIFY dtmfChanged)
    Q_PROPERTY(
        bool showInCallPad READ showInCallPad WRITE setShowInCallPad NOTIFY showInCallPadChanged)
    Q_PROPERTY(bool callWindowIsKey READ callWindowIsKey WRITE setCallWindowIsKey NOTIFY
                   callWindowIsKeyChanged)
    Q_PROPERTY(bool micDenied READ micDenied WRITE setMicDenied NOTIFY micDeniedChanged)
    Q_PROPERTY(QList<AudioDeviceEntry> inputs READ inputs WRITE setInputs NOTIFY inputsChanged)
    Q_PROPERTY(QList<AudioDeviceEntry> outputs READ outputs WRITE setOutputs NOTIFY outputsChanged)
    Q_PROPERTY(int inputID READ inputID WRITE setInputID NOTIFY inputIDChanged)
    Q_PROPERTY(int outputID READ outputID WRITE setOutputID NOTIFY outputIDChanged)
    Q_PROPERTY(
        QList<ExtensionRow> extensions READ extensions WRITE setExtensions NOTIFY extensionsChanged)
    Q_PROPERTY(QString extensionQuery READ extensionQuery WRITE setExtensionQuery NOTIFY
                   extensionQueryChanged)
    Q_PROPERTY(QSet<QString> favorites READ favorites WRITE setFavorites NOTIFY favoritesChanged)
    Q_PROPERTY(TextMap sipStates READ sipStates WRITE setSipStates NOTIFY sipStatesChanged)
    Q_PROPERTY(
        TextMap polledStates READ polledStates WRITE setPolledStates NOTIFY polledStatesChanged)
    Q_PROPERTY(std::optional<QString> listBanner READ listBanner WRITE setListBanner NOTIFY
                   listBannerChanged)
    Q_PROPERTY(bool loadingList READ loadingList WRITE setLoadingList NOTIFY loadingListChanged)
    Q_PROPERTY(QList<Contact> contacts READ contacts WRITE setContacts NOTIFY contactsChanged)
    Q_PROPERTY(
        QString contactQuery READ contactQuery WRITE setContactQuery NOTIFY contactQueryChanged)
    Q_PROPERTY(QList<CallHistoryItem> callsHistory READ callsHistory WRITE setCallsHistory NOTIFY
                   callsHistoryChanged)
    Q_PROPERTY(
        QList<Voicemail> voicemails READ voicemails WRITE setVoicemails NOTIFY voicemailsChanged)
    Q_PROPERTY(std::optional<QString> playingVoicemail READ playingVoicemail WRITE
                   setPlayingVoicemail NOTIFY playingVoicemailChanged)
    Q_PROPERTY(QList<Conversation> conversations READ conversations WRITE setConversations NOTIFY
                   conversationsChanged)
    Q_PROPERTY(
        QString messageQuery READ messageQuery WRITE setMessageQuery NOTIFY messageQueryChanged)
    Q_PROPERTY(
        QList<SMSSearchHit> searchHits READ searchHits WRITE setSearchHits NOTIFY searchHitsChanged)
    Q_PROPERTY(QList<SMSMessage> thread READ thread WRITE setThread NOTIFY threadChanged)
    Q_PROPERTY(
        qint64 threadOffset READ threadOffset WRITE setThreadOffset NOTIFY threadOffsetChanged)
    Q_PROPERTY(qint64 threadTotal READ threadTotal WRITE setThreadTotal NOTIFY threadTotalChanged)
    Q_PROPERTY(bool threadLoading READ threadLoading NOTIFY threadLoadingChanged)
    Q_PROPERTY(std::optional<QString> threadContact READ threadContact WRITE setThreadContact NOTIFY
                   threadContactChanged)
    Q_PROPERTY(std::optional<QString> smsUnreadAnchor READ smsUnreadAnchor WRITE setSmsUnreadAnchor
                   NOTIFY smsUnreadAnchorChanged)
    Q_PROPERTY(std::optional<qint64> chatUnreadAnchor READ chatUnreadAnchor WRITE
                   setChatUnreadAnchor NOTIFY chatUnreadAnchorChanged)
    Q_PROPERTY(bool composingMessage READ composingMessage WRITE setComposingMessage NOTIFY
                   composingMessageChanged)
    Q_PROPERTY(QString composeRecipient READ composeRecipient WRITE setComposeRecipient NOTIFY
                   composeRecipientChanged)
    Q_PROPERTY(QString draft READ draft WRITE setDraft NOTIFY draftChanged)
    Q_PROPERTY(std::optional<SMSAttachment> attachment READ attachment WRITE setAttachment NOTIFY
                   attachmentChanged)
    Q_PROPERTY(
        QList<SMSDraft> optimistic READ optimistic WRITE setOptimistic NOTIFY optimisticChanged)
    Q_PROPERTY(
        QList<SMSTemplate> templates READ templates WRITE setTemplates NOTIFY templatesChanged)
    Q_PROPERTY(QList<SMSAutoReply> autoReplies READ autoReplies WRITE setAutoReplies NOTIFY
                   autoRepliesChanged)
    Q_PROPERTY(
        AutoReplyMatchMode autoMatch READ autoMatch WRITE setAutoMatch NOTIFY autoMatchChanged)
    Q_PROPERTY(
        QList<SMSScheduledJob> scheduled READ scheduled WRITE setScheduled NOTIFY scheduledChanged)
    Q_PROPERTY(QList<ChatThread> chatThreads READ chatThreads WRITE setChatThreads NOTIFY
                   chatThreadsChanged)
    Q_PROPERTY(std::optional<ChatRetention> chatRetention READ chatRetention WRITE setChatRetention
                   NOTIFY chatRetentionChanged)
    Q_PROPERTY(QList<ChatMessage> chatMessages READ chatMessages WRITE setChatMessages NOTIFY
                   chatMessagesChanged)
    Q_PROPERTY(qint64 chatOffset READ chatOffset WRITE setChatOffset NOTIFY chatOffsetChanged)
    Q_PROPERTY(qint64 chatTotal READ chatTotal WRITE setChatTotal NOTIFY chatTotalChanged)
    Q_PROPERTY(
        std::optional<ChatThread> openChat READ openChat WRITE setOpenChat NOTIFY openChatChanged)
    Q_PROPERTY(
        QList<ChatPeer> chatMembers READ chatMembers WRITE setChatMembers NOTIFY chatMembersChanged)
    Q_PROPERTY(qint64 unreadSMS READ unreadSMS WRITE setUnreadSMS NOTIFY unreadSMSChanged)
    Q_PROPERTY(qint64 unreadChat READ unreadChat WRITE setUnreadChat NOTIFY unreadChatChanged)
    Q_PROPERTY(
        QString callerIDDraft READ callerIDDraft WRITE setCallerIDDraft NOTIFY callerIDDraftChanged)
    Q_PROPERTY(bool hasCallerIDOverride READ hasCallerIDOverride WRITE setHasCallerIDOverride NOTIFY
                   hasCallerIDOverrideChanged)
    Q_PROPERTY(bool hideNumber READ hideNumber WRITE setHideNumber NOTIFY hideNumberChanged)
    Q_PROPERTY(bool startAtLogin READ startAtLogin NOTIFY startAtLoginChanged)
    Q_PROPERTY(bool logsCleared READ logsCleared WRITE setLogsCleared NOTIFY logsClearedChanged)
    Q_PROPERTY(bool onWifi READ onWifi WRITE setOnWifi NOTIFY onWifiChanged)
    Q_PROPERTY(
        std::optional<QString> consultID READ consultID WRITE setConsultID NOTIFY consultIDChanged)

    Q_PROPERTY(std::optional<LiveCall> primaryCall READ primaryCall NOTIFY callsChanged)
    Q_PROPERTY(bool hasLiveCall READ hasLiveCall NOTIFY callsChanged)
    Q_PROPERTY(int participantCount READ participantCount NOTIFY callsChanged)
    Q_PROPERTY(QString dialDisplay READ dialDisplay NOTIFY dialChanged)

public:
    explicit AppModel(AppServices services, QObject *parent = nullptr);
    ~AppModel() override;

    const LanguagePreference &preference() const { return m_preference; }
    void setPreference(const LanguagePreference &value)
    {
        assign(m_preference, value, &AppModel::preferenceChanged);
    }
    const QString &language() const { return m_language; }
    void setLanguage(const QString &value)
    {
        assign(m_language, value, &AppModel::languageChanged);
    }
    bool signedIn() const { return m_signedIn; }
    void setSignedIn(bool value) { assign(m_signedIn, value, &AppModel::signedInChanged); }
    const std::optional<AccountProfile> &profile() const { return m_profile; }
    void setProfile(const std::optional<AccountProfile> &value)
    {
        assign(m_profile, value, &AppModel::profileChanged);
    }
    const QString &registration() const { return m_registration; }
    void setRegistration(const QString &value)
    {
        assign(m_registration, value, &AppModel::registrationChanged);
    }
    const SidebarItem &section() const { return m_section; }
    void setSection(const SidebarItem &value)
    {
        assign(m_section, value, &AppModel::sectionChanged);
    }
    bool smsOn() const { return m_smsOn; }
    void setSmsOn(bool value) { assign(m_smsOn, value, &AppModel::smsOnChanged); }
    bool chatOn() const { return m_chatOn; }
    void setChatOn(bool value) { assign(m_chatOn, value, &AppModel::chatOnChanged); }
    bool voicemailOn() const { return m_voicemailOn; }
    void setVoicemailOn(bool value) { assign(m_voicemailOn, value, &AppModel::voicemailOnChanged); }
    const std::optional<QString> &smsDID() const { return m_smsDID; }
    void setSmsDID(const std::optional<QString> &value)
    {
        assign(m_smsDID, value, &AppModel::smsDIDChanged);
    }
    const std::optional<QString> &banner() const { return m_banner; }
    void setBanner(const std::optional<QString> &value)
    {
        assign(m_banner, value, &AppModel::bannerChanged);
    }
    bool busy() const { return m_busy; }
    void setBusy(bool value) { assign(m_busy, value, &AppModel::busyChanged); }
    const WelcomeRoute &route() const { return m_route; }
    void setRoute(const WelcomeRoute &value) { assign(m_route, value, &AppModel::routeChanged); }
    const QString &prefilledCode() const { return m_prefilledCode; }
    void setPrefilledCode(const QString &value)
    {
        assign(m_prefilledCode, value, &AppModel::prefilledCodeChanged);
    }
    const QString &dial() const { return m_dial; }
    void setDial(const QString &value) { assign(m_dial, value, &AppModel::dialChanged); }
    const QList<LiveCall> &calls() const { return m_calls; }
    void setCalls(const QList<LiveCall> &value);
    bool muted() const { return m_muted; }
    void setMuted(bool value);
    bool conference() const { return m_conference; }
    void setConference(bool value) { assign(m_conference, value, &AppModel::conferenceChanged); }
    const QString &dtmf() const { return m_dtmf; }
    void setDtmf(const QString &value) { assign(m_dtmf, value, &AppModel::dtmfChanged); }
    bool showInCallPad() const { return m_showInCallPad; }
    void setShowInCallPad(bool value)
    {
        assign(m_showInCallPad, value, &AppModel::showInCallPadChanged);
    }
    bool callWindowIsKey() const { return m_callWindowIsKey; }
    void setCallWindowIsKey(bool value)
    {
        assign(m_callWindowIsKey, value, &AppModel::callWindowIsKeyChanged);
    }
    bool micDenied() const { return m_micDenied; }
    void setMicDenied(bool value) { assign(m_micDenied, value, &AppModel::micDeniedChanged); }
    const QList<AudioDeviceEntry> &inputs() const { return m_inputs; }
    void setInputs(const QList<AudioDeviceEntry> &value)
    {
        assign(m_inputs, value, &AppModel::inputsChanged);
    }
    const QList<AudioDeviceEntry> &outputs() const { return m_outputs; }
    void setOutputs(const QList<AudioDeviceEntry> &value)
    {
        assign(m_outputs, value, &AppModel::outputsChanged);
    }
    int inputID() const { return m_inputID; }
    void setInputID(int value) { assign(m_inputID, value, &AppModel::inputIDChanged); }
    int outputID() const { return m_outputID; }
    void setOutputID(int value) { assign(m_outputID, value, &AppModel::outputIDChanged); }
    const QList<ExtensionRow> &extensions() const { return m_extensions; }
    void setExtensions(const QList<ExtensionRow> &value)
    {
        assign(m_extensions, value, &AppModel::extensionsChanged);
    }
    const QString &extensionQuery() const { return m_extensionQuery; }
    void setExtensionQuery(const QString &value)
    {
        assign(m_extensionQuery, value, &AppModel::extensionQueryChanged);
    }
    const QSet<QString> &favorites() const { return m_favorites; }
    void setFavorites(const QSet<QString> &value)
    {
        assign(m_favorites, value, &AppModel::favoritesChanged);
    }
    const TextMap &sipStates() const { return m_sipStates; }
    void setSipStates(const TextMap &value)
    {
        assign(m_sipStates, value, &AppModel::sipStatesChanged);
    }
    const TextMap &polledStates() const { return m_polledStates; }
    void setPolledStates(const TextMap &value)
    {
        assign(m_polledStates, value, &AppModel::polledStatesChanged);
    }
    const std::optional<QString> &listBanner() const { return m_listBanner; }
    void setListBanner(const std::optional<QString> &value)
    {
        assign(m_listBanner, value, &AppModel::listBannerChanged);
    }
    bool loadingList() const { return m_loadingList; }
    // The string tables of the interface language, for the screens' texts. Not owned.
    const Localizer &localizer() const { return *m_services.localizer; }
    // The clock the state object runs on (the system's when none was given), for the screens'
    // timed gestures.
    Clock &clock() const;
    // The REST client (the auto-reply editor calls its endpoints directly) and the diagnostics
    // log; either may be absent in tests. Not owned.
    APIClient *client() const { return m_services.client; }
    DiagnosticLog *log() const { return m_services.log; }
    void setLoadingList(bool value) { assign(m_loadingList, value, &AppModel::loadingListChanged); }
    const QList<Contact> &contacts() const { return m_contacts; }
    void setContacts(const QList<Contact> &value)
    {
        assign(m_contacts, value, &AppModel::contactsChanged);
    }
    const QString &contactQuery() const { return m_contactQuery; }
    void setContactQuery(const QString &value)
    {
        assign(m_contactQuery, value, &AppModel::contactQueryChanged);
    }
    const QList<CallHistoryItem> &callsHistory() const { return m_callsHistory; }
    void setCallsHistory(const QList<CallHistoryItem> &value)
    {
        assign(m_callsHistory, value, &AppModel::callsHistoryChanged);
    }
    const QList<Voicemail> &voicemails() const { return m_voicemails; }
    void setVoicemails(const QList<Voicemail> &value)
    {
        assign(m_voicemails, value, &AppModel::voicemailsChanged);
    }
    const std::optional<QString> &playingVoicemail() const { return m_playingVoicemail; }
    void setPlayingVoicemail(const std::optional<QString> &value)
    {
        assign(m_playingVoicemail, value, &AppModel::playingVoicemailChanged);
    }
    const QList<Conversation> &conversations() const { return m_conversations; }
    void setConversations(const QList<Conversation> &value)
    {
        assign(m_conversations, value, &AppModel::conversationsChanged);
    }
    const QString &messageQuery() const { return m_messageQuery; }
    void setMessageQuery(const QString &value)
    {
        assign(m_messageQuery, value, &AppModel::messageQueryChanged);
    }
    const QList<SMSSearchHit> &searchHits() const { return m_searchHits; }
    void setSearchHits(const QList<SMSSearchHit> &value)
    {
        assign(m_searchHits, value, &AppModel::searchHitsChanged);
    }
    const QList<SMSMessage> &thread() const { return m_thread; }
    void setThread(const QList<SMSMessage> &value)
    {
        assign(m_thread, value, &AppModel::threadChanged);
    }
    qint64 threadOffset() const { return m_threadOffset; }
    void setThreadOffset(qint64 value)
    {
        assign(m_threadOffset, value, &AppModel::threadOffsetChanged);
    }
    qint64 threadTotal() const { return m_threadTotal; }
    void setThreadTotal(qint64 value)
    {
        assign(m_threadTotal, value, &AppModel::threadTotalChanged);
    }
    // A load of the newest page of the conversation shown is running.
    bool threadLoading() const { return m_threadLoading; }
    const std::optional<QString> &threadContact() const { return m_threadContact; }
    void setThreadContact(const std::optional<QString> &value)
    {
        assign(m_threadContact, value, &AppModel::threadContactChanged);
    }
    const std::optional<QString> &smsUnreadAnchor() const { return m_smsUnreadAnchor; }
    void setSmsUnreadAnchor(const std::optional<QString> &value)
    {
        assign(m_smsUnreadAnchor, value, &AppModel::smsUnreadAnchorChanged);
    }
    const std::optional<qint64> &chatUnreadAnchor() const { return m_chatUnreadAnchor; }
    void setChatUnreadAnchor(const std::optional<qint64> &value)
    {
        assign(m_chatUnreadAnchor, value, &AppModel::chatUnreadAnchorChanged);
    }
    bool composingMessage() const { return m_composingMessage; }
    void setComposingMessage(bool value)
    {
        assign(m_composingMessage, value, &AppModel::composingMessageChanged);
    }
    const QString &composeRecipient() const { return m_composeRecipient; }
    void setComposeRecipient(const QString &value)
    {
        assign(m_composeRecipient, value, &AppModel::composeRecipientChanged);
    }
    const QString &draft() const { return m_draft; }
    void setDraft(const QString &value) { assign(m_draft, value, &AppModel::draftChanged); }
    const std::optional<SMSAttachment> &attachment() const { return m_attachment; }
    void setAttachment(const std::optional<SMSAttachment> &value)
    {
        assign(m_attachment, value, &AppModel::attachmentChanged);
    }
    const QList<SMSDraft> &optimistic() const { return m_optimistic; }
    void setOptimistic(const QList<SMSDraft> &value)
    {
        assign(m_optimistic, value, &AppModel::optimisticChanged);
    }
    const QList<SMSTemplate> &templates() const { return m_templates; }
    void setTemplates(const QList<SMSTemplate> &value)
    {
        assign(m_templates, value, &AppModel::templatesChanged);
    }
    const QList<SMSAutoReply> &autoReplies() const { return m_autoReplies; }
    void setAutoReplies(const QList<SMSAutoReply> &value)
    {
        assign(m_autoReplies, value, &AppModel::autoRepliesChanged);
    }
    const AutoReplyMatchMode &autoMatch() const { return m_autoMatch; }
    void setAutoMatch(const AutoReplyMatchMode &value)
    {
        assign(m_autoMatch, value, &AppModel::autoMatchChanged);
    }
    const QList<SMSScheduledJob> &scheduled() const { return m_scheduled; }
    void setScheduled(const QList<SMSScheduledJob> &value)
    {
        assign(m_scheduled, value, &AppModel::scheduledChanged);
    }
    const QList<ChatThread> &chatThreads() const { return m_chatThreads; }
    void setChatThreads(const QList<ChatThread> &value)
    {
        assign(m_chatThreads, value, &AppModel::chatThreadsChanged);
    }
    const std::optional<ChatRetention> &chatRetention() const { return m_chatRetention; }
    void setChatRetention(const std::optional<ChatRetention> &value)
    {
        assign(m_chatRetention, value, &AppModel::chatRetentionChanged);
    }
    const QList<ChatMessage> &chatMessages() const { return m_chatMessages; }
    void setChatMessages(const QList<ChatMessage> &value)
    {
        assign(m_chatMessages, value, &AppModel::chatMessagesChanged);
    }
    qint64 chatOffset() const { return m_chatOffset; }
    void setChatOffset(qint64 value) { assign(m_chatOffset, value, &AppModel::chatOffsetChanged); }
    qint64 chatTotal() const { return m_chatTotal; }
    void setChatTotal(qint64 value) { assign(m_chatTotal, value, &AppModel::chatTotalChanged); }
    const std::optional<ChatThread> &openChat() const { return m_openChat; }
    void setOpenChat(const std::optional<ChatThread> &value)
    {
        assign(m_openChat, value, &AppModel::openChatChanged);
    }
    const QList<ChatPeer> &chatMembers() const { return m_chatMembers; }
    void setChatMembers(const QList<ChatPeer> &value)
    {
        assign(m_chatMembers, value, &AppModel::chatMembersChanged);
    }
    qint64 unreadSMS() const { return m_unreadSMS; }
    void setUnreadSMS(qint64 value) { assign(m_unreadSMS, value, &AppModel::unreadSMSChanged); }
    qint64 unreadChat() const { return m_unreadChat; }
    void setUnreadChat(qint64 value) { assign(m_unreadChat, value, &AppModel::unreadChatChanged); }
    const QString &callerIDDraft() const { return m_callerIDDraft; }
    void setCallerIDDraft(const QString &value)
    {
        assign(m_callerIDDraft, value, &AppModel::callerIDDraftChanged);
    }
    bool hasCallerIDOverride() const { return m_hasCallerIDOverride; }
    void setHasCallerIDOverride(bool value)
    {
        assign(m_hasCallerIDOverride, value, &AppModel::hasCallerIDOverrideChanged);
    }
    bool hideNumber() const { return m_hideNumber; }
    void setHideNumber(bool value) { assign(m_hideNumber, value, &AppModel::hideNumberChanged); }
    bool startAtLogin() const { return m_startAtLogin; }
    // Registers (true) or unregisters the program with the login items, reports a failure in
    // the banner, and leaves `startAtLogin` equal to the real state.
    void setStartAtLogin(bool on, LoginItem &item);
    // Reads the real state (each time the settings screen is shown).
    void readStartAtLogin(const LoginItem &item);
    bool logsCleared() const { return m_logsCleared; }
    void setLogsCleared(bool value) { assign(m_logsCleared, value, &AppModel::logsClearedChanged); }
    bool onWifi() const { return m_onWifi; }
    void setOnWifi(bool value) { assign(m_onWifi, value, &AppModel::onWifiChanged); }
    const std::optional<QString> &consultID() const { return m_consultID; }
    void setConsultID(const std::optional<QString> &value)
    {
        assign(m_consultID, value, &AppModel::consultIDChanged);
    }

    // Derived, computed on each read.
    std::optional<LiveCall> primaryCall() const;
    bool hasLiveCall() const;
    QList<SidebarItem> sections() const;
    QString registrationLabel() const;
    QString statusLine() const;
    int participantCount() const;

    // Call texts.
    QString partyName(const QString &number) const;
    QString callPhaseText(const LiveCall &call) const;
    QString elapsed(const LiveCall &call) const;
    static bool callerIDName(const QString &name);
    // Opens a pane of the desktop's settings (the microphone or notifications pane); false when
    // this desktop has no settings program that shows it.
    bool openSystemSettings(const QString &anchor);
    QString displayName(const QString &name, const QString &number) const;

    // Engine events.
    void wireSIP(SipEngine &engine);
    void incoming(const QString &id, const QString &number, const QString &name, bool autoAnswer);
    void updateCall(const QString &id, const QString &state, int code, const QString &remote);
    void updateMedia(const QString &id, bool secure);
    void noteHoldSettled(const QString &id);

    // In-call controls.
    void hold(const LiveCall &call, bool held);
    QCoro::Task<> answer(LiveCall call);
    void decline(const LiveCall &call);
    void hangup(const LiveCall &call);
    void swap();
    void merge();
    void split(const QString &keeping);
    QCoro::Task<bool> ensureMicrophone();
    void toggleMute();
    // A key of the in-call pad: shown in `dtmf` and sent as a tone on the primary call; nothing
    // when there is no primary call.
    void pressInCallKey(const QString &key);

    // Shared by the call features.
    void syncRingtone();
    void resumeLoneHeldCall();
    void rewire();
    void syncHeadset();

    // Dialling and placing calls.
    void backspace();
    void pasteDial(const QString &pasted);
    QString dialDisplay() const;
    QCoro::Task<> pressCall();
    QCoro::Task<> placeCall(QString number);
    // True once the engine confirmed the hold of this call, or after 2 s while the call is
    // still live; false as soon as the call is gone or ended.
    QCoro::Task<bool> waitUntilHeld(QString id);

    // Transfers.
    void directTransfer(const QString &number);
    QCoro::Task<> consult(QString number);
    bool consultCanFinish() const;
    void completeConsult();

    // Headset buttons and audio devices.
    void headsetHook();
    void headsetMute();
    void refreshDevices(bool rescan);
    void chooseInput(int id);
    void chooseOutput(int id);
    // The engine's audio test (microphone monitor with its levels, test tone), for the
    // microphone test screen; see SipCommands.
    bool startMicMonitor(std::function<void(float)> handler);
    bool playTestTone();
    void stopAudioTest();
    // Sent to the engine for a side (capture or playback) the user never chose.
    static constexpr int keepDevice = -1;

    // Observers and the local wipe.
    // Connects the headset's buttons and log to the state object, then starts the headset.
    void wireHeadset();
    void applyLanguage();
    void wipeLocal(const std::optional<QString> &reason);
    // The REST client lost the session (any thread): wipes with the expired-session text, later
    // on the main thread.
    void sessionExpired();
    // One report of the network path: its key and whether it is a free Wi-Fi path.
    void notePath(const QString &key, bool wifi);
    // The system's audio devices changed: rescans once, 0.8 s after the last of a burst.
    void audioDevicesChanged();
    QSettings &defaults() const;
    bool sipReady = false;
    std::optional<QString> pendingTel;
    QString lastPathKey;
    CancelToken inboxTask;
    CancelToken scheduledWatch;
    QHash<QString, qint64> seenSMS;
    QHash<qint64, qint64> seenChat;
    // Whether seenSMS and seenChat hold the counts of a list the service gave in this session.
    // Counts seeded from no list (the first load failed) are seeded by the first list that
    // comes, which announces nothing: what was unread before is not news.
    bool seenSMSListed = false;
    bool seenChatListed = false;
    // The session epoch in which a conversation list, or a chat thread list, was last held.
    std::optional<quint64> smsListedIn;
    std::optional<quint64> chatListedIn;
    // A list was published (snapshot or service): noted, and the seen counts seeded from it when
    // the inbox poll runs on counts seeded from no list.
    void listedConversations();
    void listedChatThreads();

    // SMS conversation: opening, loading, paging, unread marker and search.
    QCoro::Task<> openThread(QString contact);
    QCoro::Task<> markThreadRead(QString contact);
    void acknowledgeSMS();
    QCoro::Task<> refreshOpenSMS();
    QCoro::Task<> searchMessages();
    void startNewMessage();
    QCoro::Task<> reloadThread(QString contact, bool force);
    QCoro::Task<> loadOlderMessages();
    // SMS sending, scheduled messages, templates and auto-replies. The operations that return a
    // text give none on success, else the text to show.
    QCoro::Task<> sendDraft();
    // A failed draft is sent anew; an unconfirmed one is first looked for in the conversation.
    QCoro::Task<> retry(SMSDraft draft);
    QList<SMSScheduledJob> scheduledInThread() const;
    QCoro::Task<> refreshPendingScheduled();
    QCoro::Task<std::optional<QString>> scheduleDraft(QDateTime date);
    // Both give the error's text when the service refused or could not be reached; a failed
    // load keeps the list as it was.
    QCoro::Task<std::optional<QString>> reloadScheduled(bool pendingOnly);
    QCoro::Task<std::optional<QString>> cancelScheduled(SMSScheduledJob job);
    QCoro::Task<> reloadTemplates();
    QCoro::Task<std::optional<QString>> saveTemplate(std::optional<QString> id, QString label,
                                                     QString body);
    QCoro::Task<> moveTemplate(SMSTemplate item, bool up);
    void insertTemplate(const SMSTemplate &item, bool replacing);
    QCoro::Task<> reloadAutoReplies();
    QCoro::Task<std::optional<QString>> saveAutoReply(std::optional<QString> id, QString keyword,
                                                      QString body, bool enabled);
    QCoro::Task<> moveAutoReply(SMSAutoReply item, bool up);
    // A typed recipient's digits, behind "+" when it began with one; "" without a digit.
    static QString smsContact(const QString &typed);
    // A scheduled send time as sent to the service: "2026-03-01T12:00:00Z".
    static QString scheduledTimeText(const QDateTime &date);
    // Session: start-up restore, SIP start, token loop, sign-out, visible section.
    QCoro::Task<> launch();
    QCoro::Task<APIResult<void>> registerDeviceIfNeeded(bool force);
    void startSIP(const QString &server, qint64 port, const QString &user, const QString &password,
                  const QString &display);
    // The SIP account as the engine was last given it.
    struct SipLogin {
        QString server;
        qint64 port = 0;
        QString user;
        QString password;
        QString display;
        bool sameAccount(const SipLogin &other) const
        {
            return server == other.server && port == other.port && user == other.user &&
                   password == other.password;
        }
    };
    // A restore's SIP account: the engine is started when it is not running yet; a running
    // engine gets only what changed, and a changed account waits while a call is live.
    void applySIP(const SipLogin &login);
    std::optional<SipLogin> sipStarted;
    // A changed account that arrived during a call: registered once the last call has ended.
    std::optional<SipLogin> pendingSIP;
    void scheduleRefresh();
    QCoro::Task<> consumePendingTel();
    QCoro::Task<> signOut();
    QCoro::Task<> refreshVisible();
    // A restore that failed for another reason than an expired session is tried again, at most
    // once a minute: when the network path changes and when the user brings the window up.
    void retryRestore();
    // The computer's name ("Mac" when it has none), and "<name>|<marketing version>".
    QString deviceName() const;
    QString devicePayload() const;
    // The installation's identifier (kept in the secret store), and the SIP instance built on it.
    QString deviceUUID();
    QString sipInstance();
    QCoro::Task<> requestStartupPermissions();
    CancelToken tokenTask;
    bool restoring = false;
    bool restorePending = false;
    QDateTime lastRestoreRetry;

    // Sign-in, pairing and incoming links.
    QCoro::Task<> submitCode(QString code);
    QCoro::Task<> submitLogin(QString account, QString password);
    void acceptPairURL(const QUrl &url);
    void acceptQR(const QString &text);
    // A link as received (command line, another launch, the window).
    void acceptTelURL(const QString &link);
    // Routes one opened link: "tel" (any letter case) to acceptTelURL, anything else to
    // acceptPairURL.
    void openURL(const QString &link);
    QString lastTelNumber;
    QDateTime lastTelAt;

    // Caller ID and the hidden number.
    QString defaultCallerIDName() const;
    void refreshCallerIDDraft();
    void saveCallerID();
    void resetCallerID();
    // The settings' switch: publishes and stores "1" or "0".
    void chooseHideNumber(bool hidden);

    // Plain state shared with the call features.
    QSet<QString> boundCallIDs;
    // The two calls of an attended transfer once it was sent: they end as handed over (no
    // failure), and the held one is not resumed when the consultation call ends first.
    QSet<QString> handedOver;
    bool declined = false;
    bool pendingAnswer = false;
    QString pendingOutboundNumber;
    bool pendingNetworkChange = false;

    // Session epoch: moved on by wipeLocal and by each sign-in. A reply that arrives in a later
    // epoch than its request writes no snapshot and publishes nothing.
    quint64 sessionEpoch() const { return m_sessionEpoch; }
    void advanceSessionEpoch() { ++m_sessionEpoch; }

    // Notices and the launcher badge.
    // Withdraws the delivered and pending notifications with this identifier.
    void clearNotice(const QString &identifier);
    // The launcher badge shows unreadSMS + unreadChat when 1 or more, nothing otherwise.
    void updateDockBadge();

    // Directory and SMS-status lists: each shown from its snapshot, then fetched unless fresh.
    QCoro::Task<> hydrate();
    QCoro::Task<> reloadExtensions(bool force);
    QCoro::Task<> reloadContacts(bool force);
    QCoro::Task<> reloadCalls(bool force);
    QCoro::Task<> loadMoreCalls();
    QCoro::Task<> reloadVoicemails(bool force);
    QCoro::Task<> refreshSMSStatus(bool force);
    QCoro::Task<> reloadConversations(bool force);
    void applySMS(bool enabled, const std::optional<QString> &did);
    // Started for the voicemails just shown while on Wi-Fi: startVoicemailPrefetch unless a
    // test puts its own in.
    std::function<void(const QList<Voicemail> &)> prefetchVoicemails;

    // Voicemail audio: play or pause, delete, and the download of unheard audio on Wi-Fi.
    QCoro::Task<> playVoicemail(Voicemail voicemail);
    QCoro::Task<> deleteVoicemail(Voicemail voicemail);
    // Queues the download of the unheard voicemails' audio (one after the other) and returns.
    void startVoicemailPrefetch(const QList<Voicemail> &voicemails);

    // The inbox poll: new SMS and chat messages every 30 s, their notifications and the badge.
    // Started once per session by the session start; the wipe cancels it (inboxTask).
    void scheduleInbox();
    // A tapped message notification ("sms" or "chat", and the number or thread).
    QCoro::Task<> openInbox(QString kind, QString target);
    // The body of a message notification: the text without blanks at its ends, cut to 140
    // characters; "inbox.newMessage" when nothing is left.
    QString inboxPreview(const std::optional<QString> &text) const;

    // Line state and the extension list.
    void updateBLF();
    QString presence(const ExtensionRow &row) const;
    QList<ExtensionSection> filteredExtensions() const;
    void toggleFavorite(const QString &number);
    CancelToken blfTask;

    // Contact edits: nothing on success, else the text to show.
    QCoro::Task<std::optional<QString>> saveContact(ContactInput input, std::optional<QString> id);
    QCoro::Task<> deleteContact(Contact contact);

    // Internal chat: the thread list and the open thread.
    QCoro::Task<> reloadChatThreads(bool force);
    void disableChat();
    QCoro::Task<> openChatThread(ChatThread thread);
    QCoro::Task<> reloadChat(std::int64_t id, bool force);
    std::optional<std::int64_t> unreadChatAnchor(std::int64_t unread) const;
    QCoro::Task<> refreshOpenChat();
    void acknowledgeChat();
    QCoro::Task<> loadOlderChat();
    QList<ChatThread> dropOldThreads(const QList<ChatThread> &threads) const;
    QString systemLine(const ChatMessage &message) const;
    // Internal-chat actions: nothing on success, else the text to show.
    QCoro::Task<std::optional<QString>> sendChat(QString text, QList<MultipartFile> files);
    QCoro::Task<std::optional<QString>> createGroup(QString title, QList<std::int64_t> memberIDs);
    QCoro::Task<std::optional<QString>> openDirect(ChatPeer peer);
    QCoro::Task<std::optional<QString>> renameChat(QString title);
    QCoro::Task<std::optional<QString>> addMember(ChatPeer peer);
    QCoro::Task<std::optional<QString>> removeMember(ChatPeer peer);
    QCoro::Task<std::optional<QString>> leaveChat();

Q_SIGNALS:
    void preferenceChanged();
    void languageChanged();
    void signedInChanged();
    void profileChanged();
    void registrationChanged();
    void sectionChanged();
    void smsOnChanged();
    void chatOnChanged();
    void voicemailOnChanged();
    void smsDIDChanged();
    void bannerChanged();
    void busyChanged();
    void routeChanged();
    void prefilledCodeChanged();
    void dialChanged();
    void callsChanged();
    void mutedChanged();
    void conferenceChanged();
    void dtmfChanged();
    void showInCallPadChanged();
    void callWindowIsKeyChanged();
    void micDeniedChanged();
    void inputsChanged();
    void outputsChanged();
    void inputIDChanged();
    void outputIDChanged();
    void extensionsChanged();
    void extensionQueryChanged();
    void favoritesChanged();
    void sipStatesChanged();
    void polledStatesChanged();
    void listBannerChanged();
    void loadingListChanged();
    void contactsChanged();
    void contactQueryChanged();
    void callsHistoryChanged();
    void voicemailsChanged();
    void playingVoicemailChanged();
    void conversationsChanged();
    void messageQueryChanged();
    void searchHitsChanged();
    void threadChanged();
    void threadOffsetChanged();
    void threadTotalChanged();
    void threadLoadingChanged();
    void threadContactChanged();
    void smsUnreadAnchorChanged();
    void chatUnreadAnchorChanged();
    void composingMessageChanged();
    void composeRecipientChanged();
    void draftChanged();
    void attachmentChanged();
    void optimisticChanged();
    void templatesChanged();
    void autoRepliesChanged();
    void autoMatchChanged();
    void scheduledChanged();
    void chatThreadsChanged();
    void chatRetentionChanged();
    void chatMessagesChanged();
    void chatOffsetChanged();
    void chatTotalChanged();
    void openChatChanged();
    void chatMembersChanged();
    void unreadSMSChanged();
    void unreadChatChanged();
    void callerIDDraftChanged();
    void hasCallerIDOverrideChanged();
    void hideNumberChanged();
    void startAtLoginChanged();
    void logsClearedChanged();
    void onWifiChanged();
    void consultIDChanged();
    // The interface language was applied again: every localized text is to be read anew.
    void textsChanged();

private:
    template <typename T, typename Signal> void assign(T &field, const T &value, Signal changed)
    {
        if (field == value)
            return;
        field = value;
        Q_EMIT(this->*changed)();
    }
    QString text(const char *key) const;
    void upsert(const LiveCall &call);
    void notify(const LiveCall &call);
    void finish(qsizetype index, int code);
    // The first call with this Call-ID, or -1.
    qsizetype indexOf(const QString &id) const;
    // Changes the call with this Call-ID in place (announcing the change), when there is one.
    template <typename Change> void changeCall(const QString &id, Change change);
    QCoro::Task<> clearEndedCallsLater();
    QCoro::Task<> expirePendingAnswer(QString id);
    QCoro::Task<> expireDecline();
    // SMS conversation and sending.
    // Forgets the SMS lists fetched for the account being signed out.
    void wipeMessages();
    bool showsThread(const QString &contact) const;
    std::optional<QString> unreadSMSAnchor(const QString &contact) const;
    ThreadSnapshot trimStored(const ThreadSnapshot &snapshot) const;
    void replaceOptimistic(const SMSDraft &draft);
    void removeOptimistic(const QString &id);
    void setThreadLoading(bool value)
    {
        assign(m_threadLoading, value, &AppModel::threadLoadingChanged);
    }
    // A forced or stale reload of the conversation's newest page (see reloadThread): the
    // messages it published or stored, or nothing when it did not fetch or failed.
    QCoro::Task<std::optional<QList<SMSMessage>>> loadThreadPage(QString contact, bool force);
    // A send whose outcome is unknown: the conversation is loaded again; the draft goes when the
    // service holds its message, else it is marked failed (or, with `resend`, sent anew). When
    // the conversation cannot be loaded it stays unconfirmed. `error`: the send's error, shown
    // again when the draft fails.
    QCoro::Task<> confirmSent(SMSDraft draft, bool resend, std::optional<QString> error);
    QCoro::Task<> sendContent(QString text, std::optional<SMSAttachment> media, bool fromComposer);
    void armScheduledWatch();
    QCoro::Task<> watchScheduled(CancelToken token, double delay, QString contact);
    // Session, sign-in and caller ID.
    QCoro::Task<> restoreSession(bool registerDevice);
    QCoro::Task<> tokenLoop(CancelToken token);
    QCoro::Task<> authenticate(std::function<QCoro::Task<APIResult<void>>()> call);
    void applyAccount(const AccountProfile &account);
    QString currentDisplayName();
    std::optional<QString> secret(const char *key) const;
    void setSecret(const std::optional<QString> &value, const char *key);
    // Sign-in moves the session epoch on.
    void beginNewSession();
    // The local wipe's part for what the account left in the state object beyond its lists.
    void forgetAccount();
    // Lists and line state: the features that own them are started from here.
    QCoro::Task<> reloadSection(SidebarItem section);
    // Dialling, audio devices and the local wipe.
    void loadUserDefaults();
    void sendDeviceChoice();
    QCoro::Task<> rescanDevicesLater(CancelToken token);
    std::unique_ptr<QSettings> m_ownDefaults;
    CancelToken m_deviceRescan;
    quint64 m_sessionEpoch = 0;

    // Lists, line state and chat.
    // Whether a reply still belongs to the session its request was sent in.
    struct ReplyGuard {
        QPointer<AppModel> model;
        quint64 epoch = 0;
        bool lost() const { return !model || model->m_sessionEpoch != epoch; }
    };
    ReplyGuard replyGuard() { return {this, m_sessionEpoch}; }
    bool canLoad() const;
    QString errorText(const Failure &failure) const;
    // A list fetch failed: its text in listBanner; with `featureChecks`, SMS or chat turned off
    // when the service says they are disabled.
    void listFailed(const Failure &failure, bool featureChecks);
    bool lineStateWatched() const;
    void prepareDirectory();
    QCoro::Task<> pollLineStates(CancelToken token);
    ChatSnapshot trimChat(const ChatSnapshot &snapshot) const;
    // Puts a thread just made at the top of the list (and of its stored copy) when missing.
    void listNewThread(const ChatThread &thread);
    QCoro::Task<> markChatRead(std::int64_t id);
    // Inbox poll.
    static QCoro::Task<> inboxLoop(QPointer<AppModel> model, CancelToken token);
    QCoro::Task<> pollSMS();
    QCoro::Task<> pollChat();
    bool mainWindowShowing() const;
    void postNotice(const Conversation &conversation);
    void postNotice(const ChatThread &thread);
    // Voicemail audio.
    QCoro::Task<> prefetchAudio(QList<Voicemail> voicemails);
    bool isOpenChat(std::int64_t id) const { return m_openChat && m_openChat->id == id; }
    // Sends one change of the open chat; once the service took it, `applied` runs and the chat
    // reloads. Returns the text of a refusal; nothing when no chat is open or the session ended.
    QCoro::Task<std::optional<QString>>
    changeOpenChat(std::function<QCoro::Task<APIResult<void>>(APIClient &, std::int64_t)> send,
                   std::function<void(std::int64_t)> applied);
    // The extensions folded for search, rebuilt after the list changes.
    mutable std::optional<QList<DirectorySearch::FoldedEntry>> m_foldedExtensions;
    // The grouped list shown without a query, and the section titles it was built with; dropped
    // when the list or the favourites change.
    struct GroupedExtensions {
        QStringList titles;
        QList<ExtensionSection> sections;
    };
    mutable std::optional<GroupedExtensions> m_groupedExtensions;

    AppServices m_services;
    std::unique_ptr<SoundPlayer> m_ringtone;
    std::unique_ptr<AudioClip> m_player;

    LanguagePreference m_preference{LanguagePreference::System};
    QString m_language{QStringLiteral("fr")};
    bool m_signedIn{false};
    std::optional<AccountProfile> m_profile{std::nullopt};
    QString m_registration{QStringLiteral("offline")};
    SidebarItem m_section{SidebarItem::Keypad};
    bool m_smsOn{false};
    bool m_chatOn{false};
    bool m_voicemailOn{false};
    std::optional<QString> m_smsDID{std::nullopt};
    std::optional<QString> m_banner{std::nullopt};
    bool m_busy{false};
    WelcomeRoute m_route{WelcomeRoute::Welcome};
    QString m_prefilledCode;
    QString m_dial;
    QList<LiveCall> m_calls;
    bool m_muted{false};
    bool m_conference{false};
    QString m_dtmf;
    bool m_showInCallPad{false};
    bool m_callWindowIsKey{false};
    bool m_micDenied{false};
    QList<AudioDeviceEntry> m_inputs;
    QList<AudioDeviceEntry> m_outputs;
    int m_inputID{0};
    int m_outputID{0};
    QList<ExtensionRow> m_extensions;
    QString m_extensionQuery;
    QSet<QString> m_favorites;
    TextMap m_sipStates;
    TextMap m_polledStates;
    std::optional<QString> m_listBanner{std::nullopt};
    bool m_loadingList{false};
    QList<Contact> m_contacts;
    QString m_contactQuery;
    QList<CallHistoryItem> m_callsHistory;
    QList<Voicemail> m_voicemails;
    std::optional<QString> m_playingVoicemail{std::nullopt};
    QList<Conversation> m_conversations;
    QString m_messageQuery;
    QList<SMSSearchHit> m_searchHits;
    QList<SMSMessage> m_thread;
    qint64 m_threadOffset{0};
    qint64 m_threadTotal{0};
    bool m_threadLoading{false};
    // Counts the loads of the conversation shown: only the latest one ends threadLoading.
    quint64 m_threadLoads = 0;
    std::optional<QString> m_threadContact{std::nullopt};
    std::optional<QString> m_smsUnreadAnchor{std::nullopt};
    std::optional<qint64> m_chatUnreadAnchor{std::nullopt};
    bool m_composingMessage{false};
    QString m_composeRecipient;
    QString m_draft;
    std::optional<SMSAttachment> m_attachment{std::nullopt};
    QList<SMSDraft> m_optimistic;
    QList<SMSTemplate> m_templates;
    QList<SMSAutoReply> m_autoReplies;
    AutoReplyMatchMode m_autoMatch{AutoReplyMatchMode::Whole};
    QList<SMSScheduledJob> m_scheduled;
    // Counts the scheduled-list loads: only the latest one's answer is published.
    quint64 m_scheduledLoads = 0;
    QList<ChatThread> m_chatThreads;
    std::optional<ChatRetention> m_chatRetention{std::nullopt};
    QList<ChatMessage> m_chatMessages;
    qint64 m_chatOffset{0};
    qint64 m_chatTotal{0};
    std::optional<ChatThread> m_openChat{std::nullopt};
    QList<ChatPeer> m_chatMembers;
    qint64 m_unreadSMS{0};
    qint64 m_unreadChat{0};
    QString m_callerIDDraft;
    bool m_hasCallerIDOverride{false};
    bool m_hideNumber{false};
    bool m_startAtLogin{false};
    bool m_logsCleared{false};
    bool m_onWifi{true};
    std::optional<QString> m_consultID{std::nullopt};
};
