#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QMutex>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

// Downloaded media (voicemail audio) as files in one folder, with an "index.json" recording each
// file's size, the time it was stored (kept here: Linux cannot set a file's creation time) and
// its last use. The recorded sizes never add up to more than the cap: storing evicts the least
// recently used files. One lock serializes every operation; callable from any thread.
//
// The cache works on one folder at a time, or on none (see open and close): the application
// gives each account a folder of its own. Closed, it finds nothing, stores nothing and removes
// nothing.
class MediaCache
{
public:
    // On no folder until `open`. `now` is the clock of the last-use times (the current time by
    // default).
    explicit MediaCache(std::int64_t byteLimit, std::function<QDateTime()> now = {});
    // On `directory` (see open).
    MediaCache(QString directory, std::int64_t byteLimit, std::function<QDateTime()> now = {});

    // Works on `directory` from now on: creates it (mode 0700) and its missing parents, a failure
    // ignored, and deletes the stale temporary files of writes that did not finish (see
    // PrivateFiles).
    void open(const QString &directory);
    // Works on no folder from now on.
    void close();
    // The folder in use; empty when closed.
    QString directory() const;

    // The file of a key, or nothing; a hit refreshes its last use, and an entry whose file has
    // gone is dropped.
    std::optional<QString> file(const QString &key);
    // Whether the key's file is stored, without counting as a use: nothing is written.
    bool contains(const QString &key) const;
    // Writes the data under the key and returns the file's path. Fails (nothing, with `error`
    // set) when the cache is closed, when the data cannot be written, or when it alone is larger
    // than the cap: such an item is not kept, and an earlier file of the key stays as it was.
    std::optional<QString> store(const QByteArray &data, const QString &key,
                                 const QDateTime &created, QString *error = nullptr);
    // The index is written only when something was removed: a call that changes nothing
    // touches no file.
    void remove(const QString &key);
    void removeAll();
    // Deletes every file stored `days` or more whole calendar days (local time zone) before
    // `now`.
    void purgeExpired(const QDateTime &now, int days);

    // Whole days from one time to another in the local calendar: 23 hours are 0 days.
    static int wholeDays(const QDateTime &from, const QDateTime &to);

private:
    struct Entry;
    const std::int64_t m_byteLimit;
    const std::function<QDateTime()> m_now;
    mutable QMutex m_lock;
    QString m_directory; // empty: closed; guarded by m_lock
};
