#pragma once

#include "api/api_error.h"
#include "api/multipart_body.h"
#include "localizer.h"
#include "platform/audio_clip.h"
#include "platform/platform_services.h"
#include "rules/directory_rules.h"
#include "state/account_session.h"
#include "state/audio/audio_controller.h"
#include "state/audio_state.h"
#include "state/call_state.h"
#include "state/call_types.h"
#include "state/calls/call_controller.h"
#include "state/chat_state.h"
#include "state/directory/directory_controller.h"
#include "state/directory_state.h"
#include "state/session_state.h"
#include "state/settings/settings_controller.h"
#include "state/settings_state.h"
#include "state/sms_state.h"
#include "state/snapshots.h"
// SMS
#include "state/sms/sms_controller.h"
// Chat
#include "state/chat/chat_controller.h"
#include "state/voicemail/voicemail_controller.h"
#include "util/clock.h"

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
class FileDownloads;
class HeadsetControl;
class LocalData;
class MediaCache;
class MicrophoneAccess;
class Notifier;
class QSettings;
class SecretStore;
class SipCommands;
struct SipEvents;
class SettingsWriter;
class SoundPlayer;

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
    // Writes what the state object stores in the user defaults at start-up and after a
    // registration (the language preference, the device's registration) on a worker, so that
    // the window does not wait for the settings file's flush (Not owned). When none is given the
    // values are set through `defaults`, on the main thread.
    SettingsWriter *defaultsWriter = nullptr;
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
    // The computer's name as the user knows it; empty when there is none. Awaited: it may come
    // from the system bus.
    std::function<QCoro::Task<QString>()> hostName;
    // Writes the authorities the SIP transport trusts and gives the file's path; nothing when it
    // cannot be written.
    std::function<std::optional<QString>()> writeRootCertificates;
    // Resolves once the authorities the service and the SIP transport trust are read, off the
    // main thread; none: read at their first use. The start awaits it before its first request
    // and the engine's start, so that neither reads them on the main thread.
    std::function<QCoro::Task<>()> trustRead;

    // Voicemail audio: the downloads of the files (Not owned; nothing is fetched without it) and
    // the loader of a player for a file (nothing plays without it).
    FileDownloads *downloads = nullptr;
    AudioLoader loadAudio;
    // Whether the main window is in front of the user: shown, not minimised and active. Shown
    // when absent (the state object without screens).
    std::function<bool()> mainWindowShowing;
    // Brings the application's main window to the front.
    std::function<void()> activate;

    // The file dialogs, the browser and the login items, made once by the composition root.
    PlatformServices platform;
};

// The one object that holds the state of the running application: session, navigation, live
// calls, audio devices, lists, drafts and unread counts. Main thread only. The published state
// lives in its slices (session(), call(), sms(), ...), each a QObject whose properties fire their
// change signal when their value changes; the root owns them and the services, and its
// operations (here and in the feature files of this folder) are what writes them.
class AppModel : public QObject
{
    Q_OBJECT

public:
    explicit AppModel(AppServices services, QObject *parent = nullptr);
    ~AppModel() override;

    // The string tables of the interface language, for the screens' texts. Not owned.
    const Localizer &localizer() const { return *m_services.localizer; }
    // The clock the state object runs on (the system's when none was given), for the screens'
    // timed gestures.
    Clock &clock() const;
    // The diagnostics log; may be absent in tests. Not owned.
    DiagnosticLog *log() const { return m_services.log; }
    // The platform services the screens use themselves (file dialogs, the browser).
    const PlatformServices &platform() const { return m_services.platform; }

    // The published state, one slice per feature: read by the screens, which write only the
    // two-way bindings a slice gives them and otherwise call the operations below.
    const SessionState &session() const { return m_session; }
    SessionState &session() { return m_session; }
    const CallState &call() const { return m_calls->state(); }
    CallState &call() { return m_calls->state(); }
    const AudioState &audio() const { return m_audioController->state(); }
    AudioState &audio() { return m_audioController->state(); }
    const DirectoryState &directory() const { return m_directoryController->state(); }
    DirectoryState &directory() { return m_directoryController->state(); }
    const VoicemailState &voicemail() const { return m_voicemailController->state(); }
    VoicemailState &voicemail() { return m_voicemailController->state(); }
    const SmsState &sms() const { return m_smsController->sms(); }
    SmsState &sms() { return m_smsController->sms(); }
    const ChatState &chat() const { return m_chatController->chat(); }
    ChatState &chat() { return m_chatController->chat(); }
    const SettingsState &settings() const { return m_settingsController->state(); }
    SettingsState &settings() { return m_settingsController->state(); }

    // The features' controllers: the screens call their operations there.
    // Directory and voicemails.
    DirectoryController &directoryController() { return *m_directoryController; }
    const DirectoryController &directoryController() const { return *m_directoryController; }
    VoicemailController &voicemailController() { return *m_voicemailController; }
    // Settings.
    SettingsController &settingsController() { return *m_settingsController; }

    // The features' controllers: the screens call their operations there.
    // SMS
    SmsController &smsController() { return *m_smsController; }
    // Chat
    ChatController &chatController() { return *m_chatController; }

    // What the user did on a screen.
    void showListBanner(const QString &text);
    // Clears the error line above the lists (the lists' own errors stay theirs).
    void clearListBanner();
    // The section shown changed to `section`: the list banner goes, the line-state
    // subscriptions follow, and the section's lists reload in a task of their own that nobody
    // waits for (a list whose last load failed is fetched again).
    void sectionShown(SidebarItem section);
    void showBanner(const QString &text);
    void showRoute(WelcomeRoute route);

    // Derived, computed on each read.
    QList<SidebarItem> sections() const;
    QString registrationLabel() const;
    QString statusLine() const;

    // Opens a pane of the desktop's settings (the microphone or notifications pane); false when
    // this desktop has no settings program that shows it.
    bool openSystemSettings(const QString &anchor);

    // Calls: the live calls, dialling, transfers, the headset's buttons and the caller ID.
    CallController &callController() { return *m_calls; }
    const CallController &callController() const { return *m_calls; }
    // Hands the engine's events to the features they are for.
    void wireSIP(SipEvents &engine);

    // Audio devices: the device lists and choices, the audio test, the microphone access and the
    // headset's buttons.
    AudioController &audioController() { return *m_audioController; }

    // Observers and the local wipe.
    void applyLanguage();
    // The REST client lost the session (any thread): wipes with the expired-session text, later
    // on the main thread.
    void sessionExpired();
    // One report of the network path: its key and whether it is a free Wi-Fi path.
    void notePath(const QString &key, bool wifi);

    // Session: start-up restore, sign-out, visible section.
    // A stored session's account as last cached, signed in, without reaching the service or the
    // engine (the first window then shows it); nothing without a stored session, or without the
    // account it belongs to (its folder is then opened once the service has said whose it is).
    void restoreCachedAccount();
    QCoro::Task<> launch();
    QCoro::Task<> signOut();
    // How many items the account's outbox holds that the service has not confirmed: signing out
    // loses them.
    int unsentCount() const;
    QCoro::Task<> refreshVisible();
    // A restore that failed for another reason than an expired session is tried again, at most
    // once a minute: when the network path changes and when the user brings the window up.
    void retryRestore();
    QCoro::Task<> requestStartupPermissions();

    // Sign-in, pairing and incoming links.
    QCoro::Task<> submitCode(QString code);
    QCoro::Task<> submitLogin(QString account, QString password);
    void acceptQR(const QString &text);
    // Routes one opened link: "tel" (any letter case) to acceptTelURL, anything else to
    // acceptPairURL.
    void openURL(const QString &link);

    // The inbox poll: new SMS and chat messages every 30 s, their notifications and the badge.
    // A tapped message notification, by the payload it was posted with: its kind ("sms" or
    // "chat"), its target (the number or thread) and the session that posted it. Nothing unless
    // that session is the one signed in now.
    QCoro::Task<> openInbox(QHash<QString, QString> payload);

Q_SIGNALS:
    // The interface language was applied again: every localized text is to be read anew.
    void textsChanged();

private:
    friend class StateSeed;

    // The root's own steps, run from inside the state object (tests run them through StateSeed).
    // The name shown for a number: the contact's or extension's, else the number as read.
    QString partyName(const QString &number) const;
    // The local wipe.
    void wipeLocal(const std::optional<QString> &reason);
    // The wipe of a session the service ended; its banner follows the language.
    void wipeExpired();
    QSettings &defaults() const;
    // Session: SIP start, token loop, the device's registration.
    QCoro::Task<APIResult<void>> registerDeviceIfNeeded(bool force);
    void startSIP(const QString &server, qint64 port, const QString &user, const QString &password,
                  const QString &display);
    // The SIP account as the engine was last given it.
    using SipLogin = ::SipLogin;
    // A restore's SIP account: the engine is started when it is not running yet; a running
    // engine gets only what changed, and a changed account waits while a call is live.
    void applySIP(const SipLogin &login);
    void scheduleRefresh();
    QCoro::Task<> consumePendingTel();
    // The computer's name ("Mac" when it has none), and "<name>|<marketing version>" for a name.
    QCoro::Task<QString> deviceName() const;
    static QString devicePayload(const QString &name);
    // The installation's identifier (kept in the secret store), and the SIP instance built on it.
    QString deviceUUID();
    QString sipInstance();
    // Pairing and incoming links.
    void acceptPairURL(const QUrl &url);
    // A link as received (command line, another launch, the window).
    void acceptTelURL(const QString &link);
    // The launcher badge shows unreadSMS + unreadChat when 1 or more, nothing otherwise.
    void updateDockBadge();
    // Directory and SMS-status lists: each shown from its snapshot, then fetched unless fresh.
    QCoro::Task<> hydrate();
    // The inbox poll, started once per session by the session start; it ends with the session.
    void scheduleInbox();
    // The features' bookkeeping that outlives an account (tests that need the inside reach it
    // through StateSeed); what belongs to the account is in its session (m_account).
    QString lastPathKey;
    void sipStartAnswered(quint64 attempt, bool started);
    // Starts SIP with the stored account (snapshot cache and keyring), unless it runs.
    void startCachedSIP();
    bool restoring = false;
    QDateTime lastRestoreRetry;
    QString lastTelNumber;
    QDateTime lastTelAt;

    QString text(const char *key) const;
    // The text key of the banner shown, and that text as shown, while it is the one shown.
    std::optional<std::pair<const char *, QString>> m_bannerKey;
    // Session, sign-in and caller ID.
    QCoro::Task<> restoreSession(bool registerDevice);
    QCoro::Task<> tokenLoop(CancelToken token);
    // `call` signs in under the device name it is given.
    QCoro::Task<> authenticate(std::function<QCoro::Task<APIResult<void>>(QString)> call);
    void applyAccount(const AccountProfile &account);
    // The snapshots and media read and written from now on are this account's (its own folders);
    // its favourites are read from there. Nothing when they already are.
    void openAccount(std::int64_t account);
    std::optional<QString> secret(const char *key) const;
    void setSecret(const std::optional<QString> &value, const char *key);
    // The account session: a fresh one, blank and ready for whoever signs in next.
    std::unique_ptr<AccountSession> newSession();
    // Sign-in starts a session of its own: nothing started before it reaches the account.
    void beginNewSession();
    // Ends the account session (that is the wipe of the state object) and puts a blank one in its
    // place.
    void endSession();
    // Lists and line state: the features that own them are started from here.
    QCoro::Task<> reloadSection(SidebarItem section);
    // The user defaults kept by the state object when none were given.
    std::unique_ptr<QSettings> m_ownDefaults;

    // Lists, line state and chat.
    // Lost once the account session of now has ended, or the state object is gone.
    ReplyGuard replyGuard() { return {this, m_account.get()}; }
    bool canLoad() const;
    // The account's lists' loaders, made with each session when the state object can load.
    void makeLists(AccountSession &session);
    // What a failed list load also does: SMS or chat turned off when the service says they are
    // disabled.
    void checkFeatures(const Failure &failure);
    // Inbox poll.
    static QCoro::Task<> inboxLoop(QPointer<AppModel> model, CancelToken token);
    bool mainWindowShowing() const;

    AppServices m_services;

    SessionState m_session;
    // The features' controllers, each owned here and a child of the root, in the order they are
    // made: one may read the state of one made before it. All are made before the account
    // session and gone after it.
    std::unique_ptr<SettingsController> m_settingsController;
    void makeCallController();
    std::unique_ptr<CallController> m_calls;
    std::unique_ptr<AudioController> m_audioController;
    std::unique_ptr<DirectoryController> m_directoryController;
    std::unique_ptr<VoicemailController> m_voicemailController;
    std::unique_ptr<SmsController> m_smsController;
    std::unique_ptr<ChatController> m_chatController;
    // The signed-in account's session (never null); made after the slices, whose account part it
    // resets when it ends, and gone before them.
    std::unique_ptr<AccountSession> m_account;
};
