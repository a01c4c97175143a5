// Hot paths of the REST client: building a request and decoding a page of records.
#include "api/api_client.h"
#include "records/chat.h"
#include "records/contacts.h"
#include "records/extensions.h"
#include "records/history.h"
#include "records/sms.h"

#include <QJsonArray>
#include <QJsonObject>

#include <benchmark/benchmark.h>

namespace {

// Built on the first call, which comes from inside a timed loop, so the first pass to get here
// also pays for the construction; later calls return the same instance.
APIClient &client()
{
    // Declared before the client that keeps company with its address: statics are destroyed in
    // reverse order, so the store outlives the client.
    static MemoryTokenStore store;
    static APIClient instance(
        QUrl(QStringLiteral("https://api.example/api/mobile/v1")), 20, 60, &store,
        [] { return QStringLiteral("fr"); }, nullptr);
    return instance;
}

void BuildJsonRequest(benchmark::State &state)
{
    // Body and query are made once, outside the loop, to keep their construction out of the
    // timing.
    const QJsonObject body{{QStringLiteral("contact"), QStringLiteral("+15145550100")},
                           {QStringLiteral("message"), QString(160, QLatin1Char('x'))}};
    const Query query{{QStringLiteral("limit"), QStringLiteral("50")},
                      {QStringLiteral("offset"), QStringLiteral("100")}};
    for (auto _ : state) {
        // Filling the path's placeholder is timed along with the request; the multipart benchmark
        // passes a finished path instead.
        auto path = APIPath::format(QStringLiteral("/sms/conversations/{}/messages"),
                                    {QStringLiteral("+15145550100")});
        auto request = client().buildRequest(QStringLiteral("POST"), *path, query, body,
                                             std::nullopt, QStringLiteral("token"));
        // Makes the result count as used, so that the compiler cannot drop the work that produced
        // it.
        benchmark::DoNotOptimize(request);
    }
}
BENCHMARK(BuildJsonRequest);

void BuildMultipartRequest(benchmark::State &state)
{
    // The million bytes are filled in before the loop, so only the request built from them is
    // timed.
    const QList<MultipartFile> files{{QStringLiteral("media"), QStringLiteral("photo.jpg"),
                                      QStringLiteral("image/jpeg"), QByteArray(1000000, 'j')}};
    const QJsonObject fields{{QStringLiteral("contact"), QStringLiteral("+15145550100")}};
    for (auto _ : state) {
        auto request = client().buildRequest(QStringLiteral("POST"), QStringLiteral("/sms/send"),
                                             {}, fields, files, QStringLiteral("token"));
        benchmark::DoNotOptimize(request);
    }
}
BENCHMARK(BuildMultipartRequest);

// A page of 50 entries, each `entry` with its "%1" replaced by its position.
QByteArray page(const char *wrapper, const QByteArray &entry)
{
    QByteArray body = QByteArray("{\"") + wrapper + "\":[";
    for (int i = 0; i < 50; ++i) {
        QByteArray item = entry;
        // Works in place, hence the fresh copy of `entry` for each item. The numbers run from 1000
        // to 1049, always four digits, so every item has the same length: "+1514555%1" becomes
        // "+15145551000" in the first.
        item.replace("%1", QByteArray::number(1000 + i));
        body += (i ? "," : "") + item;
    }
    return body + "],\"total\":500,\"offset\":0}";
}

// `wrapper` serves twice, as the key written into the page and as the key the decoder is given, so
// the two cannot disagree.
template <typename T>
void DecodeList(benchmark::State &state, const char *wrapper, const QByteArray &entry)
{
    const QByteArray body = page(wrapper, entry);
    for (auto _ : state) {
        auto list = APIDecoding::list<T>(body, QString::fromLatin1(wrapper));
        // The 50 must follow the loop bound in page(): a decoder that lost entries would otherwise
        // pass for a faster one.
        if (!list || list->size() != 50) {
            state.SkipWithError("page did not decode");
            // SkipWithError only marks the run as failed; the loop has to be left explicitly.
            break;
        }
        benchmark::DoNotOptimize(list);
    }
}

// Apart from DecodeList because the decoded page is an object holding its entries in `messages`,
// not the list itself.
template <typename T> void DecodeMessages(benchmark::State &state, const QByteArray &entry)
{
    const QByteArray body = page("messages", entry);
    for (auto _ : state) {
        auto messages = APIDecoding::messagePage<T>(body);
        if (!messages || messages->messages.size() != 50) {
            state.SkipWithError("page did not decode");
            break;
        }
        benchmark::DoNotOptimize(messages);
    }
}

void DecodeContacts(benchmark::State &state)
{
    // The line breaks inside the raw string reach the decoder as JSON whitespace, so they may
    // stand only between tokens, never within a quoted value.
    DecodeList<Contact>(state, "contacts",
                        R"({"id":%1,"first_name":"Ann","last_name":"Roy","phone":"514-555-0199",
"company":"Acme","email":"ann@example.test","notes":"Call after 10","extension":"204",
"can_text":"1"})");
}
BENCHMARK(DecodeContacts);
void DecodeCalls(benchmark::State &state)
{
    DecodeList<CallHistoryItem>(
        state, "calls",
        R"({"id":%1,"date":"2024-05-01T10:00:00Z","direction":"in","number":"+15145550199",
"name":"Ann Roy","duration":31,"answered":1})");
}
BENCHMARK(DecodeCalls);
void DecodeVoicemails(benchmark::State &state)
{
    DecodeList<Voicemail>(
        state, "voicemails",
        R"({"id":%1,"date":"2024-05-01 10:00:00","caller":"Ann <5145550199>","duration":31,
"urgent":false,"transcription":"Bonjour, rappelez-moi au bureau s'il vous plaît."})");
}
BENCHMARK(DecodeVoicemails);
void DecodeExtensions(benchmark::State &state)
{
    // The position lands inside quotes here, giving text such as "1000" rather than a number.
    DecodeList<ExtensionRow>(state, "extensions",
                             R"({"type":"extension","extension":"%1","name":"Reception","blf":1})");
}
BENCHMARK(DecodeExtensions);
void DecodeConversations(benchmark::State &state)
{
    DecodeList<Conversation>(
        state, "conversations",
        R"({"contact":"+1514555%1","contact_name":"Ann Roy","last_message":"À demain",
"last_message_date":"2024-05-01 10:00:00","last_message_type":1,"unread_count":2})");
}
BENCHMARK(DecodeConversations);
void DecodeSMSMessages(benchmark::State &state)
{
    // Each message carries a nested attachment, so a page decodes 50 inner arrays as well.
    DecodeMessages<SMSMessage>(state, R"({"id":%1,"message_type":"sms",
"did":"+15145550100","contact":"+15145550199","message":"Votre rendez-vous est confirmé.",
"type":1,"date":"2024-05-01 10:00:00","status":"delivered","read":"1",
"media_files":[{"url":"https://files.example/a.jpg","type":"image/jpeg"}]})");
}
BENCHMARK(DecodeSMSMessages);
void DecodeChatMessages(benchmark::State &state)
{
    DecodeMessages<ChatMessage>(state, R"({"id":%1,"kind":"text","sender_id":7,
"sender_name":"Ann Roy","body":"On se voit à 14 h ?","date":"2024-05-01T10:00:00Z"})");
}
BENCHMARK(DecodeChatMessages);

} // namespace

// Supplies main(), so it has to stay outside the unnamed namespace; the BENCHMARK lines above have
// registered their functions by the time it runs.
BENCHMARK_MAIN();
