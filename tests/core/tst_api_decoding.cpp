/*
 * Feeds small JSON bodies to the list, value, messagePage and unwrap templates of APIDecoding and
 * pins down which are accepted and which kind of failure the others give. Apart from value, which
 * loops over its own bodies, a slot ending in _data fills a table and Qt Test then runs its
 * partner once per row. The templates build their records through Item::fromJson, and
 * isDecodeError tells a decode failure from other failures.
 */
#include "api/api_decoding.h"

#include <QTest>

namespace {

// A small record standing in for the service's: "id" (integer) and "name" (string) required.
struct Item {
    qint64 id = 0;
    QString name;
    bool operator==(const Item &) const = default;

    // On anything but an object, toObject() gives an empty object, so the lookups are harmless and
    // one check at the end can refuse everything. Unknown members are ignored.
    static std::optional<Item> fromJson(const QJsonValue &json)
    {
        const QJsonObject object = json.toObject();
        const auto id = APIDecoding::detail::integer(object.value(QLatin1String("id")));
        const QJsonValue name = object.value(QLatin1String("name"));
        if (!json.isObject() || !id || !name.isString()) {
            return std::nullopt;
        }
        return Item{*id, name.toString()};
    }
};

using Items = QList<Item>;

// The null check must come first: some failures carry no API error, and they count as false here.
bool isDecodeError(const Failure &failure)
{
    return failure.apiError() && *failure.apiError() == APIError::decode();
}

} // namespace

// Table columns are stored as QVariant, so the list type must be known to Qt's meta-type system.
// The macro specialises a Qt template and therefore has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(Items)

class TestAPIDecoding : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void list_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<Items>("items");
        const QByteArray one = "{\"id\":1,\"name\":\"a\"}";
        const QByteArray two = "{\"id\":2,\"name\":\"b\"}";
        QTest::newRow("bare") << "[" + one + "," + two + "]" << Items{{1, "a"}, {2, "b"}};
        QTest::newRow("wrapped") << "{\"contacts\":[" + one + "," + two + "]}"
                                 << Items{{1, "a"}, {2, "b"}};
        // Here "data" comes first both in the text and alphabetically, yet "items" wins: the
        // decoder's own order of keys decides.
        QTest::newRow("items before data")
            << "{\"data\":[" + one + "," + two + "],\"items\":[" + two + "]}" << Items{{2, "b"}};
        // A wrapper that holds no array does not end the search; the next known key is tried.
        QTest::newRow("null wrapper skipped")
            << "{\"contacts\":null,\"results\":[" + one + "]}" << Items{{1, "a"}};
        QTest::newRow("object wrapper skipped")
            << "{\"contacts\":{},\"data\":[" + one + "]}" << Items{{1, "a"}};
        // An empty array does end the search, so the record under "items" is not picked up.
        QTest::newRow("empty array counts")
            << "{\"contacts\":[],\"items\":[" + one + "]}" << Items{};
    }

    void list()
    {
        QFETCH(QByteArray, body);
        QFETCH(Items, items);
        auto result = APIDecoding::list<Item>(body, QStringLiteral("contacts"));
        QVERIFY(result.ok());
        QCOMPARE(*result, items);
    }

    // The flag is false where the body fails without any API error, as with a bare scalar or HTML.
    // An empty body, by contrast, is a decode error.
    void listFailures_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("decodeError");
        QTest::newRow("text at top") << QByteArray("\"abc\"") << false;
        QTest::newRow("number at top") << QByteArray("42") << false;
        QTest::newRow("not json") << QByteArray("<html>") << false;
        // The second element lacks its name, and that fails the whole list instead of shortening
        // it to one record.
        QTest::newRow("bad element")
            << QByteArray("[{\"id\":1,\"name\":\"a\"},{\"id\":2}]") << true;
        // Anything but an array is no list: the caller keeps the one it has.
        QTest::newRow("no list") << QByteArray("{\"other\":[1]}") << true;
        QTest::newRow("empty body") << QByteArray() << true;
        QTest::newRow("empty object") << QByteArray("{}") << true;
        QTest::newRow("text under the key") << QByteArray("{\"contacts\":\"nope\"}") << true;
        QTest::newRow("null under the key") << QByteArray("{\"contacts\":null}") << true;
        QTest::newRow("object under the key") << QByteArray("{\"contacts\":{\"id\":1}}") << true;
        QTest::newRow("wrong element type")
            << QByteArray("{\"contacts\":[{\"id\":\"1\",\"name\":\"a\"}]}") << true;
    }

    void listFailures()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, decodeError);
        auto result = APIDecoding::list<Item>(body, QStringLiteral("contacts"));
        QVERIFY(!result.ok());
        QCOMPARE(isDecodeError(result.failure()), decodeError);
        QCOMPARE(result.apiError() != nullptr, decodeError);
    }

    void value()
    {
        auto good = APIDecoding::value<Item>("{\"id\":3,\"name\":\"c\",\"extra\":true}");
        QVERIFY(good.ok());
        // The extra parentheses keep the macro from splitting its arguments at the comma inside
        // the braces.
        QCOMPARE(*good, (Item{3, "c"}));
        // Unlike list, value reports text that is not JSON as a decode error too.
        for (const QByteArray &body : {QByteArray("{\"id\":\"3\",\"name\":\"c\"}"), QByteArray(),
                                       QByteArray("nope"), QByteArray("[]")}) {
            auto bad = APIDecoding::value<Item>(body);
            QVERIFY(!bad.ok());
            QVERIFY(isDecodeError(bad.failure()));
            // The pointer is known to be set, since the check above returns from the test when it
            // fails. A decode error keeps the HTTP success status.
            QCOMPARE(bad.apiError()->status, 200);
        }
    }

    // A count of -1 marks a page that must fail; its total and offset are fillers that are not
    // compared.
    void messagePage_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("count");
        QTest::addColumn<qint64>("total");
        QTest::addColumn<qint64>("offset");
        // A page without its array of messages is no page.
        QTest::newRow("nothing") << QByteArray("{}") << -1 << qint64(0) << qint64(0);
        QTest::newRow("null messages")
            << QByteArray("{\"messages\":null,\"total\":0}") << -1 << qint64(0) << qint64(0);
        QTest::newRow("messages as text")
            << QByteArray("{\"messages\":\"nope\"}") << -1 << qint64(0) << qint64(0);
        // Null numbers are treated as absent: total falls back to the number of messages, here 0,
        // and offset to 0.
        QTest::newRow("nulls") << QByteArray("{\"messages\":[],\"total\":null,\"offset\":null}")
                               << 0 << qint64(0) << qint64(0);
        QTest::newRow("total from count")
            << QByteArray("{\"messages\":[{\"id\":1,\"name\":\"a\"},{\"id\":2,\"name\":\"b\"},"
                          "{\"id\":3,\"name\":\"c\"}]}")
            << 3 << qint64(3) << qint64(0);
        // A given total stands even when it differs from the messages present: 120 with an empty
        // array stays 120.
        QTest::newRow("given") << QByteArray("{\"messages\":[],\"total\":120,\"offset\":50}") << 0
                               << qint64(120) << qint64(50);
        QTest::newRow("total as text")
            << QByteArray("{\"messages\":[],\"total\":\"120\"}") << -1 << qint64(0) << qint64(0);
        QTest::newRow("total fraction")
            << QByteArray("{\"messages\":[],\"total\":1.5}") << -1 << qint64(0) << qint64(0);
        // 1e30 is beyond the qint64 range of about 9.2e18; it is refused, not clamped, just as 1.5
        // is not rounded.
        QTest::newRow("total too large")
            << QByteArray("{\"messages\":[],\"total\":1e30}") << -1 << qint64(0) << qint64(0);
        QTest::newRow("bad message")
            << QByteArray("{\"messages\":[{\"id\":1}]}") << -1 << qint64(0) << qint64(0);
        QTest::newRow("empty body") << QByteArray() << -1 << qint64(0) << qint64(0);
    }

    void messagePage()
    {
        QFETCH(QByteArray, body);
        QFETCH(int, count);
        QFETCH(qint64, total);
        QFETCH(qint64, offset);
        auto page = APIDecoding::messagePage<Item>(body);
        if (count < 0) {
            QVERIFY(!page.ok());
            QVERIFY(isDecodeError(page.failure()));
            // A failed page holds no value, so the comparisons below must not be reached.
            return;
        }
        QVERIFY(page.ok());
        QCOMPARE(page->messages.size(), count);
        QCOMPARE(page->total, total);
        QCOMPARE(page->offset, offset);
    }

    void unwrap_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("outcome"); // 0 record, 1 decode error, 2 syntax error
        QTest::newRow("wrapped") << QByteArray("{\"contact\":{\"id\":1,\"name\":\"a\"}}") << 0;
        QTest::newRow("null") << QByteArray("{\"contact\":null}") << 1;
        QTest::newRow("missing") << QByteArray("{\"other\":{}}") << 1;
        // The record itself is valid, but unwrap insists on the named member and does not fall
        // back to the top level.
        QTest::newRow("bare record") << QByteArray("{\"id\":1,\"name\":\"a\"}") << 1;
        QTest::newRow("text member") << QByteArray("{\"contact\":\"x\"}") << 1;
        QTest::newRow("array at top") << QByteArray("[{\"contact\":{}}]") << 1;
        QTest::newRow("invalid record") << QByteArray("{\"contact\":{\"id\":1}}") << 1;
        // Here an empty body counts as a syntax error, whereas list and value give a decode error
        // for it.
        QTest::newRow("empty body") << QByteArray() << 2;
        QTest::newRow("not json") << QByteArray("oops") << 2;
    }

    void unwrap()
    {
        QFETCH(QByteArray, body);
        QFETCH(int, outcome);
        auto result = APIDecoding::unwrap<Item>(body, QStringLiteral("contact"));
        // A mismatch returns at once, so the result is dereferenced below only when it holds a
        // record.
        QCOMPARE(result.ok(), outcome == 0);
        if (outcome == 0) {
            QCOMPARE(*result, (Item{1, "a"}));
        } else {
            // Outcome 2 is recognised by a failure that is not the decode error.
            QCOMPARE(isDecodeError(result.failure()), outcome == 1);
        }
    }
};

// The main function creates a QCoreApplication, so no display is needed. The moc output is
// included afterwards because the Q_OBJECT class is defined in this source file and not in a
// header.
QTEST_GUILESS_MAIN(TestAPIDecoding)
#include "tst_api_decoding.moc"
