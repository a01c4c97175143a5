/*
 * Checks reading, writing, identity and hashing of text messages, conversation summaries and
 * search hits. The three differ in strictness: a message fills most missing fields with defaults,
 * a conversation insists on its contact and two integers, and a search hit requires nearly all its
 * members with exact types. Messages come from inline JSON or a fixture file, and the round-trip
 * tests encode records and decode them again to show what survives. The tests are independent of
 * each other.
 */
#include "json_text.h"
#include "records/sms.h"

#include <QSet>
#include <QTest>

using OptText = std::optional<QString>;

class TestRecordsSms : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void threadFixture()
    {
        const auto messages = decodeList<SMSMessage>(
            JsonText::dataFile("sms_thread.json").toObject().value(u"messages"));
        // The message argument may be evaluated even when the check passes, so error() is asked
        // only if decoding failed.
        QVERIFY2(messages.ok(), qPrintable(messages ? QString() : messages.error().toString()));
        QCOMPARE(messages->size(), 2);
        const SMSMessage &mms = messages->at(1);
        // The identity joins the message type and the id with a colon, so it is unique only if
        // both parts are taken together.
        QCOMPARE(mms.identity(), QStringLiteral("mms:m-102"));
        QCOMPARE(mms.message, std::nullopt);
        QVERIFY(!mms.read);
        QCOMPARE(mms.mediaFiles.size(), 2);
        // The extra parentheses are needed because the preprocessor would split the braces at
        // their comma.
        QCOMPARE(mms.mediaFiles.at(0), (SMSMedia{QStringLiteral("https://media.example.test/a.jpg"),
                                                 QStringLiteral("image/jpeg")}));
        // Only the url of a media entry is required; a missing type is no value, not an empty
        // string.
        QCOMPARE(mms.mediaFiles.at(1).type, std::nullopt);
        QCOMPARE(messages->at(0).message, OptText(QStringLiteral("Bonjour")));
    }

    void messageDefaults()
    {
        const auto m = SMSMessage::fromJson(JsonText::value(R"({"id":17})"));
        QVERIFY(m.ok());
        // Everything but the id must match a default-constructed message, so a changed initial
        // value in the struct also changes what a missing key means.
        SMSMessage expected;
        expected.id = FlexID(QStringLiteral("17"));
        QCOMPARE(*m, expected);
        // messageType and type are separate fields: the first is text that defaults to "sms", the
        // second an integer that defaults to 0.
        QCOMPARE(m->messageType, QStringLiteral("sms"));
        QCOMPARE(m->type, std::int64_t(0));
        QVERIFY(m->mediaFiles.isEmpty());
        QCOMPARE(m->identity(), QStringLiteral("sms:17"));
    }

    void messageFields_data()
    {
        QTest::addColumn<QByteArray>("rest");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<bool>("read");
        QTest::addColumn<QString>("messageType");
        QTest::addColumn<qint64>("type");
        QTest::newRow("message_type null")
            << QByteArray(R"("message_type":null)") << true << false << "sms" << qint64(0);
        // In rows that fail, the last three columns are fillers; the test returns before comparing
        // them.
        QTest::newRow("message_type number")
            << QByteArray(R"("message_type":5)") << false << false << "" << qint64(0);
        QTest::newRow("read TRUE")
            << QByteArray(R"("read":"TRUE")") << true << true << "sms" << qint64(0);
        QTest::newRow("read 1") << QByteArray(R"("read":1)") << true << true << "sms" << qint64(0);
        QTest::newRow("read yes") << QByteArray(R"("read":"yes")") << true << false << "sms"
                                  << qint64(0);
        QTest::newRow("read null")
            << QByteArray(R"("read":null)") << true << false << "sms" << qint64(0);
        // The read flag never fails a message: an array falls back to false just like null. The
        // type in the rows below is strict, and "1" or 1.5 fails the whole message.
        QTest::newRow("read array")
            << QByteArray(R"("read":[])") << true << false << "sms" << qint64(0);
        QTest::newRow("type string fails")
            << QByteArray(R"("type":"1")") << false << false << "" << qint64(0);
        QTest::newRow("type null")
            << QByteArray(R"("type":null)") << true << false << "sms" << qint64(0);
        QTest::newRow("type 2") << QByteArray(R"("type":2)") << true << false << "sms" << qint64(2);
        QTest::newRow("type fractional fails")
            << QByteArray(R"("type":1.5)") << false << false << "" << qint64(0);
        QTest::newRow("media_files null")
            << QByteArray(R"("media_files":null)") << true << false << "sms" << qint64(0);
        QTest::newRow("media_files object fails")
            << QByteArray(R"("media_files":{})") << false << false << "" << qint64(0);
        // The first entry is valid and the second lacks its url. One bad media entry fails the
        // message instead of being dropped from the list.
        QTest::newRow("media without url fails")
            << QByteArray(R"("media_files":[{"url":"u"},{"type":"image/png"}])") << false << false
            << "" << qint64(0);
        QTest::newRow("media url null fails")
            << QByteArray(R"("media_files":[{"url":null}])") << false << false << "" << qint64(0);
        QTest::newRow("message number fails")
            << QByteArray(R"("message":5)") << false << false << "" << qint64(0);
        // Numbers become text only for the id; a contact given as a number is refused.
        QTest::newRow("contact number fails")
            << QByteArray(R"("contact":5145550199)") << false << false << "" << qint64(0);
    }
    void messageFields()
    {
        QFETCH(QByteArray, rest);
        QFETCH(bool, ok);
        QFETCH(bool, read);
        QFETCH(QString, messageType);
        QFETCH(qint64, type);
        // No row leaves rest empty, so the comma always has a member after it.
        const QByteArray json = "{\"id\":1," + rest + "}";
        const auto m = SMSMessage::fromJson(JsonText::value(json));
        QCOMPARE(m.ok(), ok);
        // The page that holds the message succeeds or fails with it.
        QCOMPARE(decodeList<SMSMessage>(JsonText::value("[{\"id\":2}," + json + "]")).ok(), ok);
        if (!ok)
            return;
        QCOMPARE(m->read, read);
        QCOMPARE(m->messageType, messageType);
        QCOMPARE(qint64(m->type), type);
    }

    void identity()
    {
        const auto sms = SMSMessage::fromJson(JsonText::value(R"({"id":42})"));
        const auto mms =
            SMSMessage::fromJson(JsonText::value(R"({"id":"42","message_type":"mms"})"));
        QVERIFY(sms.ok() && mms.ok());
        QCOMPARE(sms->id, mms->id);
        // Equal ids do not mean the same message: these two give "sms:42" and "mms:42", so a
        // lookup by id alone would mix them up.
        QVERIFY(sms->identity() != mms->identity());
        QVERIFY(*sms != *mms);
    }

    void messageSnapshot()
    {
        const auto read = decodeList<SMSMessage>(
            JsonText::dataFile("sms_thread.json").toObject().value(u"messages"));
        QVERIFY(read.ok());
        QList<SMSMessage> messages = *read;
        SMSMessage padded;
        // The leading zeros are there to be lost: this id is written as the number 42.
        padded.id = FlexID(QStringLiteral("0042"));
        padded.message = QString(); // present but empty: written
        messages.append(padded);

        const QJsonArray written = encodeList(messages);
        // The second message of the fixture has no text, so the key is left out and not written as
        // null. The appended message has an empty text, and its key must be there.
        QVERIFY(!written.at(1).toObject().contains(u"message"));
        QVERIFY(written.at(0).toObject().value(u"media_files").isArray());
        QCOMPARE(written.at(0).toObject().size(), 10);
        QCOMPARE(written.at(2).toObject().value(u"id"), QJsonValue(42));
        QVERIFY(written.at(2).toObject().contains(u"message"));

        const auto back = decodeList<SMSMessage>(JsonText::value(JsonText::compact(written)));
        QVERIFY(back.ok());
        QCOMPARE(back->at(0), messages.at(0));
        QCOMPARE(back->at(1), messages.at(1));
        // The appended message cannot come back unchanged, so the expectation is a copy with the
        // id "42". Its identity moves from "sms:0042" to "sms:42" in the process, which matters to
        // code that keeps identities across a save and reload.
        SMSMessage shortened = padded;
        shortened.id = FlexID(QStringLiteral("42"));
        QCOMPARE(back->at(2), shortened);
        QCOMPARE(back->at(2).identity(), QStringLiteral("sms:42"));
    }

    void conversation_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("ok");
        QTest::newRow("full") << QByteArray(
                                     R"({"contact":"+1514","contact_name":"Ann","last_message":"Hi",
                             "last_message_date":"2024-05-01","last_message_type":1,"unread_count":2})")
                              << true;
        QTest::newRow("name null")
            << QByteArray(
                   R"({"contact":"+1514","contact_name":null,"last_message_type":0,"unread_count":0})")
            << true;
        QTest::newRow("no unread_count")
            << QByteArray(R"({"contact":"+1514","last_message_type":0})") << false;
        // Null does not stand in for a required integer, and the string "2" further down is not
        // parsed as one either. Neither falls back to 0.
        QTest::newRow("unread_count null")
            << QByteArray(R"({"contact":"+1514","last_message_type":0,"unread_count":null})")
            << false;
        QTest::newRow("no last_message_type")
            << QByteArray(R"({"contact":"+1514","unread_count":0})") << false;
        QTest::newRow("contact number")
            << QByteArray(R"({"contact":1514,"last_message_type":0,"unread_count":0})") << false;
        QTest::newRow("no contact")
            << QByteArray(R"({"last_message_type":0,"unread_count":0})") << false;
        QTest::newRow("unread_count string")
            << QByteArray(R"({"contact":"+1514","last_message_type":0,"unread_count":"2"})")
            << false;
    }
    void conversation()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, ok);
        const auto c = Conversation::fromJson(JsonText::value(json));
        QCOMPARE(c.ok(), ok);
        if (!ok)
            return;
        // The contact itself serves as the conversation's id; there is no separate id key.
        QCOMPARE(c->id(), QStringLiteral("+1514"));
        const QJsonObject written = c->toJson();
        // The key is present exactly when there is a name, so a name that was null in the input
        // disappears from the output.
        QCOMPARE(written.contains(u"contact_name"), c->contactName.has_value());
        const auto back = Conversation::fromJson(JsonText::value(JsonText::compact(written)));
        QVERIFY(back.ok());
        QCOMPARE(*back, *c);
    }

    void conversationOptionals()
    {
        const auto c = Conversation::fromJson(JsonText::value(
            R"({"contact":"+1514","contact_name":null,"last_message_type":0,"unread_count":0})"));
        QVERIFY(c.ok());
        QCOMPARE(c->contactName, std::nullopt);
        QCOMPARE(c->lastMessage, std::nullopt);
        // Only the contact, last_message_type and unread_count are left; the empty optionals add
        // no keys.
        QCOMPARE(c->toJson().size(), 3);
    }

    void searchHit_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("failingKey"); // empty: reads
        // Holds the required members apart from the id, so rows can add the id, an optional
        // message, or leave the id out.
        const QByteArray full =
            R"("did":"+1","contact":"+2","type":1,"date":"d","status":"s","read":false,"message_type":"sms")";
        QTest::newRow("full") << "{\"id\":3," + full + "}"
                              << "";
        QTest::newRow("with message") << "{\"id\":3,\"message\":\"m\"," + full + "}"
                                      << "";
        QTest::newRow("without status")
            << QByteArray(
                   R"({"id":3,"did":"+1","contact":"+2","type":1,"date":"d","read":false,"message_type":"sms"})")
            << "status";
        // A search hit wants a real JSON truth value here, while a message accepts 1 or "TRUE" for
        // the same key.
        QTest::newRow("read as 1")
            << QByteArray(
                   R"({"id":3,"did":"+1","contact":"+2","type":1,"date":"d","status":"s","read":1,"message_type":"sms"})")
            << "read";
        QTest::newRow("without message_type")
            << QByteArray(
                   R"({"id":3,"did":"+1","contact":"+2","type":1,"date":"d","status":"s","read":true})")
            << "message_type";
        // Several members are wrong at once: did is missing, contact is a number and read is a
        // string. The error names did, so this row depends on the order in which fromJson reads
        // the members, and reordering those reads changes the result.
        QTest::newRow("first failing member decides")
            << QByteArray(R"({"id":3,"contact":5,"read":"x"})") << "did";
        QTest::newRow("no id") << "{" + full + "}"
                               << "id";
    }
    void searchHit()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, failingKey);
        const auto hit = SMSSearchHit::fromJson(JsonText::value(json));
        QCOMPARE(hit.ok(), failingKey.isEmpty());
        if (!hit) {
            // The path is just the key, since a hit is decoded here by itself and not as part of a
            // list.
            QCOMPARE(hit.error().pathText(), failingKey);
            return;
        }
        QCOMPARE(hit->identity(), QStringLiteral("sms:3"));
        const QJsonObject written = hit->toJson();
        QCOMPARE(written.contains(u"message"), hit->message.has_value());
        // The written object is read back directly, without passing through text as the
        // conversation test does.
        const auto back = SMSSearchHit::fromJson(written);
        QVERIFY(back.ok());
        QCOMPARE(*back, *hit);
    }

    void hashes()
    {
        const auto a =
            SMSMessage::fromJson(JsonText::value(R"({"id":1,"media_files":[{"url":"u"}]})"));
        const auto b =
            SMSMessage::fromJson(JsonText::value(R"({"id":"1","media_files":[{"url":"u"}]})"));
        const auto c =
            SMSMessage::fromJson(JsonText::value(R"({"id":1,"media_files":[{"url":"v"}]})"));
        QVERIFY(a.ok() && b.ok() && c.ok());
        QCOMPARE(qHash(*a), qHash(*b));
        // a and b differ only in the JSON type of the id and count as one. c differs only in the
        // url of its media entry, so a size of 2 shows that equality looks inside the media list.
        QCOMPARE((QSet<SMSMessage>{*a, *b, *c}).size(), 2);
        const auto x = Conversation::fromJson(
            JsonText::value(R"({"contact":"1","last_message_type":0,"unread_count":0})"));
        QCOMPARE((QSet<Conversation>{*x, *x}).size(), 1);
    }
};

// This macro defines main(), so each test source has to be built as its own program.
QTEST_GUILESS_MAIN(TestRecordsSms)
#include "tst_records_sms.moc"
