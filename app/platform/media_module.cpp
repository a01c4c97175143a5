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
#include <QTimer>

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

// GStreamer reads its registry of plugins when it starts, which Qt's back end does on the thread
// of the first player: started here first (it may start on any thread, once), Qt then finds it
// started. Only when the back end loaded it.
void initGStreamer()
{
    void *library = dlopen("libgstreamer-1.0.so.0", RTLD_LAZY | RTLD_NOLOAD);
    if (!library)
        return;
    using Init = int (*)(int *, char ***, void **);
    if (auto init = reinterpret_cast<Init>(dlsym(library, "gst_init_check")))
        init(nullptr, nullptr, nullptr);
    dlclose(library);
}

// A sound whose player is made in the next turn of the event loop: the turn that asks for it (the
// first ring shows the call window) does not also make a player. Counts as playing from the start
// until stopped, or until the player made turns out not to play.
class LaterSound final : public SoundPlayer
{
public:
    explicit LaterSound(std::function<std::unique_ptr<SoundPlayer>()> make)
    {
        QTimer::singleShot(0, &m_context, [this, make = std::move(make)] {
            m_made = true;
            if (!m_stopped)
                m_player = make();
        });
    }
    void stop() override
    {
        m_stopped = true;
        if (m_player)
            m_player->stop();
    }
    bool isPlaying() const override
    {
        if (m_stopped)
            return false;
        return m_made ? m_player && m_player->isPlaying() : true;
    }

private:
    QObject m_context; // Ends the pending making with this sound.
    bool m_made = false;
    bool m_stopped = false;
    std::unique_ptr<SoundPlayer> m_player;
};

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
    // One answer per list of folders, the first one: a module that failed is not tried again,
    // and the log says why once. Kept for the life of the process, as the module is.
    static QHash<QStringList, MediaBackend *> loaded;
    const auto known = loaded.constFind(folders);
    if (known != loaded.constEnd())
        return *known;
    MediaBackend *made = load(folders);
    loaded.insert(folders, made);
    return made;
}

void prepare(const QStringList &folders, QObject *context,
             std::function<void(MediaBackend *)> ready)
{
    const QString path = module().find(folders);
    QPointer<QObject> target(context);
    QThreadPool::globalInstance()->start([path, folders, target, ready = std::move(ready)] {
        if (!path.isEmpty() && QLibrary(path).load()) {
            // Qt Multimedia's own back end (GStreamer and the sound server's client), which the
            // first player would otherwise load on the main thread. Only loaded: Qt makes it.
            const QString plugins = QLibraryInfo::path(QLibraryInfo::PluginsPath);
            QByteArray name = qgetenv("QT_MEDIA_BACKEND");
            if (name.isEmpty())
                name = "gstreamer";
            const QString plugin = plugins + QStringLiteral("/multimedia/lib") +
                                   QString::fromLatin1(name) + QStringLiteral("mediaplugin.so");
            if (QFile::exists(plugin) && QPluginLoader(plugin).load())
                initGStreamer();
        }
        QCoreApplication *app = QCoreApplication::instance();
        if (!app)
            return;
        QMetaObject::invokeMethod(
            app,
            [folders, target, ready] {
                if (!target)
                    return;
                MediaBackend *made = backend(folders);
                // What must be made on the main thread (Qt's media back end and its device
                // list), made now rather than at the first sound.
                if (made)
                    made->warmUp();
                if (ready)
                    ready(made);
            },
            Qt::QueuedConnection);
    });
}

std::unique_ptr<SoundPlayer> startRingtone(MediaBackend *backend)
{
    static const QString resource = QStringLiteral(":/sounds/ringtone.mp3");
    if (!backend || !QFile::exists(resource))
        return nullptr;
    return std::make_unique<LaterSound>(
        [backend] { return backend->play(QUrl(QStringLiteral("qrc") + resource), -1, 1.0f); });
}

QCoro::Task<std::unique_ptr<AudioClip>> loadAudio(MediaBackend *backend, QString path)
{
    if (!backend)
        co_return std::unique_ptr<AudioClip>();
    co_return co_await backend->loadClip(std::move(path), clipLoadSeconds);
}

} // namespace MediaModule
