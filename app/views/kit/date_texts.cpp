/*
 * Turns the service's time stamps into short texts for conversation rows and message groups. A
 * text is trimmed, parsed to an instant and formatted by ICU in the given locale and zone; if it
 * cannot be parsed or the formatters cannot be built, the trimmed text itself is shown. Whether an
 * instant is today, yesterday or tomorrow is decided by day numbers in that zone, not by elapsed
 * hours. The formatters are costly to build, so each thread caches its own set per locale and
 * zone.
 */
#include "date_texts.h"

#include "rules/date_rules.h"
#include "rules/unicode_text.h"

#include <QHash>
#include <QLocale>

#include <unicode/datefmt.h>
#include <unicode/dtptngen.h>
#include <unicode/gregocal.h>
#include <unicode/locid.h>
#include <unicode/reldatefmt.h>
#include <unicode/timezone.h>

#include <memory>

namespace {

QString fromIcu(const icu::UnicodeString &text)
{
    // Both libraries hold UTF-16, so the units are copied as they are. The length is passed
    // because ICU's buffer need not end in a null.
    return QString(reinterpret_cast<const QChar *>(text.getBuffer()), text.length());
}

icu::UnicodeString toIcu(const QString &text)
{
    return icu::UnicodeString(reinterpret_cast<const char16_t *>(text.utf16()),
                              static_cast<int32_t>(text.size()));
}

// The formatters of one locale and zone. Building them loads locale data: each thread keeps
// those it made.
struct Formatters {
    std::unique_ptr<icu::DateFormat> time;     // short time
    std::unique_ptr<icu::DateFormat> date;     // medium date
    std::unique_ptr<icu::DateFormat> dateTime; // medium date, short time
    std::unique_ptr<icu::RelativeDateTimeFormatter> relative;
    std::unique_ptr<icu::Calendar> calendar;
    QString glue; // how a day name and a time are joined: "{1}, {0}"
};

// The result belongs to the calling thread's cache and stays valid until that thread ends; don't
// hand it to another thread, since formatting and the calendar change its state. Null means that a
// required formatter or the calendar could not be built; this is not cached, so the next call
// tries again.
Formatters *formattersFor(const QString &localeName, const QTimeZone &zone)
{
    thread_local QHash<QString, std::shared_ptr<Formatters>> cache;
    const QString key = localeName + QLatin1Char('|') + QString::fromUtf8(zone.id());
    if (auto found = cache.constFind(key); found != cache.constEnd())
        return found->get();

    icu::Locale locale(localeName.toUtf8().constData());
    UErrorCode status = U_ZERO_ERROR;
    // Keeps the years Gregorian in locales that default to another calendar, such as the Buddhist
    // one in Thailand.
    locale.setKeywordValue("calendar", "gregorian", status);
    std::unique_ptr<icu::TimeZone> icuZone(
        icu::TimeZone::createTimeZone(toIcu(QString::fromUtf8(zone.id()))));
    // ICU answers an id it does not know with its "unknown" zone, which behaves as GMT; the host's
    // zone is used instead.
    if (*icuZone == icu::TimeZone::getUnknown())
        icuZone.reset(icu::TimeZone::detectHostTimeZone());

    auto made = std::make_shared<Formatters>();
    made->time.reset(icu::DateFormat::createTimeInstance(icu::DateFormat::kShort, locale));
    made->date.reset(icu::DateFormat::createDateInstance(icu::DateFormat::kMedium, locale));
    made->dateTime.reset(icu::DateFormat::createDateTimeInstance(icu::DateFormat::kMedium,
                                                                 icu::DateFormat::kShort, locale));
    if (!made->time || !made->date || !made->dateTime)
        return nullptr;
    made->time->setTimeZone(*icuZone);
    made->date->setTimeZone(*icuZone);
    made->dateTime->setTimeZone(*icuZone);
    // ICU calls do nothing when handed a failed status, so it is cleared before each independent
    // step.
    status = U_ZERO_ERROR;
    made->relative = std::make_unique<icu::RelativeDateTimeFormatter>(
        locale, nullptr, UDAT_STYLE_LONG, UDISPCTX_CAPITALIZATION_FOR_BEGINNING_OF_SENTENCE,
        status);
    // Day names are optional: without them transcriptDateLabel falls back to the full date.
    if (U_FAILURE(status))
        made->relative.reset();
    status = U_ZERO_ERROR;
    made->calendar = std::make_unique<icu::GregorianCalendar>(*icuZone, locale, status);
    if (U_FAILURE(status))
        return nullptr;
    status = U_ZERO_ERROR;
    std::unique_ptr<icu::DateTimePatternGenerator> generator(
        icu::DateTimePatternGenerator::createInstance(locale, status));
    made->glue =
        U_SUCCESS(status) ? fromIcu(generator->getDateTimeFormat()) : QStringLiteral("{1} {0}");
    // The glue is a date pattern: quoted literals lose their quotes.
    made->glue.replace(QStringLiteral("''"), QStringLiteral("\x01"));
    // The doubled quotes, which stand for a real one, are parked as \x01 while the single ones go.
    // "{1} 'at' {0}" becomes "{1} at {0}".
    made->glue.remove(QLatin1Char('\''));
    made->glue.replace(QStringLiteral("\x01"), QStringLiteral("'"));
    cache.insert(key, made);
    return made.get();
}

// The Julian day number of an instant in the calendar's zone.
int32_t dayNumber(icu::Calendar &calendar, const QDateTime &instant)
{
    UErrorCode status = U_ZERO_ERROR;
    // This moves the shared calendar, so no caller may count on the time it held before. 23:59 and
    // 00:01 are two minutes apart, yet their day numbers differ by 1.
    calendar.setTime(static_cast<UDate>(instant.toMSecsSinceEpoch()), status);
    return calendar.get(UCAL_JULIAN_DAY, status);
}

QString format(icu::DateFormat &formatter, const QDateTime &instant)
{
    icu::UnicodeString text;
    // The instant goes in as UTC milliseconds, so the zone shown is the formatter's, whatever zone
    // the QDateTime carries.
    formatter.format(static_cast<UDate>(instant.toMSecsSinceEpoch()), text);
    return fromIcu(text);
}

} // namespace

std::optional<QDateTime> transcriptParse(const QString &text)
{
    // Every form the service writes: with a zone (fraction or not), or its local time without.
    return DateDisplay::parseISO(text);
}

QString messageStamp(const QString &text, const QDateTime &now, const QString &locale,
                     const QTimeZone &zone)
{
    const QString trimmed = UnicodeText::trimmed(text);
    if (trimmed.isEmpty())
        return {};
    const std::optional<QDateTime> instant = transcriptParse(trimmed);
    // Formatters are looked up only for a readable stamp; null therefore covers both failures, and
    // both show the trimmed text.
    Formatters *formatters = instant ? formattersFor(locale, zone) : nullptr;
    if (!formatters)
        return trimmed;
    if (dayNumber(*formatters->calendar, *instant) == dayNumber(*formatters->calendar, now))
        return format(*formatters->time, *instant);
    return format(*formatters->date, *instant);
}

QString messageStamp(const QString &text)
{
    return messageStamp(text, QDateTime::currentDateTimeUtc(), DateTexts::systemLocale(),
                        QTimeZone::systemTimeZone());
}

std::optional<QString> transcriptDateLabel(const QString &text, const QDateTime &now,
                                           const QString &locale, const QTimeZone &zone)
{
    const QString trimmed = UnicodeText::trimmed(text);
    if (trimmed.isEmpty())
        return std::nullopt;
    const std::optional<QDateTime> instant = transcriptParse(trimmed);
    Formatters *formatters = instant ? formattersFor(locale, zone) : nullptr;
    if (!formatters)
        return trimmed;
    // Day numbers run on across months and years, so the difference is a plain count: from 1
    // January back to 31 December is -1.
    const int32_t offset =
        dayNumber(*formatters->calendar, *instant) - dayNumber(*formatters->calendar, now);
    if (offset >= -1 && offset <= 1 && formatters->relative) {
        // With UDAT_ABSOLUTE_DAY, last, this and next mean yesterday, today and tomorrow.
        const UDateDirection direction = offset < 0   ? UDAT_DIRECTION_LAST
                                         : offset > 0 ? UDAT_DIRECTION_NEXT
                                                      : UDAT_DIRECTION_THIS;
        icu::UnicodeString day;
        UErrorCode status = U_ZERO_ERROR;
        formatters->relative->format(direction, UDAT_ABSOLUTE_DAY, day, status);
        if (U_SUCCESS(status)) {
            QString label = formatters->glue;
            // {0} is the time and {1} the day. With the glue "{1}, {0}", a stamp of the day before
            // gives a text like "Yesterday, 6:53 PM".
            label.replace(QStringLiteral("{0}"), format(*formatters->time, *instant));
            label.replace(QStringLiteral("{1}"), fromIcu(day));
            return label;
        }
    }
    // Reached for days further off, and for near days when the locale's day names are not
    // available.
    return format(*formatters->dateTime, *instant);
}

std::optional<QString> transcriptDateLabel(const QString &text)
{
    return transcriptDateLabel(text, QDateTime::currentDateTimeUtc(), DateTexts::systemLocale(),
                               QTimeZone::systemTimeZone());
}

bool transcriptSameDay(const QString &first, const QString &second, const QTimeZone &zone)
{
    const std::optional<QDateTime> a = transcriptParse(first);
    const std::optional<QDateTime> b = transcriptParse(second);
    // Two unreadable stamps never match, even when their texts are identical.
    if (!a || !b)
        return false;
    // Both instants are moved to the zone first, since the written dates can mislead:
    // 2026-12-14T23:30:00-05:00 and 2026-12-15T04:45:00Z are 15 minutes apart and share a day in
    // UTC.
    return a->toTimeZone(zone).date() == b->toTimeZone(zone).date();
}

bool transcriptSameDay(const QString &first, const QString &second)
{
    return transcriptSameDay(first, second, QTimeZone::systemTimeZone());
}

namespace DateTexts {

QString systemLocale()
{
    return QLocale::system().name();
}

} // namespace DateTexts
