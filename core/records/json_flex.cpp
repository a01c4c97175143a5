/*
 * Reads JSON values leniently or strictly and gathers the outcome for a whole record. The JSONFlex
 * functions convert single values, FlexID builds on them to hold an identifier as text, and
 * JsonObjectReader applies them key by key. The reader shares one error among its reads: the first
 * failure is stored, and later reads return defaults without looking further. A record can
 * therefore read its fields in a row and settle success or failure once at the end.
 */
#include "records/json_flex.h"

#include <QCborValue>

#include <cmath>
#include <limits>

namespace {

// 2^63 exactly: the first double above the 64-bit signed range.
constexpr double twoTo63 = 9223372036854775808.0;

// The integral value of a finite double whose integral part fits 64 bits, cut toward zero.
std::optional<std::int64_t> truncatedInteger(double value)
{
    if (!std::isfinite(value))
        return std::nullopt;
    const double cut = std::trunc(value);
    // The bounds are uneven because -2^63 fits the signed range and 2^63 does not. Converting a
    // double outside the range would be undefined behaviour, so the check must come before the
    // cast.
    if (cut < -twoTo63 || cut >= twoTo63)
        return std::nullopt;
    return static_cast<std::int64_t>(cut);
}

const char *typeName(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Null:
        return "null";
    case QJsonValue::Bool:
        return "a truth value";
    case QJsonValue::Double:
        return "a number";
    case QJsonValue::String:
        return "a string";
    case QJsonValue::Array:
        return "an array";
    case QJsonValue::Object:
        return "an object";
    case QJsonValue::Undefined:
        break;
    }
    return "nothing";
}

} // namespace

namespace JSONFlex {

std::optional<std::int64_t> exactInteger(const QJsonValue &value)
{
    if (!value.isDouble())
        return std::nullopt;
    // Qt keeps integers that fit 64 bits exactly; other numbers are doubles.
    const QCborValue number = QCborValue::fromJsonValue(value);
    if (number.isInteger())
        return number.toInteger();
    // A number held as a double still counts when it is whole: 3.0 gives 3 and 3.5 gives nothing.
    // A whole value of 2^63 or more passes this test and is refused by truncatedInteger().
    const double d = number.toDouble();
    if (!std::isfinite(d) || std::trunc(d) != d)
        return std::nullopt;
    return truncatedInteger(d);
}

Decoded<QString> string(const QJsonValue &value)
{
    if (value.isString())
        return value.toString();
    if (value.isDouble()) {
        if (const auto exact = exactInteger(value))
            return QString::number(*exact);
        // Fractions are cut, not refused: 12.7 becomes "12" and -12.7 becomes "-12". A number too
        // large for 64 bits, such as 1e300, falls through to the error.
        if (const auto cut = truncatedInteger(value.toDouble()))
            return QString::number(*cut);
    }
    return DecodeError{
        DecodeError::Kind::TypeMismatch, {}, QStringLiteral("Expected string or number")};
}

bool boolean(const QJsonObject &object, QStringView key, bool defaultValue)
{
    const QJsonValue value = object.value(key);
    switch (value.type()) {
    case QJsonValue::Bool:
        return value.toBool();
    case QJsonValue::Double:
        // 2 gives true and 0 gives false, while 0.5 is no exact integer and gives the default.
        if (const auto integer = exactInteger(value))
            return *integer != 0;
        return defaultValue;
    case QJsonValue::String: {
        const QString text = value.toString();
        // A string decides by itself: "1" and "TRUE" give true, while "yes" or an empty string
        // gives false even when the default is true.
        return text == QLatin1String("1") || text.toLower() == QLatin1String("true");
    }
    default:
        return defaultValue;
    }
}

bool parseDecimalInteger(QStringView text, std::int64_t *value)
{
    qsizetype i = 0;
    bool negative = false;
    if (!text.isEmpty() && (text.front() == u'+' || text.front() == u'-')) {
        negative = text.front() == u'-';
        i = 1;
    }
    // Empty text and a lone sign hold no digits and are refused.
    if (i == text.size())
        return false;
    // Accumulate as a negative number so that the minimum fits.
    std::int64_t accumulated = 0;
    constexpr std::int64_t lowest = std::numeric_limits<std::int64_t>::min();
    for (; i < text.size(); ++i) {
        // Only ASCII digits count; blanks and digits of other scripts end the parse with false.
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9')
            return false;
        const int digit = c - u'0';
        // Tests for overflow before it can happen. With accumulated at -922337203685477580, digit
        // 8 has the limit -922337203685477580 and is accepted, reaching the minimum exactly. Digit
        // 9 has the limit -922337203685477579, because division cuts toward zero, and is refused.
        if (accumulated < (lowest + digit) / 10)
            return false;
        accumulated = accumulated * 10 - digit;
    }
    // The minimum has no positive counterpart, so "9223372036854775808" is refused here, while the
    // same digits after a minus sign are accepted.
    if (!negative && accumulated == lowest)
        return false;
    // A null pointer asks only whether the text is an integer. On failure the target is left
    // untouched.
    if (value)
        *value = negative ? accumulated : -accumulated;
    return true;
}

} // namespace JSONFlex

Decoded<FlexID> FlexID::fromJson(const QJsonValue &value)
{
    Decoded<QString> text = JSONFlex::string(value);
    if (!text)
        return text.error();
    return FlexID(std::move(text).value());
}

QJsonValue FlexID::toJson() const
{
    // Text that is a whole 64-bit integer goes out as a number, the rest as a string: "42" becomes
    // 42, while "a42" and "9223372036854775808" stay strings.
    std::int64_t integer = 0;
    if (JSONFlex::parseDecimalInteger(raw, &integer))
        return QJsonValue(qint64(integer));
    return QJsonValue(raw);
}

// A value that is not an object sets the error at once, so the reads that follow give their
// defaults and this error is the one kept.
JsonObjectReader::JsonObjectReader(const QJsonValue &value)
{
    if (value.isObject())
        m_object = value.toObject();
    else
        m_error = DecodeError{
            DecodeError::Kind::TypeMismatch,
            {},
            QStringLiteral("Expected an object but found %1").arg(QLatin1String(typeName(value)))};
}

void JsonObjectReader::fail(QStringView key, DecodeError::Kind kind, const QString &description)
{
    // The first failure wins. Callers may report follow-up problems without hiding the cause.
    if (!m_error)
        m_error = DecodeError{kind, {key.toString()}, description};
}

void JsonObjectReader::fail(DecodeError error)
{
    if (!m_error)
        m_error = std::move(error);
}

void JsonObjectReader::mismatch(QStringView key, const char *expected, const QJsonValue &found)
{
    fail(key, DecodeError::Kind::TypeMismatch,
         QStringLiteral("Expected %1 but found %2")
             .arg(QLatin1String(expected), QLatin1String(typeName(found))));
}

// Treats null like an absent key, which is how the optional reads come to accept both.
bool JsonObjectReader::hasValue(QStringView key) const
{
    const auto it = m_object.constFind(key);
    return it != m_object.constEnd() && !it->isNull();
}

// The shared gate of the strict reads. It yields a value only when there is no earlier failure and
// the key holds something other than null, and it records absent and null as different kinds of
// error.
std::optional<QJsonValue> JsonObjectReader::required(QStringView key, const char *expected)
{
    if (m_error)
        return std::nullopt;
    const auto it = m_object.constFind(key);
    if (it == m_object.constEnd()) {
        fail(key, DecodeError::Kind::KeyNotFound, QStringLiteral("Missing key"));
        return std::nullopt;
    }
    const QJsonValue found = *it;
    if (found.isNull()) {
        fail(key, DecodeError::Kind::ValueNotFound,
             QStringLiteral("Expected %1 but found null").arg(QLatin1String(expected)));
        return std::nullopt;
    }
    return found;
}

QString JsonObjectReader::requiredString(QStringView key)
{
    const std::optional<QJsonValue> found = required(key, "a string");
    if (!found)
        return {};
    if (!found->isString()) {
        mismatch(key, "a string", *found);
        return {};
    }
    return found->toString();
}

std::int64_t JsonObjectReader::requiredInteger(QStringView key)
{
    const std::optional<QJsonValue> found = required(key, "an integer");
    if (!found)
        return 0;
    // A string such as "5" is a type mismatch here. A number that is not a whole 64-bit value,
    // such as 5.5, has the right type and is reported below as corrupted data.
    if (!found->isDouble()) {
        mismatch(key, "an integer", *found);
        return 0;
    }
    if (const auto integer = JSONFlex::exactInteger(*found))
        return *integer;
    fail(key, DecodeError::Kind::DataCorrupted,
         QStringLiteral("Number is not an integer that fits 64 bits"));
    return 0;
}

std::optional<QJsonObject> JsonObjectReader::requiredObject(QStringView key)
{
    const std::optional<QJsonValue> found = required(key, "an object");
    if (!found)
        return std::nullopt;
    if (!found->isObject()) {
        mismatch(key, "an object", *found);
        return std::nullopt;
    }
    return found->toObject();
}

bool JsonObjectReader::requiredBool(QStringView key)
{
    const std::optional<QJsonValue> found = required(key, "a truth value");
    if (!found)
        return false;
    if (!found->isBool()) {
        mismatch(key, "a truth value", *found);
        return false;
    }
    return found->toBool();
}

QString JsonObjectReader::stringOr(QStringView key, const QString &defaultValue)
{
    return optionalString(key).value_or(defaultValue);
}

std::int64_t JsonObjectReader::integerOr(QStringView key, std::int64_t defaultValue)
{
    return optionalInteger(key).value_or(defaultValue);
}

std::optional<QString> JsonObjectReader::optionalString(QStringView key)
{
    if (m_error || !hasValue(key))
        return std::nullopt;
    return requiredString(key);
}

std::optional<std::int64_t> JsonObjectReader::optionalInteger(QStringView key)
{
    if (m_error || !hasValue(key))
        return std::nullopt;
    const std::int64_t value = requiredInteger(key);
    // requiredInteger() returns 0 on failure, so the error is checked again to keep that 0 from
    // passing as a value read.
    if (m_error)
        return std::nullopt;
    return value;
}

std::optional<bool> JsonObjectReader::optionalBool(QStringView key)
{
    if (m_error || !hasValue(key))
        return std::nullopt;
    const bool value = requiredBool(key);
    if (m_error)
        return std::nullopt;
    return value;
}

// Records no error: a value of an unfit type, such as an array, gives the default, in contrast to
// requiredBool().
bool JsonObjectReader::flexBool(QStringView key, bool defaultValue) const
{
    if (m_error)
        return defaultValue;
    return JSONFlex::boolean(m_object, key, defaultValue);
}

FlexID JsonObjectReader::identifier(QStringView key)
{
    if (m_error)
        return {};
    // Does not use hasValue(), so null is not taken as absent: it reaches FlexID::fromJson() and
    // fails there as a type mismatch.
    const auto it = m_object.constFind(key);
    if (it == m_object.constEnd()) {
        fail(key, DecodeError::Kind::KeyNotFound, QStringLiteral("Missing key"));
        return {};
    }
    Decoded<FlexID> id = FlexID::fromJson(*it);
    adopt(key, id);
    return id ? std::move(id).value() : FlexID{};
}

QString JsonObjectReader::stringOrIntegerOr(QStringView key, const QString &defaultValue)
{
    if (m_error || !hasValue(key))
        return defaultValue;
    const QJsonValue found = m_object.value(key);
    if (found.isString())
        return found.toString();
    if (found.isDouble()) {
        // Stricter than JSONFlex::string(): 7 gives "7", but 7.5 is an error and is not cut to
        // "7".
        if (const auto integer = JSONFlex::exactInteger(found))
            return QString::number(*integer);
        fail(key, DecodeError::Kind::DataCorrupted,
             QStringLiteral("Number is not an integer that fits 64 bits"));
        return defaultValue;
    }
    mismatch(key, "a string or an integer", found);
    return defaultValue;
}
