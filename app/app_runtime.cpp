#include "app_runtime.h"

#include "api/api_client.h"
#include "api/http_transport.h"
#include "api/server_trust.h"
#include "app_paths.h"
#include "call_presenter.h"
#include "config.h"
#include "deferred_sip.h"
#include "diagnostic_log.h"
#include "platform/call_sounds.h"
#include "platform/file_downloads.h"
#include "platform/freedesktop_notifier.h"
#include "platform/headset_control.h"
#include "platform/host_name.h"
#include "platform/launcher_badge.h"
#include "platform/login_item.h"
#include "platform/main_window_state.h"
#include "platform/memory_release.h"
#include "platform/pulse_device_watch.h"
#include "platform/qt_texts.h"
#include "platform/settings_writer.h"
#include "platform/system_microphone_access.h"
#include "platform/system_observers.h"
#include "platform/system_roots_file.h"
#include "platform/system_settings.h"
#include "platform/url_opener.h"
#include "state/app_model.h"
#include "state/store_local_data.h"
#include "store/disk_cache.h"
#include "store/keychain_store.h"
#include "store/media_cache.h"
#include "util/main_thread.h"

#include <QDateTime>
#include <QGuiApplication>
#include <QNetworkAccessManager>
#include <QSettings>
#include <QSslSocket>
#include <QTimer>
#include <QWindow>

#include <utility>
#include <vector>

namespace {
// How long what waits for the main window's first frame waits at most (a window that opens
// minimised or on another workspace may not be exposed for a long time).
constexpr int firstFrameLatestMs = 1000;

// `source`, which runs `made` once it has made an engine.
DeferredSip::Source announcingEngine(DeferredSip::Source source, std::function<void()> made)
{
    source.make = [make = std::move(source.make),
                   made = std::move(made)](SipEvents &events) -> std::unique_ptr<SipCommands> {
        std::unique_ptr<SipCommands> engine = make ? make(events) : nullptr;
        if (engine)
            made();
        return engine;
    };
    return source;
}

// `source`, whose preparation loads the TLS backend (its plug-ins and libraries) before the
// engine's libraries. The trust reader loads it at the same time: it would otherwise wait for the
// engine's libraries while holding the plug-ins' lock, and with it the window's thread at its
// first plug-in lookup (the accessibility's, at a button's first text).
DeferredSip::Source tlsFirst(DeferredSip::Source source)
{
    if (source.prepare)
        source.prepare = [prepare = std::move(source.prepare)] {
            (void)QSslSocket::supportsSsl();
            prepare();
        };
    return source;
}

} // namespace

struct AppRuntime::Services {
    Services(std::optional<Service> service, std::unique_ptr<KeychainStore> secrets)
        : service(std::move(service)),
          ownKeychain(secrets ? std::move(secrets)
                              : std::make_unique<KeychainStore>(Config::bundleIdentifier())),
          keychain(*ownKeychain)
    {}

    const std::optional<Service> service;
    // The secret store, made ahead by main() or here.
    std::unique_ptr<KeychainStore> ownKeychain;
    KeychainStore &keychain;
    // Read at the first sign-in or restore, off the main thread, and kept.
    KeptHostName hostName;
    DeferredSip sip{announcingEngine(
        service && service->sipEngine ? DeferredSip::Source{service->sipEngine, service->sipPrepare}
                                      : tlsFirst(SipModule::from(SipModule::programFolders())),
        [this] {
            if (observers)
                observers->watchAudioDevices();
        })};
    DiagnosticLog log;
    HeadsetControl headset;
    ServerTrust trust{service ? std::optional(service->anchors) : std::nullopt};
    // Read on a worker from the start on when a session is stored, else from the first frame.
    SystemRootsFile rootsFile{trust};
    // What the start and each section shown freed goes back to the system once they are over.
    MemoryRelease memoryRelease;
    // Each account's snapshots and media are in folders of their own below these, opened once the
    // state object knows whose session it is: until then the caches read and write nothing.
    const QString snapshotsRoot = AppPaths::productFolder() + QStringLiteral("/cache");
    const QString mediaRoot = AppPaths::cacheFolder();
    DiskCache cache;
    MediaCache media{Config::mediaCacheBytes};
    QNetworkAccessManager network;
    NetworkAccessTransport transport{&network, [this] { return trust.configuration(); }};
    KeychainTokenStore tokens{&keychain};
    QPointer<AppModel> expiryTarget;
    APIClient client{service ? service->apiBaseURL : Config::apiBaseURL(),
                     Config::requestTimeout,
                     Config::refreshSkew,
                     &tokens,
                     [] { return Localizer::shared().language(); },
                     &transport,
                     {},
                     [this] {
                         if (expiryTarget)
                             expiryTarget->sessionExpired();
                     }};
    QSettings defaults;
    // Goes after the state object (declared before it): its closing waits for the last writes.
    SettingsWriter defaultsWriter{defaults};
    FreedesktopNotifier notifier;
    UnityLauncherBadge badge{Config::bundleIdentifier()};
    HttpsDownloads downloads{[this] { return trust.configuration(); }};
    QPointer<QWindow> mainWindow;
    SystemMicrophoneAccess microphone;
    DesktopUrlOpener urlOpener;
    XdgAutostart loginItem;
    StoreLocalData localData{
        &keychain, &client, &cache, &media, snapshotsRoot, mediaRoot, [this] { badge.show(0); }};
    std::function<void()> activate;
    // Qt's own texts (the file dialogs, the standard buttons) in the program's language.
    QtTexts qtTexts;
    std::unique_ptr<AppModel> model;
    std::unique_ptr<SystemObservers> observers;
    // The observers wait for the main window's first frame.
    std::unique_ptr<QObject> firstFrameWatch;
    QTimer firstFrameLatest;
    bool firstFrameDrawn = false;
    bool firstFrameShown = false;
    qint64 firstFrameAt = 0;
    std::vector<std::function<void()>> afterFirstFrame;

    void drawnFirstFrame(bool shown)
    {
        if (firstFrameDrawn)
            return;
        firstFrameDrawn = true;
        firstFrameShown = shown;
        firstFrameAt = QDateTime::currentMSecsSinceEpoch();
        if (firstFrameWatch) // its own queued call may be the one running
            firstFrameWatch.release()->deleteLater();
        firstFrameLatest.stop();
        // A stored session registers as soon as the window is up: the SIP stack's libraries are
        // loaded from now on, on a worker, before anything else (the network watch, the call
        // window), so that the start finds them in. The network watch begins once they are in:
        // its plugin's loading on this thread would wait for theirs.
        if (model->session().signedIn()) {
            transport.holdRequests();
            sip.loadAhead();
        }
        // So do the user defaults' writes and the service's requests: their threads' making
        // would wait for the libraries too (the dynamic loader's lock guards a new thread's
        // thread-local storage).
        sip.whenLoaded([this] {
            defaultsWriter.release();
            observers->start();
            transport.lookUpProxyAhead(client.baseURL());
        });
        // The first sign-in's requests need them too.
        rootsFile.readAhead();
        memoryRelease.workDone();
        for (const std::function<void()> &work : std::exchange(afterFirstFrame, {}))
            work();
    }
};

namespace {
// Hands the main window's first exposure on, once, after the frame it triggers has been drawn.
class FirstFrameWatch : public QObject
{
public:
    FirstFrameWatch(QWindow *window, std::function<void()> drawn)
        : m_window(window), m_drawn(std::move(drawn))
    {
        window->installEventFilter(this);
    }
    ~FirstFrameWatch() override
    {
        if (m_window)
            m_window->removeEventFilter(this);
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_window && event->type() == QEvent::Expose && !m_seen) {
            m_seen = true;
            // Queued: the window paints its exposed area as this event is handled.
            QTimer::singleShot(0, this, m_drawn);
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QPointer<QWindow> m_window;
    std::function<void()> m_drawn;
    bool m_seen = false;
};
} // namespace

AppRuntime::AppRuntime(CallPresenter *presenter, std::optional<Service> service,
                       FilePicker *filePicker, std::unique_ptr<KeychainStore> secrets)
    : m_services(std::make_unique<Services>(std::move(service), std::move(secrets)))
{
    Services &s = *m_services;
    NetworkAccessTransport::prepare(&s.network);
    // What the start stores in the user defaults is written once the first window is up.
    s.defaultsWriter.hold();

    AppServices services;
    services.sip = &s.sip;
    services.clock = s.service ? s.service->clock : nullptr;
    services.log = &s.log;
    services.headset = &s.headset;
    services.notifier = &s.notifier;
    services.presenter = presenter;
    services.microphone = &s.microphone;
    // The call sounds and the voicemails' recordings are the engine's; the media module is
    // loaded when the camera is first needed.
    services.startRingtone = [&s] { return CallSounds::startRingtone(s.sip); };
    services.openSettings = [](const QString &anchor) { return SystemSettings::open(anchor); };
    services.defaults = &s.defaults;
    services.defaultsWriter = &s.defaultsWriter;
    services.localData = &s.localData;
    services.client = &s.client;
    services.cache = &s.cache;
    services.media = &s.media;
    services.applicationActive = [] {
        return !qGuiApp || QGuiApplication::applicationState() == Qt::ApplicationActive;
    };
    services.secrets = &s.keychain;
    services.hostName = [&s] { return s.hostName.name(); };
    services.writeRootCertificates = [&s] { return s.rootsFile.path(); };
    services.trustRead = [&s] { return s.rootsFile.ready(); };
    services.activate = [&s] {
        if (s.activate)
            s.activate();
        else
            MainWindowState::bringForward(s.mainWindow);
    };
    services.showBadge = [&s](qint64 count) { s.badge.show(count); };
    services.downloads = &s.downloads;
    services.loadAudio = [&s](QString path) {
        return CallSounds::loadRecording(s.sip, std::move(path));
    };
    services.mainWindowShowing = [&s] { return MainWindowState::showing(s.mainWindow); };
    services.platform = {filePicker, &s.urlOpener, &s.loginItem};
    s.model = std::make_unique<AppModel>(services);
    AppModel &model = *s.model;

    model.applyLanguage();
    const auto followLanguage = [&s, &model] { s.qtTexts.apply(model.settings().language()); };
    followLanguage();
    QObject::connect(&model.settings(), &SettingsState::languageChanged, &model, followLanguage);
    QObject::connect(&model.session(), &SessionState::sectionChanged, &model,
                     [&s] { s.memoryRelease.workDone(); });
    model.settingsController().restoreHideNumber(
        s.keychain.string(QString::fromLatin1(KeychainStore::hideMyNumber)) == QStringLiteral("1"));
    model.wireSIP(s.sip.events());
    model.audioController().wireHeadset();
    s.observers = std::make_unique<SystemObservers>(&model, &PulseDeviceWatch::start);
    // The network path is watched from the main window's first frame on (loading its backend
    // would delay it), once the SIP stack's libraries loaded then are in; without a main window,
    // from the first turn of the event loop. The audio
    // devices are watched from the engine's making on, with the sound server's library it loads.
    s.firstFrameLatest.setSingleShot(true);
    QObject::connect(&s.firstFrameLatest, &QTimer::timeout, &model,
                     [&s] { s.drawnFirstFrame(false); });
    s.firstFrameLatest.start(0);
    // Once the first window is up, in a turn of its own, the call window is made (hidden), so
    // that the first ring only shows it. Nothing is loaded for the ringtone: the engine plays it.
    s.afterFirstFrame.push_back([presenter, &model] {
        QTimer::singleShot(0, &model, [presenter] {
            if (presenter)
                presenter->prepare();
        });
    });
    s.expiryTarget = &model;
    // A stored session's account, so that the first window is the signed-in one; the service
    // and the engine are reached only once that window is up.
    model.restoreCachedAccount();
    // A stored session registers and asks the service as soon as the first window is up: the
    // authorities they trust are read from now on, on a worker, beside the window's making. (The
    // SIP stack's libraries wait for the first frame: their loading would hold up the window's
    // own plug-ins, and, beside its making and drawing, made the window a little later.)
    if (model.session().signedIn())
        s.rootsFile.readAhead();
}

void AppRuntime::setMainWindow(QWindow *window)
{
    Services &s = *m_services;
    s.mainWindow = window;
    if (!window || s.firstFrameWatch || s.firstFrameDrawn)
        return;
    s.firstFrameWatch =
        std::make_unique<FirstFrameWatch>(window, [&s] { s.drawnFirstFrame(true); });
    s.firstFrameLatest.start(firstFrameLatestMs);
}

void AppRuntime::afterFirstFrame(std::function<void()> work)
{
    Services &s = *m_services;
    if (s.firstFrameDrawn)
        work();
    else
        s.afterFirstFrame.push_back(std::move(work));
}

bool AppRuntime::firstFrameShown() const
{
    return m_services->firstFrameShown;
}

qint64 AppRuntime::firstFrameAt() const
{
    return m_services->firstFrameAt;
}

AppRuntime::~AppRuntime() = default;

AppModel &AppRuntime::model()
{
    return *m_services->model;
}

QSettings &AppRuntime::defaults()
{
    return m_services->defaults;
}

SipCommands &AppRuntime::commands()
{
    return m_services->sip;
}

FreedesktopNotifier &AppRuntime::notifier()
{
    return m_services->notifier;
}

void AppRuntime::setActivate(std::function<void()> activate)
{
    m_services->activate = std::move(activate);
}
