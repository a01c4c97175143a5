#include "disk_cache.h"

#include "util/json_writable.h"

#include "private_files.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QScopeGuard>

#include <algorithm>

QString safeFileName(const QString &key)
{
    QString out;
    out.reserve(key.size());
    for (const char32_t c : key.toUcs4()) {
        const bool kept = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                          (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
        out += kept ? QChar(static_cast<char16_t>(c)) : QChar(u'_');
    }
    return out;
}

DiskCache::DiskCache(QString directory) : m_directory(std::move(directory))
{
    m_worker.setMaxThreadCount(1);
    PrivateFiles::makeFolder(m_directory);
    // Temporary files of writes that were killed before their rename.
    PrivateFiles::removeStaleTemporaries(m_directory);
}

DiskCache::~DiskCache()
{
    m_worker.waitForDone();
    QMutexLocker locker(&m_lock);
    writeNewerTimes();
}

void DiskCache::waitForWorker() const
{
    m_worker.waitForDone();
}

int DiskCache::fileWrites(const QString &key) const
{
    QMutexLocker locker(&m_lock);
    return m_fileWrites.value(safeFileName(key));
}

void DiskCache::setWriteHook(std::function<void(const QString &)> hook)
{
    m_writeHook = std::move(hook);
}

quint64 DiskCache::version(const QString &spelled) const
{
    const QString key = safeFileName(spelled);
    QMutexLocker locker(&m_lock);
    return std::max(m_last.value(key), m_clearedAt);
}

quint64 DiskCache::reserve(const QString &spelled, Pending pending)
{
    const QString key = safeFileName(spelled);
    QMutexLocker locker(&m_lock);
    const quint64 ticket = ++m_sequence;
    m_last.insert(key, ticket);
    if (pending)
        m_pending.insert(key, {ticket, std::move(pending)});
    else
        m_pending.remove(key);
    return ticket;
}

QString DiskCache::fileName(const QString &key) const
{
    return m_directory + QLatin1Char('/') + safeFileName(key) + QStringLiteral(".json");
}

QByteArray DiskCache::digest(const QJsonObject &envelope)
{
    QJsonObject value = envelope;
    value.remove(QLatin1String("savedAt"));
    return QCryptographicHash::hash(QJsonDocument(value).toJson(QJsonDocument::Compact),
                                    QCryptographicHash::Sha256);
}

bool DiskCache::absent(const QString &key) const
{
    return std::max(m_clearedAt, m_removedAt.value(key)) > m_writtenAt.value(key);
}

std::shared_ptr<QMutex> DiskCache::writeLock(const QString &key)
{
    std::shared_ptr<QMutex> &lock = m_writeLocks[key];
    if (!lock)
        lock = std::make_shared<QMutex>();
    return lock;
}

std::optional<QJsonObject> DiskCache::loadEnvelope(const QString &spelled) const
{
    const QString key = safeFileName(spelled);
    quint64 written = 0;
    Pending pending;
    {
        QMutexLocker locker(&m_lock);
        if (const auto waiting = m_pending.constFind(key); waiting != m_pending.cend())
            pending = waiting->second;
        else if (absent(key))
            return std::nullopt;
        written = m_writtenAt.value(key);
    }
    // A write still on its way: its value is the latest.
    if (pending)
        return pending();
    // The file is read and parsed without the lock: a write lands by a rename, so the file read
    // is either the one before it or the one after.
    QFile file(fileName(key));
    std::optional<QJsonObject> envelope;
    if (file.open(QIODevice::ReadOnly)) {
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
        if (error.error == QJsonParseError::NoError && document.isObject())
            envelope = document.object();
    }
    const QByteArray value = envelope ? digest(*envelope) : QByteArray();

    QMutexLocker locker(&m_lock);
    if (absent(key))
        return std::nullopt;
    if (m_writtenAt.value(key) != written)
        return envelope; // a write landed meanwhile: what was read is no longer what is known
    if (!envelope) {
        m_known.remove(key);
        return std::nullopt;
    }
    const QJsonValue fileSavedAt = envelope->value(QLatin1String("savedAt"));
    const auto known = m_known.find(key);
    if (known != m_known.end() && known->fileSavedAt == fileSavedAt) {
        // The file the cache left alone: its value with the time of its latest write.
        envelope->insert(QStringLiteral("savedAt"), known->savedAt);
    } else {
        m_known.insert(key, Known{value, fileSavedAt, fileSavedAt});
    }
    return envelope;
}

void DiskCache::writeReserved(const QString &spelled, quint64 ticket, const QJsonObject &envelope)
{
    const QString key = safeFileName(spelled);
    // However it ends, this write is no longer on its way.
    const auto landed = qScopeGuard([this, &key, ticket] {
        QMutexLocker locker(&m_lock);
        if (const auto waiting = m_pending.constFind(key);
            waiting != m_pending.cend() && waiting->first == ticket)
            m_pending.erase(waiting);
    });
    if (!isWritableJson(envelope)) {
        return;
    }
    const QByteArray text = QJsonDocument(envelope).toJson(QJsonDocument::Compact);
    const QByteArray value = digest(envelope);
    const QJsonValue savedAt = envelope.value(QLatin1String("savedAt"));
    std::shared_ptr<QMutex> keyLock;
    {
        QMutexLocker locker(&m_lock);
        keyLock = writeLock(key);
    }
    QMutexLocker writing(keyLock.get());
    {
        QMutexLocker locker(&m_lock);
        if (m_last.value(key) != ticket) {
            return; // a later write or a removal came first
        }
        const auto known = m_known.find(key);
        if (known != m_known.end() && known->digest == value) {
            known->savedAt = savedAt; // the file already holds this value
            return;
        }
    }
    if (m_writeHook)
        m_writeHook(spelled);
    const bool written = PrivateFiles::writeAtomically(fileName(key), text);
    QMutexLocker locker(&m_lock);
    if (!written) {
        m_known.remove(key);
        return;
    }
    if (m_clearedAt > ticket || m_removedAt.value(key) > ticket) {
        // Removed while it was written: the removal holds.
        QFile::remove(fileName(key));
        return;
    }
    // Known even when a later write was asked for meanwhile: that write compares its value with
    // this file's.
    m_known.insert(key, Known{value, savedAt, savedAt});
    m_writtenAt.insert(key, ticket);
    ++m_fileWrites[key];
}

void DiskCache::writeNewerTimes()
{
    for (auto it = m_known.cbegin(); it != m_known.cend(); ++it) {
        if (it->savedAt == it->fileSavedAt) {
            continue;
        }
        QFile file(fileName(it.key()));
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
        if (PrivateFiles::writeAtomically(fileName(it.key()),
                                          QJsonDocument(envelope).toJson(QJsonDocument::Compact))) {
            ++m_fileWrites[it.key()];
        }
    }
}

void DiskCache::remove(const QString &spelled)
{
    const QString key = safeFileName(spelled);
    QMutexLocker locker(&m_lock);
    m_last.insert(key, ++m_sequence);
    m_removedAt.insert(key, m_sequence);
    m_known.remove(key);
    m_pending.remove(key);
    QFile::remove(fileName(key));
}

void DiskCache::removeAll()
{
    QMutexLocker locker(&m_lock);
    // Every write still waiting is dropped: none of their places is the last one any more.
    m_last.clear();
    m_known.clear();
    m_pending.clear();
    m_removedAt.clear();
    m_clearedAt = ++m_sequence;
    PrivateFiles::removeContents(m_directory);
}
