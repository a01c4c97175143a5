#pragma once

#include "util/reference_time.h"

#include <QDateTime>
#include <QFuture>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QMutex>
#include <QPromise>
#include <QString>
#include <QThreadPool>

#include <functional>
#include <memory>
#include <optional>

// How a snapshot value is written to and read from JSON. By default through the value's own
// `QJsonValue toJson() const` and `static std::optional<T> fromJson(const QJsonValue &)`;
// specialize for other types.
template <typename T> struct SnapshotCodec {
    static QJsonValue write(const T &value) { return value.toJson(); }
    static std::optional<T> read(const QJsonValue &json) { return T::fromJson(json); }
};

template <typename T> struct SnapshotCodec<QList<T>> {
    static QJsonValue write(const QList<T> &values)
    {
        QJsonArray array;
        for (const T &value : values) {
            array.append(SnapshotCodec<T>::write(value));
        }
        return array;
    }
    static std::optional<QList<T>> read(const QJsonValue &json)
    {
        if (!json.isArray()) {
            return std::nullopt;
        }
        QList<T> out;
        for (const QJsonValue &element : json.toArray()) {
            auto value = SnapshotCodec<T>::read(element);
            if (!value) {
                return std::nullopt;
            }
            out.append(std::move(*value));
        }
        return out;
    }
};

template <> struct SnapshotCodec<QString> {
    static QJsonValue write(const QString &value) { return value; }
    static std::optional<QString> read(const QJsonValue &json)
    {
        return json.isString() ? std::optional<QString>(json.toString()) : std::nullopt;
    }
};

// The envelope of every snapshot: when it was saved, and the value.
template <typename Value> struct CachedValue {
    QDateTime savedAt;
    Value value;

    bool operator==(const CachedValue &) const = default;

    // {"savedAt": seconds since 2001, "value": ...}
    QJsonObject toJson() const
    {
        return {{QStringLiteral("savedAt"), ReferenceTime::seconds(savedAt)},
                {QStringLiteral("value"), SnapshotCodec<Value>::write(value)}};
    }
    static std::optional<CachedValue> fromJson(const QJsonObject &json)
    {
        const auto savedAt = ReferenceTime::date(json.value(QLatin1String("savedAt")));
        const QJsonValue raw = json.value(QLatin1String("value"));
        if (!savedAt || raw.isUndefined()) {
            return std::nullopt;
        }
        auto value = SnapshotCodec<Value>::read(raw);
        if (!value) {
            return std::nullopt;
        }
        return CachedValue{*savedAt, std::move(*value)};
    }
};

// The last known copy of each list, one small JSON file per key, so that the next start can
// show it before the service answers. Reads never fail: a missing, unreadable or undecodable
// file is no snapshot. Writes are atomic and their failures are ignored. Callable from any
// thread: the cache's lock guards only what it knows of its files, never the disk work or the
// JSON, so that a call never waits for another thread's read or write of a large list. Writes of
// one key are made one at a time, in the order asked for; a removal does not wait for a write of
// its key in progress (that write's file is taken away when it lands).
//
// A write whose value is the one the file already holds (a list polled again unchanged) leaves
// the file alone: only its time is newer, and the cache keeps that time in memory. Reads of the
// key give the newer time while the file is as the cache knows it, and the cache writes it into
// the file when it closes, so that the age of a snapshot reads the same after a restart. A
// process that ends without closing the cache leaves the older time: the copy then looks older
// than it is, never fresher.
//
// Large lists are read and written on the cache's own worker thread (`loadLater`, `saveLater`),
// so that the window does not wait for their JSON and the disk. Writes keep the order in which
// they were asked for: a write asked for later (whether through `save` or `saveLater`), or a
// removal, wins over an earlier `saveLater` still waiting, which is then dropped. Keys that name
// one file (see fileName) are one key: their writes keep one order, and a read of either gives
// the file's latest value.
class DiskCache
{
public:
    // Creates the folder (mode 0700) and its missing parents; a failure is ignored. Deletes the
    // stale temporary files of writes that did not finish (see PrivateFiles).
    explicit DiskCache(QString directory);
    // Waits for the writes still queued, then writes the newer times kept in memory.
    ~DiskCache();
    DiskCache(const DiskCache &) = delete;
    DiskCache &operator=(const DiskCache &) = delete;

    const QString &directory() const { return m_directory; }

    template <typename Value> std::optional<CachedValue<Value>> load(const QString &key) const
    {
        const auto envelope = loadEnvelope(key);
        return envelope ? CachedValue<Value>::fromJson(*envelope) : std::nullopt;
    }

    template <typename Value> void save(const Value &value, const QString &key, const QDateTime &at)
    {
        const quint64 ticket = reserve(key);
        writeReserved(key, ticket, CachedValue<Value>{at, value}.toJson());
    }

    // `load` on the worker thread; the future is awaited on the caller's thread.
    template <typename Value> QFuture<std::optional<CachedValue<Value>>> loadLater(QString key)
    {
        using Result = std::optional<CachedValue<Value>>;
        auto promise = std::make_shared<QPromise<Result>>();
        QFuture<Result> future = promise->future();
        promise->start();
        m_worker.start([this, promise, key = std::move(key)] {
            promise->addResult(load<Value>(key));
            promise->finish();
        });
        return future;
    }

    // `save` on the worker thread, in the order asked for: the value's place among the writes of
    // its key is taken now, on the caller's thread. Until the write lands (or gives way to a later
    // one), reads of the key give this value: the cache answers with what it was last given.
    template <typename Value> void saveLater(Value value, const QString &key, const QDateTime &at)
    {
        auto envelope =
            std::make_shared<const CachedValue<Value>>(CachedValue<Value>{at, std::move(value)});
        const quint64 ticket = reserve(key, [envelope] { return envelope->toJson(); });
        m_worker.start(
            [this, key, ticket, envelope] { writeReserved(key, ticket, envelope->toJson()); });
    }

    // Changes whenever a write of the key is asked for or the key is removed: a copy read while
    // it stayed the same is the latest one.
    quint64 version(const QString &key) const;

    // Blocks until the worker's queued reads and writes are done.
    void waitForWorker() const;

    // How many times the key's file was written (replaced or created) by this cache. For tests
    // and diagnostics.
    int fileWrites(const QString &key) const;

    // Runs on the writing thread just before a key's file is written. For tests.
    void setWriteHook(std::function<void(const QString &key)> hook);

    void remove(const QString &key);
    void removeAll();

    // The file of a key: every character outside [A-Za-z0-9._-] becomes "_", then ".json".
    QString fileName(const QString &key) const;

private:
    // What the cache knows of a key's file: a digest of its value, the time written in it, and
    // the time of the latest write of that same value (newer when the file was left alone).
    struct Known {
        QByteArray digest;
        QJsonValue fileSavedAt;
        QJsonValue savedAt;
    };

    // A value asked to be written and not written yet, as its envelope when read.
    using Pending = std::function<QJsonObject()>;

    std::optional<QJsonObject> loadEnvelope(const QString &key) const;
    // Takes the next place among the writes of the key; `pending` is what reads of the key give
    // until that write is done (none: the write is made now, on the caller's thread).
    quint64 reserve(const QString &key, Pending pending = {});
    // Writes the envelope unless a later write of the key was asked for, or the key was removed,
    // since its place was taken, or the file already holds the same value. Only the bookkeeping
    // is done with the lock held; the key's own write lock keeps its writes one at a time.
    void writeReserved(const QString &key, quint64 ticket, const QJsonObject &envelope);
    // The file's value, without its time.
    static QByteArray digest(const QJsonObject &envelope);
    // Writes the newer times of values left alone (with m_lock held).
    void writeNewerTimes();
    // Whether the key was removed after the last write of it that landed (with m_lock held).
    bool absent(const QString &key) const;
    // The lock that keeps the key's writes one at a time (with m_lock held).
    std::shared_ptr<QMutex> writeLock(const QString &key);

    const QString m_directory;
    mutable QMutex m_lock;
    quint64 m_sequence = 0;                // guarded by m_lock
    QHash<QString, quint64> m_last;        // the last place taken per key; guarded by m_lock
    quint64 m_clearedAt = 0;               // the place of the last removeAll; guarded by m_lock
    mutable QHash<QString, Known> m_known; // guarded by m_lock
    QHash<QString, int> m_fileWrites;      // guarded by m_lock
    QHash<QString, quint64> m_removedAt;   // the place of the key's last removal; guarded by m_lock
    QHash<QString, quint64> m_writtenAt;   // the place of the last write landed; guarded by m_lock
    QHash<QString, std::shared_ptr<QMutex>> m_writeLocks; // guarded by m_lock
    // The key's latest `saveLater` not written yet, with its place; guarded by m_lock.
    QHash<QString, std::pair<quint64, Pending>> m_pending;
    std::function<void(const QString &)> m_writeHook;
    mutable QThreadPool m_worker; // one thread, so that its tasks run in order
};

// "[^A-Za-z0-9._-]" replaced by "_", one per code point.
QString safeFileName(const QString &key);
// False for a value that JSON cannot hold (a non-finite number, an undefined value).
bool isWritableJson(const QJsonValue &value);
