#pragma once

#include <QByteArray>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QString>

// Test helpers for JSON written inline or kept in tests/support/data.
namespace JsonText {

// Any JSON value written as text ("42", "null", "{\"a\":1}"); Undefined when it does not parse.
inline QJsonValue value(const QByteArray &text)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson("[" + text + "]", &error);
    if (error.error != QJsonParseError::NoError || document.array().size() != 1)
        return QJsonValue(QJsonValue::Undefined);
    return document.array().at(0);
}

// Compact text of a value, for comparisons in failure messages.
inline QByteArray compact(const QJsonValue &value)
{
    const QByteArray wrapped = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return wrapped.mid(1, wrapped.size() - 2);
}

// The value of a file in tests/support/data (BRIVANE_TEST_DATA); Undefined when unreadable.
inline QJsonValue dataFile(const QString &name)
{
    QFile file(qEnvironmentVariable("BRIVANE_TEST_DATA") + QLatin1Char('/') + name);
    if (!file.open(QIODevice::ReadOnly))
        return QJsonValue(QJsonValue::Undefined);
    return value(file.readAll());
}

} // namespace JsonText
