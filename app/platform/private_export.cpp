/*
 * Writes a file for the current user alone. The folder is made and checked first, then whatever
 * holds the name is removed, and then the file is created and filled. The folder check comes first
 * because its mode is what keeps other ordinary users from changing entries during the later
 * steps.
 */
#include "private_export.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace PrivateExport {

QString defaultFolder()
{
    QString base = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (base.isEmpty())
        base = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    return base + QStringLiteral("/brivane");
}

std::optional<QString> write(const QString &folder, const QString &name, const QByteArray &data)
{
    // The name must stay one path component: "a/b" or ".." would lead out of the checked folder.
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name == QLatin1String(".") ||
        name == QLatin1String(".."))
        return std::nullopt;
    const QByteArray folderPath = QFile::encodeName(folder);
    // EEXIST is accepted for whatever sits there, even a link or a plain file; the lstat below
    // decides.
    if (::mkdir(folderPath.constData(), S_IRWXU) != 0 && errno != EEXIST) {
        if (!QDir().mkpath(QFileInfo(folder).path()) ||
            ::mkdir(folderPath.constData(), S_IRWXU) != 0)
            return std::nullopt;
    }
    struct stat info {
    };
    if (::lstat(folderPath.constData(), &info) != 0 || !S_ISDIR(info.st_mode) ||
        info.st_uid != ::getuid() || (info.st_mode & (S_IRWXG | S_IRWXO)) != 0)
        return std::nullopt;

    const QString path = folder + QLatin1Char('/') + name;
    const QByteArray filePath = QFile::encodeName(path);
    // Whatever sits at the name (an earlier export, a planted link) goes; the link's target is
    // never touched.
    if (::unlink(filePath.constData()) != 0 && errno != ENOENT)
        return std::nullopt;
    // O_EXCL makes this fail if something took the name again after the unlink.
    const int fd = ::open(filePath.constData(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd < 0)
        return std::nullopt;
    ::fchmod(fd, S_IRUSR | S_IWUSR);
    qsizetype written = 0;
    bool ok = true;
    while (written < data.size()) {
        // A write may take less than asked: if 4 of 10 bytes go out, the next round starts at byte
        // 4 with 6 left.
        const ssize_t n = ::write(fd, data.constData() + written, size_t(data.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ok = false;
            break;
        }
        written += n;
    }
    // Closing can report a write error that came late, so it counts as a failure too.
    if (::close(fd) != 0)
        ok = false;
    if (!ok) {
        ::unlink(filePath.constData());
        return std::nullopt;
    }
    return path;
}

} // namespace PrivateExport
