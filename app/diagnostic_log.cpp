#include "diagnostic_log.h"

#include "app_paths.h"
#include "config.h"
#include "rules/redactor.h"
#include "store/private_files.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>
#include <QSysInfo>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr auto ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

// The kept part of a cut starts on a whole line: what precedes its first line feed is the end of
// a line whose start was cut off. When the only line feed in it is the last byte (one line longer
// than the part) it is kept from a whole character instead, so it still reads as UTF-8 and the
// newest line is never lost.
QByteArray fromLineBoundary(const QByteArray &all, qsizetype kept)
{
    const qsizetype from = all.size() - kept;
    if (from <= 0 || all[from - 1] == '\n')
        return all.mid(std::max<qsizetype>(from, 0));
    const qsizetype feed = all.indexOf('\n', from);
    if (feed >= 0 && feed + 1 < all.size())
        return all.mid(feed + 1);
    qsizetype start = from;
    while (start < all.size() && start < from + 4 && (quint8(all[start]) & 0xC0) == 0x80)
        ++start;
    return all.mid(start);
}

// Opens the log for writing with `flags` added, creating it with mode 0600 whatever the umask; a
// log found with a wider mode (made by an older version, or by hand) is narrowed to 0600. -1
// when it cannot be opened.
int openOwnerOnly(const QString &path, int flags)
{
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_WRONLY | O_CREAT | O_CLOEXEC | flags, S_IRUSR | S_IWUSR);
    if (fd < 0)
        return -1;
    struct stat info {
    };
    if (::fstat(fd, &info) == 0 && (info.st_mode & 07777) != (S_IRUSR | S_IWUSR))
        ::fchmod(fd, S_IRUSR | S_IWUSR);
    return fd;
}

void writeAll(int fd, const QByteArray &bytes)
{
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        written += n;
    }
}

} // namespace

DiagnosticLog::DiagnosticLog() : DiagnosticLog(AppPaths::productFolder()) {}

DiagnosticLog::DiagnosticLog(const QString &folder)
    : m_path(folder + QStringLiteral("/diagnostics.log"))
{
    PrivateFiles::makeFolder(folder);
}

void DiagnosticLog::write(const QString &text)
{
    QString redacted = Redactor::redact(text);
    redacted.replace(QLatin1Char('\n'), QLatin1Char(' '));

    QMutexLocker lock(&m_lock);
    const QString stamp = QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
    const QByteArray line = (stamp + QLatin1Char(' ') + redacted + QLatin1Char('\n')).toUtf8();
    const int fd = openOwnerOnly(m_path, O_APPEND);
    if (fd >= 0) {
        writeAll(fd, line);
        ::close(fd);
    }
    cutIfTooLarge();
}

void DiagnosticLog::cutIfTooLarge()
{
    const QFileInfo info(m_path);
    if (!info.exists() || info.size() <= maxBytes)
        return;
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QByteArray all = file.readAll();
    file.close();
    const QByteArray kept = fromLineBoundary(all, keptBytes);
    QSaveFile out(m_path);
    if (!out.open(QIODevice::WriteOnly))
        return;
    out.setPermissions(ownerOnly);
    out.write(kept);
    out.commit();
}

QString DiagnosticLog::exportText() const
{
    const QString header = QString::fromUtf8(Config::userAgent) + QLatin1Char('\n') + systemName() +
                           QLatin1Char('\n') + modelName() + QStringLiteral("\n\n");
    // Read without the lock, so that a line written meanwhile never waits for the disk: lines
    // are appended whole, in one write each, and a cut replaces the file whole, so what is read
    // is whole lines but for a line being appended at that moment, which is left out.
    QByteArray content;
    QFile file(m_path);
    if (file.open(QIODevice::ReadOnly))
        content = file.readAll();
    content.truncate(content.lastIndexOf('\n') + 1);
    auto decoder = QStringDecoder(QStringDecoder::Utf8);
    QString text = decoder.decode(content);
    if (decoder.hasError())
        text.clear();
    return header + text;
}

bool DiagnosticLog::clear()
{
    QMutexLocker lock(&m_lock);
    const int fd = openOwnerOnly(m_path, O_TRUNC);
    if (fd < 0)
        return false;
    return ::close(fd) == 0;
}

QString DiagnosticLog::modelName()
{
    QFile file(QStringLiteral("/sys/class/dmi/id/product_name"));
    if (file.open(QIODevice::ReadOnly)) {
        const QString model = QString::fromUtf8(file.readAll()).trimmed();
        if (!model.isEmpty())
            return model;
    }
    return QSysInfo::currentCpuArchitecture();
}

QString DiagnosticLog::systemName()
{
    // e.g. "Debian GNU/Linux 12 (bookworm), linux 6.1.0-27-amd64"
    return QSysInfo::prettyProductName() + QStringLiteral(", ") + QSysInfo::kernelType() +
           QLatin1Char(' ') + QSysInfo::kernelVersion();
}
