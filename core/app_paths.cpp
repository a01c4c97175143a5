/*
 * Resolves the per-user folders through Qt and appends the product's name. When Qt has no
 * location, the base falls back to the runtime folder, then to the home folder.
 */
#include "app_paths.h"

#include "store/private_files.h"

#include <QDir>
#include <QStandardPaths>

namespace {

const QString productName = QStringLiteral("Brivane");

QString runtimeFolder()
{
    QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    return runtime.isEmpty() ? QDir::homePath() : runtime;
}

QString under(QStandardPaths::StandardLocation location)
{
    QString base = QStandardPaths::writableLocation(location);
    if (base.isEmpty())
        base = runtimeFolder();
    const QString folder = base + QLatin1Char('/') + productName;
    // The result is dropped, so the path is returned even when the folder could not be made; each
    // call tries again.
    PrivateFiles::makeFolder(folder);
    return folder;
}

} // namespace

namespace AppPaths {

QString productFolder()
{
    return under(QStandardPaths::GenericDataLocation);
}

QString cacheFolder()
{
    return under(QStandardPaths::GenericCacheLocation);
}

} // namespace AppPaths
