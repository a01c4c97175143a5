#pragma once

#include <QDateTime>
#include <QString>
#include <QTimeZone>

#include <optional>

// The date texts of the chat and SMS screens, from the service's ISO 8601 stamps. They follow
// the system's locale and time zone (not the application's language); both are parameters, with
// overloads that take the system's own and the current time.

// The reader of the service's stamps: the internet date-time form with a zone (with or without
// fractional seconds), else the service's local time without a zone ("2026-12-14T18:53:42" or
// without seconds, in the service's zone); the text exactly as given (no trimming).
std::optional<QDateTime> transcriptParse(const QString &text);

// The time stamp of a conversation row: trimmed; empty gives empty; a text that cannot be read is
// returned trimmed; an instant within today (in `zone`) gives the short time, any other day the
// medium date.
QString messageStamp(const QString &text, const QDateTime &now, const QString &locale,
                     const QTimeZone &zone);
QString messageStamp(const QString &text);

// The day label above a group of messages: trimmed; empty gives none; a text that cannot be read
// is returned trimmed; otherwise the medium date and short time, with today, yesterday and
// tomorrow named by the locale.
std::optional<QString> transcriptDateLabel(const QString &text, const QDateTime &now,
                                           const QString &locale, const QTimeZone &zone);
std::optional<QString> transcriptDateLabel(const QString &text);

// Whether two stamps fall on the same day in `zone`; false when either cannot be read.
bool transcriptSameDay(const QString &first, const QString &second, const QTimeZone &zone);
bool transcriptSameDay(const QString &first, const QString &second);

namespace DateTexts {
// The system's locale as an ICU name ("fr_CA").
QString systemLocale();
} // namespace DateTexts
