#pragma once

#include "records/json_flex.h"

#include <QMap>
#include <QString>

// One entry of the user's contact book. `displayName` and `phoneDisplay` are filled while
// reading when the service does not send them.
struct Contact {
    FlexID id;
    QString firstName;
    QString lastName;
    QString company;
    QString phone;
    QString extensionNumber;
    QString email;
    QString notes;
    QString displayName;
    QString phoneDisplay;
    bool canText = true;

    static Decoded<Contact> fromJson(const QJsonValue &value);
    // All eleven keys; "id" by the FlexID rule.
    QJsonObject toJson() const;

    bool operator==(const Contact &) const = default;
};

size_t qHash(const Contact &contact, size_t seed = 0) noexcept;

// The contact editor's form, sent as the body of a create or change request.
struct ContactInput {
    QString firstName;
    QString lastName;
    QString company;
    QString phone;
    QString extensionNumber;
    QString email;
    QString notes;

    // Exactly seven entries under the Contact keys, empty texts included, nothing trimmed.
    QMap<QString, QString> json() const;
    // The same as one JSON object of seven strings.
    QJsonObject jsonObject() const;
};
