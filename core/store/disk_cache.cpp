#include "disk_cache.h"

#include "util/json_writable.h"

#include "private_files.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonDocument>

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
    return m_fileWrites.value(key);
}

quint64 DiskCache::version(const QString &key) const
{
    QMutexLocker locker(&m_lock);
    return std::max(m_last.value(key), m_clearedAt);
}

quint64 DiskCache::reserve(const QString &key)
{
    QMutexLocker locker(&m_lock);
    const quint64 ticket = ++m_sequence;
    m_last.insert(key, ticket);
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

std::optional<QJsonObject> DiskCache::loadEnvelope(const QString &key) const
{
    QMutexLocker locker(&m_lock);
    QFile file(fileName(key));
    if (!file.open(QIODevice::ReadOnly)) {
        m_known.remove(key);
        return std::nullopt;
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        m_known.remove(key);
        return std::nullopt;
    }
    QJsonObject envelope = document.object();
    const QJsonValue fileSavedAt = envelope.value(QLatin1String("savedAt"));
    const auto known = m_known.find(key);
    if (known != m_known.end() && known->fileSavedAt == fileSavedAt) {
        // The file the cache left alone: its value with the time of its latest write.
        envelope.insert(QStringLiteral("savedAt"), known->savedAt);
    } else {
        m_known.insert(key, Known{digest(envelope), fileSavedAt, fileSavedAt});
    }
    return envelope;
}

void DiskCache::writeReserved(const QString &key, quint64 ticket, const QJsonObject &envelope)
{
    if (!isWritableJson(envelope)) {
        return;
    }
    const QByteArray text = QJsonDocument(envelope).toJson(QJsonDocument::Compact);
    const QByteArray value = digest(envelope);
    const QJsonValue savedAt = envelope.value(QLatin1String("savedAt"));
    QMutexLocker locker(&m_lock);
    if (m_last.value(key) != ticket) {
        return; // a later write or a removal came first
    }
    const auto known = m_known.find(key);
    if (known != m_known.end() && known->digest == value) {
        known->savedAt = savedAt; // the file already holds this value
        return;
    }
    if (PrivateFiles::writeAtomically(fileName(key), text)) {
        m_known.insert(key, Known{value, savedAt, savedAt});
        ++m_fileWrites[key];
    } else {
        m_known.remove(key);
    }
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

void DiskCache::remove(const QString &key)
{
    QMutexLocker locker(&m_lock);
    m_last.insert(key, ++m_sequence);
    m_known.remove(key);
    QFile::remove(fileName(key));
}

void DiskCache::removeAll()
{
    QMutexLocker locker(&m_lock);
    // Every write still waiting is dropped: none of their places is the last one any more.
    m_last.clear();
    m_known.clear();
    m_clearedAt = ++m_sequence;
    PrivateFiles::removeContents(m_directory);
}
