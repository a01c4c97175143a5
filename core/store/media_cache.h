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
class MediaCache
{
public:
    // Creates the folder (mode 0700) and its missing parents; a failure is ignored. `now` is the
    // clock of the last-use times (the current time by default). Deletes the stale temporary
    // files of writes that did not finish (see PrivateFiles).
    MediaCache(QString directory, std::int64_t byteLimit, std::function<QDateTime()> now = {});

    const QString &directory() const { return m_directory; }

    // The file of a key, or nothing; a hit refreshes its last use, and an entry whose file has
    // gone is dropped.
    std::optional<QString> file(const QString &key);
    // Writes the data under the key and returns the file's path. Fails (nothing, with `error`
    // set) when the data cannot be written, or when it alone is larger than the cap: such an
    // item is not kept, and an earlier file of the key stays as it was.
    std::optional<QString> store(const QByteArray &data, const QString &key,
                                 const QDateTime &created, QString *error = nullptr);
    void remove(const QString &key);
    void removeAll();
    // Deletes every file stored `days` or more whole calendar days (local time zone) before
    // `now`.
    void purgeExpired(const QDateTime &now, int days);

    // Whole days from one time to another in the local calendar: 23 hours are 0 days.
    static int wholeDays(const QDateTime &from, const QDateTime &to);

private:
    struct Entry;
    const QString m_directory;
    const std::int64_t m_byteLimit;
    const std::function<QDateTime()> m_now;
    QMutex m_lock;
};
