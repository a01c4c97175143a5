/*
 * Percent-encodes identifiers and query texts and joins the identifiers into path patterns,
 * failing as a whole if one is refused.
 */
#include "api_path.h"

#include <QUrl>

namespace APIPath {

APIResult<QString> segment(const QString &identifier)
{
    // Encoding leaves dots unchanged, so "." and ".." would survive it as path steps.
    if (identifier.isEmpty() || identifier == QLatin1String(".") ||
        identifier == QLatin1String("..")) {
        return APIError::invalidPath();
    }
    return QString::fromLatin1(QUrl::toPercentEncoding(identifier));
}

APIResult<QString> format(const QString &pattern, const QStringList &identifiers)
{
    // n placeholders give n + 1 pieces: "/a/{}/b" splits into "/a/" and "/b" and takes exactly one
    // identifier.
    const QStringList pieces = pattern.split(QStringLiteral("{}"));
    if (pieces.size() != identifiers.size() + 1) {
        return APIError::invalidPath();
    }
    QString path = pieces.first();
    for (qsizetype i = 0; i < identifiers.size(); ++i) {
        auto encoded = segment(identifiers[i]);
        if (!encoded) {
            return encoded;
        }
        path += *encoded + pieces[i + 1];
    }
    return path;
}

QByteArray queryComponent(const QString &text)
{
    return QUrl::toPercentEncoding(text);
}

} // namespace APIPath
