/*
 * Checks the texts of the extension enums, the decoding of extension rows and of the state map,
 * and the way rows are written and compared. JSON goes through JsonText into fromJson or
 * decodeList, and the result is examined as a record or as an error. The slots with a _data twin
 * run once per row, while the others build their records directly. Nothing is kept between slots.
 */
#include "json_text.h"
#include "records/extensions.h"

#include <QSet>
#include <QTest>

using OptInt = std::optional<std::int64_t>;

class TestRecordsExtensions : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Checks both directions, enum to text and back. The text for Station is "extension", so
    // "station" must not be read, and matching depends on case.
    void enumTexts()
    {
        const QList<QPair<ExtensionType, QString>> types = {
            {ExtensionType::Station, QStringLiteral("extension")},
            {ExtensionType::Forwarding, QStringLiteral("forwarding")},
            {ExtensionType::Park, QStringLiteral("park")}};
        for (const auto &[type, text] : types) {
            QCOMPARE(toText(type), text);
            QCOMPARE(extensionTypeFromText(text), std::optional(type));
        }
        QCOMPARE(extensionTypeFromText(u"Extension"), std::nullopt);
        QCOMPARE(extensionTypeFromText(u"station"), std::nullopt);
        QCOMPARE(extensionTypeFromText(u""), std::nullopt);
        const QList<ExtensionState> states = {ExtensionState::Idle, ExtensionState::Ringing,
                                              ExtensionState::Busy, ExtensionState::Offline,
                                              ExtensionState::Unknown};
        for (ExtensionState state : states)
            QCOMPARE(extensionStateFromText(toText(state)), std::optional(state));
        // The loop above would accept any set of distinct texts that read back; this line ties one
        // of them to its actual spelling.
        QCOMPARE(toText(ExtensionState::Ringing), QStringLiteral("ringing"));
        QCOMPARE(extensionStateFromText(u"Busy"), std::nullopt);
    }

    // The number is taken from extension and, if that is absent, null or empty, from number.
    // Either may be text or an integer, and the record holds text in both cases.
    void row_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("number");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("blf");
        QTest::addColumn<OptInt>("lotId");
        QTest::addColumn<QString>("id");
        // The type column holds plain integers, which row() casts back to ExtensionType; the
        // constants just keep the rows short.
        const int station = int(ExtensionType::Station), park = int(ExtensionType::Park);
        QTest::newRow("station")
            << QByteArray(R"({"type":"extension","extension":"201","name":"Reception","blf":1})")
            << station << "201"
            << "Reception" << true << OptInt() << "extension:201";
        // There is no extension key, so number is used and 701 becomes "701". The lot id stays a
        // real integer, apart from the number.
        QTest::newRow("park by integer number")
            << QByteArray(R"({"type":"park","number":701,"lot_id":7})") << park << "701"
            << "" << false << OptInt(7) << "park:701";
        QTest::newRow("empty extension falls to number")
            << QByteArray(R"({"type":"extension","extension":"","number":"305"})") << station
            << "305"
            << "" << false << OptInt() << "extension:305";
        QTest::newRow("null extension falls to number")
            << QByteArray(R"({"type":"extension","extension":null,"number":306})") << station
            << "306"
            << "" << false << OptInt() << "extension:306";
        // With both keys usable, extension wins: the result is "42", not "43".
        QTest::newRow("extension integer wins over number")
            << QByteArray(R"({"type":"extension","extension":42,"number":"43"})") << station << "42"
            << "" << false << OptInt() << "extension:42";
        QTest::newRow("forwarding, blf TRUE")
            << QByteArray(R"({"type":"forwarding","extension":"5145550199","blf":"TRUE"})")
            << int(ExtensionType::Forwarding) << "5145550199"
            << "" << true << OptInt() << "forwarding:5145550199";
        // A null name reads as empty text and a null lot_id as unset, so null in these optional
        // fields is no error.
        QTest::newRow("blf string true, name null, lot null")
            << QByteArray(
                   R"({"type":"extension","extension":"1","blf":"true","name":null,"lot_id":null})")
            << station << "1"
            << "" << true << OptInt() << "extension:1";
        QTest::newRow("blf null") << QByteArray(
                                         R"({"type":"extension","extension":"1","blf":null})")
                                  << station << "1"
                                  << "" << false << OptInt() << "extension:1";
    }
    // Compares the entire row at once, so each data row must state all five members. The id is
    // then checked on its own: it is the type's text, a colon and the number, as in "park:701".
    void row()
    {
        QFETCH(QByteArray, json);
        QFETCH(int, type);
        QFETCH(QString, number);
        QFETCH(QString, name);
        QFETCH(bool, blf);
        QFETCH(OptInt, lotId);
        QFETCH(QString, id);
        const auto row = ExtensionRow::fromJson(JsonText::value(json));
        QVERIFY2(row.ok(), qPrintable(row ? QString() : row.error().toString()));
        QCOMPARE(*row, (ExtensionRow{ExtensionType(type), number, name, blf, lotId}));
        QCOMPARE(row->id(), id);
    }

    // An empty description means that only the failure itself is checked. The rows with a text are
    // those where neither key yields a number.
    void rowFailures_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("description");
        const QString missing = QStringLiteral("Missing extension number");
        QTest::newRow("no number at all") << QByteArray(R"({"type":"extension"})") << missing;
        QTest::newRow("both empty")
            << QByteArray(R"({"type":"extension","extension":"","number":""})") << missing;
        QTest::newRow("both null")
            << QByteArray(R"({"type":"extension","extension":null,"number":null})") << missing;
        // Falling back to number is only for an absent, null or empty extension. A value of the
        // wrong type fails at once, although number holds a usable "1" here.
        QTest::newRow("extension truth value")
            << QByteArray(R"({"type":"extension","extension":true,"number":"1"})") << "";
        QTest::newRow("extension fractional")
            << QByteArray(R"({"type":"extension","extension":20.5})") << "";
        // The value is whole but does not fit into 64 bits, so it can't be turned into decimal
        // text by way of an integer.
        QTest::newRow("extension too large")
            << QByteArray(R"({"type":"extension","extension":1e20})") << "";
        QTest::newRow("number object") << QByteArray(R"({"type":"extension","number":{}})") << "";
        QTest::newRow("type capitalised")
            << QByteArray(R"({"type":"Extension","extension":"1"})") << "";
        // An unknown type fails the row, in contrast to an unknown state in ExtensionStatus, which
        // is read as Unknown.
        QTest::newRow("type unknown") << QByteArray(R"({"type":"queue","extension":"1"})") << "";
        QTest::newRow("type missing") << QByteArray(R"({"extension":"1"})") << "";
        QTest::newRow("type number") << QByteArray(R"({"type":1,"extension":"1"})") << "";
        QTest::newRow("lot_id string")
            << QByteArray(R"({"type":"park","extension":"1","lot_id":"7"})") << "";
        QTest::newRow("name number")
            << QByteArray(R"({"type":"park","extension":"1","name":1})") << "";
    }
    // When neither key gives a number, the error is marked as corrupted data and points at
    // "extension", even if number was the key that was present and empty.
    void rowFailures()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, description);
        const auto row = ExtensionRow::fromJson(JsonText::value(json));
        QVERIFY(!row.ok());
        if (!description.isEmpty()) {
            QCOMPARE(row.error().description, description);
            QCOMPARE(row.error().kind, DecodeError::Kind::DataCorrupted);
            QCOMPARE(row.error().codingPath, QStringList{QStringLiteral("extension")});
        }
    }

    // One unreadable row fails the list, and the path gives its position counted from zero:
    // "[1].extension" is the second row.
    void listReadWhole()
    {
        const auto good = decodeList<ExtensionRow>(JsonText::value(
            R"([{"type":"extension","extension":"201"},{"type":"park","number":701}])"));
        QVERIFY(good.ok());
        QCOMPARE(good->size(), 2);
        const auto bad = decodeList<ExtensionRow>(
            JsonText::value(R"([{"type":"extension","extension":"201"},{"type":"park"}])"));
        QVERIFY(!bad.ok());
        QCOMPARE(bad.error().pathText(), QStringLiteral("[1].extension"));
    }

    // The rows are picked for what could be lost on the way: accents, leading zeros, blanks around
    // a name, an unset lot and the smallest 64-bit lot id.
    void snapshotRoundTrip()
    {
        const QList<ExtensionRow> rows = {
            {ExtensionType::Station, QStringLiteral("201"), QStringLiteral("Réception"), true, {}},
            {ExtensionType::Park, QStringLiteral("701"), {}, false, std::int64_t(7)},
            {ExtensionType::Forwarding, QStringLiteral("007"), QStringLiteral(" x "), false,
             std::numeric_limits<std::int64_t>::min()},
        };
        const QJsonArray written = encodeList(rows);
        const QJsonObject first = written.at(0).toObject();
        // The first row is written with its number as text under extension only; the number key
        // that reading also accepts isn't used, and an unset lot has no key.
        QVERIFY(first.value(u"extension").isString());
        QVERIFY(!first.contains(u"number"));
        QVERIFY(!first.contains(u"lot_id"));
        // As a JSON number "007" would come back as "7", so the written value has to be a string.
        QCOMPARE(written.at(2).toObject().value(u"extension").toString(), QStringLiteral("007"));
        const auto back = decodeList<ExtensionRow>(JsonText::value(JsonText::compact(written)));
        QVERIFY(back.ok());
        QCOMPARE(*back, rows);
    }

    // Writing doesn't check the number, so a row with an empty one is encoded without complaint.
    // Reading then refuses it, and the valid first row is lost along with it, so a caller should
    // keep such rows out of a list it means to read back.
    void emptyNumberSnapshotFails()
    {
        const QList<ExtensionRow> rows = {
            {ExtensionType::Station, QStringLiteral("201"), {}, false, {}},
            {ExtensionType::Station, QString(), {}, false, {}},
        };
        const QJsonArray written = encodeList(rows);
        QCOMPARE(written.at(1).toObject().value(u"extension").toString(), QString());
        QVERIFY(!decodeList<ExtensionRow>(written).ok());
    }

    // Park and station may share the number 701: the type is part of id(), giving "park:701" and
    // "extension:701", and part of equality. The repeated a is dropped from the set, which leaves
    // two.
    void identityAndHash()
    {
        const ExtensionRow a{ExtensionType::Station, QStringLiteral("701"), {}, false, {}};
        const ExtensionRow b{ExtensionType::Park, QStringLiteral("701"), {}, false, {}};
        QVERIFY(a != b);
        QVERIFY(a.id() != b.id());
        QSet<ExtensionRow> set{a, b, a};
        QCOMPARE(set.size(), 2);
        ExtensionRow c = a;
        // A lot id of 0 differs from no lot id. Since a and c have the same id(), this also shows
        // that equality looks at more than id() does.
        c.lotId = 0;
        QVERIFY(a != c);
        QVERIFY(set.contains(a) && !set.contains(c));
    }

    // The states key is required and must be an object whose values are texts; null or a number
    // for one extension fails the whole status. The at key may be missing or null and then reads
    // as empty text.
    void status_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("at");
        // Texts that match no state, including "Busy" with a capital and the empty text, become
        // Unknown and don't fail the read.
        QTest::newRow("mapped")
            << QByteArray(
                   R"({"states":{"201":"ringing","202":"Busy","203":"on-hold","204":"idle","205":""},"at":"2024-05-01T10:00:00Z"})")
            << true << "2024-05-01T10:00:00Z";
        QTest::newRow("no at") << QByteArray(R"({"states":{}})") << true << "";
        QTest::newRow("at null") << QByteArray(R"({"states":{},"at":null})") << true << "";
        QTest::newRow("one state null")
            << QByteArray(R"({"states":{"201":"idle","202":null}})") << false << "";
        QTest::newRow("one state number") << QByteArray(R"({"states":{"201":1}})") << false << "";
        QTest::newRow("states missing") << QByteArray(R"({"at":"x"})") << false << "";
        QTest::newRow("states array") << QByteArray(R"({"states":["idle"]})") << false << "";
        QTest::newRow("states null") << QByteArray(R"({"states":null})") << false << "";
        QTest::newRow("at number") << QByteArray(R"({"states":{},"at":5})") << false << "";
    }
    // The expected map is fixed, so a new passing row must have either these five extensions with
    // these states or no states at all.
    void status()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, ok);
        QFETCH(QString, at);
        const auto status = ExtensionStatus::fromJson(JsonText::value(json));
        QCOMPARE(status.ok(), ok);
        if (!ok)
            return;
        QCOMPARE(status->at, at);
        // Rows with an empty map are there for the at value, which has been compared by now.
        if (status->states.isEmpty())
            return;
        const QMap<QString, ExtensionState> expected = {
            {QStringLiteral("201"), ExtensionState::Ringing},
            {QStringLiteral("202"), ExtensionState::Unknown},
            {QStringLiteral("203"), ExtensionState::Unknown},
            {QStringLiteral("204"), ExtensionState::Idle},
            {QStringLiteral("205"), ExtensionState::Unknown}};
        QCOMPARE(status->states, expected);
    }
};

// Provides main() without a GUI, so these tests form a separate program; the .moc include has to
// follow the class.
QTEST_GUILESS_MAIN(TestRecordsExtensions)
#include "tst_records_extensions.moc"
