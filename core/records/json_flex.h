#pragma once

#include "records/decoded.h"

#include <QHashFunctions>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <cstdint>
#include <optional>
#include <utility>

// An identifier that the service sends either as a JSON string or as a JSON number, kept as
// text. Equal and hashed by its text alone: the number 7 and the string "7" are one identifier.
struct FlexID {
    QString raw;

    FlexID() = default;
    explicit FlexID(QString text) : raw(std::move(text)) {}

    // A string unchanged, a number in decimal (see JSONFlex::string); anything else fails
    // with "Expected string or number".
    static Decoded<FlexID> fromJson(const QJsonValue &value);
    // A JSON integer when `raw` is, in full, an optional sign and ASCII digits within the 64-bit
    // range ("007" becomes 7); otherwise a JSON string holding `raw`.
    QJsonValue toJson() const;

    bool operator==(const FlexID &) const = default;
};

inline size_t qHash(const FlexID &id, size_t seed = 0) noexcept
{
    return qHash(id.raw, seed);
}

// Hash of an optional field: absent and present values never collide by construction.
template <typename T> size_t qHashOptional(const std::optional<T> &value, size_t seed = 0) noexcept
{
    return value ? qHashMulti(seed, true, *value) : qHashMulti(seed, false);
}

// The two lenient readers shared by the records.
namespace JSONFlex {

// A JSON string unchanged; a JSON number as decimal text, its fraction cut toward zero
// (12.7 gives "12", -0.5 gives "0"). Fails with "Expected string or number" for null, a truth
// value, an object, an array, and a number whose integral part does not fit 64 bits.
Decoded<QString> string(const QJsonValue &value);

// The truth value under `key`: JSON true/false as they are; an integral number, true unless 0;
// a string, true when it is "1" or reads "true" in any letter case, else false; anything else
// (absent, null, a fractional number, an object, an array) gives `defaultValue`. Never fails.
bool boolean(const QJsonObject &object, QStringView key, bool defaultValue);

// The value of a JSON number when it is integral and fits a 64-bit signed integer; no value
// for other numbers and for non-numbers. Never converts out of range.
std::optional<std::int64_t> exactInteger(const QJsonValue &value);

// True when `text` is, in full, an optional "+" or "-" and one or more ASCII digits (no blanks),
// and its value fits a 64-bit signed integer; that value goes to `*value` when given.
bool parseDecimalInteger(QStringView text, std::int64_t *value = nullptr);

} // namespace JSONFlex

// Reads the members of one JSON object by the field rules of the service records. The first
// failure is kept and every later read returns a default without looking, so a record reads its
// keys in order and checks once at the end:
//   JsonObjectReader r(value);
//   Foo foo{r.identifier(u"id"), r.stringOr(u"name", {})};
//   return r.finish(std::move(foo));
class JsonObjectReader
{
public:
    // A value that is not a JSON object fails at once (type mismatch).
    explicit JsonObjectReader(const QJsonValue &value);

    bool ok() const { return !m_error.has_value(); }
    const DecodeError &error() const { return *m_error; }
    const QJsonObject &object() const { return m_object; }

    // The record when every read succeeded, else the first error.
    template <typename T> Decoded<T> finish(T &&record) const
    {
        if (m_error)
            return *m_error;
        return Decoded<T>(std::forward<T>(record));
    }

    // Records a failure at `key` (only the first one counts).
    void fail(QStringView key, DecodeError::Kind kind, const QString &description);
    void fail(DecodeError error);

    // Required: absent, null or another type fails.
    QString requiredString(QStringView key);
    std::int64_t requiredInteger(QStringView key);
    bool requiredBool(QStringView key);

    // Optional with a default: absent or null gives the default, another type fails.
    QString stringOr(QStringView key, const QString &defaultValue);
    std::int64_t integerOr(QStringView key, std::int64_t defaultValue);

    // Optional, kept absent: absent or null gives no value, another type fails.
    std::optional<QString> optionalString(QStringView key);
    std::optional<std::int64_t> optionalInteger(QStringView key);
    std::optional<bool> optionalBool(QStringView key);

    // Flexible truth value (JSONFlex::boolean); never fails.
    bool flexBool(QStringView key, bool defaultValue) const;

    // Identifier: an absent key fails; a present value is read by JSONFlex::string.
    FlexID identifier(QStringView key);

    // A string, or an integer in decimal; absent or null gives the default, another type fails.
    QString stringOrIntegerOr(QStringView key, const QString &defaultValue);

    // A required JSON object, as it stands (for members read by hand).
    std::optional<QJsonObject> requiredObject(QStringView key);

    // Nested records (T::fromJson) and lists of them, read whole.
    template <typename T> T requiredRecord(QStringView key);
    template <typename T> std::optional<T> optionalRecord(QStringView key);
    template <typename T> QList<T> requiredList(QStringView key);
    template <typename T> QList<T> listOrEmpty(QStringView key);

    // Absent and null are both "no value" for optional fields.
    bool hasValue(QStringView key) const;
    QJsonValue value(QStringView key) const { return m_object.value(key); }

private:
    // The value under a required key, or no value after recording the failure.
    std::optional<QJsonValue> required(QStringView key, const char *expected);
    void mismatch(QStringView key, const char *expected, const QJsonValue &found);
    template <typename T> void adopt(QStringView key, const Decoded<T> &decoded);

    QJsonObject m_object;
    std::optional<DecodeError> m_error;
};

// A JSON array read whole as a list of T (T::fromJson); one element that fails fails the list.
template <typename T> Decoded<QList<T>> decodeList(const QJsonValue &value)
{
    if (!value.isArray())
        return DecodeError{DecodeError::Kind::TypeMismatch, {}, QStringLiteral("Expected array")};
    const QJsonArray array = value.toArray();
    QList<T> list;
    list.reserve(array.size());
    for (qsizetype i = 0; i < array.size(); ++i) {
        Decoded<T> element = T::fromJson(array.at(i));
        if (!element)
            return element.error().under(QStringLiteral("[%1]").arg(i));
        list.append(std::move(element).value());
    }
    return list;
}

// Each record's toJson() in order.
template <typename T> QJsonArray encodeList(const QList<T> &list)
{
    QJsonArray array;
    for (const T &element : list)
        array.append(element.toJson());
    return array;
}

template <typename T> void JsonObjectReader::adopt(QStringView key, const Decoded<T> &decoded)
{
    if (!decoded && !m_error)
        m_error = decoded.error().under(key.toString());
}

template <typename T> T JsonObjectReader::requiredRecord(QStringView key)
{
    const std::optional<QJsonValue> found = required(key, "object");
    if (!found)
        return T{};
    Decoded<T> decoded = T::fromJson(*found);
    adopt(key, decoded);
    return decoded ? std::move(decoded).value() : T{};
}

template <typename T> std::optional<T> JsonObjectReader::optionalRecord(QStringView key)
{
    if (m_error || !hasValue(key))
        return std::nullopt;
    Decoded<T> decoded = T::fromJson(m_object.value(key));
    adopt(key, decoded);
    if (!decoded)
        return std::nullopt;
    return std::move(decoded).value();
}

template <typename T> QList<T> JsonObjectReader::requiredList(QStringView key)
{
    const std::optional<QJsonValue> found = required(key, "array");
    if (!found)
        return {};
    Decoded<QList<T>> decoded = decodeList<T>(*found);
    adopt(key, decoded);
    return decoded ? std::move(decoded).value() : QList<T>{};
}

template <typename T> QList<T> JsonObjectReader::listOrEmpty(QStringView key)
{
    if (m_error || !hasValue(key))
        return {};
    Decoded<QList<T>> decoded = decodeList<T>(m_object.value(key));
    adopt(key, decoded);
    return decoded ? std::move(decoded).value() : QList<T>{};
}
