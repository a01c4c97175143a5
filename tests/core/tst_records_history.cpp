/*
 * Checks how call history and voicemail records are read from JSON, written back and hashed. Small
 * JSON texts are parsed by JsonText::value and handed to fromJson or decodeList, and the records
 * that come out are compared with expected values. Where a test has a partner ending in _data, Qt
 * Test runs it once for each row the partner adds. The snapshot test closes the loop: records are
 * encoded, turned into text, parsed again and compared with the first reading. Tests share no
 * state, so they can run in any order.
 */
#include "json_text.h"
#include "records/history.h"

#include <QSet>
#include <QTest>

using OptText = std::optional<QString>;

class TestRecordsHistory : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void callDefaults()
    {
        const auto call = CallHistoryItem::fromJson(JsonText::value(R"({"id":5})"));
        QVERIFY(call.ok());
        // Default construction plus an id is the expected result, so the decoder's defaults for
        // missing keys and the struct's own initial values must stay in step. The numeric id 5 is
        // held as the text "5".
        CallHistoryItem expected;
        expected.id = FlexID(QStringLiteral("5"));
        QCOMPARE(*call, expected);
        QCOMPARE(call->direction, QStringLiteral("in"));
        QCOMPARE(call->name, std::nullopt);
        QVERIFY(call->missed());
    }

    void missed_data()
    {
        QTest::addColumn<QByteArray>("rest");
        QTest::addColumn<bool>("answered");
        QTest::addColumn<bool>("missed");
        QTest::newRow("nothing") << QByteArray() << false << true;
        QTest::newRow("answered 1")
            << QByteArray(R"("direction":"in","answered":1)") << true << false;
        QTest::newRow("answered string 1")
            << QByteArray(R"("direction":"in","answered":"1")") << true << false;
        QTest::newRow("answered string True")
            << QByteArray(R"("direction":"in","answered":"True")") << true << false;
        // An unknown word reads as false and does not make the record fail.
        QTest::newRow("answered yes")
            << QByteArray(R"("direction":"in","answered":"yes")") << false << true;
        // 0.5 is not a whole number, so it counts as no usable value and the default false
        // applies.
        QTest::newRow("answered 0.5") << QByteArray(R"("answered":0.5)") << false << true;
        QTest::newRow("out never missed")
            << QByteArray(R"("direction":"out","answered":false)") << false << false;
        // The direction is matched exactly: "IN" is kept as read and is not "in", so an unanswered
        // call with it is not missed.
        QTest::newRow("IN never missed") << QByteArray(R"("direction":"IN")") << false << false;
        // Null behaves like a missing key and gives the default "in", while the empty string in
        // the next row is a value of its own and switches the missed state off.
        QTest::newRow("direction null is in") << QByteArray(R"("direction":null)") << false << true;
        QTest::newRow("direction empty") << QByteArray(R"("direction":"")") << false << false;
    }
    void missed()
    {
        QFETCH(QByteArray, rest);
        QFETCH(bool, answered);
        QFETCH(bool, missed);
        // The comma is added only when members follow, because {"id":1,} is not valid JSON.
        const QByteArray json = rest.isEmpty() ? "{\"id\":1}" : "{\"id\":1," + rest + "}";
        const auto call = CallHistoryItem::fromJson(JsonText::value(json));
        QVERIFY(call.ok());
        QCOMPARE(call->answered, answered);
        QCOMPARE(call->missed(), missed);
    }

    void duration_data()
    {
        QTest::addColumn<QByteArray>("duration");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<qint64>("seconds");
        QTest::newRow("integer") << QByteArray("65") << true << qint64(65);
        QTest::newRow("null gives 0") << QByteArray("null") << true << qint64(0);
        // The value decides, not the spelling: 12.0 has no fractional part and reads as 12, while
        // 12.5 is refused and not cut.
        QTest::newRow("12.0 is integral") << QByteArray("12.0") << true << qint64(12);
        QTest::newRow("12.5 fails") << QByteArray("12.5") << false << qint64(0);
        QTest::newRow("string fails") << QByteArray(R"("12")") << false << qint64(0);
        // 1e19 is above the int64 maximum of about 9.22e18.
        QTest::newRow("1e19 fails") << QByteArray("1e19") << false << qint64(0);
        QTest::newRow("truth value fails") << QByteArray("true") << false << qint64(0);
    }
    void duration()
    {
        QFETCH(QByteArray, duration);
        QFETCH(bool, ok);
        QFETCH(qint64, seconds);
        const QByteArray json = "{\"id\":1,\"duration\":" + duration + "}";
        const auto call = CallHistoryItem::fromJson(JsonText::value(json));
        // The same text is read as a voicemail too, since both records have a duration key and
        // must follow the same rule.
        const auto vm = Voicemail::fromJson(JsonText::value(json));
        QCOMPARE(call.ok(), ok);
        QCOMPARE(vm.ok(), ok);
        if (ok) {
            QCOMPARE(qint64(call->duration), seconds);
            QCOMPARE(qint64(vm->duration), seconds);
        } else {
            QCOMPARE(call.error().codingPath, QStringList{QStringLiteral("duration")});
        }
    }

    // The number 5145550199 is refused for a phone number although an id may be a number: only the
    // id converts numbers to text.
    void callFailures_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::newRow("no id") << QByteArray(R"({"number":"1"})");
        QTest::newRow("id array") << QByteArray(R"({"id":[1]})");
        QTest::newRow("date number") << QByteArray(R"({"id":1,"date":20240501})");
        QTest::newRow("name number") << QByteArray(R"({"id":1,"name":5})");
        QTest::newRow("direction truth value") << QByteArray(R"({"id":1,"direction":true})");
        QTest::newRow("number as number") << QByteArray(R"({"id":1,"number":5145550199})");
    }
    void callFailures()
    {
        QFETCH(QByteArray, json);
        QVERIFY(!CallHistoryItem::fromJson(JsonText::value(json)).ok());
        // The first element is valid, so the failure comes from the second one: a single bad
        // record fails the whole list and is not skipped.
        QVERIFY(!decodeList<CallHistoryItem>(JsonText::value("[{\"id\":2}," + json + "]")).ok());
    }

    void voicemailDefaults()
    {
        const auto vm = Voicemail::fromJson(JsonText::value(R"({"id":"vm-1"})"));
        QVERIFY(vm.ok());
        QCOMPARE(vm->id.raw, QStringLiteral("vm-1"));
        QVERIFY(!vm->urgent);
        QVERIFY(!vm->listened);
        QCOMPARE(vm->duration, std::int64_t(0));
        // A missing transcription stays distinguishable from an empty one, whereas a missing audio
        // URL or caller simply becomes an empty string.
        QCOMPARE(vm->transcription, std::nullopt);
        QCOMPARE(vm->audioURL, QString());
        QCOMPARE(vm->caller, QString());
    }

    // moc reads two slashes inside a raw string as a comment: the URL escapes them for JSON.
    void voicemailFields()
    {
        const auto vm = Voicemail::fromJson(JsonText::value(
            R"({"id":9,"date":"2024-05-01 10:00:00","caller":"Ann <5145550199>","duration":31,
                "urgent":"TRUE","listened":1,"transcription":"Rappelle-moi","audio_url":"https:\/\/x\/vm\/9"})"));
        QVERIFY(vm.ok());
        QVERIFY(vm->urgent);
        QVERIFY(vm->listened);
        QCOMPARE(vm->transcription, OptText(QStringLiteral("Rappelle-moi")));
        QCOMPARE(vm->audioURL, QStringLiteral("https://x/vm/9"));
        // Optional means the key may be absent or null; a value of the wrong type still fails the
        // record.
        QVERIFY(!Voicemail::fromJson(JsonText::value(R"({"id":9,"audio_url":1})")).ok());
        QVERIFY(!Voicemail::fromJson(JsonText::value(R"({"id":9,"transcription":{}})")).ok());
    }

    void snapshotRoundTrip()
    {
        // The three records cover a full entry, one with most keys missing, and one with empty
        // strings where defaults or absence could be confused with them.
        const auto calls = decodeList<CallHistoryItem>(JsonText::value(
            R"([{"id":1,"date":"2024-05-01T10:00:00Z","direction":"out","number":"201",
                 "name":"Ann","disposition":"ANSWERED","duration":65,"answered":"1"},
                {"id":"c2","number":"+15145550199"},
                {"id":3,"direction":"","name":""}])"));
        QVERIFY(calls.ok());
        const QJsonArray writtenCalls = encodeList(*calls);
        QVERIFY(!writtenCalls.at(1).toObject().contains(u"name"));
        // Eight keys appear in the first input record; without the absent name, 7 remain.
        // Defaulted fields are therefore written out too.
        QCOMPARE(writtenCalls.at(1).toObject().size(), 7);
        QCOMPARE(writtenCalls.at(2).toObject().value(u"name").toString(), QString());
        // A written empty direction stays empty: the default applies only to missing keys.
        const auto callsBack =
            decodeList<CallHistoryItem>(JsonText::value(JsonText::compact(writtenCalls)));
        QVERIFY(callsBack.ok());
        QCOMPARE(*callsBack, *calls);
        QCOMPARE(callsBack->at(2).direction, QString());

        const auto vms = decodeList<Voicemail>(JsonText::value(
            R"([{"id":9,"duration":31,"urgent":true,"transcription":""},{"id":"v-2"}])"));
        QVERIFY(vms.ok());
        const QJsonArray writtenVms = encodeList(*vms);
        // The empty transcription is written because it is present; the second voicemail has none,
        // so its key is left out.
        QVERIFY(writtenVms.at(0).toObject().contains(u"transcription"));
        QVERIFY(!writtenVms.at(1).toObject().contains(u"transcription"));
        const auto vmsBack = decodeList<Voicemail>(JsonText::value(JsonText::compact(writtenVms)));
        QVERIFY(vmsBack.ok());
        QCOMPARE(*vmsBack, *vms);
    }

    void hashes()
    {
        const auto a = CallHistoryItem::fromJson(JsonText::value(R"({"id":7,"name":"x"})"));
        const auto b = CallHistoryItem::fromJson(JsonText::value(R"({"id":"7","name":"x"})"));
        const auto c = CallHistoryItem::fromJson(JsonText::value(R"({"id":"7"})"));
        QCOMPARE(*a, *b);
        QVERIFY(*a != *c);
        QCOMPARE(qHash(*a), qHash(*b));
        // a and b differ only in whether the id was a JSON number or string, so they collapse into
        // one entry, and c stays apart for lack of a name. The extra parentheses keep the commas
        // in the braces from splitting the macro's arguments.
        QCOMPARE((QSet<CallHistoryItem>{*a, *b, *c}).size(), 2);
        const auto v = Voicemail::fromJson(JsonText::value(R"({"id":7})"));
        QCOMPARE((QSet<Voicemail>{*v, *v}).size(), 1);
    }
};

// Supplies main() with a QCoreApplication, so no display is needed. The include after it is
// required because a class with Q_OBJECT is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestRecordsHistory)
#include "tst_records_history.moc"
