/*
 * Decodes contacts from JSON, checks the names and phone texts that are filled in when the input
 * lacks them, and confirms that contacts survive being written and read again. The rows of each
 * _data slot feed the slot of the same name, which turns the JSON into a result and looks at the
 * record or at the error's path. The last slot goes the other way, from a ContactInput to the JSON
 * body it produces. The slots share no state.
 */
#include "json_text.h"
#include "records/contacts.h"

#include <QSet>
#include <QTest>

class TestRecordsContacts : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Compares the first contact as a whole, so a field read from the wrong key would show, and
    // spot-checks the other two. The expected texts belong to the data file and must change with
    // it.
    void fixture()
    {
        const auto list =
            decodeList<Contact>(JsonText::dataFile("contacts.json").toObject().value(u"contacts"));
        QVERIFY2(list.ok(), qPrintable(list ? QString() : list.error().toString()));
        QCOMPARE(list->size(), 3);

        Contact ann;
        ann.id = FlexID(QStringLiteral("12"));
        ann.firstName = QStringLiteral("Ann");
        ann.lastName = QStringLiteral("Roy");
        ann.company = QStringLiteral("Acme");
        ann.phone = QStringLiteral("514-555-0199");
        ann.extensionNumber = QStringLiteral("204");
        ann.email = QStringLiteral("ann@example.test");
        ann.notes = QStringLiteral("Call after 10");
        ann.displayName = QStringLiteral("Ann Roy");
        ann.phoneDisplay = QStringLiteral("(514) 555-0199");
        // An absent can_text reads as true, so expecting false here shows that the value was
        // really taken from the file.
        ann.canText = false;
        QCOMPARE(list->at(0), ann);

        // An id need not be a number; its text is kept in raw.
        QCOMPARE(list->at(1).id.raw, QStringLiteral("c-7"));
        QCOMPARE(list->at(1).displayName, QStringLiteral("Front desk"));
        QCOMPARE(list->at(1).phoneDisplay, QStringLiteral("front"));
        QVERIFY(list->at(1).canText);
        QCOMPARE(list->at(2).id.raw, QStringLiteral("13"));
        QCOMPARE(list->at(2).displayName, QStringLiteral("Roy"));
    }

    // A display_name in the JSON is used even if empty. If it is absent or null, the name is built
    // from the first and last names, then falls back to the phone as given, then to empty text.
    // The phone_display column follows the same idea: what is given wins, otherwise the phone is
    // formatted.
    void names_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("displayName");
        QTest::addColumn<QString>("phoneDisplay");
        QTest::newRow("first and last")
            << QByteArray(R"({"id":1,"first_name":"Ann","last_name":"Roy"})") << "Ann Roy"
            << "";
        QTest::newRow("first only") << QByteArray(R"({"id":1,"first_name":"Ann"})") << "Ann"
                                    << "";
        QTest::newRow("last only") << QByteArray(R"({"id":1,"last_name":"Roy"})") << "Roy"
                                   << "";
        // Blank is not the same as empty: " ", the joining space and "Roy " give two leading
        // blanks and one trailing. Trimming anywhere would change this result.
        QTest::newRow("names of blanks kept untrimmed")
            << QByteArray(R"({"id":1,"first_name":" ","last_name":"Roy "})") << "  Roy "
            << "";
        // The fallback name is the raw phone, while phoneDisplay groups the ten digits as three,
        // three and four.
        QTest::newRow("no names: phone unchanged")
            << QByteArray(R"({"id":1,"phone":"5145550199"})") << "5145550199"
            << "(514) 555-0199";
        QTest::newRow("nothing at all") << QByteArray(R"({"id":1})") << ""
                                        << "";
        QTest::newRow("display_name empty wins")
            << QByteArray(R"({"id":1,"first_name":"Ann","display_name":""})") << ""
            << "";
        QTest::newRow("display_name null derives")
            << QByteArray(R"({"id":1,"first_name":"Ann","display_name":null})") << "Ann"
            << "";
        QTest::newRow("phone_display kept even if it disagrees")
            << QByteArray(R"({"id":1,"phone":"5145550199","phone_display":"x"})") << "5145550199"
            << "x";
        // Only the digits count for the format: 15145550199 is eleven digits starting with 1, so
        // the 1 goes in front of the grouped ten. The display name keeps the phone as written,
        // plus sign and spaces included.
        QTest::newRow("phone_display null derives")
            << QByteArray(R"({"id":1,"phone":"+1 514 555 0199","phone_display":null})")
            << "+1 514 555 0199"
            << "1 (514) 555-0199";
        // These count as ten digits and are grouped like ASCII ones, without being converted.
        QTest::newRow("non-ASCII digits formatted as they are")
            << QByteArray("{\"id\":1,\"phone\":\"٥١٤٥٥٥٠١٩٩\"}") << QString::fromUtf8("٥١٤٥٥٥٠١٩٩")
            << QString::fromUtf8("(٥١٤) ٥٥٥-٠١٩٩");
        // Eleven digits are grouped only after a leading 1; this one starts with 2 and comes back
        // unchanged.
        QTest::newRow("eleven digits not starting with 1")
            << QByteArray(R"({"id":1,"phone":"25145550199"})") << "25145550199"
            << "25145550199";
    }
    void names()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, displayName);
        QFETCH(QString, phoneDisplay);
        const auto c = Contact::fromJson(JsonText::value(json));
        QVERIFY2(c.ok(), qPrintable(c ? QString() : c.error().toString()));
        QCOMPARE(c->displayName, displayName);
        QCOMPARE(c->phoneDisplay, phoneDisplay);
    }

    // Absent and null mean true, so the three rows that expect false are the ones that tell a
    // value that was read from the default.
    void canText_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("canText");
        QTest::newRow("absent") << QByteArray(R"({"id":1})") << true;
        QTest::newRow("null") << QByteArray(R"({"id":1,"can_text":null})") << true;
        QTest::newRow("number 0") << QByteArray(R"({"id":1,"can_text":0})") << false;
        QTest::newRow("string 0") << QByteArray(R"({"id":1,"can_text":"0"})") << false;
        QTest::newRow("false") << QByteArray(R"({"id":1,"can_text":false})") << false;
        QTest::newRow("string True") << QByteArray(R"({"id":1,"can_text":"True"})") << true;
    }
    void canText()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, canText);
        const auto c = Contact::fromJson(JsonText::value(json));
        QVERIFY(c.ok());
        QCOMPARE(c->canText, canText);
    }

    // Text fields don't accept numbers here: an extension of 204 without quotes fails, though
    // ChatPeer takes it. An input that is no object fails at the root, so its path is empty.
    void failures_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("path");
        QTest::newRow("no id") << QByteArray(R"({"first_name":"Ann"})") << "id";
        QTest::newRow("id null") << QByteArray(R"({"id":null})") << "id";
        QTest::newRow("id truth value") << QByteArray(R"({"id":true})") << "id";
        QTest::newRow("id object") << QByteArray(R"({"id":{}})") << "id";
        QTest::newRow("phone number") << QByteArray(R"({"id":1,"phone":5145550199})") << "phone";
        QTest::newRow("extension number")
            << QByteArray(R"({"id":1,"extension":204})") << "extension";
        QTest::newRow("display_name number")
            << QByteArray(R"({"id":1,"display_name":1})") << "display_name";
        QTest::newRow("phone_display array")
            << QByteArray(R"({"id":1,"phone_display":[]})") << "phone_display";
        QTest::newRow("not an object") << QByteArray(R"("contact")") << "";
    }
    // Checks the path of the contact alone, then puts it after a valid {"id":1} in a list, so that
    // a failure there can only come from the second entry.
    void failures()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, path);
        const auto c = Contact::fromJson(JsonText::value(json));
        QVERIFY(!c.ok());
        QCOMPARE(c.error().pathText(), path);
        // One bad contact fails its list.
        const auto list = decodeList<Contact>(JsonText::value("[{\"id\":1}," + json + "]"));
        QVERIFY(!list.ok());
    }

    // The ids 12 and "12" must make equal contacts with equal hashes; QSet relies on both and
    // would otherwise hold two entries.
    void idNumberEqualsString()
    {
        const auto a = Contact::fromJson(JsonText::value(R"({"id":12,"first_name":"A"})"));
        const auto b = Contact::fromJson(JsonText::value(R"({"id":"12","first_name":"A"})"));
        QVERIFY(a.ok() && b.ok());
        QCOMPARE(*a, *b);
        QCOMPARE(qHash(*a), qHash(*b));
        const QSet<Contact> set{*a, *b};
        QCOMPARE(set.size(), 1);
    }

    // Contacts go out through encodeList and compact text and come back through decodeList. The
    // first two must return unchanged, the third with a shortened id.
    void snapshotRoundTrip()
    {
        const auto read = decodeList<Contact>(JsonText::value(
            R"([{"id":12,"first_name":"Ann","last_name":"Roy","phone":"5145550199","can_text":0},
                {"id":"x-1","display_name":"","phone_display":"p","notes":"a\nb"},
                {"id":"0042","company":"Café"}])"));
        QVERIFY(read.ok());
        const QJsonArray written = encodeList(*read);
        // Eleven is the id, seven text fields, two display texts and can_text. This contact has no
        // company, email or notes, so empty fields are written as well.
        QCOMPARE(written.at(0).toObject().size(), 11);
        QVERIFY(written.at(0).toObject().value(u"id").isDouble());
        const auto back = decodeList<Contact>(JsonText::value(JsonText::compact(written)));
        QVERIFY(back.ok());
        QCOMPARE(back->at(0), read->at(0));
        // This contact has no phone from which "p" could be derived, so it comes back only because
        // the display text is written too.
        QCOMPARE(back->at(1), read->at(1));
        // An integer text that is not in its shortest form comes back shortened.
        Contact shortened = read->at(2);
        // "0042" is written as the integer 42 and so returns as "42". Just the id is changed in
        // the copy, which requires that all other fields match.
        shortened.id = FlexID(QStringLiteral("42"));
        QCOMPARE(back->at(2), shortened);
    }

    // An unfilled input still yields all seven keys, each with empty text, so a cleared field is
    // sent as empty and not left out.
    void input()
    {
        const ContactInput empty;
        const QMap<QString, QString> json = empty.json();
        QCOMPARE(json.size(), 7);
        for (const QString &value : json)
            QVERIFY(value.isEmpty());
        // The values are given by position, in declaration order; reordering the members of
        // ContactInput would put these texts under other keys. The blanks in " Ann " must come
        // through untrimmed.
        const ContactInput filled{QStringLiteral(" Ann "), QStringLiteral("Roy"),
                                  QStringLiteral("Acme"),  QStringLiteral("514"),
                                  QStringLiteral("204"),   QStringLiteral("a@b"),
                                  QStringLiteral("n")};
        const QMap<QString, QString> expected = {
            {QStringLiteral("first_name"), QStringLiteral(" Ann ")},
            {QStringLiteral("last_name"), QStringLiteral("Roy")},
            {QStringLiteral("company"), QStringLiteral("Acme")},
            {QStringLiteral("phone"), QStringLiteral("514")},
            {QStringLiteral("extension"), QStringLiteral("204")},
            {QStringLiteral("email"), QStringLiteral("a@b")},
            {QStringLiteral("notes"), QStringLiteral("n")}};
        QCOMPARE(filled.json(), expected);
        QCOMPARE(filled.jsonObject().size(), 7);
        // The body's keys read back as a contact with the same fields.
        QJsonObject body = filled.jsonObject();
        // ContactInput carries no id, and Contact::fromJson fails without one, so it is added
        // before reading the body back.
        body.insert(QStringLiteral("id"), 1);
        const auto c = Contact::fromJson(body);
        QVERIFY(c.ok());
        QCOMPARE(c->firstName, filled.firstName);
        QCOMPARE(c->extensionNumber, filled.extensionNumber);
    }
};

// Provides main() without a GUI; the .moc include after it needs the class to be complete.
QTEST_GUILESS_MAIN(TestRecordsContacts)
#include "tst_records_contacts.moc"
