/*
 * Turns timestamp text into UTC times, renders times through ICU for a language and zone, and does
 * the arithmetic of durations, page offsets, elapsed days and cache ages. Parsing tries the form
 * that carries its own offset first, then falls back to Toronto wall-clock time. Rendering takes
 * its ICU objects from a per-thread cache, and their shared calendar is set to a new time before
 * each reading. ICU reports errors through a status handed from call to call, so one test after
 * several calls covers them all.
 */
#include "date_rules.h"

#include <QHash>
#include <QRegularExpression>
#include <QtNumeric>

#include <unicode/basictz.h>
#include <unicode/calendar.h>
#include <unicode/dtptngen.h>
#include <unicode/gregocal.h>
#include <unicode/reldatefmt.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <limits>
#include <memory>

namespace {

QString fromIcuString(const icu::UnicodeString &text)
{
    // Both libraries hold UTF-16, so the units are copied unchanged. The length is passed because
    // ICU's buffer need not end in a null.
    return QString(reinterpret_cast<const QChar *>(text.getBuffer()), text.length());
}

icu::UnicodeString toIcuString(const QString &text)
{
    return icu::UnicodeString(reinterpret_cast<const char16_t *>(text.utf16()),
                              static_cast<int32_t>(text.size()));
}

// The ICU zone with the same identifier as a Qt zone; the machine's zone when ICU does not
// know the identifier.
std::unique_ptr<icu::TimeZone> icuZone(const QTimeZone &zone)
{
    std::unique_ptr<icu::TimeZone> result(
        icu::TimeZone::createTimeZone(toIcuString(QString::fromUtf8(zone.id()))));
    // For an identifier it does not know, ICU returns a placeholder zone that behaves as GMT, not
    // null, hence the comparison.
    if (*result == icu::TimeZone::getUnknown())
        result.reset(icu::TimeZone::detectHostTimeZone());
    return result;
}

UDate toUDate(const QDateTime &time)
{
    return static_cast<UDate>(time.toMSecsSinceEpoch());
}

int fieldOf(const QRegularExpressionMatch &match, int group)
{
    // A group that took no part in the match captures an empty string, which converts to 0: this
    // is how "10:15" gets its zero seconds.
    return match.captured(group).toInt();
}

} // namespace

std::optional<QDateTime> DateDisplay::parseInternetDateTime(const QString &text)
{
    // Per thread: timestamps are read on any thread.
    thread_local const QRegularExpression form(QStringLiteral(
        "^([0-9]{4})-([0-9]{2})-([0-9]{2})T([0-9]{2}):([0-9]{2}):([0-9]{2})(?:\\.([0-9]+))?"
        "(Z|[+-][0-9]{2}:[0-9]{2})$"));
    const QRegularExpressionMatch match = form.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    const QDate date(fieldOf(match, 1), fieldOf(match, 2), fieldOf(match, 3));
    // Pads or cuts the fraction to milliseconds: "5" becomes "500", "123456" becomes "123", and no
    // fraction gives "000".
    const QString fraction = (match.captured(7) + QStringLiteral("000")).left(3);
    const QTime time(fieldOf(match, 4), fieldOf(match, 5), fieldOf(match, 6), fraction.toInt());
    // The pattern checks only the count of digits; this refuses February 30, hour 24 or second 60.
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    int offsetSeconds = 0;
    const QString zone = match.captured(8);
    if (zone != QLatin1String("Z")) {
        const int hours = zone.mid(1, 2).toInt();
        const int minutes = zone.mid(4, 2).toInt();
        if (hours > 23 || minutes > 59)
            return std::nullopt;
        offsetSeconds =
            (hours * 3600 + minutes * 60) * (zone.startsWith(QLatin1Char('-')) ? -1 : 1);
    }
    // UTC is local time minus the offset: 12:00-05:00 has an offset of -18000 seconds, so 18000
    // are added and the result is 17:00 UTC.
    return QDateTime(date, time, Qt::UTC).addSecs(-offsetSeconds);
}

namespace {

std::optional<QDateTime> parseServiceLocalTime(const QString &text)
{
    // Per thread: timestamps are read on any thread.
    thread_local const QRegularExpression form(
        QStringLiteral("^([0-9]{4})-([0-9]{2})-([0-9]{2})T([0-9]{2}):([0-9]{2})(?::([0-9]{2}))?$"));
    const QRegularExpressionMatch match = form.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    const QDate date(fieldOf(match, 1), fieldOf(match, 2), fieldOf(match, 3));
    const QTime time(fieldOf(match, 4), fieldOf(match, 5), fieldOf(match, 6));
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    // The wall-clock time as if it were UTC, then shifted by Toronto's offset at that time.
    const qint64 wall = QDateTime(date, time, Qt::UTC).toMSecsSinceEpoch();
    std::unique_ptr<icu::TimeZone> toronto(
        icu::TimeZone::createTimeZone(icu::UnicodeString(DateDisplay::serviceTimeZoneId)));
    // Resolving skipped and repeated local times is an operation of BasicTimeZone, while the
    // factory returns the more general type.
    const auto *basic = dynamic_cast<const icu::BasicTimeZone *>(toronto.get());
    if (!basic)
        return std::nullopt;
    // A time skipped when clocks go forward (02:30 on the spring change) is read with the
    // offset in force before the change, which lands after it (03:30 daylight time); a time
    // repeated when clocks go back is read as its first occurrence (daylight time).
    int32_t raw = 0;
    int32_t dst = 0;
    UErrorCode status = U_ZERO_ERROR;
    basic->getOffsetFromLocal(static_cast<UDate>(wall), UCAL_TZ_LOCAL_FORMER, UCAL_TZ_LOCAL_FORMER,
                              raw, dst, status);
    if (U_FAILURE(status))
        return std::nullopt;
    // ICU's offsets are milliseconds east of UTC: noon in January has raw -18000000 and dst 0,
    // which gives 17:00 UTC.
    return QDateTime::fromMSecsSinceEpoch(wall - raw - dst, Qt::UTC);
}

// Formatters are costly to build: each thread keeps those it has made, per language and zone.
struct Formatters {
    std::unique_ptr<icu::SimpleDateFormat> time;
    std::unique_ptr<icu::SimpleDateFormat> full;
    std::unique_ptr<icu::RelativeDateTimeFormatter> relative;
    // Working object that dayOf moves to another time at each call; its value between calls means
    // nothing.
    std::unique_ptr<icu::Calendar> calendar;
};

// Lets ICU pick the locale's own pattern for a skeleton, which names the wanted fields but not
// their order or punctuation. Returns null on failure.
std::unique_ptr<icu::SimpleDateFormat> formatterFor(icu::DateTimePatternGenerator &generator,
                                                    const char *skeleton, const icu::Locale &locale,
                                                    const icu::TimeZone &zone)
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString pattern = generator.getBestPattern(skeleton, status);
    // A failed pattern lookup needs no test of its own: ICU calls given a status that already
    // holds an error leave it in place.
    auto format = std::make_unique<icu::SimpleDateFormat>(pattern, locale, status);
    if (U_FAILURE(status))
        return nullptr;
    format->setTimeZone(zone);
    return format;
}

// The result belongs to the calling thread's cache and must not be deleted or handed to another
// thread. Entries are never removed, so the pointer holds until the thread ends. A failure returns
// null and is not cached, so the next call tries again.
Formatters *formattersFor(const QString &language, const QTimeZone &zone)
{
    thread_local QHash<QString, std::shared_ptr<Formatters>> cache;
    const QString key = language + QLatin1Char('|') + QString::fromUtf8(zone.id());
    if (auto found = cache.constFind(key); found != cache.constEnd())
        return found->get();

    // The language's conventions, always with the Gregorian calendar.
    icu::Locale locale(language.toUtf8().constData());
    UErrorCode status = U_ZERO_ERROR;
    locale.setKeywordValue("calendar", "gregorian", status);
    const std::unique_ptr<icu::TimeZone> icuTimeZone = icuZone(zone);
    std::unique_ptr<icu::DateTimePatternGenerator> generator(
        icu::DateTimePatternGenerator::createInstance(locale, status));
    if (U_FAILURE(status))
        return nullptr;
    auto made = std::make_shared<Formatters>();
    // In a skeleton "j" stands for the hour in the locale's preferred cycle, so the same request
    // gives a 12-hour or a 24-hour time.
    made->time = formatterFor(*generator, "jm", locale, *icuTimeZone);
    made->full = formatterFor(*generator, "yMMMdjm", locale, *icuTimeZone);
    made->relative = std::make_unique<icu::RelativeDateTimeFormatter>(
        locale, nullptr, UDAT_STYLE_LONG, UDISPCTX_CAPITALIZATION_NONE, status);
    made->calendar = std::make_unique<icu::GregorianCalendar>(*icuTimeZone, locale, status);
    if (U_FAILURE(status) || !made->time || !made->full)
        return nullptr;
    cache.insert(key, made);
    return made.get();
}

// A calendar date without time of day, compared field by field. The era is needed because ICU
// counts years within it: 1 BC and AD 1 are both year 1.
struct Day {
    int32_t era, year, month, day;
    bool operator==(const Day &) const = default;
};

// Reduces an instant to its date in the calendar's zone. The shift moves by calendar days, not by
// 24 hours, so a day of 23 or 25 hours at a clock change still counts as one step.
Day dayOf(icu::Calendar &calendar, UDate time, int daysToAdd = 0)
{
    UErrorCode status = U_ZERO_ERROR;
    calendar.setTime(time, status);
    if (daysToAdd != 0)
        calendar.add(UCAL_DATE, daysToAdd, status);
    return {calendar.get(UCAL_ERA, status), calendar.get(UCAL_YEAR, status),
            calendar.get(UCAL_MONTH, status), calendar.get(UCAL_DATE, status)};
}

} // namespace

namespace DateDisplay {

std::optional<QDateTime> parseISO(const QString &text)
{
    // The two forms cannot both match, since the first demands a zone and the second allows none.
    if (auto parsed = DateDisplay::parseInternetDateTime(text))
        return parsed;
    return parseServiceLocalTime(text);
}

QString relative(const QDateTime &date, const QDateTime &now, const QString &language,
                 const QTimeZone &zone)
{
    Formatters *formatters = formattersFor(language, zone);
    if (!formatters || !date.isValid() || !now.isValid())
        return {};
    const UDate when = toUDate(date);
    const UDate current = toUDate(now);
    icu::UnicodeString text;
    UErrorCode status = U_ZERO_ERROR;
    const Day day = dayOf(*formatters->calendar, when);
    if (day == dayOf(*formatters->calendar, current)) {
        formatters->time->format(when, text);
    } else if (day == dayOf(*formatters->calendar, current, -1)) {
        // "Last" combined with the absolute unit "day" is how ICU is asked for its word for
        // yesterday.
        formatters->relative->format(UDAT_DIRECTION_LAST, UDAT_ABSOLUTE_DAY, text, status);
    } else {
        // Later days land here too: tomorrow gets the full form, not a relative word.
        formatters->full->format(when, text);
    }
    return U_FAILURE(status) ? QString() : fromIcuString(text);
}

} // namespace DateDisplay

namespace DurationFormat {

QString string(qint64 seconds)
{
    const qint64 total = std::max<qint64>(seconds, 0);
    // 3599 gives "59:59" and 3600 gives "1:00:00"; the leading field is never padded.
    if (total < 3600)
        return QString::asprintf("%lld:%02lld", total / 60, total % 60);
    return QString::asprintf("%lld:%02lld:%02lld", total / 3600, (total % 3600) / 60, total % 60);
}

} // namespace DurationFormat

namespace Paging {

qint64 olderOffset(qint64 current, qint64 limit)
{
    qint64 older = 0;
    // With a positive limit the subtraction can only overflow downwards, which clamps to 0; with a
    // negative one it overflows upwards, which clamps to the largest value.
    if (qSubOverflow(current, limit, &older))
        return limit < 0 ? std::numeric_limits<qint64>::max() : 0;
    return std::max<qint64>(older, 0);
}

bool isComplete(qint64 offset)
{
    // Works with the clamp in olderOffset: stepping back from 70 by 50 gives 20, then 0, so the
    // last page ends on exactly this value.
    return offset == 0;
}

std::optional<qint64> wholeDays(const QDateTime &from, const QDateTime &to, const QTimeZone &zone)
{
    if (!from.isValid() || !to.isValid())
        return std::nullopt;
    const std::unique_ptr<icu::TimeZone> icuTimeZone = icuZone(zone);
    UErrorCode status = U_ZERO_ERROR;
    icu::GregorianCalendar calendar(*icuTimeZone, status);
    calendar.setTime(toUDate(from), status);
    // Counts the full day steps that fit between the two times, by the zone's clock: Monday 10:00
    // to Wednesday 09:00 is 1, and an hour later it is 2.
    const int32_t days = calendar.fieldDifference(toUDate(to), UCAL_DATE, status);
    if (U_FAILURE(status))
        return std::nullopt;
    return days;
}

} // namespace Paging

namespace CacheAge {

bool isStale(const QDateTime &savedAt, const QDateTime &now, std::optional<double> maxAge)
{
    if (!maxAge)
        return false;
    // The division keeps milliseconds, so with a limit of 60 an age of 59.999 is fresh and 60 is
    // stale. A future save gives a negative age.
    return static_cast<double>(savedAt.msecsTo(now)) / 1000.0 >= *maxAge;
}

} // namespace CacheAge
