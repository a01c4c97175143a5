#pragma once

#include "records/decoded.h"
#include "records/json_flex.h"

#include <QJsonObject>
#include <QString>

#include <cstdint>

// The account's SIP parameters that are not secret, kept as the "sip-public" snapshot so that
// SIP can start from them when the service cannot be reached. The password is never part of it.
struct SipPublic {
    QString server;
    std::int64_t port = 0;
    QString username;

    // {"server": text, "port": integer, "username": text}, all required.
    static Decoded<SipPublic> fromJson(const QJsonValue &value)
    {
        JsonObjectReader r(value);
        SipPublic record;
        record.server = r.requiredString(u"server");
        record.port = r.requiredInteger(u"port");
        record.username = r.requiredString(u"username");
        return r.finish(std::move(record));
    }
    QJsonObject toJson() const
    {
        return {{QStringLiteral("server"), server},
                {QStringLiteral("port"), qint64(port)},
                {QStringLiteral("username"), username}};
    }

    bool operator==(const SipPublic &) const = default;
};
