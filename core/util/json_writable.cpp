/*
 * Walks a JSON value recursively and stops at the first part that could not be written unchanged.
 */
#include "json_writable.h"

#include <QJsonArray>
#include <QJsonObject>

#include <algorithm>
#include <cmath>

bool isWritableJson(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Undefined:
        return false;
    case QJsonValue::Double:
        return std::isfinite(value.toDouble());
    // Empty arrays and objects pass; a single NaN at any depth fails the whole value, as the
    // result passes up through each level.
    case QJsonValue::Array: {
        const QJsonArray array = value.toArray();
        return std::all_of(array.begin(), array.end(),
                           [](const QJsonValue &element) { return isWritableJson(element); });
    }
    case QJsonValue::Object: {
        const QJsonObject object = value.toObject();
        return std::all_of(object.begin(), object.end(),
                           [](const QJsonValue &member) { return isWritableJson(member); });
    }
    default:
        return true;
    }
}
