#pragma once

#include <QJsonValue>

// Whether a JSON value can be written and read back as it is: no undefined value and no
// non-finite number anywhere in it (Qt would write NaN and infinities as null).
bool isWritableJson(const QJsonValue &value);
