#pragma once

#include "records/json_flex.h"

#include <QList>
#include <QString>

#include <cstdint>
#include <optional>

// The summary of the exchange with one contact number. Read strictly.
struct Conversation {
    QString contact;
    std::optional<QString> contactName;
    std::optional<QString> lastMessage;
    std::optional<QString> lastMessageDate;
    std::int64_t lastMessageType = 0; // direction code, as SMSMessage::type
    std::int64_t unreadCount = 0;

    // Identity in lists: the contact's number.
    const QString &id() const { return contact; }

    static Decoded<Conversation> fromJson(const QJsonValue &value);
    QJsonObject toJson() const;

    bool operator==(const Conversation &) const = default;
};

size_t qHash(const Conversation &conversation, size_t seed = 0) noexcept;

// One attachment of a message.
struct SMSMedia {
    QString url;
    std::optional<QString> type; // content type

    static Decoded<SMSMedia> fromJson(const QJsonValue &value);
    QJsonObject toJson() const;

    bool operator==(const SMSMedia &) const = default;
};

size_t qHash(const SMSMedia &media, size_t seed = 0) noexcept;

// One text or multimedia message of a thread. Read leniently.
struct SMSMessage {
    FlexID id;
    QString messageType = QStringLiteral("sms");
    QString did;
    QString contact;
    std::optional<QString> message;
    std::int64_t type = 0; // 0: sent by the account; anything else: received
    QString date;
    QString status;
    bool read = false;
    QList<SMSMedia> mediaFiles;

    // "<messageType>:<id>": finds a message again within a thread ("sms:42").
    QString identity() const { return messageType + QLatin1Char(':') + id.raw; }

    static Decoded<SMSMessage> fromJson(const QJsonValue &value);
    // Every key always ("media_files" as [] when empty), except "message" when absent.
    QJsonObject toJson() const;

    bool operator==(const SMSMessage &) const = default;
};

size_t qHash(const SMSMessage &message, size_t seed = 0) noexcept;

// One result of the message search. Read strictly.
struct SMSSearchHit {
    FlexID id;
    QString messageType;
    QString did;
    QString contact;
    std::optional<QString> message;
    std::int64_t type = 0;
    QString date;
    QString status;
    bool read = false;

    QString identity() const { return messageType + QLatin1Char(':') + id.raw; }

    static Decoded<SMSSearchHit> fromJson(const QJsonValue &value);
    QJsonObject toJson() const;

    bool operator==(const SMSSearchHit &) const = default;
};

size_t qHash(const SMSSearchHit &hit, size_t seed = 0) noexcept;

// A slice of one thread, filled by the message-list endpoint.
struct SMSMessagePage {
    QList<SMSMessage> messages;
    std::int64_t total = 0;
    std::int64_t offset = 0;
};
