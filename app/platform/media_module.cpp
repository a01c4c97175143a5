#include "media_module.h"

#include "media_module_build.h"
#include "own_module.h"

#include <QCoreApplication>
#include <QHash>
#include <QLoggingCategory>

namespace {
Q_LOGGING_CATEGORY(mediaModule, "brivane.media.module")
using Create = MediaBackend *(*)();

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

} // namespace MediaModule
