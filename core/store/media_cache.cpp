/*
 * Keeps a folder of media files within a byte limit, with the index on disk as the only record of
 * what is stored. Lookups, stores and removals take the lock, read the whole index from disk and,
 * if they change it, write it back whole; between calls only the folder's path stays in memory.
 * Files are written or deleted before the index is saved, so an interruption can leave an entry
 * whose file is gone, which lookups treat as a miss. An empty folder path means closed and ends
 * each operation early.
 */
#include "media_cache.h"

#include "disk_cache.h"
#include "private_files.h"
#include "util/reference_time.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QUuid>

#include <algorithm>
#include <vector>

// The name is relative to the folder in use. The size is the one recorded when the item was
// stored; eviction adds up these figures and does not measure the files again.
struct MediaCache::Entry {
    QString name;
    std::int64_t bytes = 0;
    QDateTime created;
    QDateTime used;
};

// The index is kept as an ordered list of (key, entry) pairs, in the order the file lists them.
namespace {

std::optional<std::int64_t> integer(const QJsonValue &value)
{
    if (!value.isDouble()) {
        return std::nullopt;
    }
    const double number = value.toDouble();
    if (std::trunc(number) != number || std::fabs(number) > 9.0e15) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(number);
}

} // namespace

namespace MediaIndex {

QString path(const QString &directory)
{
    return directory + QStringLiteral("/index.json");
}

// A template because Entry is private to MediaCache: its members can pass the type in, while these
// free functions could not name it. A missing or malformed file gives an empty index, the same
// result as a cache with no items.
template <typename EntryT> std::vector<std::pair<QString, EntryT>> read(const QString &directory)
{
    std::vector<std::pair<QString, EntryT>> index;
    QFile file(path(directory));
    if (!file.open(QIODevice::ReadOnly)) {
        return index;
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        return index;
    }
    const QJsonObject object = document.object();
    for (auto it = object.begin(); it != object.end(); ++it) {
        const QJsonObject entry = it.value().toObject();
        const QJsonValue name = entry.value(QLatin1String("name"));
        const auto bytes = integer(entry.value(QLatin1String("bytes")));
        const auto created = ReferenceTime::date(entry.value(QLatin1String("created")));
        const auto used = ReferenceTime::date(entry.value(QLatin1String("used")));
        if (!it.value().isObject() || !name.isString() || !bytes || !created || !used) {
            // One bad entry makes the whole index unreadable, as a strict decoder would.
            return {};
        }
        index.push_back({it.key(), EntryT{name.toString(), *bytes, *created, *used}});
    }
    return index;
}

// Keys must be unique here, since inserting a key twice into a JSON object keeps only the last
// entry. That is why storing erases a key's earlier entry before adding the new one.
template <typename EntryT>
void write(const QString &directory, const std::vector<std::pair<QString, EntryT>> &index)
{
    QJsonObject object;
    for (const auto &[key, entry] : index) {
        object.insert(
            key, QJsonObject{{QStringLiteral("name"), entry.name},
                             {QStringLiteral("bytes"), static_cast<double>(entry.bytes)},
                             {QStringLiteral("created"), ReferenceTime::seconds(entry.created)},
                             {QStringLiteral("used"), ReferenceTime::seconds(entry.used)}});
    }
    PrivateFiles::writeAtomically(path(directory),
                                  QJsonDocument(object).toJson(QJsonDocument::Compact));
}

template <typename EntryT>
auto find(std::vector<std::pair<QString, EntryT>> &index, const QString &key)
{
    return std::find_if(index.begin(), index.end(),
                        [&key](const auto &pair) { return pair.first == key; });
}

} // namespace MediaIndex

MediaCache::MediaCache(std::int64_t byteLimit, std::function<QDateTime()> now)
    : m_byteLimit(byteLimit),
      m_now(now ? std::move(now) : [] { return QDateTime::currentDateTimeUtc(); })
{}

MediaCache::MediaCache(QString directory, std::int64_t byteLimit, std::function<QDateTime()> now)
    : MediaCache(byteLimit, std::move(now))
{
    open(directory);
}

// The folder must exist before anything is stored, and making it touches no shared state, so it
// comes before the lock.
void MediaCache::open(const QString &directory)
{
    PrivateFiles::makeFolder(directory);
    QMutexLocker locker(&m_lock);
    m_directory = directory;
    // Temporary files of writes that were killed before their rename; a stored item whose
    // name looks like one (its key began with ".") is not one of them.
    QSet<QString> stored;
    for (const auto &[key, entry] : MediaIndex::read<Entry>(m_directory)) {
        stored.insert(entry.name);
    }
    PrivateFiles::removeStaleTemporaries(m_directory, stored);
}

// Files and index stay on disk, so opening the same folder again finds the items as they were.
void MediaCache::close()
{
    QMutexLocker locker(&m_lock);
    m_directory.clear();
}

QString MediaCache::directory() const
{
    QMutexLocker locker(&m_lock);
    return m_directory;
}

std::optional<QString> MediaCache::file(const QString &key)
{
    QMutexLocker locker(&m_lock);
    if (m_directory.isEmpty())
        return std::nullopt;
    auto index = MediaIndex::read<Entry>(m_directory);
    auto found = MediaIndex::find(index, key);
    if (found == index.end()) {
        return std::nullopt;
    }
    const QString path = m_directory + QLatin1Char('/') + found->second.name;
    if (QFileInfo::exists(path)) {
        // The new time is saved at once, so the eviction order survives a restart; each hit
        // therefore costs one write of the index.
        found->second.used = m_now();
        MediaIndex::write(m_directory, index);
        return path;
    }
    // Dropping the entry also takes its bytes out of the total that the next store compares with
    // the limit.
    index.erase(found);
    MediaIndex::write(m_directory, index);
    return std::nullopt;
}

// An entry whose file has gone counts as absent but stays in the index, as this call is const;
// file() is the one that drops it.
bool MediaCache::contains(const QString &key) const
{
    QMutexLocker locker(&m_lock);
    if (m_directory.isEmpty())
        return false;
    const auto index = MediaIndex::read<Entry>(m_directory);
    const auto found = std::find_if(index.cbegin(), index.cend(),
                                    [&key](const auto &pair) { return pair.first == key; });
    return found != index.cend() &&
           QFileInfo::exists(m_directory + QLatin1Char('/') + found->second.name);
}

std::optional<QString> MediaCache::store(const QByteArray &data, const QString &key,
                                         const QDateTime &created, QString *error)
{
    QMutexLocker locker(&m_lock);
    if (m_directory.isEmpty()) {
        if (error) {
            *error = QStringLiteral("no folder in use");
        }
        return std::nullopt;
    }
    // Tested before anything is deleted, so an oversized item costs neither the key's earlier file
    // nor any other. With a limit of 100 bytes, 100 are accepted and 101 refused.
    if (data.size() > m_byteLimit) {
        if (error) {
            *error = QStringLiteral("larger than the whole media cache");
        }
        return std::nullopt;
    }
    auto index = MediaIndex::read<Entry>(m_directory);
    auto found = MediaIndex::find(index, key);
    // The replaced item leaves the index before the total is summed; otherwise its bytes would
    // count along with the new ones and could evict files needlessly.
    if (found != index.end()) {
        QFile::remove(m_directory + QLatin1Char('/') + found->second.name);
        index.erase(found);
    }
    QString name = safeFileName(key);
    // A random name works because lookups go from the key to the name through the index, and never
    // derive the name from the key.
    if (name.isEmpty()) {
        name = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    }
    // "." and ".." would name the folder itself or its parent.
    if (name == QLatin1String(".") || name == QLatin1String("..") ||
        name == QLatin1String("index.json")) {
        // Gives "_", "__" and "index_json", so an item can neither address a folder nor overwrite
        // the index.
        name.replace(QLatin1Char('.'), QLatin1Char('_'));
    }
    const QString path = m_directory + QLatin1Char('/') + name;
    if (!PrivateFiles::writeAtomically(path, data, error)) {
        // The index is not touched; a stale entry is dropped by the next lookup.
        return std::nullopt;
    }
    index.push_back({key, Entry{name, data.size(), created, m_now()}});

    // Evict the least recently used until the total fits; the new entry, used last, goes last.
    std::int64_t total = 0;
    for (const auto &pair : index) {
        total += pair.second.bytes;
    }
    if (total > m_byteLimit) {
        // Sorting a copy leaves the index in its own order and lets entries be erased from it
        // during the loop. With a limit of 100 and sizes 40 (oldest), 50 and a new 30, the total
        // is 120; evicting the 40 leaves 80 and the loop stops. On equal times the stable sort
        // keeps the new entry last, as it was appended last.
        auto order = index;
        std::stable_sort(order.begin(), order.end(), [](const auto &a, const auto &b) {
            return a.second.used < b.second.used;
        });
        for (const auto &[evictedKey, entry] : order) {
            if (total <= m_byteLimit) {
                break;
            }
            QFile::remove(m_directory + QLatin1Char('/') + entry.name);
            total -= entry.bytes;
            index.erase(MediaIndex::find(index, evictedKey));
        }
    }
    MediaIndex::write(m_directory, index);
    return path;
}

// The file goes before its entry: if the work stops in between, the entry left over is dropped by
// a later lookup, whereas the other order would leave a file that no entry counts.
void MediaCache::remove(const QString &key)
{
    QMutexLocker locker(&m_lock);
    if (m_directory.isEmpty())
        return;
    auto index = MediaIndex::read<Entry>(m_directory);
    auto found = MediaIndex::find(index, key);
    if (found == index.end())
        return;
    QFile::remove(m_directory + QLatin1Char('/') + found->second.name);
    index.erase(found);
    MediaIndex::write(m_directory, index);
}

// The index is deleted along with the media, and a missing index reads as empty, so the folder can
// be used again at once.
void MediaCache::removeAll()
{
    QMutexLocker locker(&m_lock);
    if (m_directory.isEmpty())
        return;
    PrivateFiles::removeContents(m_directory);
}

// Starts from the difference in dates, then takes one day back towards zero if the last day is not
// complete. Monday 20:00 to Tuesday 19:00 differs by one date, but Monday plus one day is Tuesday
// 20:00, which is later, so the result is 0. Days follow the calendar, so noon to noon is one day
// even when the clocks change in between.
int MediaCache::wholeDays(const QDateTime &from, const QDateTime &to)
{
    const QDateTime a = from.toLocalTime();
    const QDateTime b = to.toLocalTime();
    qint64 days = a.date().daysTo(b.date());
    if (days > 0 && a.addDays(days) > b) {
        --days;
    } else if (days < 0 && a.addDays(days) < b) {
        ++days;
    }
    // The bounds keep the narrowing to int from overflowing for dates very far apart.
    return static_cast<int>(std::clamp<qint64>(days, -1000000, 1000000));
}

void MediaCache::purgeExpired(const QDateTime &now, int days)
{
    QMutexLocker locker(&m_lock);
    if (m_directory.isEmpty())
        return;
    auto index = MediaIndex::read<Entry>(m_directory);
    // Age counts from the storing time, not the last use, so a file played recently still expires.
    // With 30 days, an item stored on 1 March at 12:00 stays on 31 March at 11:00 (29 whole days)
    // and goes at 12:00. The predicate also deletes the file, which works because it runs once per
    // entry.
    const auto removed = std::erase_if(index, [&](const auto &pair) {
        if (wholeDays(pair.second.created, now) < days) {
            return false;
        }
        QFile::remove(m_directory + QLatin1Char('/') + pair.second.name);
        return true;
    });
    if (removed > 0)
        MediaIndex::write(m_directory, index);
}
