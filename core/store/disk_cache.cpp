#include "disk_cache.h"

#include "util/json_writable.h"

#include "private_files.h"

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
}

void DiskCache::waitForWorker() const
{
    m_worker.waitForDone();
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

std::optional<QJsonObject> DiskCache::loadEnvelope(const QString &key) const
{
    QMutexLocker locker(&m_lock);
    QFile file(fileName(key));
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        return std::nullopt;
    }
    return document.object();
}

void DiskCache::writeReserved(const QString &key, quint64 ticket, const QJsonObject &envelope)
{
    if (!isWritableJson(envelope)) {
        return;
    }
    const QByteArray text = QJsonDocument(envelope).toJson(QJsonDocument::Compact);
    QMutexLocker locker(&m_lock);
    if (m_last.value(key) != ticket) {
        return; // a later write or a removal came first
    }
    PrivateFiles::writeAtomically(fileName(key), text);
}

void DiskCache::remove(const QString &key)
{
    QMutexLocker locker(&m_lock);
    m_last.insert(key, ++m_sequence);
    QFile::remove(fileName(key));
}

void DiskCache::removeAll()
{
    QMutexLocker locker(&m_lock);
    // Every write still waiting is dropped: none of their places is the last one any more.
    m_last.clear();
    m_clearedAt = ++m_sequence;
    PrivateFiles::removeContents(m_directory);
}
