// Feeds arbitrary JSON to every record reader; records that read must write and read back equal
// (after one pass for text identifiers that are integers not in their shortest form).
#include "records/account.h"
#include "records/chat.h"
#include "records/contacts.h"
#include "records/extensions.h"
#include "records/history.h"
#include "records/sms.h"
#include "records/sms_canned.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <cstdint>
#include <cstdlib>

namespace {

QJsonValue throughText(const QJsonValue &value)
{
    const QByteArray text = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return QJsonDocument::fromJson(text).array().at(0);
}

void check(bool condition)
{
    if (!condition)
        abort();
}

// Reads `value` as T; when it reads, its written form must read back, and from then on stay put.
template <typename T> void roundTrip(const QJsonValue &value)
{
    Decoded<T> first = T::fromJson(value);
    if (!first)
        return;
    Decoded<T> second = T::fromJson(throughText(first->toJson()));
    check(second.ok());
    Decoded<T> third = T::fromJson(throughText(second->toJson()));
    check(third.ok());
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
    check(*second == *first);
}

template <typename T> void readOnly(const QJsonValue &value)
{
    Decoded<T> decoded = T::fromJson(value);
    if (decoded)
        (void)decoded.value();
    else
        (void)decoded.error().toString();
}

void everyReader(const QJsonValue &value)
{
    exactRoundTrip<AccountProfile>(value);
    readOnly<MeResponse>(value);
    readOnly<SMSStatus>(value);
    exactRoundTrip<ExtensionRow>(value);
    readOnly<ExtensionStatus>(value);
    roundTrip<Contact>(value);
    roundTrip<CallHistoryItem>(value);
    roundTrip<Voicemail>(value);
    exactRoundTrip<Conversation>(value);
    exactRoundTrip<SMSMedia>(value);
    roundTrip<SMSMessage>(value);
    roundTrip<SMSSearchHit>(value);
    roundTrip<SMSTemplate>(value);
    roundTrip<SMSAutoReply>(value);
    readOnly<SMSAutoReplies>(value);
    roundTrip<SMSScheduledRecipient>(value);
    roundTrip<SMSScheduledJob>(value);
    exactRoundTrip<ChatPeer>(value);
    readOnly<ChatPeerPage>(value);
    exactRoundTrip<ChatRetention>(value);
    exactRoundTrip<ChatThread>(value);
    readOnly<ChatThreadDetail>(value);
    exactRoundTrip<ChatMedia>(value);
    exactRoundTrip<ChatMessage>(value);

    (void)decodeList<ChatThread>(value);
    (void)decodeList<SMSMessage>(value);
    if (const Decoded<QString> text = JSONFlex::string(value)) {
        const FlexID id(*text);
        const Decoded<FlexID> back = FlexID::fromJson(throughText(id.toJson()));
        check(back.ok());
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
    const QByteArray text =
        QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    const QJsonDocument document = QJsonDocument::fromJson(text);
    if (document.isNull())
        return 0;
    const QJsonValue top =
        document.isArray() ? QJsonValue(document.array()) : QJsonValue(document.object());
    everyReader(top);
    if (document.isArray()) {
        for (const QJsonValue &element : document.array())
            everyReader(element);
    } else {
        const QJsonObject object = document.object();
        for (auto it = object.begin(); it != object.end(); ++it)
            everyReader(it.value());
    }
    return 0;
}
