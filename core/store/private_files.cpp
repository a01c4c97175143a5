/*
 * Makes owner-only folders, replaces files through a temporary one, and clears out what
 * interrupted writes left behind. The writer and the clean-up are tied together only by the form
 * of the temporary name, so a change to the pattern in writeAtomically needs the same change in
 * isTemporaryName. Failures are reported through return values, except in removeContents, which
 * reports none.
 */
#include "private_files.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace PrivateFiles {

bool makeFolder(const QString &path)
{
    if (path.isEmpty()) {
        return false;
    }
    const QString absolute = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    const QStringList parts = absolute.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString current;
    // Goes down from the root one level at a time, because mkdir creates only the last part of a
    // path.
    for (const QString &part : parts) {
        current += QLatin1Char('/') + part;
        const QByteArray native = QFile::encodeName(current);
        // An existing entry is accepted here even if it is a plain file; the check after the loop
        // catches that case for the last part.
        if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST) {
            return false;
        }
    }
    return QFileInfo(absolute).isDir();
}

bool writeAtomically(const QString &path, const QByteArray &data, QString *error)
{
    const auto fail = [error](const QString &what) {
        if (error) {
            *error = what + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno));
        }
        return false;
    };
    const QFileInfo target(path);
    // The temporary file shares the target's folder because rename cannot cross file systems. For
    // "index.json" the name has the form ".index.json.aB3dE9".
    QByteArray pattern = QFile::encodeName(target.absolutePath() + QStringLiteral("/.") +
                                           target.fileName() + QStringLiteral(".XXXXXX"));
    // mkstemp creates the file with mode 0600 and O_EXCL.
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0) {
        return fail(QStringLiteral("cannot create a temporary file"));
    }
    qsizetype written = 0;
    // One call may write fewer bytes than asked, so the loop goes on from the count reached; a
    // call interrupted by a signal is repeated.
    while (written < data.size()) {
        const ssize_t n = ::write(fd, data.constData() + written, data.size() - written);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            ::close(fd);
            ::unlink(pattern.constData());
            return fail(QStringLiteral("cannot write"));
        }
        written += n;
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        ::unlink(pattern.constData());
        return fail(QStringLiteral("cannot flush"));
    }
    // Comes after the flush, so the target's name never points to data still being written. A
    // process killed before this step leaves the old file intact and a temporary one for
    // removeStaleTemporaries.
    if (::rename(pattern.constData(), QFile::encodeName(target.absoluteFilePath()).constData()) !=
        0) {
        ::unlink(pattern.constData());
        return fail(QStringLiteral("cannot replace the file"));
    }
    return true;
}

void removeContents(const QString &folder)
{
    QDir dir(folder);
    if (!dir.exists()) {
        return;
    }
    const QFileInfoList entries =
        dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo &entry : entries) {
        // A symbolic link to a folder is removed as a link; descending into it would delete files
        // outside this folder.
        if (entry.isDir() && !entry.isSymLink()) {
            QDir(entry.absoluteFilePath()).removeRecursively();
        } else {
            QFile::remove(entry.absoluteFilePath());
        }
    }
}

// The dot, a non-empty name and six characters are all required: ".index.json.aB3dE9" matches,
// "index.json" and ".a.b" do not.
bool isTemporaryName(const QString &fileName)
{
    // mkstemp replaces the six X with letters and digits.
    static const QRegularExpression pattern(QStringLiteral("^\\..+\\.[A-Za-z0-9]{6}$"));
    return pattern.match(fileName).hasMatch();
}

int removeStaleTemporaries(const QString &folder, const QSet<QString> &keep)
{
    const QDir dir(folder);
    if (!dir.exists()) {
        return 0;
    }
    // Both times are compared in UTC, so the local time zone does not matter. A file changed 599
    // seconds ago stays, one changed 601 seconds ago goes.
    const QDateTime limit =
        QDateTime::currentDateTimeUtc().addSecs(-qint64(staleTemporaryAgeSeconds));
    int removed = 0;
    const QFileInfoList entries = dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QFileInfo &entry : entries) {
        if (entry.isSymLink() || !entry.isFile() || !isTemporaryName(entry.fileName()) ||
            keep.contains(entry.fileName())) {
            continue;
        }
        if (entry.lastModified().toUTC() > limit) {
            continue; // possibly a write still under way
        }
        removed += QFile::remove(entry.absoluteFilePath()) ? 1 : 0;
    }
    return removed;
}

} // namespace PrivateFiles
