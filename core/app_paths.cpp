#include "app_paths.h"

#include <QDir>
#include <QFile>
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
    AppPaths::ensureFolder(folder);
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

bool ensureFolder(const QString &path)
{
    QDir dir;
    if (!dir.mkpath(path))
        return false;
    QFile::setPermissions(path,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return true;
}

} // namespace AppPaths
