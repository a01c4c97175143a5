/*
 * Stores JSON envelopes as one file per key and orders all work on them by tickets drawn from one
 * counter. A write first reserves a ticket under the cache's lock, then serializes and writes
 * without it, and at each stage compares its ticket with later writes and removals to decide
 * whether it still counts. Reads prefer a value still waiting to be written, then the file,
 * corrected with the newer time kept in memory. The tables are keyed by full path, so work begun
 * in one folder stays valid after another is opened.
 */
#include "disk_cache.h"

#include "util/json_writable.h"

#include "private_files.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QScopeGuard>

#include <algorithm>

// The slash is replaced too, so a key cannot name a file in another folder. Different keys may
// share a name: "a/b" and "a_b" both give "a_b".
QString safeFileName(const QString &key)
{
    QString out;
    out.reserve(key.size());
    // Goes by code point, so a character outside the Basic Multilingual Plane gives one "_", not
    // two.
    for (const char32_t c : key.toUcs4()) {
        const bool kept = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                          (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
        out += kept ? QChar(static_cast<char16_t>(c)) : QChar(u'_');
    }
    return out;
}

namespace {
// The folder of a file's path.
QString folderOf(const QString &file)
{
    // File names hold no slash, so this gives back exactly the directory the path was built from,
    // as the keys of m_clearedAt require.
    return file.left(file.lastIndexOf(QLatin1Char('/')));
}
} // namespace

DiskCache::DiskCache()
{
    m_worker.setMaxThreadCount(1);
}

DiskCache::DiskCache(QString directory) : DiskCache()
{
    open(directory);
}

DiskCache::~DiskCache()
{
    // Must come before taking the lock: the queued tasks need m_lock to finish.
    m_worker.waitForDone();
    QMutexLocker locker(&m_lock);
    writeNewerTimes();
}

void DiskCache::open(const QString &directory)
{
    PrivateFiles::makeFolder(directory);
    // Temporary files of writes that were killed before their rename.
    PrivateFiles::removeStaleTemporaries(directory);
    QMutexLocker locker(&m_lock);
    m_directory = directory;
    m_openedAt = ++m_sequence;
}

void DiskCache::close()
{
    QMutexLocker locker(&m_lock);
    // The tables are kept: writes that already have a place still land in the folder they were
    // reserved for.
    m_directory.clear();
    m_openedAt = ++m_sequence;
}

bool DiskCache::isOpen() const
{
    QMutexLocker locker(&m_lock);
    return !m_directory.isEmpty();
}

QString DiskCache::directory() const
{
    QMutexLocker locker(&m_lock);
    return m_directory;
}

void DiskCache::waitForWorker() const
{
    m_worker.waitForDone();
}

std::optional<QString> DiskCache::pathOfLocked(const QString &key) const
{
    if (m_directory.isEmpty())
        return std::nullopt;
    return m_directory + QLatin1Char('/') + safeFileName(key) + QStringLiteral(".json");
}

std::optional<QString> DiskCache::pathOf(const QString &key) const
{
    QMutexLocker locker(&m_lock);
    return pathOfLocked(key);
}

int DiskCache::fileWrites(const QString &key) const
{
    QMutexLocker locker(&m_lock);
    const std::optional<QString> file = pathOfLocked(key);
    return file ? m_fileWrites.value(*file) : 0;
}

void DiskCache::setWriteHook(std::function<void(const QString &)> hook)
{
    // Read by the writing thread without m_lock, so set it before asking for writes.
    m_writeHook = std::move(hook);
}

quint64 DiskCache::version(const QString &key) const
{
    QMutexLocker locker(&m_lock);
    const std::optional<QString> file = pathOfLocked(key);
    if (!file)
        return m_openedAt;
    // The largest ticket that touched the key: a last write at 5, a removeAll at 7 and an open at
    // 2 give 7. The value still grows after removeAll, which erases the m_last entry.
    return std::max({m_last.value(*file), clearedAt(*file), m_openedAt});
}

std::optional<DiskCache::Place> DiskCache::reserve(const QString &key, Pending pending)
{
    QMutexLocker locker(&m_lock);
    const std::optional<QString> file = pathOfLocked(key);
    if (!file)
        return std::nullopt;
    const quint64 ticket = ++m_sequence;
    m_last.insert(*file, ticket);
    if (pending)
        m_pending.insert(*file, {ticket, std::move(pending)});
    else
        m_pending.remove(*file);
    return Place{*file, ticket};
}

QString DiskCache::fileName(const QString &key) const
{
    return pathOf(key).value_or(QString());
}

QByteArray DiskCache::digest(const QJsonObject &envelope)
{
    QJsonObject value = envelope;
    // Without the time, the same value saved at two moments has one digest, which is how an
    // unchanged write is recognized.
    value.remove(QLatin1String("savedAt"));
    return QCryptographicHash::hash(QJsonDocument(value).toJson(QJsonDocument::Compact),
                                    QCryptographicHash::Sha256);
}

quint64 DiskCache::clearedAt(const QString &file) const
{
    return m_clearedAt.value(folderOf(file));
}

bool DiskCache::absent(const QString &file) const
{
    // Written at 4 and removed at 6, the file is absent; a write landing with 9 brings it back. A
    // file left by an earlier run has 0 on both sides and is read from disk.
    return std::max(clearedAt(file), m_removedAt.value(file)) > m_writtenAt.value(file);
}

std::shared_ptr<QMutex> DiskCache::writeLock(const QString &file)
{
    // Shared ownership lets a writer hold the mutex after m_lock is released.
    std::shared_ptr<QMutex> &lock = m_writeLocks[file];
    if (!lock)
        lock = std::make_shared<QMutex>();
    return lock;
}

std::optional<QJsonObject> DiskCache::loadEnvelope(const QString &key) const
{
    const std::optional<QString> file = pathOf(key);
    return file ? loadEnvelopeAt(*file) : std::nullopt;
}

std::optional<QJsonObject> DiskCache::loadEnvelopeAt(const QString &path) const
{
    quint64 written = 0;
    Pending pending;
    {
        QMutexLocker locker(&m_lock);
        if (const auto waiting = m_pending.constFind(path); waiting != m_pending.cend())
            pending = waiting->second;
        else if (absent(path))
            return std::nullopt;
        // Remembered to detect a write that lands while the file is being read.
        written = m_writtenAt.value(path);
    }
    // A write still on its way: its value is the latest.
    if (pending)
        return pending();
    // The file is read and parsed without the lock: a write lands by a rename, so the file read
    // is either the one before it or the one after.
    QFile file(path);
    std::optional<QJsonObject> envelope;
    if (file.open(QIODevice::ReadOnly)) {
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
        if (error.error == QJsonParseError::NoError && document.isObject())
            envelope = document.object();
    }
    const QByteArray value = envelope ? digest(*envelope) : QByteArray();

    QMutexLocker locker(&m_lock);
    // Checked again because a removal may have come during the read.
    if (absent(path))
        return std::nullopt;
    if (m_writtenAt.value(path) != written)
        return envelope; // a write landed meanwhile: what was read is no longer what is known
    if (!envelope) {
        // Forgetting the file makes the next save write it, even with an equal value.
        m_known.remove(path);
        return std::nullopt;
    }
    const QJsonValue fileSavedAt = envelope->value(QLatin1String("savedAt"));
    const auto known = m_known.find(path);
    // With 100 in the file and 160 in memory, the reader gets 160. A different time in the file
    // means the entry does not describe it, and it is replaced.
    if (known != m_known.end() && known->fileSavedAt == fileSavedAt) {
        // The file the cache left alone: its value with the time of its latest write.
        envelope->insert(QStringLiteral("savedAt"), known->savedAt);
    } else {
        m_known.insert(path, Known{value, fileSavedAt, fileSavedAt});
    }
    return envelope;
}

void DiskCache::writeReserved(const QString &key, const Place &place, const QJsonObject &envelope)
{
    const QString &file = place.file;
    const quint64 ticket = place.ticket;
    // However it ends, this write is no longer on its way.
    const auto landed = qScopeGuard([this, &file, ticket] {
        // Runs after the lockers declared further down are released, as locals are destroyed in
        // reverse order; m_lock is not recursive.
        QMutexLocker locker(&m_lock);
        // The ticket is compared so that a later value queued for the same file stays.
        if (const auto waiting = m_pending.constFind(file);
            waiting != m_pending.cend() && waiting->first == ticket)
            m_pending.erase(waiting);
    });
    if (!isWritableJson(envelope)) {
        return;
    }
    const QByteArray text = QJsonDocument(envelope).toJson(QJsonDocument::Compact);
    const QByteArray value = digest(envelope);
    const QJsonValue savedAt = envelope.value(QLatin1String("savedAt"));
    std::shared_ptr<QMutex> fileLock;
    {
        QMutexLocker locker(&m_lock);
        fileLock = writeLock(file);
    }
    // Taken while m_lock is free, and m_lock is then taken inside it; keep this order, or two
    // threads could block each other.
    QMutexLocker writing(fileLock.get());
    {
        QMutexLocker locker(&m_lock);
        // Checked only once the file's lock is held, since a newer write may have been asked for
        // during the wait.
        if (m_last.value(file) != ticket) {
            return; // a later write or a removal came first
        }
        const auto known = m_known.find(file);
        // Removals drop the known entry, so an equal value saved after one is written again.
        if (known != m_known.end() && known->digest == value) {
            known->savedAt = savedAt; // the file already holds this value
            return;
        }
    }
    if (m_writeHook)
        m_writeHook(key);
    const bool written = PrivateFiles::writeAtomically(file, text);
    QMutexLocker locker(&m_lock);
    if (!written) {
        // After a failure the file's content is not assumed, so the next write is not skipped as
        // unchanged.
        m_known.remove(file);
        return;
    }
    if (clearedAt(file) > ticket || m_removedAt.value(file) > ticket) {
        // Removed while it was written: the removal holds.
        QFile::remove(file);
        return;
    }
    // Known even when a later write was asked for meanwhile: that write compares its value with
    // this file's.
    m_known.insert(file, Known{value, savedAt, savedAt});
    // A changed ticket tells a read in progress that its copy is outdated.
    m_writtenAt.insert(file, ticket);
    ++m_fileWrites[file];
}

void DiskCache::writeNewerTimes()
{
    for (auto it = m_known.cbegin(); it != m_known.cend(); ++it) {
        // Equal times mean the file already carries the latest one.
        if (it->savedAt == it->fileSavedAt) {
            continue;
        }
        QFile file(it.key());
        if (!file.open(QIODevice::ReadOnly)) {
            continue;
        }
        const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
        file.close();
        QJsonObject envelope = document.object();
        // Only over the file the cache knows.
        if (!document.isObject() || envelope.value(QLatin1String("savedAt")) != it->fileSavedAt) {
            continue;
        }
        envelope.insert(QStringLiteral("savedAt"), it->savedAt);
        if (PrivateFiles::writeAtomically(it.key(),
                                          QJsonDocument(envelope).toJson(QJsonDocument::Compact))) {
            ++m_fileWrites[it.key()];
        }
    }
}

void DiskCache::remove(const QString &key)
{
    QMutexLocker locker(&m_lock);
    const std::optional<QString> file = pathOfLocked(key);
    if (!file)
        return;
    // No write holds this ticket, so those still waiting find they are not the last and stop. One
    // already writing sees m_removedAt and deletes its file.
    m_last.insert(*file, ++m_sequence);
    m_removedAt.insert(*file, m_sequence);
    m_known.remove(*file);
    m_pending.remove(*file);
    QFile::remove(*file);
}

void DiskCache::removeAll()
{
    QMutexLocker locker(&m_lock);
    if (m_directory.isEmpty())
        return;
    const QString folder = m_directory;
    const auto inFolder = [&folder](const QString &file) { return folderOf(file) == folder; };
    // Every write of the folder still waiting is dropped: none of their places is the last one
    // any more.
    m_last.removeIf([&](const auto &entry) { return inFolder(entry.key()); });
    m_known.removeIf([&](const auto &entry) { return inFolder(entry.key()); });
    m_pending.removeIf([&](const auto &entry) { return inFolder(entry.key()); });
    m_removedAt.removeIf([&](const auto &entry) { return inFolder(entry.key()); });
    // Stands in for the erased removal entries: its ticket is higher than theirs and than that of
    // any write reserved before.
    m_clearedAt.insert(folder, ++m_sequence);
    PrivateFiles::removeContents(folder);
}
