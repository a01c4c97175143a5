#pragma once

#include "records/json_flex.h"

#include <QList>
#include <QString>

#include <cstdint>
#include <optional>

// A colleague who can be chatted with.
struct ChatPeer {
    std::int64_t id = 0;
    QString extensionNumber;
    QString name;
    bool reachable = false;

    // "extension" is a string or an integer; absent or null gives "0".
    static Decoded<ChatPeer> fromJson(const QJsonValue &value);
    QJsonObject toJson() const;

    bool operator==(const ChatPeer &) const = default;
};

size_t qHash(const ChatPeer &value, size_t seed = 0) noexcept;

// One page of the colleague search (the whole answer). Read only.
struct ChatPeerPage {
    QString query;
    QList<ChatPeer> peers;
    std::int64_t total = 0; // defaults to the number of peers read
    std::int64_t limit = 0; // defaults to the number of peers read
    std::int64_t offset = 0;
    bool hasMore = false;

    static Decoded<ChatPeerPage> fromJson(const QJsonValue &value);
};

// How many days the service keeps messages and files.
struct ChatRetention {
    std::int64_t messagesDays = 0;
    std::int64_t filesDays = 0;

    static Decoded<ChatRetention> fromJson(const QJsonValue &value);
    QJsonObject toJson() const;

    bool operator==(const ChatRetention &) const = default;
};

// A direct or group thread as the thread list shows it.
struct ChatThread {
    std::int64_t id = 0;
    QString kind = QStringLiteral("direct"); // "direct" or "group"
    std::optional<QString> title;
    std::optional<ChatPeer> peer; // the other colleague of a direct thread
    std::int64_t memberCount = 0;
    std::optional<QString> lastMessage;
    std::optional<QString> lastMessageAt;
    std::int64_t unreadCount = 0;

    // "id" is an integer or a string holding one in full; anything else fails with
    // "Missing thread id".
    static Decoded<ChatThread> fromJson(const QJsonValue &value);
    QJsonObject toJson() const;

    bool operator==(const ChatThread &) const = default;
};

size_t qHash(const ChatThread &value, size_t seed = 0) noexcept;

// A thread with its members: the thread's keys at the top level, beside "members". Read only.
struct ChatThreadDetail {
    ChatThread thread;
    QList<ChatPeer> members;

    static Decoded<ChatThreadDetail> fromJson(const QJsonValue &value);
};

// One file of a chat message.
struct ChatMedia {
    std::optional<QString> url;
    QString type;
    QString name;
    std::int64_t size = 0; // bytes
    bool available = true;

    static Decoded<ChatMedia> fromJson(const QJsonValue &value);
    QJsonObject toJson() const;

    bool operator==(const ChatMedia &) const = default;
};

size_t qHash(const ChatMedia &value, size_t seed = 0) noexcept;

// One message of a thread: "text" from a colleague, or "system" for an event of the thread.
struct ChatMessage {
    std::int64_t id = 0;
    QString kind = QStringLiteral("text");
    std::int64_t senderId = 0;
    QString senderName;
    std::optional<QString> body;
    std::optional<QString> systemCode; // "member_added", "member_left", "member_removed", "renamed"
    std::optional<QString> systemTargetName;
    QString date;
    QList<ChatMedia> mediaFiles;

    // Shown as an event line rather than a bubble.
    bool isSystemEvent() const { return kind == QLatin1String("system") || systemCode.has_value(); }

    static Decoded<ChatMessage> fromJson(const QJsonValue &value);
    QJsonObject toJson() const;

    bool operator==(const ChatMessage &) const = default;
};

size_t qHash(const ChatMessage &value, size_t seed = 0) noexcept;

// A slice of one thread's messages, filled by the message-list endpoint.
struct ChatMessagePage {
    QList<ChatMessage> messages;
    std::int64_t total = 0;
    std::int64_t offset = 0;
};

// The account's thread list, filled by the thread-list endpoint from one or more answers.
struct ChatThreadPage {
    std::optional<ChatRetention> retention;
    QList<ChatThread> threads;
};
