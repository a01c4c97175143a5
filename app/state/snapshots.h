#pragma once

#include "records/chat.h"
#include "records/sms.h"
#include "store/disk_cache.h"

#include <QList>
#include <QString>

#include <cstdint>
#include <optional>

// The records kept in the snapshot cache for state that the service's own records do not hold.
// Each is written as a JSON object with every required key (an optional field only when
// present, never as null) and read strictly: a missing required key or a value of another type
// fails the whole read, so the cache reports no snapshot. Unknown keys are ignored.

// Whether SMS is enabled for the account, and the number it sends from. Key "sms-status".
struct SMSFlag {
    bool enabled = false;
    std::optional<QString> did;

    static Decoded<SMSFlag> fromJson(const QJsonValue &value);
    QJsonObject toJson() const;

    bool operator==(const SMSFlag &) const = default;
};

// The loaded window of one SMS thread. Key: threadSnapshotKey(contact).
//
// Two numbers written differently can map to one file name ("+1 555 0100" and "+1(555)0100"),
// so the snapshot also keeps the contact it belongs to, exactly as held; loadThreadSnapshot()
// treats one saved for another contact as absent. Files written without it still read.
struct ThreadSnapshot {
    QList<SMSMessage> messages;
    std::int64_t total = 0;
    std::int64_t offset = 0;
    std::optional<QString> contact; // "contact"

    static Decoded<ThreadSnapshot> fromJson(const QJsonValue &value);
    QJsonObject toJson() const;

    bool operator==(const ThreadSnapshot &) const = default;
};

// The loaded window of one chat thread. Key: chatSnapshotKey(id).
struct ChatSnapshot {
    QList<ChatMessage> messages;
    std::int64_t total = 0;
    std::int64_t offset = 0;

    static Decoded<ChatSnapshot> fromJson(const QJsonValue &value);
    QJsonObject toJson() const;

    bool operator==(const ChatSnapshot &) const = default;
};

// The account's SIP parameters that are not secret (never the password). Key "sip-public".
struct SipPublic {
    QString server;
    std::int64_t port = 0;
    QString username;

    static Decoded<SipPublic> fromJson(const QJsonValue &value);
    QJsonObject toJson() const;

    bool operator==(const SipPublic &) const = default;
};

// The chat thread list with the service's retention. Key "chat-threads".
struct ChatThreadPageBox {
    std::optional<ChatRetention> retention;
    QList<ChatThread> threads;

    static Decoded<ChatThreadPageBox> fromJson(const QJsonValue &value);
    QJsonObject toJson() const;

    bool operator==(const ChatThreadPageBox &) const = default;
};

namespace SnapshotKeys {
inline const QString smsStatus = QStringLiteral("sms-status");
inline const QString sipPublic = QStringLiteral("sip-public");
inline const QString chatThreads = QStringLiteral("chat-threads");
// "sms-thread-" and the contact's number exactly as held.
QString thread(const QString &contact);
// "chat-thread-" and the thread identifier in decimal.
QString chat(std::int64_t id);
} // namespace SnapshotKeys

// The SMS thread snapshot of `contact`: none when absent, unreadable, or saved for another
// contact whose number maps to the same file.
std::optional<CachedValue<ThreadSnapshot>> loadThreadSnapshot(const DiskCache &cache,
                                                              const QString &contact);
// Saves `snapshot` under the contact's key, stamped with the contact.
void saveThreadSnapshot(DiskCache &cache, const QString &contact, ThreadSnapshot snapshot,
                        const QDateTime &at);
