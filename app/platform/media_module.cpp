#include "media_module.h"

#include "media_module_build.h"
#include "own_module.h"

#include <QCoreApplication>
#include <QFile>
#include <QHash>
#include <QLibrary>
#include <QLibraryInfo>
#include <QLoggingCategory>
#include <QPluginLoader>
#include <QPointer>
#include <QThreadPool>

#include <QCoroSignal>

#include <dlfcn.h>

namespace {
Q_LOGGING_CATEGORY(mediaModule, "brivane.media.module")
using Create = MediaBackend *(*)();
// How long a recording may take to load.
constexpr double clipLoadSeconds = 10.0;

const OwnModule &module()
{
    static const OwnModule media{QStringLiteral("media module"),
                                 QStringLiteral(BRIVANE_MEDIA_MODULE_FILE),
                                 QStringLiteral(BRIVANE_MEDIA_MODULE_VERSION),
                                 QString::fromUtf8(BRIVANE_MEDIA_MODULE_BUILD_DIR),
                                 // Kept as plain text in the program, where a look at the file
                                 // finds it.
                                 QString::fromUtf8(BRIVANE_MEDIA_MODULE_INSTALL_DIR),
                                 "brivane_media_version", "brivane_media_create", &mediaModule};
    return media;
}

// The GStreamer elements Qt's back end makes for a player, its sound output and a sound from the
// program's resources.
constexpr const char *playerElements[] = {
    "uridecodebin", "input-selector", "queue",     "identity",     "audioconvert", "audioresample",
    "volume",       "autoaudiosink",  "pulsesink", "videoconvert", "videoscale",   "appsrc"};

// GStreamer reads its registry of plugins when it starts, which Qt's back end does on the thread
// of the first player: started here first (it may start on any thread, once), Qt then finds it
// started. Then the plugins of a player are loaded (each plugin's library and its start), which Qt
// would otherwise do on the main thread as it makes them. Only when the back end loaded
// GStreamer.
void initGStreamer()
{
    void *library = dlopen("libgstreamer-1.0.so.0", RTLD_LAZY | RTLD_NOLOAD);
    if (!library)
        return;
    using Init = int (*)(int *, char ***, void **);
    using FindElement = void *(*)(const char *);
    using LoadFeature = void *(*)(void *);
    using Unref = void (*)(void *);
    const auto init = reinterpret_cast<Init>(dlsym(library, "gst_init_check"));
    const auto findElement =
        reinterpret_cast<FindElement>(dlsym(library, "gst_element_factory_find"));
    const auto loadFeature =
        reinterpret_cast<LoadFeature>(dlsym(library, "gst_plugin_feature_load"));
    const auto unref = reinterpret_cast<Unref>(dlsym(library, "gst_object_unref"));
    if (init && init(nullptr, nullptr, nullptr) && findElement && loadFeature && unref) {
        // Loading a feature gives a new reference to it, loaded; a missing one is skipped.
        const auto load = [&](void *feature) {
            if (!feature)
                return;
            if (void *loaded = loadFeature(feature))
                unref(loaded);
        };
        for (const char *element : playerElements) {
            void *factory = findElement(element);
            load(factory);
            if (factory)
                unref(factory);
        }
    }
    dlclose(library);
}

// Loads the module at `path` and Qt Multimedia's own back end (GStreamer and the sound server's
// client), which the first player would otherwise load on the main thread. Only loaded: Qt makes
// the back end. Any thread.
void loadLibraries(const QString &path)
{
    if (path.isEmpty() || !QLibrary(path).load())
        return;
    const QString plugins = QLibraryInfo::path(QLibraryInfo::PluginsPath);
    QByteArray name = qgetenv("QT_MEDIA_BACKEND");
    if (name.isEmpty())
        name = "gstreamer";
    const QString plugin = plugins + QStringLiteral("/multimedia/lib") + QString::fromLatin1(name) +
                           QStringLiteral("mediaplugin.so");
    if (QFile::exists(plugin) && QPluginLoader(plugin).load())
        initGStreamer();
}

// Wakes the main thread once the worker has loaded the libraries.
class LibrariesLoaded final : public QObject
{
    Q_OBJECT
Q_SIGNALS:
    void done();
};

// The backend of each list of folders, the first answer (null too): a module that failed is not
// tried again, and the log says why once. Kept for the life of the process, as the module is.
QHash<QStringList, MediaBackend *> &loadedBackends()
{
    static QHash<QStringList, MediaBackend *> loaded;
    return loaded;
}

MediaBackend *load(const QStringList &folders)
{
    const auto create = reinterpret_cast<Create>(module().entry(module().find(folders), folders));
    return create ? create() : nullptr;
}
} // namespace

namespace MediaModule {

QString fileName()
{
    return module().fileName;
}

QString version()
{
    return module().version;
}

QStringList folders(const QString &programFolder)
{
    return module().folders(programFolder);
}

QStringList programFolders()
{
    return folders(QCoreApplication::applicationDirPath());
}

MediaBackend *backend(const QStringList &folders)
{
    QHash<QStringList, MediaBackend *> &loaded = loadedBackends();
    const auto known = loaded.constFind(folders);
    if (known != loaded.constEnd())
        return *known;
    MediaBackend *made = load(folders);
    loaded.insert(folders, made);
    return made;
}

QCoro::Task<MediaBackend *> loadBackend(QStringList folders)
{
    if (!loadedBackends().contains(folders)) {
        LibrariesLoaded loaded;
        QPointer<LibrariesLoaded> target(&loaded);
        QThreadPool::globalInstance()->start([path = module().find(folders), target] {
            loadLibraries(path);
            if (QCoreApplication *app = QCoreApplication::instance())
                QMetaObject::invokeMethod(
                    app,
                    [target] {
                        if (target)
                            Q_EMIT target->done();
                    },
                    Qt::QueuedConnection);
        });
        co_await qCoro(&loaded, &LibrariesLoaded::done);
    }
    co_return backend(folders);
}

QCoro::Task<std::unique_ptr<AudioClip>> loadAudio(MediaBackend *backend, QString path)
{
    if (!backend)
        co_return std::unique_ptr<AudioClip>();
    co_return co_await backend->loadClip(std::move(path), clipLoadSeconds);
}

QCoro::Task<std::unique_ptr<AudioClip>> loadAudioFrom(QStringList folders, QString path)
{
    MediaBackend *made = co_await loadBackend(std::move(folders));
    co_return co_await loadAudio(made, std::move(path));
}

} // namespace MediaModule

#include "media_module.moc"
