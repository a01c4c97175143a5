#pragma once

#include "util/reference_time.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QMutex>
#include <QString>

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
// file is no snapshot. Writes are atomic and their failures are ignored. One lock serializes
// every operation; callable from any thread.
class DiskCache
{
public:
    // Creates the folder (mode 0700) and its missing parents; a failure is ignored. Deletes the
    // stale temporary files of writes that did not finish (see PrivateFiles).
    explicit DiskCache(QString directory);

    const QString &directory() const { return m_directory; }

    template <typename Value> std::optional<CachedValue<Value>> load(const QString &key) const
    {
        const auto envelope = loadEnvelope(key);
        return envelope ? CachedValue<Value>::fromJson(*envelope) : std::nullopt;
    }

    template <typename Value> void save(const Value &value, const QString &key, const QDateTime &at)
    {
        saveEnvelope(CachedValue<Value>{at, value}.toJson(), key);
    }

    void remove(const QString &key);
    void removeAll();

    // The file of a key: every character outside [A-Za-z0-9._-] becomes "_", then ".json".
    QString fileName(const QString &key) const;

private:
    std::optional<QJsonObject> loadEnvelope(const QString &key) const;
    void saveEnvelope(const QJsonObject &envelope, const QString &key);

    const QString m_directory;
    mutable QMutex m_lock;
};

// "[^A-Za-z0-9._-]" replaced by "_", one per code point.
QString safeFileName(const QString &key);
// False for a value that JSON cannot hold (a non-finite number, an undefined value).
bool isWritableJson(const QJsonValue &value);
