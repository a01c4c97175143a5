#pragma once

#include "records/json_flex.h"
#include "rules/auto_reply_matcher.h"

#include <QList>
#include <QString>

#include <cstdint>
#include <optional>

// A canned message the user inserts into the composer. Read strictly.
struct SMSTemplate {
    FlexID id;
    QString label;
    QString body;
    std::int64_t sortOrder = 0;

    static Decoded<SMSTemplate> fromJson(const QJsonValue &value);
    QJsonObject toJson() const;

    bool operator==(const SMSTemplate &) const = default;
};

size_t qHash(const SMSTemplate &value, size_t seed = 0) noexcept;

// An automatic answer to received messages containing its keyword. Read leniently.
struct SMSAutoReply {
    FlexID id;
    QString keyword;
    QString body;
    bool enabled = true;
    std::int64_t sortOrder = 0;

    static Decoded<SMSAutoReply> fromJson(const QJsonValue &value);
    QJsonObject toJson() const;

    bool operator==(const SMSAutoReply &) const = default;
};

size_t qHash(const SMSAutoReply &value, size_t seed = 0) noexcept;

// The account's whole auto-reply setting, filled from the auto-reply answer.
struct SMSAutoReplies {
    AutoReplyMatchMode match = AutoReplyMatchMode::Whole;
    QList<SMSAutoReply> replies;
    std::optional<QString> did;

    // {"match"?, "replies"?, "did"?}: a "match" other than the three exact texts (or none) is
    // Whole, no "replies" is the empty list; a member of another JSON type fails.
    static Decoded<SMSAutoReplies> fromJson(const QJsonValue &value);
};

// How the send of a scheduled message went for one recipient. Read strictly.
struct SMSScheduledRecipient {
    FlexID id;
    QString contact;
    QString status;
    std::optional<QString> error;
    std::optional<QString> messageId;
    std::optional<QString> messageType;
    std::optional<QString> sentAt;

    static Decoded<SMSScheduledRecipient> fromJson(const QJsonValue &value);
    QJsonObject toJson() const;

    bool operator==(const SMSScheduledRecipient &) const = default;
};

size_t qHash(const SMSScheduledRecipient &value, size_t seed = 0) noexcept;

// A message the service sends at a set time. Read strictly.
struct SMSScheduledJob {
    FlexID id;
    std::optional<QString> did;
    QString kind;
    QString body;
    QString sendAt;
    QString status; // "pending" before the send, "running" during it
    std::optional<std::int64_t> etaSeconds;
    std::optional<QString> etaHuman;
    QList<SMSScheduledRecipient> recipients;

    static Decoded<SMSScheduledJob> fromJson(const QJsonValue &value);
    QJsonObject toJson() const;

    bool operator==(const SMSScheduledJob &) const = default;
};

size_t qHash(const SMSScheduledJob &value, size_t seed = 0) noexcept;
