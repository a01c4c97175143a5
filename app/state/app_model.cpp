/*
 * Builds the feature controllers in dependency order and joins them with callbacks, so that they
 * reach each other through this root object. The session slice holds the banners, the visible
 * section and the registration state; the derived texts are computed from it and from the
 * directory at each read. SIP engine events enter through the handlers set by wireSIP and go on to
 * the session, the call controller or the directory. The account session is created last, and SIP
 * work put off during calls waits in it until the call controller reports that the calls have
 * ended.
 */
#include "state/app_model.h"

#include "platform/login_item.h"

#include "diagnostic_log.h"
#include "platform/audio_clip.h"
#include "platform/headset_control.h"
#include "platform/sound_player.h"
#include "rules/call_policy.h"
#include "rules/date_rules.h"
#include "rules/phone_rules.h"
#include "rules/unicode_text.h"
#include "sip/sip_commands.h"
#include "sip_events.h"
#include "util/main_thread.h"

#include <QSettings>

#include <cmath>

// The order of construction is a rule: the call controller takes settings() and the audio
// controller takes call(), and both accessors dereference a controller made earlier. Controllers
// are handed m_account while it is still null, so they must not use it until the last line has
// filled it. The callbacks capture this and look a controller up when they run, which lets them
// name one that is made later.
AppModel::AppModel(AppServices services, QObject *parent)
    : QObject(parent), m_services(std::move(services))
{
    // The fallbacks come before the first controller, since the controllers are handed these
    // pointers as they are at that moment.
    if (!m_services.localizer)
        m_services.localizer = &Localizer::shared();
    if (!m_services.clock)
        m_services.clock = &SystemClock::shared();
    // m_services.defaults is a plain pointer that owns nothing, so m_ownDefaults keeps the
    // fallback alive. A QSettings made without arguments finds its storage by the organisation and
    // application names, which must therefore be set before this runs.
    if (!m_services.defaults) {
        m_ownDefaults = std::make_unique<QSettings>();
        m_services.defaults = m_ownDefaults.get();
    }
    // Settings.
    m_settingsController = std::make_unique<SettingsController>(
        SettingsController::Services{
            .sip = m_services.sip,
            .localizer = m_services.localizer,
            .defaults = m_services.defaults,
            .defaultsWriter = m_services.defaultsWriter,
            .secrets = m_services.secrets,
            .loginItem = m_services.platform.loginItem,
            .preferredLanguages = m_services.preferredLanguages,
            .showBanner = [this](const QString &text) { m_session.setBanner(text); },
        },
        m_session, this);
    makeCallController();
    // Audio devices.
    m_audioController =
        std::make_unique<AudioController>(AudioController::Services{
                                              .sip = m_services.sip,
                                              .clock = m_services.clock,
                                              .defaults = m_services.defaults,
                                              .headset = m_services.headset,
                                              .log = m_services.log,
                                              .devicesChosen = [this] { m_calls->rewire(); },
                                              .headsetHook = [this] { m_calls->headsetHook(); },
                                              .headsetMute = [this] { m_calls->headsetMute(); },
                                          },
                                          call(), this);
    // The lists' controllers: directory, voicemails, SMS and chat.
    const ListServices lists{
        .client = m_services.client,
        .cache = m_services.cache,
        .clock = m_services.clock,
        .localizer = m_services.localizer,
        .listFailed = [this](const Failure &failure) { checkFeatures(failure); },
        .showListBanner =
            [this](const std::optional<QString> &text) { m_session.setListBanner(text); },
        .windowShowing = [this] { return mainWindowShowing(); },
        .log = m_services.log,
    };
    // Directory and voicemails.
    m_directoryController =
        std::make_unique<DirectoryController>(lists,
                                              DirectoryController::Services{
                                                  .sip = m_services.sip,
                                                  .applicationActive = m_services.applicationActive,
                                              },
                                              m_account, m_session, settings(), this);
    m_voicemailController =
        std::make_unique<VoicemailController>(lists,
                                              VoicemailController::Services{
                                                  .media = m_services.media,
                                                  .downloads = m_services.downloads,
                                                  .loadAudio = m_services.loadAudio,
                                              },
                                              m_account, m_session, this);
    // SMS
    m_smsController = std::make_unique<SmsController>(
        lists,
        SmsController::Services{
            .showAvailability =
                [this](bool enabled, const std::optional<QString> &did) {
                    m_session.setSmsOn(enabled);
                    m_session.setSmsDID(did);
                },
            .inSight =
                [this] {
                    // Both conditions are needed: Messages can be the selected section while the
                    // window itself is not showing.
                    return m_session.m_section == SidebarItem::Messages && mainWindowShowing();
                },
        },
        m_account, this);
    connect(m_smsController.get(), &SmsController::badgeChanged, this, &AppModel::updateDockBadge);
    connect(m_smsController.get(), &SmsController::turnedOff, this, [this] {
        // sections() stops listing Messages once SMS is off, so a user still standing there is
        // moved to the keypad. A user in another section stays where they are.
        if (m_session.m_section == SidebarItem::Messages)
            m_session.setSection(SidebarItem::Keypad);
    });
    // Chat
    m_chatController =
        std::make_unique<ChatController>(lists,
                                         ChatController::Services{
                                             .session = &m_session,
                                             .showChatOff = [this] { m_session.setChatOn(false); },
                                         },
                                         m_account, this);
    connect(m_chatController.get(), &ChatController::badgeChanged, this,
            &AppModel::updateDockBadge);
    connect(m_chatController.get(), &ChatController::turnedOff, this, [this] {
        // As with SMS: Chat leaves the sidebar when it is turned off, and must not remain the
        // selected section.
        if (m_session.m_section == SidebarItem::Chat)
            m_session.setSection(SidebarItem::Keypad);
    });
    // From here on m_account is set, which the destructor and the callsEnded callback rely on:
    // both dereference it without a check.
    m_account = newSession();
}

// The body runs while the members still exist; they are then destroyed in reverse order of
// declaration, m_account first and the controllers after it. The controllers also have this object
// as their QObject parent, but their unique_ptrs delete them before the base class destructor
// looks at its children, so none is deleted twice.
AppModel::~AppModel()
{
    // The program ends, not the account's session: its notifications stay where they are.
    m_account->leaveAsIs();
}

QString AppModel::text(const char *key) const
{
    return m_services.localizer->text(QString::fromLatin1(key));
}

// Keeps the order of SidebarItems::all and leaves out what the account cannot use. With SMS off
// and chat on, only Messages is missing.
QList<SidebarItem> AppModel::sections() const
{
    QList<SidebarItem> items;
    for (SidebarItem item : SidebarItems::all) {
        if (item == SidebarItem::Messages && !m_session.m_smsOn)
            continue;
        if (item == SidebarItem::Chat && !m_session.m_chatOn)
            continue;
        items << item;
    }
    return items;
}

// Offline leaves the switch and shares the final return, which also covers a value outside the
// enumerators. Without a default case the compiler can warn when a new state is not handled here.
QString AppModel::registrationLabel() const
{
    switch (m_session.m_registration) {
    case Registration::Online:
        return text("registration.registered");
    case Registration::Connecting:
        return text("registration.registering");
    case Registration::Failed:
        return text("registration.failed");
    case Registration::Offline:
        break;
    }
    return text("registration.unregistered");
}

// Joins name, extension and registration with a middle dot. Name "Anna" and extension "204" give
// "Anna · 204 · " and the label; without a profile the label stands alone.
QString AppModel::statusLine() const
{
    QStringList parts;
    if (m_session.m_profile) {
        parts << m_session.m_profile->name << m_session.m_profile->extensionNumber;
    }
    parts << registrationLabel();
    // A null QString compares equal to an empty one, so this drops blank parts too. An empty
    // extension would otherwise leave two separators in a row.
    parts.removeAll(QString());
    return parts.join(QStringLiteral(" \u00B7 "));
}

// Looks a number up in the contacts first, then in the extensions, and falls back to the formatted
// number. A contact matches by its phone or by its extension number, and the first match in list
// order decides.
QString AppModel::partyName(const QString &number) const
{
    // Nothing dialable is left in the text, as with a withheld number, so there is nothing to look
    // up or format.
    if (UnicodeText::numberCharacters(number).isEmpty())
        return text("common.unknown");
    for (const Contact &contact : directory().contacts()) {
        if (PhoneMatch::same(contact.phone, number) ||
            PhoneMatch::same(contact.extensionNumber, number)) {
            if (!contact.displayName.isEmpty())
                return contact.displayName;
            // A matching contact without a name ends the contact search, but the extensions below
            // may still supply one.
            break;
        }
    }
    for (const ExtensionRow &row : directory().extensions()) {
        // Unlike a nameless contact, a nameless extension settles the result: the formatted number
        // is returned at once.
        if (PhoneMatch::same(row.number, number))
            return row.name.isEmpty() ? PhoneFormat::display(number) : row.name;
    }
    return PhoneFormat::display(number);
}

QSettings &AppModel::defaults() const
{
    return *m_services.defaults;
}

Clock &AppModel::clock() const
{
    return m_services.clock ? *m_services.clock : SystemClock::shared();
}

bool AppModel::openSystemSettings(const QString &anchor)
{
    // Calling an empty std::function throws, so an absent service is tested first and reported as
    // false, just like a pane that could not be opened.
    return m_services.openSettings && m_services.openSettings(anchor);
}

void AppModel::showListBanner(const QString &text)
{
    m_session.setListBanner(text);
}

void AppModel::clearListBanner()
{
    m_session.setListBanner(std::nullopt);
}

void AppModel::sectionShown(SidebarItem section)
{
    // The user moved on: the error line of what was shown before goes; each list's own error
    // stays until its own next load succeeds.
    clearListBanner();
    m_directoryController->updateBLF(); // the line-state subscriptions follow the section
    // The model may be gone by the time this runs, hence the weak pointer. The section is captured
    // by value, so the reload is for the one shown at this call even if the user has moved on
    // since. The task returned by reloadSection is dropped; QCoro tasks start eagerly and run on
    // without their handle.
    runOnMainThread([self = QPointer<AppModel>(this), section] {
        if (self)
            self->reloadSection(section);
    });
}

void AppModel::showBanner(const QString &text)
{
    m_session.setBanner(text);
}

void AppModel::showRoute(WelcomeRoute route)
{
    m_session.setRoute(route);
}

// Calls.

void AppModel::makeCallController()
{
    // Needs the settings controller, whose state is passed on below. The audio and voicemail
    // controllers do not exist yet at this point, so the callbacks that use them must not fire
    // before the constructor has finished.
    CallController::Services services;
    services.sip = m_services.sip;
    services.clock = m_services.clock;
    services.localizer = m_services.localizer;
    services.headset = m_services.headset;
    services.presenter = m_services.presenter;
    services.microphone = m_services.microphone;
    services.notifier = m_services.notifier;
    services.defaults = m_services.defaults;
    services.startRingtone = m_services.startRingtone;
    services.applicationActive = m_services.applicationActive;
    services.nameOf = [this](const QString &number) { return partyName(number); };
    services.showBanner = [this](const QString &text) { m_session.setBanner(text); };
    services.microphoneDenied = [this] { m_audioController->noteMicrophoneDenied(); };
    // A voicemail being played stops when the ringtone starts, so that the two do not sound
    // together.
    services.ringtoneStarted = [this] { m_voicemailController->stopPlayback(); };
    services.ringtoneUnavailable = [this] { m_audioController->noteSoundAvailable(false); };
    // Catches up on what waited for the calls to end: first the network change, then the changed
    // SIP login. Both may be pending, and both are then handled in this one run.
    services.callsEnded = [this] {
        // The flag is cleared before the engine is called, so a nested callsEnded would not handle
        // the same change twice.
        if (m_account->sip.networkChangePending) {
            m_account->sip.networkChangePending = false;
            m_services.sip->handleNetworkChange();
        }
        if (m_account->sip.pending) {
            // A copy, not a reference: the reset on the next line destroys the stored login, whose
            // fields startSIP still needs.
            const SipLogin login = *m_account->sip.pending;
            m_account->sip.pending.reset();
            startSIP(login.server, login.port, login.user, login.password, login.display);
        }
    };
    m_calls = std::make_unique<CallController>(std::move(services), m_account, settings(), this);
}

// Call this once the constructor has finished, because the handlers capture the call controller as
// it is now. They hold weak pointers, so an event that arrives after the model or the call
// controller is gone does nothing.
void AppModel::wireSIP(SipEvents &engine)
{
    const QPointer<AppModel> self(this);
    const QPointer<CallController> calls(m_calls.get());
    engine.onLog = [self](const QString &line) {
        if (self && self->m_services.log)
            self->m_services.log->write(line);
    };
    engine.onRegistration = [self](const QString &state) {
        if (!self)
            return;
        // An unrecognised state is only logged, and the registration shown before stays in place.
        if (const std::optional<Registration> known = Registrations::fromRawValue(state))
            self->m_session.setRegistration(*known);
        else if (self->m_services.log)
            self->m_services.log->write(
                QStringLiteral("sip: registration in an unknown state %1").arg(state));
    };
    engine.onIncoming = [calls](const QString &id, const QString &number, const QString &name,
                                bool autoAnswer) {
        if (calls)
            calls->incoming(id, number, name, autoAnswer);
    };
    engine.onCall = [self, calls](const QString &id, const QString &phase, int code,
                                  const QString &remote) {
        if (!self || !calls)
            return;
        // A phase that cannot be mapped is logged with its call id and never reaches the call
        // controller, so the call keeps its last known phase.
        if (const std::optional<CallPhase> known = CallPhases::fromRawValue(phase))
            calls->updateCall(id, *known, code, remote);
        else if (self->m_services.log)
            self->m_services.log->write(
                QStringLiteral("sip: call %1 in an unknown phase %2").arg(id, phase));
    };
    // The engine's integer is ignored: the call controller learns only that the call was not
    // placed.
    engine.onCallNotPlaced = [calls](int) {
        if (calls)
            calls->callNotPlaced();
    };
    engine.onMedia = [calls](const QString &id, bool secure) {
        if (calls)
            calls->updateMedia(id, secure);
    };
    engine.onHeld = [calls](const QString &id) {
        if (calls)
            calls->noteHoldSettled(id);
    };
    engine.onBLF = [self](const QString &extension, const QString &state, bool known) {
        if (!self)
            return;
        // The raw state and the known flag are folded into one presence value here, so the
        // directory does not deal with the engine's strings.
        self->directoryController().noteLineState(extension, DialogPresence::state(state, known));
    };
}
