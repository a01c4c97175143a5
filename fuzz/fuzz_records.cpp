// Feeds arbitrary JSON to every record reader; records that read must write and read back equal
// (after one pass for text identifiers that are integers not in their shortest form). Records
// that the program only reads are written here in the service's own shape.
#include "records/account.h"
#include "records/chat.h"
#include "records/contacts.h"
#include "records/extensions.h"
#include "records/history.h"
#include "records/sms.h"
#include "records/sms_canned.h"
#include "rules/auto_reply_matcher.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <cstdint>
#include <cstdlib>

namespace {

// Sends a value through compact JSON text and back, so that the checks read what a stored or sent
// record would give and not the in-memory value. A value that cannot be parsed again comes back
// undefined, since at(0) of an empty array is undefined.
QJsonValue throughText(const QJsonValue &value)
{
    // A JSON document holds an array or an object at the top, so a plain string or number needs
    // this one-element array around it. A value that is itself an array is nested one level deeper
    // and comes back whole from index 0.
    const QByteArray text = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return QJsonDocument::fromJson(text).array().at(0);
}

// Unlike assert(), this also stops the process in builds with NDEBUG, which is how the fuzzer
// learns of a failure.
void check(bool condition)
{
    if (!condition)
        abort();
}

// Reads `value` as T; when it reads, its written form must read back, and from then on stay put.
template <typename T> void roundTrip(const QJsonValue &value)
{
    // Refusing a value is a valid outcome; only what a reader accepts is held to the checks below.
    Decoded<T> first = T::fromJson(value);
    if (!first)
        return;
    Decoded<T> second = T::fromJson(throughText(first->toJson()));
    check(second.ok());
    Decoded<T> third = T::fromJson(throughText(second->toJson()));
    check(third.ok());
    // The first value is left out of the comparison because one pass may shorten an identifier:
    // "007" may come back as "7". From the second value on, nothing may change.
    check(*third == *second);
}

// Exact round trip, for records without text identifiers.
template <typename T> void exactRoundTrip(const QJsonValue &value)
{
    Decoded<T> first = T::fromJson(value);
    if (!first)
        return;
    Decoded<T> second = T::fromJson(throughText(first->toJson()));
    check(second.ok());
    // Compared with the first value, so even a change made by the very first pass fails here.
    check(*second == *first);
}

// Keeps the order of the list; an empty list gives an empty array, so the member holding it is
// still written.
template <typename T> QJsonArray written(const QList<T> &records)
{
    QJsonArray array;
    for (const T &record : records)
        array.append(record.toJson());
    return array;
}

// The service's answers that the program only reads, written back in the shape it reads.
QJsonObject write(const MeResponse &me)
{
    const AccountProfile &a = me.account;
    QJsonObject account{{QStringLiteral("id"), qint64(a.id)},
                        {QStringLiteral("username"), a.username},
                        {QStringLiteral("name"), a.name},
                        {QStringLiteral("extension"), a.extensionNumber},
                        {QStringLiteral("caller_id_number"), a.callerIDNumber}};
    // Optional members are left out when unset, not written as null, so that absence itself makes
    // the round trip.
    if (a.tenantName)
        account.insert(QStringLiteral("tenant_name"), *a.tenantName);
    QJsonObject sms{{QStringLiteral("enabled"), a.smsEnabled}};
    if (a.smsDID)
        sms.insert(QStringLiteral("did"), *a.smsDID);
    // The profile's fields are spread over several objects: the SMS, voicemail and chat settings
    // stand beside "account", not in it.
    QJsonObject o{
        {QStringLiteral("account"), account},
        {QStringLiteral("sip"), QJsonObject{{QStringLiteral("server"), me.sipServer},
                                            {QStringLiteral("port"), qint64(me.sipPort)},
                                            {QStringLiteral("username"), me.sipUsername},
                                            {QStringLiteral("password"), me.sipPassword}}},
        {QStringLiteral("sms"), sms}};
    // Three states stay apart: unset writes no "voicemail" object, while false writes {"enabled":
    // false}.
    if (a.voicemailEnabled)
        o.insert(QStringLiteral("voicemail"),
                 QJsonObject{{QStringLiteral("enabled"), *a.voicemailEnabled}});
    if (a.chatEnabled)
        o.insert(QStringLiteral("chat"), QJsonObject{{QStringLiteral("enabled"), *a.chatEnabled}});
    return o;
}

// The write() and operator== overloads in this unnamed namespace must stay above readRoundTrip():
// argument-dependent lookup does not search here, so the template finds only those declared before
// it. A field added to the record is covered only when both write() and the comparison name it.
bool operator==(const MeResponse &a, const MeResponse &b)
{
    return a.account == b.account && a.sipServer == b.sipServer && a.sipPort == b.sipPort &&
           a.sipUsername == b.sipUsername && a.sipPassword == b.sipPassword;
}

QJsonObject write(const SMSStatus &status)
{
    QJsonObject o{{QStringLiteral("enabled"), status.enabled}};
    if (status.did)
        o.insert(QStringLiteral("did"), *status.did);
    return o;
}

QJsonObject write(const ExtensionStatus &status)
{
    QJsonObject states;
    // The order of the visit does not matter, as a JSON object is looked up by key.
    for (auto it = status.states.constBegin(); it != status.states.constEnd(); ++it)
        states.insert(it.key(), toText(it.value()));
    return {{QStringLiteral("states"), states}, {QStringLiteral("at"), status.at}};
}

bool operator==(const ExtensionStatus &a, const ExtensionStatus &b)
{
    return a.states == b.states && a.at == b.at;
}

QJsonObject write(const SMSAutoReplies &all)
{
    QJsonObject o{{QStringLiteral("match"), AutoReplyMatchModes::rawValue(all.match)},
                  {QStringLiteral("replies"), written(all.replies)}};
    if (all.did)
        o.insert(QStringLiteral("did"), *all.did);
    return o;
}

// The replies are compared in order, so a reader that reorders them fails.
bool operator==(const SMSAutoReplies &a, const SMSAutoReplies &b)
{
    return a.match == b.match && a.replies == b.replies && a.did == b.did;
}

// "has_more" is written as it was read, not worked out from the total, limit and offset.
QJsonObject write(const ChatPeerPage &page)
{
    return {{QStringLiteral("query"), page.query},
            {QStringLiteral("peers"), written(page.peers)},
            {QStringLiteral("total"), qint64(page.total)},
            {QStringLiteral("limit"), qint64(page.limit)},
            {QStringLiteral("offset"), qint64(page.offset)},
            {QStringLiteral("has_more"), page.hasMore}};
}

bool operator==(const ChatPeerPage &a, const ChatPeerPage &b)
{
    return a.query == b.query && a.peers == b.peers && a.total == b.total && a.limit == b.limit &&
           a.offset == b.offset && a.hasMore == b.hasMore;
}

QJsonObject write(const ChatThreadDetail &detail)
{
    QJsonObject o = detail.thread.toJson();
    // The thread's own members and the list share one object, so "members" is added after toJson()
    // has filled it and would replace a member of that name.
    o.insert(QStringLiteral("members"), written(detail.members));
    return o;
}

bool operator==(const ChatThreadDetail &a, const ChatThreadDetail &b)
{
    return a.thread == b.thread && a.members == b.members;
}

// As roundTrip(), for a record the program only reads: written here as the service writes it.
template <typename T> void readRoundTrip(const QJsonValue &value)
{
    Decoded<T> first = T::fromJson(value);
    if (!first)
        return;
    // The type of the record selects the write() overload, which stands in for the toJson() that
    // roundTrip() calls.
    Decoded<T> second = T::fromJson(throughText(write(*first)));
    check(second.ok());
    Decoded<T> third = T::fromJson(throughText(write(*second)));
    check(third.ok());
    check(*third == *second);
}

// Offers one value to every reader whatever its shape. A new record goes to exactRoundTrip() if it
// has no text identifiers, to roundTrip() if it has, and to readRoundTrip() with a write() of its
// own if the program only reads it.
void everyReader(const QJsonValue &value)
{
    exactRoundTrip<AccountProfile>(value);
    readRoundTrip<MeResponse>(value);
    readRoundTrip<SMSStatus>(value);
    exactRoundTrip<ExtensionRow>(value);
    readRoundTrip<ExtensionStatus>(value);
    roundTrip<Contact>(value);
    roundTrip<CallHistoryItem>(value);
    roundTrip<Voicemail>(value);
    exactRoundTrip<Conversation>(value);
    exactRoundTrip<SMSMedia>(value);
    roundTrip<SMSMessage>(value);
    roundTrip<SMSSearchHit>(value);
    roundTrip<SMSTemplate>(value);
    roundTrip<SMSAutoReply>(value);
    readRoundTrip<SMSAutoReplies>(value);
    roundTrip<SMSScheduledRecipient>(value);
    roundTrip<SMSScheduledJob>(value);
    exactRoundTrip<ChatPeer>(value);
    readRoundTrip<ChatPeerPage>(value);
    exactRoundTrip<ChatRetention>(value);
    exactRoundTrip<ChatThread>(value);
    readRoundTrip<ChatThreadDetail>(value);
    exactRoundTrip<ChatMedia>(value);
    exactRoundTrip<ChatMessage>(value);

    (void)decodeList<ChatThread>(value);
    (void)decodeList<SMSMessage>(value);
    if (const Decoded<QString> text = JSONFlex::string(value)) {
        const FlexID id(*text);
        const Decoded<FlexID> back = FlexID::fromJson(throughText(id.toJson()));
        check(back.ok());
        // The identifier read back is the one compared, with the same allowance for one pass as in
        // roundTrip().
        check(FlexID::fromJson(throughText(back->toJson())).value() == *back);
    }
    if (value.isString()) {
        std::int64_t parsed = 0;
        if (JSONFlex::parseDecimalInteger(value.toString(), &parsed))
            check(QString::number(parsed).toLongLong() == parsed);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Wraps the fuzzer's bytes without copying them, so the array must not outlive this call.
    const QByteArray text =
        QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    const QJsonDocument document = QJsonDocument::fromJson(text);
    // Text that is not valid JSON, empty input included, gives a null document; "{}" and "[]" do
    // not and go on.
    if (document.isNull())
        return 0;
    const QJsonValue top =
        document.isArray() ? QJsonValue(document.array()) : QJsonValue(document.object());
    everyReader(top);
    // Goes one level down, which is how plain strings and numbers reach the readers: {"a":"5"} is
    // tried as an object and then as the string "5". Deeper values are seen only through the
    // readers themselves.
    if (document.isArray()) {
        for (const QJsonValue &element : document.array())
            everyReader(element);
    } else {
        // Held in a variable because each call of object() returns a separate object, and begin()
        // and end() must belong to the same one.
        const QJsonObject object = document.object();
        for (auto it = object.begin(); it != object.end(); ++it)
            everyReader(it.value());
    }
    return 0;
}
