#pragma once

#include "records/json_flex.h"

#include <QString>

#include <cstdint>
#include <optional>

// One call of the account's call history. Dates stay in the service's text form.
struct CallHistoryItem {
    FlexID id;
    QString date;
    QString direction = QStringLiteral("in"); // "in" for an incoming call
    QString number;
    std::optional<QString> name;
    QString disposition;
    std::int64_t duration = 0; // seconds
    bool answered = false;

    // An incoming call ("in", exactly) that was not answered.
    bool missed() const { return direction == QLatin1String("in") && !answered; }

    static Decoded<CallHistoryItem> fromJson(const QJsonValue &value);
    // Every key always, except "name" when absent.
    QJsonObject toJson() const;

    bool operator==(const CallHistoryItem &) const = default;
};

size_t qHash(const CallHistoryItem &item, size_t seed = 0) noexcept;

// One voicemail message.
struct Voicemail {
    FlexID id;
    QString date;
    QString caller;
    std::int64_t duration = 0; // seconds
    bool urgent = false;
    bool listened = false;
    std::optional<QString> transcription;
    QString audioURL;

    static Decoded<Voicemail> fromJson(const QJsonValue &value);
    // Every key always, except "transcription" when absent.
    QJsonObject toJson() const;

    bool operator==(const Voicemail &) const = default;
};

size_t qHash(const Voicemail &voicemail, size_t seed = 0) noexcept;
