#pragma once

#include "records/json_flex.h"

#include <QString>

#include <cstdint>
#include <optional>

// The signed-in account. Read from the "account" answer (snake_case keys, see MeResponse) and
// kept as the "profile" snapshot, whose keys are the field names as they stand.
struct AccountProfile {
    std::int64_t id = 0;
    QString username;
    QString name;
    QString extensionNumber;
    QString callerIDNumber;
    std::optional<QString> tenantName;
    bool smsEnabled = false;
    std::optional<QString> smsDID;
    std::optional<bool> voicemailEnabled; // absent when the service did not say
    std::optional<bool> chatEnabled;      // absent when the service did not say

    // The name outgoing calls present by default: the tenant name without surrounding white
    // space when that leaves something, else `name` as it stands.
    QString outgoingNameDefault() const;

    // The "profile" snapshot: strict reading, optional fields omitted when absent.
    static Decoded<AccountProfile> fromJson(const QJsonValue &value);
    QJsonObject toJson() const;

    bool operator==(const AccountProfile &) const = default;
};

// The answer of the account request: the account and the SIP parameters. The SIP password is a
// secret, so this record is never written anywhere.
struct MeResponse {
    AccountProfile account;
    QString sipServer;
    std::int64_t sipPort = 0;
    QString sipUsername;
    QString sipPassword;

    // {"account": {...}, "sip": {...}, "sms"?: {...}, "voicemail"?: {...}, "chat"?: {...}}
    static Decoded<MeResponse> fromJson(const QJsonValue &value);
};

// Whether SMS is enabled for the account, and the number it sends from.
struct SMSStatus {
    bool enabled = false;
    std::optional<QString> did;

    SMSStatus() = default;
    SMSStatus(bool enabled, std::optional<QString> did) : enabled(enabled), did(std::move(did)) {}

    // {"enabled": flexible, default false, "did"?: string}
    static Decoded<SMSStatus> fromJson(const QJsonValue &value);

    bool operator==(const SMSStatus &) const = default;
};
