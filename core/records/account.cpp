/*
 * Reads the account from two JSON forms and writes one of them. The service's reply is nested and
 * uses snake_case keys; MeResponse reads its parts through the private box types and flattens them
 * into an AccountProfile. The profile's snapshot is flat, keyed by field name, and read back by
 * AccountProfile itself. In each decoder the reads follow one another without checks, and the
 * reader's finish() decides at the end whether the caller gets the record or the failure.
 */
#include "records/account.h"

namespace {

// {"enabled": flexible truth value, default false} of the "voicemail" and "chat" objects.
struct FlagBox {
    bool enabled = false;

    static Decoded<FlagBox> fromJson(const QJsonValue &value)
    {
        JsonObjectReader r(value);
        FlagBox box{r.flexBool(u"enabled", false)};
        return r.finish(std::move(box));
    }
};

// All four values are required, so a reply with incomplete SIP parameters is refused instead of
// giving an account that cannot register.
struct SIPBox {
    QString server;
    std::int64_t port = 0;
    QString username;
    QString password;

    static Decoded<SIPBox> fromJson(const QJsonValue &value)
    {
        JsonObjectReader r(value);
        SIPBox box;
        box.server = r.requiredString(u"server");
        box.port = r.requiredInteger(u"port");
        box.username = r.requiredString(u"username");
        box.password = r.requiredString(u"password");
        return r.finish(std::move(box));
    }
};

// The "account" object, snake_case keys.
struct AccountBox {
    std::int64_t id = 0;
    QString username;
    QString name;
    QString extension;
    QString callerIDNumber;
    std::optional<QString> tenantName;

    // Only the id is required. Missing texts become empty, and the extension may arrive as a text
    // or as an integer, while an absent tenant name stays distinct from an empty one.
    static Decoded<AccountBox> fromJson(const QJsonValue &value)
    {
        JsonObjectReader r(value);
        AccountBox box;
        box.id = r.requiredInteger(u"id");
        box.username = r.stringOr(u"username", {});
        box.name = r.stringOr(u"name", {});
        box.extension = r.stringOrIntegerOr(u"extension", {});
        box.callerIDNumber = r.stringOr(u"caller_id_number", {});
        box.tenantName = r.optionalString(u"tenant_name");
        return r.finish(std::move(box));
    }
};

} // namespace

QString AccountProfile::outgoingNameDefault() const
{
    if (tenantName) {
        // QString::trimmed() removes Unicode white space, line breaks included.
        const QString trimmed = tenantName->trimmed();
        // A tenant name of " Atelier " gives "Atelier"; one made only of spaces counts as absent.
        // The name used instead is not trimmed and may be empty.
        if (!trimmed.isEmpty())
            return trimmed;
    }
    return name;
}

// Stricter than the reading of the service's reply because toJson() writes all the required keys.
// The two must change together: a new required key would make snapshots already stored unreadable.
Decoded<AccountProfile> AccountProfile::fromJson(const QJsonValue &value)
{
    JsonObjectReader r(value);
    AccountProfile p;
    p.id = r.requiredInteger(u"id");
    p.username = r.requiredString(u"username");
    p.name = r.requiredString(u"name");
    p.extensionNumber = r.requiredString(u"extensionNumber");
    p.callerIDNumber = r.requiredString(u"callerIDNumber");
    p.tenantName = r.optionalString(u"tenantName");
    p.smsEnabled = r.requiredBool(u"smsEnabled");
    p.smsDID = r.optionalString(u"smsDID");
    p.voicemailEnabled = r.optionalBool(u"voicemailEnabled");
    p.chatEnabled = r.optionalBool(u"chatEnabled");
    return r.finish(std::move(p));
}

QJsonObject AccountProfile::toJson() const
{
    QJsonObject o;
    // On platforms where std::int64_t is long, QJsonValue has no exact constructor for it and the
    // call would be ambiguous; the cast selects the qint64 one.
    o.insert(QLatin1String("id"), qint64(id));
    o.insert(QLatin1String("username"), username);
    o.insert(QLatin1String("name"), name);
    o.insert(QLatin1String("extensionNumber"), extensionNumber);
    o.insert(QLatin1String("callerIDNumber"), callerIDNumber);
    // Absent optionals get no key at all, so reading the snapshot back leaves them absent and not
    // empty or false.
    if (tenantName)
        o.insert(QLatin1String("tenantName"), *tenantName);
    o.insert(QLatin1String("smsEnabled"), smsEnabled);
    if (smsDID)
        o.insert(QLatin1String("smsDID"), *smsDID);
    if (voicemailEnabled)
        o.insert(QLatin1String("voicemailEnabled"), *voicemailEnabled);
    if (chatEnabled)
        o.insert(QLatin1String("chatEnabled"), *chatEnabled);
    return o;
}

Decoded<MeResponse> MeResponse::fromJson(const QJsonValue &value)
{
    JsonObjectReader r(value);
    const AccountBox account = r.requiredRecord<AccountBox>(u"account");
    const SIPBox sip = r.requiredRecord<SIPBox>(u"sip");
    const std::optional<SMSStatus> sms = r.optionalRecord<SMSStatus>(u"sms");
    const std::optional<FlagBox> voicemail = r.optionalRecord<FlagBox>(u"voicemail");
    const std::optional<FlagBox> chat = r.optionalRecord<FlagBox>(u"chat");

    MeResponse me;
    me.account.id = account.id;
    me.account.username = account.username;
    me.account.name = account.name;
    me.account.extensionNumber = account.extension;
    me.account.callerIDNumber = account.callerIDNumber;
    me.account.tenantName = account.tenantName;
    // Without an "sms" object SMS counts as disabled, with no number.
    me.account.smsEnabled = sms ? sms->enabled : false;
    me.account.smsDID = sms ? sms->did : std::nullopt;
    // Keeps "not said" apart from "off": no "voicemail" object leaves the flag unset, while an
    // empty one sets it to false through FlagBox's default.
    if (voicemail)
        me.account.voicemailEnabled = voicemail->enabled;
    if (chat)
        me.account.chatEnabled = chat->enabled;
    me.sipServer = sip.server;
    me.sipPort = sip.port;
    me.sipUsername = sip.username;
    me.sipPassword = sip.password;
    return r.finish(std::move(me));
}

// Serves both the "sms" part of the account reply and the whole reply of the SMS status request.
// An empty object means disabled, without a number.
Decoded<SMSStatus> SMSStatus::fromJson(const QJsonValue &value)
{
    JsonObjectReader r(value);
    SMSStatus status;
    status.enabled = r.flexBool(u"enabled", false);
    status.did = r.optionalString(u"did");
    return r.finish(std::move(status));
}
