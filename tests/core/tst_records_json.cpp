/*
 * Checks the JSON helpers that turn loosely typed values into strings, integers, truth values and
 * ids, and the object reader, error paths and list decoding around them. Most inputs are parsed
 * from text, so the way numbers survive parsing is tested as well; values that text cannot express
 * are built directly as QJsonValue. Failures travel as values, not exceptions: a Decoded result or
 * a JsonObjectReader holds a DecodeError with a kind and a path, which the tests inspect after
 * reading. Table rows give the input first and the expected outcome after it.
 */
#include "json_text.h"
#include "records/json_flex.h"

#include <QTest>

#include <cmath>
#include <limits>

using Kind = DecodeError::Kind;

class TestRecordsJson : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void flexString_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("text");
        QTest::newRow("string") << QByteArray(R"("abc")") << true << "abc";
        QTest::newRow("empty string") << QByteArray(R"("")") << true << "";
        // Strings are passed through untouched: no trimming and no parsing as a number.
        QTest::newRow("blank before digits stays text") << QByteArray(R"(" 42")") << true << " 42";
        QTest::newRow("42") << QByteArray("42") << true << "42";
        QTest::newRow("-7") << QByteArray("-7") << true << "-7";
        // Numbers lose their fraction toward zero before they become text, so 12.7 gives "12" and
        // -3.5 gives "-3", not "-4".
        QTest::newRow("12.7 cut") << QByteArray("12.7") << true << "12";
        QTest::newRow("-3.5 cut toward zero") << QByteArray("-3.5") << true << "-3";
        // Cutting -0.5 as a floating-point number leaves negative zero, which must still come out
        // as "0" and not "-0".
        QTest::newRow("-0.5 gives 0") << QByteArray("-0.5") << true << "0";
        QTest::newRow("-0") << QByteArray("-0") << true << "0";
        QTest::newRow("1e3") << QByteArray("1e3") << true << "1000";
        QTest::newRow("1.0") << QByteArray("1.0") << true << "1";
        QTest::newRow("tiny fraction") << QByteArray("1e-7") << true << "0";
        QTest::newRow("max int64")
            << QByteArray("9223372036854775807") << true << "9223372036854775807";
        QTest::newRow("min int64")
            << QByteArray("-9223372036854775808") << true << "-9223372036854775808";
        // 2^53+1 is the first positive integer a double cannot hold; it would become
        // 9007199254740992. The row passes only if the number stays a 64-bit integer from parsing
        // to text.
        QTest::newRow("2^53+1 exact")
            << QByteArray("9007199254740993") << true << "9007199254740993";
        // One past the int64 maximum: it must be refused, not wrapped to a negative number or
        // clamped.
        QTest::newRow("2^63 too large") << QByteArray("9223372036854775808") << false << "";
        QTest::newRow("1e20 too large") << QByteArray("1e20") << false << "";
        QTest::newRow("-1e20 too large") << QByteArray("-1e20") << false << "";
        QTest::newRow("20 nines") << QByteArray("99999999999999999999") << false << "";
        QTest::newRow("true") << QByteArray("true") << false << "";
        QTest::newRow("false") << QByteArray("false") << false << "";
        QTest::newRow("null") << QByteArray("null") << false << "";
        QTest::newRow("object") << QByteArray("{}") << false << "";
        QTest::newRow("array") << QByteArray("[1]") << false << "";
    }
    void flexString()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, ok);
        QFETCH(QString, text);
        const QJsonValue value = JsonText::value(json);
        // An undefined value would be refused as well, so this check ensures that the failing rows
        // are refused for the value they name.
        QVERIFY(!value.isUndefined());
        const Decoded<QString> read = JSONFlex::string(value);
        QCOMPARE(read.ok(), ok);
        if (ok) {
            QCOMPARE(*read, text);
        } else {
            // Numbers that are too large report the same text and kind as a wrong type.
            // JsonObjectReader::requiredInteger differs here and reports DataCorrupted for them.
            QCOMPARE(read.error().description, QStringLiteral("Expected string or number"));
            QCOMPARE(read.error().kind, Kind::TypeMismatch);
        }
    }

    // Values that JSON text cannot hold but code can build.
    void flexStringNonFinite_data()
    {
        QTest::addColumn<double>("number");
        QTest::newRow("NaN") << std::numeric_limits<double>::quiet_NaN();
        QTest::newRow("+inf") << std::numeric_limits<double>::infinity();
        QTest::newRow("-inf") << -std::numeric_limits<double>::infinity();
        QTest::newRow("max double") << std::numeric_limits<double>::max();
        // 2^63 is exact as a double, and the int64 maximum 2^63-1 rounds up to it when converted.
        // An upper bound tested as "not greater than the maximum" in doubles would let this value
        // through and overflow the cast.
        QTest::newRow("2^63") << 9223372036854775808.0;
    }
    void flexStringNonFinite()
    {
        QFETCH(double, number);
        QVERIFY(!JSONFlex::string(QJsonValue(number)).ok());
        // All three ways in must refuse the number, since each could otherwise reach a cast that
        // is undefined for NaN and out-of-range values.
        QVERIFY(!JSONFlex::exactInteger(QJsonValue(number)).has_value());
        QVERIFY(!FlexID::fromJson(QJsonValue(number)).ok());
    }

    void exactInteger_data()
    {
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<bool>("present");
        QTest::addColumn<qint64>("expected");
        QTest::newRow("1") << QJsonValue(1) << true << qint64(1);
        QTest::newRow("1.0 double") << QJsonValue(1.0) << true << qint64(1);
        // Nothing is cut here, unlike in JSONFlex::string, which would turn 12.5 into "12".
        QTest::newRow("12.5") << QJsonValue(12.5) << false << qint64(0);
        QTest::newRow("string 1") << QJsonValue(QStringLiteral("1")) << false << qint64(0);
        QTest::newRow("true") << QJsonValue(true) << false << qint64(0);
        // The lower bound is inclusive: -2^63 is both exact as a double and the smallest int64.
        QTest::newRow("-2^63 as double")
            << QJsonValue(-9223372036854775808.0) << true << std::numeric_limits<qint64>::min();
        // This value must be held as an integer inside QJsonValue; as a double it would round to
        // 2^63 and be refused.
        QTest::newRow("max qint64") << QJsonValue(std::numeric_limits<qint64>::max()) << true
                                    << std::numeric_limits<qint64>::max();
        QTest::newRow("1e19 double") << QJsonValue(1e19) << false << qint64(0);
    }
    void exactInteger()
    {
        QFETCH(QJsonValue, value);
        QFETCH(bool, present);
        QFETCH(qint64, expected);
        const auto got = JSONFlex::exactInteger(value);
        QCOMPARE(got.has_value(), present);
        // Rows without a result carry 0 only as a filler, so it is not compared.
        if (present)
            QCOMPARE(qint64(*got), expected);
    }

    void flexBool_data()
    {
        QTest::addColumn<QByteArray>("object");
        QTest::addColumn<bool>("defaultValue");
        QTest::addColumn<bool>("expected");
        // Where the value itself must decide, the default is set to the opposite of the expected
        // result, so a fallback cannot pass by luck. For example, 0 with default true must give
        // false.
        const bool F = false, T = true;
        QTest::newRow("true") << QByteArray(R"({"k":true})") << F << T;
        QTest::newRow("false, default true") << QByteArray(R"({"k":false})") << T << F;
        QTest::newRow("1") << QByteArray(R"({"k":1})") << F << T;
        // Every non-zero integer counts as true, negative ones included.
        QTest::newRow("-2") << QByteArray(R"({"k":-2})") << F << T;
        QTest::newRow("0") << QByteArray(R"({"k":0})") << T << F;
        QTest::newRow("1.0 is integral") << QByteArray(R"({"k":1.0})") << F << T;
        QTest::newRow("string 1") << QByteArray(R"({"k":"1"})") << F << T;
        QTest::newRow("string TRUE") << QByteArray(R"({"k":"TRUE"})") << F << T;
        QTest::newRow("string tRuE") << QByteArray(R"({"k":"tRuE"})") << F << T;
        QTest::newRow("string True") << QByteArray(R"({"k":"True"})") << F << T;
        // A string always decides and never falls back to the default: "1" and "true" in any
        // letter case are true, other text is false. Since there is no trimming or number parsing,
        // "true ", "01" and "2" are false too.
        QTest::newRow("string yes") << QByteArray(R"({"k":"yes"})") << T << F;
        QTest::newRow("string 0") << QByteArray(R"({"k":"0"})") << T << F;
        QTest::newRow("string false") << QByteArray(R"({"k":"false"})") << T << F;
        QTest::newRow("empty string") << QByteArray(R"({"k":""})") << T << F;
        QTest::newRow("true and a blank") << QByteArray(R"({"k":"true "})") << T << F;
        QTest::newRow("string 01") << QByteArray(R"({"k":"01"})") << T << F;
        QTest::newRow("string 2") << QByteArray(R"({"k":"2"})") << T << F;
        QTest::newRow("missing, default false") << QByteArray(R"({})") << F << F;
        QTest::newRow("missing, default true") << QByteArray(R"({})") << T << T;
        QTest::newRow("key case differs") << QByteArray(R"({"K":true})") << F << F;
        // Null, fractions, numbers beyond int64, objects and arrays are treated as if the key were
        // missing: the default is returned and no error is raised.
        QTest::newRow("null, default true") << QByteArray(R"({"k":null})") << T << T;
        QTest::newRow("null, default false") << QByteArray(R"({"k":null})") << F << F;
        QTest::newRow("0.5, default true") << QByteArray(R"({"k":0.5})") << T << T;
        QTest::newRow("0.5, default false") << QByteArray(R"({"k":0.5})") << F << F;
        QTest::newRow("1e20, default true") << QByteArray(R"({"k":1e20})") << T << T;
        QTest::newRow("object, default true") << QByteArray(R"({"k":{}})") << T << T;
        QTest::newRow("array, default false") << QByteArray(R"({"k":[1]})") << F << F;
    }
    void flexBool()
    {
        QFETCH(QByteArray, object);
        QFETCH(bool, defaultValue);
        QFETCH(bool, expected);
        const QJsonValue value = JsonText::value(object);
        // toObject() gives an empty object for anything else, which would let the missing-key rows
        // pass on broken input.
        QVERIFY(value.isObject());
        QCOMPARE(JSONFlex::boolean(value.toObject(), u"k", defaultValue), expected);
    }

    void flexIDWrite_data()
    {
        QTest::addColumn<QString>("raw");
        QTest::addColumn<QByteArray>("written");
        QTest::addColumn<QString>("readBack");
        QTest::newRow("42") << "42" << QByteArray("42") << "42";
        QTest::newRow("A-42") << "A-42" << QByteArray(R"("A-42")") << "A-42";
        // An id that reads completely as an int64 is written as a JSON number, so signs and zeros
        // that carry no value are lost: "007" is written as 7 and read back as "7". That is why
        // the table needs a separate readBack column.
        QTest::newRow("007") << "007" << QByteArray("7") << "7";
        QTest::newRow("0042") << "0042" << QByteArray("42") << "42";
        QTest::newRow("+5") << "+5" << QByteArray("5") << "5";
        QTest::newRow("-0") << "-0" << QByteArray("0") << "0";
        QTest::newRow("-12") << "-12" << QByteArray("-12") << "-12";
        QTest::newRow("abc") << "abc" << QByteArray(R"("abc")") << "abc";
        QTest::newRow("empty") << "" << QByteArray(R"("")") << "";
        QTest::newRow("12.5") << "12.5" << QByteArray(R"("12.5")") << "12.5";
        // Blanks are not trimmed, so the text is not a plain number and stays a string, which
        // keeps the id unchanged.
        QTest::newRow("leading blank") << " 42" << QByteArray(R"(" 42")") << " 42";
        QTest::newRow("trailing blank") << "42 " << QByteArray(R"("42 ")") << "42 ";
        QTest::newRow("lone sign") << "+" << QByteArray(R"("+")") << "+";
        QTest::newRow("two signs") << "+-1" << QByteArray(R"("+-1")") << "+-1";
        // These are the Arabic-Indic digits for 42. Only ASCII digits count as a number, so the id
        // is written as a string and survives the round trip.
        QTest::newRow("non-ASCII digits")
            << QString::fromUtf8("\u0664\u0662") << QByteArray("\"\u0664\u0662\"")
            << QString::fromUtf8("\u0664\u0662");
        QTest::newRow("max int64")
            << "9223372036854775807" << QByteArray("9223372036854775807") << "9223372036854775807";
        QTest::newRow("min int64") << "-9223372036854775808" << QByteArray("-9223372036854775808")
                                   << "-9223372036854775808";
        // Beyond the int64 range the id is written as a string. As a number it would lose digits
        // or be refused on reading, as the 2^63 row of flexString shows.
        QTest::newRow("2^63") << "9223372036854775808" << QByteArray(R"("9223372036854775808")")
                              << "9223372036854775808";
        QTest::newRow("20 nines") << "99999999999999999999"
                                  << QByteArray(R"("99999999999999999999")")
                                  << "99999999999999999999";
    }
    void flexIDWrite()
    {
        QFETCH(QString, raw);
        QFETCH(QByteArray, written);
        QFETCH(QString, readBack);
        const QJsonValue json = FlexID(raw).toJson();
        // Comparing the compact text tells the number 42 from the string "42".
        QCOMPARE(JsonText::compact(json), written);
        // Through text, as a snapshot goes to disk and back.
        const Decoded<FlexID> back = FlexID::fromJson(JsonText::value(JsonText::compact(json)));
        QVERIFY(back.ok());
        QCOMPARE(back->raw, readBack);
    }

    void flexIDEquality()
    {
        const Decoded<FlexID> number = FlexID::fromJson(JsonText::value("7"));
        const Decoded<FlexID> text = FlexID::fromJson(JsonText::value(R"("7")"));
        QVERIFY(number.ok() && text.ok());
        QCOMPARE(*number, *text);
        QCOMPARE(qHash(*number), qHash(*text));
        // Ids compare by their text, not their numeric value, although "07" would be written as 7.
        // Two unequal ids can thus become equal after a round trip.
        QVERIFY(FlexID(QStringLiteral("7")) != FlexID(QStringLiteral("07")));
    }

    void readerRules_data()
    {
        QTest::addColumn<QByteArray>("object");
        QTest::addColumn<int>("kind"); // -1: no failure
        QTest::newRow("present") << QByteArray(R"({"s":"x","i":3})") << -1;
        // A missing key and an explicit null both fail a required read, but with different kinds.
        QTest::newRow("absent") << QByteArray(R"({"i":3})") << int(Kind::KeyNotFound);
        QTest::newRow("null") << QByteArray(R"({"s":null,"i":3})") << int(Kind::ValueNotFound);
        QTest::newRow("number for string")
            << QByteArray(R"({"s":1,"i":3})") << int(Kind::TypeMismatch);
        QTest::newRow("string for integer")
            << QByteArray(R"({"s":"x","i":"3"})") << int(Kind::TypeMismatch);
        // 3.5 and 1e19 have the right JSON type but do not fit an integer, so they count as
        // corrupted data and not as a type mismatch.
        QTest::newRow("fraction for integer")
            << QByteArray(R"({"s":"x","i":3.5})") << int(Kind::DataCorrupted);
        QTest::newRow("too large for integer")
            << QByteArray(R"({"s":"x","i":1e19})") << int(Kind::DataCorrupted);
        QTest::newRow("key case differs")
            << QByteArray(R"({"S":"x","i":3})") << int(Kind::KeyNotFound);
    }
    void readerRules()
    {
        QFETCH(QByteArray, object);
        QFETCH(int, kind);
        JsonObjectReader r(JsonText::value(object));
        // The returned values are ignored on purpose: a failed read is remembered by the reader,
        // and ok() and error() are asked once after the last read.
        r.requiredString(u"s");
        r.requiredInteger(u"i");
        QCOMPARE(r.ok(), kind < 0);
        if (kind >= 0)
            QCOMPARE(int(r.error().kind), kind);
    }

    void readerKeepsFirstFailure()
    {
        JsonObjectReader r(JsonText::value(R"({"a":1,"b":2})"));
        QCOMPARE(r.requiredString(u"a"), QString());
        // "b" holds a number and would fail by itself, yet the path below still names "a". The
        // first failure is kept, and later reads just hand back their fallback, so callers can
        // read all fields without checking after each one.
        QCOMPARE(r.stringOr(u"b", QStringLiteral("d")), QStringLiteral("d"));
        QCOMPARE(r.error().codingPath, QStringList{QStringLiteral("a")});
    }

    void readerOptionalRules()
    {
        JsonObjectReader r(JsonText::value(R"({"n":null,"s":"x","i":4})"));
        QCOMPARE(r.stringOr(u"n", QStringLiteral("d")), QStringLiteral("d"));
        QCOMPARE(r.stringOr(u"absent", QStringLiteral("d")), QStringLiteral("d"));
        QCOMPARE(r.optionalString(u"n"), std::nullopt);
        QCOMPARE(r.optionalString(u"s"), std::optional<QString>(QStringLiteral("x")));
        QCOMPARE(r.optionalInteger(u"i"), std::optional<std::int64_t>(4));
        QCOMPARE(r.integerOr(u"n", 9), std::int64_t(9));
        // Null and absent keys have been read by now without causing a failure. This must be
        // checked before the next read, which fails on purpose.
        QVERIFY(r.ok());
        // The empty result looks the same as for an absent key; only ok() reveals that "x" had the
        // wrong type.
        QCOMPARE(r.optionalInteger(u"s"), std::nullopt);
        QVERIFY(!r.ok());
    }

    void readerNotAnObject_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::newRow("array") << QByteArray("[]");
        QTest::newRow("null") << QByteArray("null");
        // A string that contains braces is still a string; its content is not parsed again.
        QTest::newRow("string") << QByteArray(R"("{}")");
        QTest::newRow("number") << QByteArray("1");
    }
    void readerNotAnObject()
    {
        QFETCH(QByteArray, json);
        JsonObjectReader r(JsonText::value(json));
        // No field has been read yet: handing over something other than an object is already a
        // failure.
        QVERIFY(!r.ok());
        QCOMPARE(r.error().kind, Kind::TypeMismatch);
    }

    void errorPath()
    {
        DecodeError e{Kind::KeyNotFound, {QStringLiteral("id")}, QStringLiteral("Missing key")};
        // Each call to under() puts one outer step in front, so the path is built from the inside
        // out: id, peer.id, [3].peer.id, threads[3].peer.id. A step in brackets is joined to the
        // one before it without a dot.
        e = e.under(QStringLiteral("peer"))
                .under(QStringLiteral("[3]"))
                .under(QStringLiteral("threads"));
        QCOMPARE(e.pathText(), QStringLiteral("threads[3].peer.id"));
        QCOMPARE(e.toString(), QStringLiteral("threads[3].peer.id: Missing key"));
    }

    void decodedApi()
    {
        Decoded<FlexID> good = FlexID(QStringLiteral("x"));
        QVERIFY(good);
        QCOMPARE(good->raw, QStringLiteral("x"));
        Decoded<FlexID> bad = FlexID::fromJson(QJsonValue(true));
        QVERIFY(!bad);
        // On failure valueOr hands back its argument, so no error check is needed before it.
        QCOMPARE(bad.valueOr(FlexID(QStringLiteral("y"))).raw, QStringLiteral("y"));
    }

    void decodeListWhole()
    {
        const auto ok = decodeList<FlexID>(JsonText::value(R"([1,"a",2.5])"));
        QVERIFY(ok);
        QCOMPARE(ok->size(), 3);
        QCOMPARE(ok->at(2).raw, QStringLiteral("2"));
        // The null at zero-based index 2 fails the whole list, and the index becomes the path of
        // the error. The valid elements around it are not returned.
        const auto bad = decodeList<FlexID>(JsonText::value(R"([1,"a",null,3])"));
        QVERIFY(!bad);
        QCOMPARE(bad.error().pathText(), QStringLiteral("[2]"));
        // An object is not taken for a list, even with numeric keys, while an empty array is a
        // success with no elements.
        QVERIFY(!decodeList<FlexID>(JsonText::value(R"({"0":1})")));
        QVERIFY(decodeList<FlexID>(JsonText::value("[]"))->isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestRecordsJson)
#include "tst_records_json.moc"
