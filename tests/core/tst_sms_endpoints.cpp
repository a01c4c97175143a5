/*
 * Exercises the endpoint functions for SMS status, conversations, message pages, sending, marking
 * as read and search against a scripted local service. The cases check the exact path, query and
 * body of what is sent, then how strictly the reply is read. Lists and pages fail as a whole on a
 * missing required key, the status reply has defaults, and a send that the service accepted
 * succeeds whatever its body holds. Identical searches in flight share one request, while
 * identical sends must each reach the service.
 */
#include "async_test.h"
#include "endpoints/sms_endpoints.h"
#include "fake_service.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QTest>

// Lets an optional offset be a data column, so that messagePageQuery can tell "no offset" from the
// offset 0.
Q_DECLARE_METATYPE(std::optional<std::int64_t>)

namespace {

bool isDecodeError(const Failure &failure)
{
    return failure.apiError() && *failure.apiError() == APIError::decode();
}

// The length is given explicitly and matches the literal: 4 bytes from the escapes plus the 11
// characters of " jpeg bytes" make 15. 0xFF cannot occur in UTF-8, so sendWithMedia would notice
// if the file passed through a text conversion.
MultipartFile photo()
{
    return {QStringLiteral("media"), QStringLiteral("photo.jpg"), QStringLiteral("image/jpeg"),
            QByteArray("\xFF\xD8\xFF\xE0 jpeg bytes", 15)};
}

} // namespace

class TestSMSEndpoints : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void status()
    {
        ServiceRig rig;
        auto result = awaitTask(Endpoints::smsStatus(*rig.client));
        QVERIFY(result.ok());
        QCOMPARE(*result, SMSStatus(true, QStringLiteral("+15145550100")));
        const RecordedRequest sent = rig.only();
        QCOMPARE(sent.method, QByteArray("GET"));
        QCOMPARE(sent.path, QByteArray("/sms/status"));
        QVERIFY(sent.query.isEmpty());
        QCOMPARE(sent.header("Authorization"), QByteArray("Bearer A1"));
        QVERIFY(!sent.header("Content-Type"));
        QVERIFY(sent.body.isEmpty());
    }

    void statusReplies_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("decodes");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("empty object: not enabled, no number") << QByteArray("{}") << true << false;
        // The flag is read leniently: the text "TRUE" counts as true, although it is not a JSON
        // boolean.
        QTest::newRow("lenient text") << QByteArray("{\"enabled\":\"TRUE\"}") << true << true;
        // Unlike the template and auto-reply writes, this call reports an empty body and a body
        // that is not JSON as decode errors.
        QTest::newRow("empty body") << QByteArray() << false << false;
        QTest::newRow("not JSON") << QByteArray("<html>") << false << false;
        // The lenience does not extend to the number: a did that is not text fails the whole
        // reply.
        QTest::newRow("number did") << QByteArray("{\"did\":5145550100}") << false << false;
    }

    void statusReplies()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, decodes);
        QFETCH(bool, enabled);
        ServiceRig rig;
        rig.server.on("GET", "/sms/status", ScriptedReply::json(200, body));
        auto result = awaitTask(Endpoints::smsStatus(*rig.client));
        QCOMPARE(result.ok(), decodes);
        if (decodes) {
            QCOMPARE(result->enabled, enabled);
            // No row that decodes carries a did, so the field has to be absent.
            QVERIFY(!result->did);
        } else {
            QVERIFY(isDecodeError(result.failure()));
        }
    }

    void smsDisabledPassesThrough()
    {
        ServiceRig rig;
        rig.server.on("GET", "/sms/conversations",
                      ScriptedReply::error(403, QStringLiteral("sms_disabled"),
                                           QStringLiteral("SMS is off")));
        auto result = awaitTask(Endpoints::conversations(*rig.client));
        QVERIFY(!result.ok());
        // The error code of the 403 has to reach the caller, since isSMSDisabled() works on the
        // failure itself.
        QVERIFY(APIErrorText::isSMSDisabled(result.failure()));
        // One recorded request shows that this 403 is not retried and leads to no further call.
        QCOMPARE(rig.server.requests().size(), 1);
    }

    void conversationList()
    {
        ServiceRig rig;
        auto result = awaitTask(Endpoints::conversations(*rig.client));
        QVERIFY(result.ok());
        QCOMPARE(result->size(), 2);
        QCOMPARE(result->at(0).contact, QStringLiteral("+15145550199"));
        QCOMPARE(result->at(0).contactName, QStringLiteral("Ann Roy"));
        QCOMPARE(result->at(0).lastMessage, QStringLiteral("À demain"));
        QCOMPARE(result->at(0).unreadCount, 2);
        // A contact without a name gives an absent value, not an empty string.
        QVERIFY(!result->at(1).contactName);
        QCOMPARE(rig.only().path, QByteArray("/sms/conversations"));
    }

    void messagePageQuery_data()
    {
        QTest::addColumn<std::optional<std::int64_t>>("offset");
        QTest::addColumn<QByteArray>("query");
        // Without an offset the item is left out and the service picks the newest window. The next
        // row sends 0 as a real value, so the two must not be merged. The plus sign of the number
        // is written as %2B, because a bare + in a query is often read as a space.
        QTest::newRow("newest window")
            << std::optional<std::int64_t>() << QByteArray("contact=%2B15145550199&limit=50");
        QTest::newRow("offset 0 is sent") << std::optional<std::int64_t>(0)
                                          << QByteArray("contact=%2B15145550199&limit=50&offset=0");
        QTest::newRow("older window") << std::optional<std::int64_t>(20)
                                      << QByteArray("contact=%2B15145550199&limit=50&offset=20");
    }

    void messagePageQuery()
    {
        QFETCH(std::optional<std::int64_t>, offset);
        QFETCH(QByteArray, query);
        ServiceRig rig;
        auto result = awaitTask(
            Endpoints::smsMessages(*rig.client, QStringLiteral("+15145550199"), 50, offset));
        QVERIFY(result.ok());
        const RecordedRequest sent = rig.only();
        QCOMPARE(sent.method, QByteArray("GET"));
        QCOMPARE(sent.path, QByteArray("/sms/messages"));
        QCOMPARE(sent.query, query);
        QCOMPARE(sent.queryItem(QStringLiteral("contact")), QStringLiteral("+15145550199"));
    }

    void messagePageDecoding()
    {
        ServiceRig rig;
        auto result =
            awaitTask(Endpoints::smsMessages(*rig.client, QStringLiteral("+15145550199"), 50, {}));
        QVERIFY(result.ok());
        QCOMPARE(result->total, 120);
        // The call gave no offset, so the reply says where the page begins. Here it is the last
        // window: 70 plus the limit of 50 is the total of 120.
        QCOMPARE(result->offset, 70);
        QCOMPARE(result->messages.size(), 2);
        QCOMPARE(result->messages[0].id.raw, QStringLiteral("41"));
        QVERIFY(result->messages[0].read);
        // identity() puts the kind of message before the id, as in "mms:m-42" here and "sms:41" in
        // the search test, so equal ids of the two kinds stay apart.
        QCOMPARE(result->messages[1].identity(), QStringLiteral("mms:m-42"));
        QCOMPARE(result->messages[1].mediaFiles.size(), 1);
        QCOMPARE(result->messages[1].mediaFiles[0].type, QStringLiteral("image/jpeg"));
    }

    void messagePageRule_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("decodes");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("total");
        QTest::addColumn<int>("offset");
        const QByteArray three = "[{\"id\":1},{\"id\":2},{\"id\":3}]";
        // A missing total is taken from the number of messages, 3 here, and a missing offset is 0.
        QTest::newRow("no total: the count")
            << "{\"messages\":" + three + "}" << true << 3 << 3 << 0;
        // A total that is given is kept, even if it does not match the empty list.
        QTest::newRow("empty messages")
            << QByteArray("{\"messages\":[],\"total\":4,\"offset\":2}") << true << 0 << 4 << 2;
        // A page without its messages is unreadable: the thread shown stays.
        QTest::newRow("no messages")
            << QByteArray("{\"total\":4,\"offset\":2}") << false << 0 << 0 << 0;
        QTest::newRow("null messages") << QByteArray("{\"messages\":null}") << false << 0 << 0 << 0;
        QTest::newRow("empty body") << QByteArray() << false << 0 << 0 << 0;
        QTest::newRow("bare array") << three << false << 0 << 0 << 0;
        // A total written as text is not converted. A wrong type is an error, although a missing
        // key is not.
        QTest::newRow("text total")
            << "{\"messages\":" + three + ",\"total\":\"12\"}" << false << 0 << 0 << 0;
        QTest::newRow("message without id")
            << QByteArray("{\"messages\":[{\"message\":\"x\"}]}") << false << 0 << 0 << 0;
    }

    void messagePageRule()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, decodes);
        QFETCH(int, count);
        QFETCH(int, total);
        QFETCH(int, offset);
        ServiceRig rig;
        rig.server.on("GET", "/sms/messages", ScriptedReply::json(200, body));
        auto result = awaitTask(Endpoints::smsMessages(*rig.client, QStringLiteral("1"), 50, {}));
        QCOMPARE(result.ok(), decodes);
        // The numbers in the failing rows are not looked at: the function returns before it uses
        // the value that a failed result lacks.
        if (!decodes) {
            QVERIFY(isDecodeError(result.failure()));
            return;
        }
        QCOMPARE(result->messages.size(), count);
        QCOMPARE(result->total, total);
        QCOMPARE(result->offset, offset);
    }

    void sendAsJson_data()
    {
        QTest::addColumn<QString>("message");
        QTest::newRow("text") << QStringLiteral("Bonjour & à+tard");
        // The key is sent with an empty value. The form with a file behaves differently and leaves
        // the field out; see sendWithMedia.
        QTest::newRow("empty text is still sent") << QString();
    }

    void sendAsJson()
    {
        QFETCH(QString, message);
        ServiceRig rig;
        auto result =
            awaitTask(Endpoints::sendSMS(*rig.client, QStringLiteral("+15145550199"), message, {}));
        QVERIFY(result.ok());
        QCOMPARE(*result, (Endpoints::SMSSent{true, QStringLiteral("sms-9001")}));
        const RecordedRequest sent = rig.only();
        QCOMPARE(sent.method, QByteArray("POST"));
        QCOMPARE(sent.path, QByteArray("/sms/send"));
        QCOMPARE(sent.header("Content-Type"), QByteArray("application/json"));
        QCOMPARE(sent.json(),
                 QJsonValue(QJsonObject{{"contact", "+15145550199"}, {"message", message}}));
        // The comparison above works on parsed JSON and ignores the order of the keys, so the
        // order is checked on the raw bytes.
        QVERIFY(sent.body.startsWith("{\"contact\":"));
    }

    void sendWithMedia_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("messageField");
        QTest::newRow("with text") << QStringLiteral("Voici la photo") << true;
        QTest::newRow("without text") << QString() << false;
    }

    void sendWithMedia()
    {
        QFETCH(QString, message);
        QFETCH(bool, messageField);
        ServiceRig rig;
        auto result = awaitTask(
            Endpoints::sendSMS(*rig.client, QStringLiteral("+15145550199"), message, photo()));
        QVERIFY(result.ok());
        const RecordedRequest sent = rig.only();
        // value_or() turns a missing header into an empty text, so the check below fails with a
        // message instead of dereferencing nothing.
        const QByteArray type = sent.header("Content-Type").value_or(QByteArray());
        QVERIFY2(type.startsWith("multipart/form-data; boundary=Brivane"), type.constData());
        QVERIFY(sent.body.contains("name=\"contact\"\r\n\r\n+15145550199\r\n"));
        // With a file the message is optional: an empty text leaves out its part altogether.
        QCOMPARE(sent.body.contains("name=\"message\""), messageField);
        if (messageField) {
            QVERIFY(sent.body.contains("name=\"message\"\r\n\r\n" + message.toUtf8() + "\r\n"));
        }
        // The part is checked down to its line ends: headers, an empty line, the file's bytes
        // unchanged, and the line break before the next boundary.
        QVERIFY(sent.body.contains("name=\"media\"; filename=\"photo.jpg\"\r\n"
                                   "Content-Type: image/jpeg\r\n\r\n" +
                                   photo().data + "\r\n"));
        // The fields come before the file.
        QVERIFY(sent.body.indexOf("name=\"contact\"") < sent.body.indexOf("name=\"media\""));
    }

    void sendReplies_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("confirmed");
        QTest::addColumn<QString>("id");
        QTest::newRow("string id")
            << QByteArray("{\"message_id\":\"abc\"}") << true << QStringLiteral("abc");
        // An id is taken when it is text. A number is not converted: the message is confirmed, but
        // its id stays empty.
        QTest::newRow("numeric id") << QByteArray("{\"message_id\":42}") << true << QString();
        QTest::newRow("null id") << QByteArray("{\"message_id\":null}") << true << QString();
        QTest::newRow("no id") << QByteArray("{\"ok\":true}") << true << QString();
        // An array is readable JSON and so confirms the message, but the id inside it is not
        // searched for.
        QTest::newRow("array") << QByteArray("[{\"message_id\":\"abc\"}]") << true << QString();
        // The service took the request whatever its reply's body says, but a body that cannot
        // be read does not confirm the message.
        QTest::newRow("empty body") << QByteArray() << false << QString();
        QTest::newRow("not JSON") << QByteArray("sent") << false << QString();
        // The start of an id can be seen in the broken text, but no part of it is used.
        QTest::newRow("cut short") << QByteArray("{\"message_id\":\"ab") << false << QString();
    }

    void sendReplies()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, confirmed);
        QFETCH(QString, id);
        ServiceRig rig;
        rig.server.on("POST", "/sms/send", ScriptedReply::json(200, body));
        auto result = awaitTask(
            Endpoints::sendSMS(*rig.client, QStringLiteral("1"), QStringLiteral("x"), {}));
        // Success is expected in every row. A caller that wants to know whether the reply could be
        // read has to look at confirmed, not at ok(), and must not take an unconfirmed message for
        // one that was not sent.
        QVERIFY(result.ok());
        QCOMPARE(result->confirmed, confirmed);
        QCOMPARE(result->messageID, id);
    }

    void identicalSendsAreNotShared()
    {
        ServiceRig rig;
        // Both sends are started before either is awaited, the situation in which identical
        // searches would share a request. Two equal texts are two messages, so the service has to
        // see two.
        auto first = Endpoints::sendSMS(*rig.client, QStringLiteral("1"), QStringLiteral("x"), {});
        auto second = Endpoints::sendSMS(*rig.client, QStringLiteral("1"), QStringLiteral("x"), {});
        QVERIFY(awaitTask(std::move(first)).ok());
        QVERIFY(awaitTask(std::move(second)).ok());
        QCOMPARE(rig.server.count("POST", "/sms/send"), 2);
    }

    void markRead()
    {
        ServiceRig rig;
        // Marking as read goes by the status: a body that is not JSON does not make it fail.
        rig.server.on("POST", "/sms/read", ScriptedReply::json(200, "not json"));
        auto result =
            awaitTask(Endpoints::markSMSRead(*rig.client, QStringLiteral("+15145550199")));
        QVERIFY(result.ok());
        const RecordedRequest sent = rig.only();
        QCOMPARE(sent.method, QByteArray("POST"));
        QCOMPARE(sent.path, QByteArray("/sms/read"));
        QCOMPARE(sent.body, QByteArray("{\"contact\":\"+15145550199\"}"));
    }

    void search_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("query");
        QTest::newRow("plain") << QStringLiteral("demain") << QByteArray("query=demain");
        // The blanks at both ends are part of the search and become %20. The characters +, & and =
        // are encoded too; left bare, & and = would split the text into several query items.
        QTest::newRow("not trimmed, encoded")
            << QStringLiteral(" a+b&c=d ") << QByteArray("query=%20a%2Bb%26c%3Dd%20");
        // An empty text still makes the request, but without any query.
        QTest::newRow("empty: no item") << QString() << QByteArray();
    }

    void search()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, query);
        ServiceRig rig;
        auto result = awaitTask(Endpoints::searchSMS(*rig.client, text));
        QVERIFY(result.ok());
        QCOMPARE(result->size(), 1);
        QCOMPARE(result->first().identity(), QStringLiteral("sms:41"));
        const RecordedRequest sent = rig.only();
        QCOMPARE(sent.path, QByteArray("/sms/search"));
        QCOMPARE(sent.query, query);
    }

    void searchHitsAreStrict()
    {
        ServiceRig rig;
        // A hit without "read" fails the whole list.
        rig.server.on("GET", "/sms/search",
                      ScriptedReply::json(200, "{\"results\":[{\"id\":1,\"did\":\"1\",\"contact\":"
                                               "\"2\",\"type\":0,\"date\":\"d\",\"status\":\"s\","
                                               "\"message_type\":\"sms\"}]}"));
        auto result = awaitTask(Endpoints::searchSMS(*rig.client, QStringLiteral("x")));
        QVERIFY(!result.ok());
        QVERIFY(isDecodeError(result.failure()));
    }

    void identicalReadsInFlightShareOneRequest()
    {
        ServiceRig rig;
        ScriptedReply slow = ScriptedReply::file(200, QStringLiteral("sms_search.json"));
        // The delay keeps the first search unanswered while the others start, so the sharing does
        // not depend on how fast the machine is.
        slow.delayMs = 100;
        rig.server.on("GET", "/sms/search", slow);
        auto first = Endpoints::searchSMS(*rig.client, QStringLiteral("demain"));
        auto second = Endpoints::searchSMS(*rig.client, QStringLiteral("demain"));
        auto other = Endpoints::searchSMS(*rig.client, QStringLiteral("hier"));
        auto a = awaitTask(std::move(first));
        auto b = awaitTask(std::move(second));
        QVERIFY(awaitTask(std::move(other)).ok());
        QVERIFY(a.ok() && b.ok());
        // Both callers of the shared request get a complete result of their own, with equal
        // content.
        QCOMPARE(*a, *b);
        // Three searches make two requests: the two for "demain" share one, and "hier" needs its
        // own.
        QCOMPARE(rig.server.count("GET", "/sms/search"), 2);
    }
};

// No display is needed, as the cases use the event loop and the network alone. The moc include has
// to follow the class, whose Q_OBJECT code it supplies.
QTEST_GUILESS_MAIN(TestSMSEndpoints)
#include "tst_sms_endpoints.moc"
