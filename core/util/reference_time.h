#pragma once

#include <QDateTime>
#include <QJsonValue>
#include <QTimeZone>

#include <cmath>
#include <optional>

// Points in time in local files: seconds since 2001-01-01 00:00:00 UTC, as a floating-point
// number (milliseconds kept).
namespace ReferenceTime {

inline QDateTime origin()
{
    return QDateTime(QDate(2001, 1, 1), QTime(0, 0), QTimeZone::utc());
}

inline double seconds(const QDateTime &time)
{
    return static_cast<double>(origin().msecsTo(time)) / 1000.0;
}

// Nothing for a value that is not a finite number within about ±100,000 years.
inline std::optional<QDateTime> date(const QJsonValue &value)
{
    if (!value.isDouble()) {
        return std::nullopt;
    }
    const double s = value.toDouble();
    if (!std::isfinite(s) || std::fabs(s) > 3.0e12) {
        return std::nullopt;
    }
    return origin().addMSecs(static_cast<qint64>(std::llround(s * 1000.0)));
}

} // namespace ReferenceTime
