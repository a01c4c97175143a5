#pragma once

#include "api_error.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <cstdint>
#include <optional>

// How a record is read from one JSON value. By default through the record's own
// `static std::optional<T> fromJson(const QJsonValue &)`; specialize for records read otherwise.
template <typename T> struct JsonReader {
    static std::optional<T> read(const QJsonValue &json) { return T::fromJson(json); }
};

// The reply-decoding helpers: the only place where reply bodies become records. A body that does
// not fit its record fails with APIError::decode() (status 200, code "decode").
namespace APIDecoding {

template <typename T> struct MessagePage {
    QList<T> messages;
    std::int64_t total = 0;
    std::int64_t offset = 0;
};

namespace detail {
// The body parsed as a JSON array or object; a failure carries the parser's own error text.
APIResult<QJsonValue> parseContainer(const QByteArray &body);
// An integer that fits 64 bits, from a JSON number that is exactly integral.
std::optional<std::int64_t> integer(const QJsonValue &value);
// The first of the wrapper name, "items", "data" and "results" that holds an array.
std::optional<QJsonArray> chosenList(const QJsonObject &object, const QString &key);

template <typename T> std::optional<QList<T>> readList(const QJsonArray &array)
{
    QList<T> out;
    out.reserve(array.size());
    for (const QJsonValue &element : array) {
        auto item = JsonReader<T>::read(element);
        if (!item) {
            return std::nullopt;
        }
        out.append(std::move(*item));
    }
    return out;
}
} // namespace detail

// The body is the record itself.
template <typename T> APIResult<T> value(const QByteArray &body)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError) {
        return APIError::decode();
    }
    const QJsonValue json =
        document.isArray() ? QJsonValue(document.array()) : QJsonValue(document.object());
    auto record = JsonReader<T>::read(json);
    if (!record) {
        return APIError::decode();
    }
    return std::move(*record);
}

// A list sent bare or wrapped in an object under `key`, "items", "data" or "results" (the first
// that holds an array; an empty array is the empty list). Anything else is no list: an empty
// body, or an object without such an array ({"contacts": "nope"}), fails with the decode error,
// so that a caller keeps the list it has; a body that is not a JSON array or object fails with
// the parser's error.
template <typename T> APIResult<QList<T>> list(const QByteArray &body, const QString &key)
{
    if (body.isEmpty()) {
        return APIError::decode();
    }
    auto parsed = detail::parseContainer(body);
    if (!parsed) {
        return parsed.failure();
    }
    QJsonArray array;
    if (parsed->isArray()) {
        array = parsed->toArray();
    } else if (auto chosen = detail::chosenList(parsed->toObject(), key)) {
        array = *chosen;
    } else {
        return APIError::decode();
    }
    auto items = detail::readList<T>(array);
    if (!items) {
        return APIError::decode();
    }
    return std::move(*items);
}

// A page of messages: {"messages": [...], "total": n, "offset": n}. The messages are required
// (an empty array is the empty page: a page without them is no page); a missing total is the
// number of messages, a missing offset 0.
template <typename T> APIResult<MessagePage<T>> messagePage(const QByteArray &body)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        return APIError::decode();
    }
    const QJsonObject object = document.object();
    MessagePage<T> page;
    const QJsonValue messages = object.value(QLatin1String("messages"));
    if (!messages.isArray()) {
        return APIError::decode();
    }
    auto items = detail::readList<T>(messages.toArray());
    if (!items) {
        return APIError::decode();
    }
    page.messages = std::move(*items);
    page.total = page.messages.size();
    for (auto [name, field] : {std::pair{QLatin1String("total"), &page.total},
                               std::pair{QLatin1String("offset"), &page.offset}}) {
        const QJsonValue member = object.value(name);
        if (member.isUndefined() || member.isNull()) {
            continue;
        }
        auto number = detail::integer(member);
        if (!number) {
            return APIError::decode();
        }
        *field = *number;
    }
    return page;
}

// A record wrapped in an object under `key`. A body that is not a JSON array or object (an
// empty one included) fails with the parser's error; a missing wrapper, or one that holds
// anything but an object or an array, fails with the decode error.
template <typename T> APIResult<T> unwrap(const QByteArray &body, const QString &key)
{
    auto parsed = detail::parseContainer(body);
    if (!parsed) {
        return parsed.failure();
    }
    if (!parsed->isObject()) {
        return APIError::decode();
    }
    const QJsonValue member = parsed->toObject().value(key);
    if (!member.isObject() && !member.isArray()) {
        return APIError::decode();
    }
    auto record = JsonReader<T>::read(member);
    if (!record) {
        return APIError::decode();
    }
    return std::move(*record);
}

} // namespace APIDecoding
