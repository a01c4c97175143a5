/*
 * Holds the untemplated steps that the decoders in the header build on: parsing the bytes, picking
 * the array out of a wrapper object and reading whole numbers. None of them keeps state.
 */
#include "api_decoding.h"

#include <cmath>

namespace APIDecoding::detail {

APIResult<QJsonValue> parseContainer(const QByteArray &body)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError) {
        return Failure::other(QStringLiteral("JSON syntax error at %1: %2")
                                  .arg(error.offset)
                                  .arg(error.errorString()));
    }
    if (document.isArray()) {
        return QJsonValue(document.array());
    }
    if (document.isObject()) {
        return QJsonValue(document.object());
    }
    return Failure::other(QStringLiteral("JSON syntax error: not an array or an object"));
}

std::optional<std::int64_t> integer(const QJsonValue &value)
{
    if (!value.isDouble()) {
        return std::nullopt;
    }
    // Whole numbers arrive as LongLong and keep all 64 bits; through a double, 9007199254740993
    // would become 9007199254740992.
    const QVariant variant = value.toVariant();
    if (variant.typeId() == QMetaType::LongLong) {
        return variant.toLongLong();
    }
    // The checks must precede the cast, which is undefined for a double out of range. 1.5 fails
    // the trunc test, while -2^63 passes.
    const double number = value.toDouble();
    // 2^63 is the first double outside the range.
    if (!std::isfinite(number) || std::trunc(number) != number || number < -9223372036854775808.0 ||
        number >= 9223372036854775808.0) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(number);
}

std::optional<QJsonArray> chosenList(const QJsonObject &object, const QString &key)
{
    // A name holding something else is skipped, not refused: {"contacts": "nope", "items": []}
    // gives the empty list.
    for (const QString &name :
         {key, QStringLiteral("items"), QStringLiteral("data"), QStringLiteral("results")}) {
        const QJsonValue member = object.value(name);
        if (member.isArray()) {
            return member.toArray();
        }
    }
    return std::nullopt;
}

} // namespace APIDecoding::detail
