/*
 * Decodes JSON into the chat records, checks the fields that come out or the error that replaces
 * them, and for several records writes them back and reads them again. JSON arrives through
 * JsonText as a Qt JSON value, and fromJson or decodeList turns it into a result that holds either
 * a record or an error. QVERIFY and QCOMPARE leave the slot when they fail, so a check of ok()
 * placed first keeps later lines from reading a record that isn't there. The slots share no
 * members, so they can run alone or in a different order.
 */
#include "json_text.h"
#include "records/chat.h"

#include <QSet>
#include <QTest>

using OptText = std::optional<QString>;

// Qt Test finds the tests through the meta-object, so each one has to stay a private slot. A slot
// with a twin of the same name plus _data runs once for each row the twin adds, and QFETCH looks
// the values up by column name; rename slot, twin or column together.
class TestRecordsChat : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Reads the list of threads and the retention record out of one data file, so the expected
    // values here have to move together with that file.
    void threadsFixture()
    {
        const QJsonObject answer = JsonText::dataFile("chat_threads.json").toObject();
        const auto threads = decodeList<ChatThread>(answer.value(u"threads"));
        // The message argument may be evaluated even when the check passes, hence the test of
        // threads before error() is called.
        QVERIFY2(threads.ok(), qPrintable(threads ? QString() : threads.error().toString()));
        QCOMPARE(threads->size(), 3);
        const ChatThread &direct = threads->at(0);
        // The braces fill ChatPeer in the order its members are declared; the extension number is
        // text, "204", next to the integer id 7.
        QCOMPARE(direct.peer, std::optional(ChatPeer{7, QStringLiteral("204"),
                                                     QStringLiteral("Ann Roy"), true}));
        QCOMPARE(direct.unreadCount, std::int64_t(3));
        QCOMPARE(threads->at(1).id, std::int64_t(43));
        QCOMPARE(threads->at(1).title, OptText(QStringLiteral("Équipe")));
        // Thread ids may be negative; a reader that took only positive numbers would fail here.
        QCOMPARE(threads->at(2).id, std::int64_t(-7));
        const auto retention = ChatRetention::fromJson(answer.value(u"retention"));
        QVERIFY(retention.ok());
        // The parentheses around the braces are needed: the preprocessor would otherwise split the
        // macro's arguments at the comma between 90 and 30.
        QCOMPARE(*retention, (ChatRetention{90, 30}));
    }

    // Compares against a default-built ChatThread with just the id set, so a change to a member's
    // default, or to what an absent key reads as, shows up here. The id is given as text and must
    // still become the number 42.
    void threadMinimal()
    {
        const auto t = ChatThread::fromJson(JsonText::value(R"({"id":"42"})"));
        QVERIFY(t.ok());
        ChatThread expected;
        expected.id = 42;
        QCOMPARE(*t, expected);
        QCOMPARE(t->kind, QStringLiteral("direct"));
        QCOMPARE(t->peer, std::nullopt);
        // The rows in this class use six thread keys: id, kind, title, peer, unread_count and
        // member_count. Only four keys are written here, so at least two unset members are left
        // out instead of being written as null.
        QCOMPARE(t->toJson().size(), 4);
    }

    // Each id is a piece of raw JSON. A row for text therefore carries its own quotes, and the
    // "empty string" row, being two quote characters, is not mistaken for the empty array that
    // means no key.
    void threadId_data()
    {
        QTest::addColumn<QByteArray>("id"); // empty: no key
        QTest::addColumn<bool>("ok");
        QTest::addColumn<qint64>("value");
        QTest::newRow("integer") << QByteArray("42") << true << qint64(42);
        QTest::newRow("string") << QByteArray(R"("42")") << true << qint64(42);
        QTest::newRow("plus sign") << QByteArray(R"("+42")") << true << qint64(42);
        QTest::newRow("minus sign") << QByteArray(R"("-7")") << true << qint64(-7);
        QTest::newRow("leading zeros") << QByteArray(R"("007")") << true << qint64(7);
        // A number written with a decimal point passes if nothing is lost by making it an integer:
        // 4.0 gives 4, while 4.5 further down fails.
        QTest::newRow("4.0 integral") << QByteArray("4.0") << true << qint64(4);
        // Both ends of the signed 64-bit range must be read exactly. The "out of range" row is one
        // above the maximum and has to fail, not wrap round to the minimum.
        QTest::newRow("max") << QByteArray(R"("9223372036854775807")") << true
                             << std::numeric_limits<qint64>::max();
        QTest::newRow("min") << QByteArray(R"("-9223372036854775808")") << true
                             << std::numeric_limits<qint64>::min();
        // Text is not trimmed, so one blank on either side of the digits is enough to refuse it.
        QTest::newRow("blank before") << QByteArray(R"(" 42")") << false << qint64(0);
        QTest::newRow("blank after") << QByteArray(R"("42 ")") << false << qint64(0);
        QTest::newRow("4.2 string") << QByteArray(R"("4.2")") << false << qint64(0);
        QTest::newRow("empty string") << QByteArray(R"("")") << false << qint64(0);
        QTest::newRow("lone sign") << QByteArray(R"("-")") << false << qint64(0);
        QTest::newRow("out of range")
            << QByteArray(R"("9223372036854775808")") << false << qint64(0);
        // 1e20 is a whole number but lies beyond the 64-bit maximum of about 9.2e18, so being
        // integral is not enough.
        QTest::newRow("1e20") << QByteArray("1e20") << false << qint64(0);
        QTest::newRow("null") << QByteArray("null") << false << qint64(0);
        QTest::newRow("4.5") << QByteArray("4.5") << false << qint64(0);
        QTest::newRow("true") << QByteArray("true") << false << qint64(0);
        // These are the Arabic-Indic digits four and two. Unicode counts them as digits, but an id
        // accepts only ASCII ones, so they must not be read as 42.
        QTest::newRow("non-ASCII digits") << QByteArray("\"\u0664\u0662\"") << false << qint64(0);
        QTest::newRow("absent") << QByteArray() << false << qint64(0);
    }
    // A missing, null, malformed or overflowing id gives the same error, with one description and
    // the path "id". Callers thus can't tell the cases apart by the error, and a new failing row
    // needs no expected text.
    void threadId()
    {
        QFETCH(QByteArray, id);
        QFETCH(bool, ok);
        QFETCH(qint64, value);
        // The row's bytes are pasted in as they are: the "string" row becomes
        // {"id":"42","kind":"group"}. The kind key is there in both forms, so the absent row still
        // has an object with something in it.
        const QByteArray json = id.isEmpty() ? QByteArray(R"({"kind":"group"})")
                                             : "{\"id\":" + id + ",\"kind\":\"group\"}";
        const auto t = ChatThread::fromJson(JsonText::value(json));
        QCOMPARE(t.ok(), ok);
        if (ok) {
            // std::int64_t and qint64 can be different types of the same width, such as long and
            // long long; the cast gives QCOMPARE the same type on both sides.
            QCOMPARE(qint64(t->id), value);
        } else {
            QCOMPARE(t.error().description, QStringLiteral("Missing thread id"));
            QCOMPARE(t.error().codingPath, QStringList{QStringLiteral("id")});
        }
    }

    // The path column says where the error must point. A fault inside a nested record is reported
    // with the outer key in front, so a peer lacking its id gives "peer.id", while a peer of the
    // wrong JSON type gives "peer".
    void threadFailures_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("path");
        QTest::newRow("peer without id")
            << QByteArray(R"({"id":1,"peer":{"name":"x"}})") << "peer.id";
        QTest::newRow("peer array") << QByteArray(R"({"id":1,"peer":[]})") << "peer";
        QTest::newRow("title number") << QByteArray(R"({"id":1,"title":5})") << "title";
        // Digits in quotes are accepted for a thread's id but not for its counters.
        QTest::newRow("unread string")
            << QByteArray(R"({"id":1,"unread_count":"2"})") << "unread_count";
        // Two rules in one row: the null kind has to be passed over, for the path must name
        // member_count, and 1.5 is refused instead of being cut to 1.
        QTest::newRow("kind null is fine, member_count 1.5 fails")
            << QByteArray(R"({"id":1,"kind":null,"member_count":1.5})") << "member_count";
    }
    void threadFailures()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, path);
        const auto t = ChatThread::fromJson(JsonText::value(json));
        QVERIFY(!t.ok());
        QCOMPARE(t.error().pathText(), path);
    }

    // An absent or null extension reads as "0", but an empty one stays empty. In the failing rows
    // the last two columns are fillers, since peer() returns before it compares them.
    void peer_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("extension");
        QTest::addColumn<bool>("reachable");
        QTest::newRow("string extension")
            << QByteArray(R"({"id":1,"extension":"204"})") << true << "204" << false;
        // An integer is turned into its decimal text, so 204 and "204" give the same peer.
        QTest::newRow("integer extension")
            << QByteArray(R"({"id":1,"extension":204})") << true << "204" << false;
        QTest::newRow("empty extension")
            << QByteArray(R"({"id":1,"extension":""})") << true << "" << false;
        QTest::newRow("no extension") << QByteArray(R"({"id":1})") << true << "0" << false;
        QTest::newRow("null extension")
            << QByteArray(R"({"id":1,"extension":null})") << true << "0" << false;
        // The flag may come as text, and capitals don't matter for this word.
        QTest::newRow("reachable TRUE")
            << QByteArray(R"({"id":1,"reachable":"TRUE"})") << true << "0" << true;
        QTest::newRow("extension true")
            << QByteArray(R"({"id":1,"extension":true})") << false << "" << false;
        QTest::newRow("extension fractional")
            << QByteArray(R"({"id":1,"extension":20.4})") << false << "" << false;
        // A peer's id must be a JSON number, stricter than a thread's id, which also takes "42".
        QTest::newRow("id string") << QByteArray(R"({"id":"1"})") << false << "" << false;
        QTest::newRow("no id") << QByteArray(R"({"name":"x"})") << false << "" << false;
    }
    // Checks the fields read, then sends the peer through toJson, compact text and fromJson again.
    // Going through text shows that the written form survives real parsing, not just a copy
    // between objects in memory.
    void peer()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, ok);
        QFETCH(QString, extension);
        QFETCH(bool, reachable);
        const auto p = ChatPeer::fromJson(JsonText::value(json));
        QCOMPARE(p.ok(), ok);
        if (!ok)
            return;
        QCOMPARE(p->extensionNumber, extension);
        QCOMPARE(p->reachable, reachable);
        // An empty extension number comes back empty, not "0".
        const auto back = ChatPeer::fromJson(JsonText::value(JsonText::compact(p->toJson())));
        QVERIFY(back.ok());
        // Covers the default too: a peer read without an extension holds "0" and must still hold
        // "0" after the trip.
        QCOMPARE(*back, *p);
    }

    // Missing numbers are derived from the list: three peers without total or limit give total 3,
    // limit 3 and offset 0, and an empty object gives zeros throughout.
    void peerPage_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("query");
        QTest::addColumn<int>("peers");
        QTest::addColumn<qint64>("total");
        QTest::addColumn<qint64>("limit");
        QTest::addColumn<qint64>("offset");
        QTest::addColumn<bool>("hasMore");
        QTest::newRow("only peers")
            << QByteArray(R"({"peers":[{"id":1},{"id":2},{"id":3}]})") << true << "" << 3
            << qint64(3) << qint64(3) << qint64(0) << false;
        // Values that are present win over the derived ones: one peer is listed, yet total stays
        // 40 and limit 20. The text "1" counts as true for has_more.
        QTest::newRow("all members")
            << QByteArray(
                   R"({"query":"an","peers":[{"id":1}],"total":40,"limit":20,"offset":20,"has_more":"1"})")
            << true << "an" << 1 << qint64(40) << qint64(20) << qint64(20) << true;
        QTest::newRow("empty") << QByteArray("{}") << true << "" << 0 << qint64(0) << qint64(0)
                               << qint64(0) << false;
        // Null is treated like an absent key, for the list as well as for total and query.
        QTest::newRow("nulls") << QByteArray(R"({"peers":null,"total":null,"query":null})") << true
                               << "" << 0 << qint64(0) << qint64(0) << qint64(0) << false;
        // A single unreadable peer fails the page; the good one before it is not returned alone.
        QTest::newRow("one bad peer") << QByteArray(R"({"peers":[{"id":1},{"id":"2"}]})") << false
                                      << "" << 0 << qint64(0) << qint64(0) << qint64(0) << false;
        QTest::newRow("total string") << QByteArray(R"({"total":"3"})") << false << "" << 0
                                      << qint64(0) << qint64(0) << qint64(0) << false;
    }
    void peerPage()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, ok);
        QFETCH(QString, query);
        QFETCH(int, peers);
        QFETCH(qint64, total);
        QFETCH(qint64, limit);
        QFETCH(qint64, offset);
        QFETCH(bool, hasMore);
        const auto page = ChatPeerPage::fromJson(JsonText::value(json));
        QCOMPARE(page.ok(), ok);
        if (!ok)
            return;
        QCOMPARE(page->query, query);
        QCOMPARE(page->peers.size(), peers);
        QCOMPARE(qint64(page->total), total);
        QCOMPARE(qint64(page->limit), limit);
        QCOMPARE(qint64(page->offset), offset);
        QCOMPARE(page->hasMore, hasMore);
    }

    // Both keys are required and must be numbers. Nothing is filled in for a missing or null
    // period, unlike the optional fields of the other records.
    void retention_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("ok");
        QTest::newRow("both") << QByteArray(R"({"messages_days":90,"files_days":30})") << true;
        QTest::newRow("no files_days") << QByteArray(R"({"messages_days":90})") << false;
        QTest::newRow("files_days null")
            << QByteArray(R"({"messages_days":90,"files_days":null})") << false;
        QTest::newRow("string days")
            << QByteArray(R"({"messages_days":"90","files_days":30})") << false;
    }
    void retention()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, ok);
        const auto r = ChatRetention::fromJson(JsonText::value(json));
        QCOMPARE(r.ok(), ok);
        // valueOr({}) puts a default record in place of a failed second read, so the comparison
        // has something to work on without a separate check of ok().
        if (ok)
            QCOMPARE(ChatRetention::fromJson(r->toJson()).valueOr({}), *r);
    }

    // The members key may be absent, which gives an empty list, but if present it must be an array
    // in which each entry can be read.
    void detail_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<int>("members");
        QTest::newRow("group with members")
            << QByteArray(
                   R"({"id":3,"kind":"group","title":"Ventes","members":[{"id":1},{"id":2,"name":"B"}]})")
            << true << 2;
        QTest::newRow("no members")
            << QByteArray(R"({"id":3,"kind":"group","title":"Ventes"})") << true << 0;
        QTest::newRow("no id") << QByteArray(R"({"kind":"group","members":[{"id":1}]})") << false
                               << 0;
        QTest::newRow("one bad member")
            << QByteArray(R"({"id":3,"members":[{"id":1},{"name":"x"}]})") << false << 0;
        QTest::newRow("members object") << QByteArray(R"({"id":3,"members":{}})") << false << 0;
    }
    // The thread's own keys sit beside members in the JSON but end up in the nested thread record.
    // Id 3, kind "group" and title "Ventes" are fixed here, so a new passing row has to use them
    // too.
    void detail()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, ok);
        QFETCH(int, members);
        const auto d = ChatThreadDetail::fromJson(JsonText::value(json));
        QCOMPARE(d.ok(), ok);
        if (!ok)
            return;
        QCOMPARE(d->thread.id, std::int64_t(3));
        QCOMPARE(d->thread.kind, QStringLiteral("group"));
        QCOMPARE(d->thread.title, OptText(QStringLiteral("Ventes")));
        QCOMPARE(d->members.size(), members);
    }

    // The error from reading the inner thread comes through with its own wording, even though the
    // members array is valid.
    void detailWithoutIdSaysSo()
    {
        const auto d = ChatThreadDetail::fromJson(JsonText::value(R"({"members":[]})"));
        QVERIFY(!d.ok());
        QCOMPARE(d.error().description, QStringLiteral("Missing thread id"));
    }

    // A message needs only its id; the remaining members keep their defaults. The last check shows
    // that this id must be a number, so "9" is refused where a thread would accept it.
    void messageDefaults()
    {
        const auto m = ChatMessage::fromJson(JsonText::value(R"({"id":9})"));
        QVERIFY(m.ok());
        ChatMessage expected;
        expected.id = 9;
        QCOMPARE(*m, expected);
        QCOMPARE(m->kind, QStringLiteral("text"));
        QVERIFY(!m->isSystemEvent());
        QVERIFY(!ChatMessage::fromJson(JsonText::value(R"({"id":"9"})")).ok());
    }

    // Either kind "system" or a system_code makes a message an event. The first message has both,
    // so the second is the one that shows a code is enough, with kind left at its default "text".
    void messageEvents()
    {
        const auto system = ChatMessage::fromJson(JsonText::value(
            R"({"id":10,"kind":"system","sender_id":7,"sender_name":"Ann","system_code":"member_added","system_target_name":"Bob"})"));
        QVERIFY(system.ok());
        QVERIFY(system->isSystemEvent());
        const auto coded =
            ChatMessage::fromJson(JsonText::value(R"({"id":11,"system_code":"renamed"})"));
        QVERIFY(coded.ok());
        QCOMPARE(coded->kind, QStringLiteral("text"));
        QVERIFY(coded->isSystemEvent());
    }

    // No key is required, and available is true unless the JSON says otherwise: absent and null
    // give true, "0" gives false. For failing rows that column is not looked at.
    void media_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<bool>("available");
        QTest::newRow("empty object") << QByteArray("{}") << true << true;
        QTest::newRow("available string 0") << QByteArray(R"({"available":"0"})") << true << false;
        QTest::newRow("available null") << QByteArray(R"({"available":null})") << true << true;
        QTest::newRow("size string") << QByteArray(R"({"size":"12"})") << false << true;
        QTest::newRow("url number") << QByteArray(R"({"url":5})") << false << true;
    }
    void media()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, ok);
        QFETCH(bool, available);
        const auto m = ChatMedia::fromJson(JsonText::value(json));
        QCOMPARE(m.ok(), ok);
        // The same object is read again as the second entry of a message's list, for example
        // [{},{"size":"12"}]. The first entry is valid, so the message must succeed or fail
        // exactly as the object does alone.
        QCOMPARE(
            ChatMessage::fromJson(JsonText::value("{\"id\":1,\"media_files\":[{}," + json + "]}"))
                .ok(),
            ok);
        if (ok) {
            QCOMPARE(m->available, available);
            // Passing rows carry no url, so it must stay unset; a row with a valid url would need
            // a column of its own.
            QCOMPARE(m->url, std::nullopt);
        }
    }

    // Decodes, encodes, goes through compact text and decodes again, then compares whole lists.
    // The checks in between pin the written form, which equality alone can't see.
    void snapshotRoundTrip()
    {
        const QJsonObject answer = JsonText::dataFile("chat_threads.json").toObject();
        const auto threads = decodeList<ChatThread>(answer.value(u"threads"));
        QVERIFY(threads.ok());
        const QJsonArray writtenThreads = encodeList(*threads);
        QVERIFY(writtenThreads.at(1).toObject().value(u"id").isDouble());
        QVERIFY(!writtenThreads.at(1).toObject().contains(u"peer"));
        const auto threadsBack =
            decodeList<ChatThread>(JsonText::value(JsonText::compact(writtenThreads)));
        QVERIFY(threadsBack.ok());
        QCOMPARE(*threadsBack, *threads);

        // The three messages cover different gaps: an attachment without a url, a message without
        // a body, and a body that is present but empty.
        const auto messages = decodeList<ChatMessage>(JsonText::value(
            R"([{"id":1,"sender_id":7,"sender_name":"Ann","body":"Salut","date":"2024-05-01T10:00:00Z",
                 "media_files":[{"url":"u","type":"image/png","name":"a.png","size":1024},
                                {"type":"application/pdf","name":"b.pdf","available":false}]},
                {"id":2,"kind":"system","system_code":"renamed","system_target_name":"Ventes"},
                {"id":3,"body":""}])"));
        QVERIFY(messages.ok());
        const QJsonArray writtenMessages = encodeList(*messages);
        // An unset body is left out, whereas an empty media list is still written as an array.
        QVERIFY(!writtenMessages.at(1).toObject().contains(u"body"));
        QVERIFY(writtenMessages.at(1).toObject().value(u"media_files").isArray());
        QVERIFY(!writtenMessages.at(0)
                     .toObject()
                     .value(u"media_files")
                     .toArray()
                     .at(1)
                     .toObject()
                     .contains(u"url"));
        const auto messagesBack =
            decodeList<ChatMessage>(JsonText::value(JsonText::compact(writtenMessages)));
        QVERIFY(messagesBack.ok());
        QCOMPARE(*messagesBack, *messages);
        // An empty body must not turn into an unset one. QString() compares equal to "", so this
        // asks for a value that is present and empty.
        QCOMPARE(messagesBack->at(2).body, OptText(QString()));
    }

    // The ids 1 and "1" decode to equal threads, which must then hash alike or QSet would keep
    // both. The third thread differs only in its peer's id, so equality has to reach into the
    // nested record: the set of three ends up with two.
    void hashes()
    {
        const auto a = ChatThread::fromJson(JsonText::value(R"({"id":1,"peer":{"id":2}})"));
        const auto b = ChatThread::fromJson(JsonText::value(R"({"id":"1","peer":{"id":2}})"));
        const auto c = ChatThread::fromJson(JsonText::value(R"({"id":1,"peer":{"id":3}})"));
        QVERIFY(a.ok() && b.ok() && c.ok());
        QCOMPARE(qHash(*a), qHash(*b));
        QCOMPARE((QSet<ChatThread>{*a, *b, *c}).size(), 2);
        const auto m = ChatMessage::fromJson(JsonText::value(R"({"id":1,"media_files":[{}]})"));
        QCOMPARE((QSet<ChatMessage>{*m, *m}).size(), 1);
    }
};

// Supplies main() with a QCoreApplication and no GUI, so this file builds as its own program. The
// .moc include has to come after the class, whose full definition it needs.
QTEST_GUILESS_MAIN(TestRecordsChat)
#include "tst_records_chat.moc"
