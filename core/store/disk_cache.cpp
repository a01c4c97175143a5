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
    PrivateFiles::makeFolder(m_directory);
    // Temporary files of writes that were killed before their rename.
    PrivateFiles::removeStaleTemporaries(m_directory);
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

void DiskCache::saveEnvelope(const QJsonObject &envelope, const QString &key)
{
    QMutexLocker locker(&m_lock);
    if (!isWritableJson(envelope)) {
        return;
    }
    PrivateFiles::writeAtomically(fileName(key),
                                  QJsonDocument(envelope).toJson(QJsonDocument::Compact));
}

void DiskCache::remove(const QString &key)
{
    QMutexLocker locker(&m_lock);
    QFile::remove(fileName(key));
}

void DiskCache::removeAll()
{
    QMutexLocker locker(&m_lock);
    PrivateFiles::removeContents(m_directory);
}
