#include "config.h"

#include <algorithm>

namespace {
const QString host = QStringLiteral(BRIVANE_API_HOST);
}

namespace Config {

QUrl apiBaseURL()
{
    // A function-local static is built once, safely, even when threads race to read it first.
    static const QUrl url(QStringLiteral("https://") + host + QStringLiteral("/api/mobile/v1"));
    return url;
}

QString bundleIdentifier()
{
    return QStringLiteral(BRIVANE_BUNDLE_ID);
}

QUrl privacyURL(const QString &language)
{
    const QString path = language == QLatin1String("fr") ? QStringLiteral("/privacy")
                                                         : QStringLiteral("/en/privacy");
    return QUrl(QStringLiteral("https://") + host + path);
}

std::int64_t clampedExpires(std::optional<std::int64_t> expires)
{
    if (!expires)
        return sipDefaultExpires;
    return std::clamp(*expires, sipExpiresMin, sipExpiresMax);
}

} // namespace Config
