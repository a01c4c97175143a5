#include "media_module.h"

#include "media_module_build.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLibrary>
#include <QLoggingCategory>

#include <optional>

namespace {
Q_LOGGING_CATEGORY(mediaModule, "brivane.media.module")
using Create = MediaBackend *(*)();
// The longest version text read from a module.
constexpr qsizetype versionMaxLength = 128;
// How long a recording may take to load.
constexpr double clipLoadSeconds = 10.0;

// The version a loaded module names, read from its data before any of its code runs; nothing
// when it names none.
std::optional<QString> versionOf(QLibrary &module)
{
    const auto text = reinterpret_cast<const char *>(module.resolve("brivane_media_version"));
    if (!text)
        return std::nullopt;
    return QString::fromUtf8(text, qstrnlen(text, versionMaxLength));
}

MediaBackend *load(const QStringList &folders)
{
    QString path;
    for (const QString &folder : folders) {
        const QString candidate = folder + QLatin1Char('/') + MediaModule::fileName();
        if (QFileInfo::exists(candidate)) {
            path = candidate;
            break;
        }
    }
    if (path.isEmpty()) {
        qCWarning(mediaModule, "no media module (%s) in %s: no sounds, recordings or camera",
                  qPrintable(MediaModule::fileName()),
                  qPrintable(folders.join(QStringLiteral(", "))));
        return nullptr;
    }
    // Kept loaded until the process ends: what it hands out runs its code.
    QLibrary module(path);
    if (!module.load()) {
        qCWarning(mediaModule, "cannot load the media module: %s",
                  qPrintable(module.errorString()));
        return nullptr;
    }
    // A module of another build (an older installation's) may not match this program's
    // interface: it is refused before anything of it is called.
    const std::optional<QString> found = versionOf(module);
    if (found != MediaModule::version()) {
        if (found)
            qCWarning(mediaModule, "the media module %s is version %s, this program needs %s",
                      qPrintable(path), qPrintable(*found), qPrintable(MediaModule::version()));
        else
            qCWarning(mediaModule, "the media module %s names no version, this program needs %s",
                      qPrintable(path), qPrintable(MediaModule::version()));
        return nullptr;
    }
    const auto create = reinterpret_cast<Create>(module.resolve("brivane_media_create"));
    if (!create) {
        qCWarning(mediaModule, "cannot load the media module: %s",
                  qPrintable(module.errorString()));
        return nullptr;
    }
    return create();
}
} // namespace

namespace MediaModule {

QString fileName()
{
    return QStringLiteral(BRIVANE_MEDIA_MODULE_FILE);
}

QString version()
{
    return QStringLiteral(BRIVANE_MEDIA_MODULE_VERSION);
}

QStringList folders(const QString &programFolder)
{
    const QString build = QString::fromUtf8(BRIVANE_MEDIA_MODULE_BUILD_DIR);
    const QString here = QFileInfo(programFolder).canonicalFilePath();
    if (!here.isEmpty() && here == QFileInfo(build).canonicalFilePath())
        return {build};
    // Kept as plain text in the program, where a look at the file finds it.
    return {QString::fromUtf8(BRIVANE_MEDIA_MODULE_INSTALL_DIR)};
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

std::unique_ptr<SoundPlayer> startRingtone(MediaBackend *backend)
{
    static const QString resource = QStringLiteral(":/sounds/ringtone.mp3");
    if (!backend || !QFile::exists(resource))
        return nullptr;
    return backend->play(QUrl(QStringLiteral("qrc") + resource), -1, 1.0f);
}

QCoro::Task<std::unique_ptr<AudioClip>> loadAudio(MediaBackend *backend, QString path)
{
    if (!backend)
        co_return std::unique_ptr<AudioClip>();
    co_return co_await backend->loadClip(std::move(path), clipLoadSeconds);
}

} // namespace MediaModule
