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
// The cache works on one folder at a time, or on none (see open and close): the application
// gives each account a folder of its own and opens it only once it knows whose session it is, so
// that nothing one account wrote is ever read into another's. A write, removal or read lands in
// the folder in use when it was asked for, even when another is in use by the time it runs.
// Closed, the cache reads nothing and drops the writes and removals asked for.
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
    // On no folder until `open`.
    DiskCache();
    // On `directory` (see open).
    explicit DiskCache(QString directory);
    // Waits for the writes still queued, then writes the newer times kept in memory.
    ~DiskCache();
    DiskCache(const DiskCache &) = delete;
    DiskCache &operator=(const DiskCache &) = delete;

    // Works on `directory` from now on: creates it (mode 0700) and its missing parents, a failure
    // ignored, and deletes the stale temporary files of writes that did not finish (see
    // PrivateFiles).
    void open(const QString &directory);
    // Works on no folder from now on: reads give nothing, writes and removals are dropped.
    void close();
    bool isOpen() const;
    // The folder in use; empty when closed.
    QString directory() const;

    template <typename Value> std::optional<CachedValue<Value>> load(const QString &key) const
    {
        const auto envelope = loadEnvelope(key);
        return envelope ? CachedValue<Value>::fromJson(*envelope) : std::nullopt;
    }

    template <typename Value> void save(const Value &value, const QString &key, const QDateTime &at)
    {
        if (const std::optional<Place> place = reserve(key))
            writeReserved(key, *place, CachedValue<Value>{at, value}.toJson());
    }

    // `load` on the worker thread, from the folder in use now; the future is awaited on the
    // caller's thread.
    template <typename Value> QFuture<std::optional<CachedValue<Value>>> loadLater(QString key)
    {
        using Result = std::optional<CachedValue<Value>>;
        auto promise = std::make_shared<QPromise<Result>>();
        QFuture<Result> future = promise->future();
        promise->start();
        m_worker.start([this, promise, file = pathOf(key)] {
            const auto envelope = file ? loadEnvelopeAt(*file) : std::nullopt;
            promise->addResult(envelope ? CachedValue<Value>::fromJson(*envelope) : std::nullopt);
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
        const std::optional<Place> place = reserve(key, [envelope] { return envelope->toJson(); });
        if (!place)
            return;
        m_worker.start([this, key, place = *place, envelope] {
            writeReserved(key, place, envelope->toJson());
        });
    }

    // Changes whenever a write of the key is asked for, the key is removed, or another folder (or
    // none) is taken: a copy read while it stayed the same is the latest one.
    quint64 version(const QString &key) const;

    // Blocks until the worker's queued reads and writes are done.
    void waitForWorker() const;

    // How many times the key's file in the folder in use was written (replaced or created) by this
    // cache. For tests and diagnostics.
    int fileWrites(const QString &key) const;

    // Runs on the writing thread just before a key's file is written. For tests.
    void setWriteHook(std::function<void(const QString &key)> hook);

    void remove(const QString &key);
    // Deletes everything in the folder in use (the folder itself stays).
    void removeAll();

    // The file of a key in the folder in use (empty when closed): every character outside
    // [A-Za-z0-9._-] becomes "_", then ".json".
    QString fileName(const QString &key) const;

private:
    // What the cache knows of a file: a digest of its value, the time written in it, and the time
    // of the latest write of that same value (newer when the file was left alone).
    struct Known {
        QByteArray digest;
        QJsonValue fileSavedAt;
        QJsonValue savedAt;
    };
    // A write's file and its place among the writes of that file.
    struct Place {
        QString file;
        quint64 ticket = 0;
    };

    // A value asked to be written and not written yet, as its envelope when read.
    using Pending = std::function<QJsonObject()>;

    // The key's file in the folder in use; nothing when closed.
    std::optional<QString> pathOf(const QString &key) const;
    std::optional<QString> pathOfLocked(const QString &key) const;
    std::optional<QJsonObject> loadEnvelope(const QString &key) const;
    std::optional<QJsonObject> loadEnvelopeAt(const QString &file) const;
    // Takes the next place among the writes of the key's file in the folder in use (none when
    // closed); `pending` is what reads of the key give until that write is done (none: the write
    // is made now, on the caller's thread).
    std::optional<Place> reserve(const QString &key, Pending pending = {});
    // Writes the envelope unless a later write of the file was asked for, or the file was
    // removed, since its place was taken, or the file already holds the same value. Only the
    // bookkeeping is done with the lock held; the file's own write lock keeps its writes one at a
    // time.
    void writeReserved(const QString &key, const Place &place, const QJsonObject &envelope);
    // The file's value, without its time.
    static QByteArray digest(const QJsonObject &envelope);
    // Writes the newer times of values left alone (with m_lock held).
    void writeNewerTimes();
    // The place of the last removeAll of the file's folder (with m_lock held).
    quint64 clearedAt(const QString &file) const;
    // Whether the file was removed after the last write of it that landed (with m_lock held).
    bool absent(const QString &file) const;
    // The lock that keeps the file's writes one at a time (with m_lock held).
    std::shared_ptr<QMutex> writeLock(const QString &file);

    // Every table below is keyed by the file's path.
    mutable QMutex m_lock;
    QString m_directory;                   // empty: closed; guarded by m_lock
    quint64 m_sequence = 0;                // guarded by m_lock
    quint64 m_openedAt = 0;                // the place of the last open or close; guarded by m_lock
    QHash<QString, quint64> m_last;        // the last place taken per file; guarded by m_lock
    QHash<QString, quint64> m_clearedAt;   // the place of a folder's last removeAll; m_lock
    mutable QHash<QString, Known> m_known; // guarded by m_lock
    QHash<QString, int> m_fileWrites;      // guarded by m_lock
    QHash<QString, quint64> m_removedAt; // the place of the file's last removal; guarded by m_lock
    QHash<QString, quint64> m_writtenAt; // the place of the last write landed; guarded by m_lock
    QHash<QString, std::shared_ptr<QMutex>> m_writeLocks; // guarded by m_lock
    // The file's latest `saveLater` not written yet, with its place; guarded by m_lock.
    QHash<QString, std::pair<quint64, Pending>> m_pending;
    std::function<void(const QString &)> m_writeHook;
    mutable QThreadPool m_worker; // one thread, so that its tasks run in order
};

// "[^A-Za-z0-9._-]" replaced by "_", one per code point.
QString safeFileName(const QString &key);
// False for a value that JSON cannot hold (a non-finite number, an undefined value).
bool isWritableJson(const QJsonValue &value);
