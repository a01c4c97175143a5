#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QTimeZone>

#include <optional>

// Rules about time. None of them reads the clock: the current time is always an argument, and
// the time zone of the user's calendar is an argument that defaults to the system's zone.

namespace DateDisplay {

// The zone of service timestamps that carry none.
inline constexpr const char *serviceTimeZoneId = "America/Toronto";

// Reads a service timestamp: RFC 3339 with or without fractional seconds ("Z" or an offset
// with a colon), else "yyyy-MM-ddTHH:mm:ss" or "yyyy-MM-ddTHH:mm" as wall-clock time in
// Toronto. Nothing when the text has none of these exact forms or names no real date.
std::optional<QDateTime> parseISO(const QString &text);
// Reads the RFC 3339 internet date-time form only: date, "T", time with seconds, optional
// fractional seconds, and "Z" or an offset with a colon. Nothing for any other text (no
// trimming, no zone-less form).
std::optional<QDateTime> parseInternetDateTime(const QString &text);

// The short date text of a list row, in the language's conventions: the time alone on the
// day of `now`; the named relative day ("hier", "yesterday", "ayer") on the day before;
// otherwise day, abbreviated month, year and time.
QString relative(const QDateTime &date, const QDateTime &now, const QString &language,
                 const QTimeZone &zone = QTimeZone::systemTimeZone());

} // namespace DateDisplay

namespace DurationFormat {
// "m:ss" under an hour, "h:mm:ss" from an hour; a negative count shows as 0:00.
QString string(qint64 seconds);
} // namespace DurationFormat

namespace Paging {

// The offset of the next older page: `current - limit`, never below 0.
qint64 olderOffset(qint64 current, qint64 limit);
// True when no older page remains (the offset is 0).
bool isComplete(qint64 offset);

// Whole calendar days fully elapsed from `from` to `to` in the Gregorian calendar of `zone`
// (negative when `to` is earlier); nothing when either time is invalid.
std::optional<qint64> wholeDays(const QDateTime &from, const QDateTime &to, const QTimeZone &zone);

template <typename Row> struct Trimmed {
    QList<Row> rows;
    qint64 offset = 0;
};

// Drops the rows dated `days` whole days or more before `now` and raises the offset by the
// number dropped. Rows without a date, or whose age cannot be counted, stay. Rows and dates
// are paired by position; rows beyond the shorter list are left out without being counted.
template <typename Row>
Trimmed<Row> trim(const QList<Row> &rows, const QList<std::optional<QDateTime>> &dates,
                  const QDateTime &now, qint64 offset, qint64 days,
                  const QTimeZone &zone = QTimeZone::systemTimeZone())
{
    Trimmed<Row> result;
    result.offset = offset;
    const qsizetype paired = std::min(rows.size(), dates.size());
    for (qsizetype i = 0; i < paired; ++i) {
        const std::optional<QDateTime> &date = dates.at(i);
        const std::optional<qint64> age = date ? wholeDays(*date, now, zone) : std::nullopt;
        if (age && *age >= days)
            ++result.offset;
        else
            result.rows.append(rows.at(i));
    }
    return result;
}

// trim() of rows that carry their own date as ISO 8601 text in `date`; a date that does not
// parse counts as none, so its row stays.
template <typename Row>
Trimmed<Row> trimDated(const QList<Row> &rows, const QDateTime &now, qint64 offset, qint64 days,
                       const QTimeZone &zone = QTimeZone::systemTimeZone())
{
    QList<std::optional<QDateTime>> dates;
    dates.reserve(rows.size());
    for (const Row &row : rows)
        dates.append(DateDisplay::parseISO(row.date));
    return trim(rows, dates, now, offset, days, zone);
}

} // namespace Paging

namespace CacheAge {

inline constexpr double contacts = 900;
// The company directory: colleagues come and go, and their line states are watched.
inline constexpr double extensions = 900;
inline constexpr double calls = 60;
inline constexpr double voicemail = 60;
inline constexpr double messages = 30;
inline constexpr double smsStatus = 300;

// A snapshot is stale once it is at least `maxAge` seconds old; without a limit it never is,
// and one saved in the future is fresh.
bool isStale(const QDateTime &savedAt, const QDateTime &now, std::optional<double> maxAge);

} // namespace CacheAge
