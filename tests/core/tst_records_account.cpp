/*
 * Tests how account records are read from JSON and written back. Replies go through
 * MeResponse::fromJson, which tolerates several spellings of flags and fills in missing account
 * texts, while AccountProfile's own toJson and fromJson form a stricter snapshot format with other
 * key names. The data-driven tests build small JSON texts, parse them with JsonText and compare
 * either the decoded fields or the path of the field that failed. One test takes the same record
 * through APIDecoding, where a decoding failure becomes an APIError.
 */
#include "api/api_decoding.h"
#include "json_text.h"
#include "records/account.h"

#include <QTest>

namespace {

// A bare object member without outer braces, so it can be joined into larger texts. It is valid,
// which leaves the other parts of a reply as the cause of any failure.
const QByteArray sip = R"("sip":{"server":"s","port":5061,"username":"u","password":"p"})";

// Builds a whole reply: answer({"id":1}, "sms":true) gives an object with account, sip and sms.
// With an empty rest the comma is left out too, since a trailing comma would not be valid JSON.
QByteArray answer(const QByteArray &account, const QByteArray &rest = {})
{
    return "{\"account\":" + account + "," + sip + (rest.isEmpty() ? "" : "," + rest) + "}";
}

} // namespace

// Lets the profile travel through QVariant as a test data column in profileSnapshot_data. The
// macro belongs outside any namespace.
Q_DECLARE_METATYPE(AccountProfile)

using OptBool = std::optional<bool>;
using OptText = std::optional<QString>;

class TestRecordsAccount : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void meFixture()
    {
        const Decoded<MeResponse> me = MeResponse::fromJson(JsonText::dataFile("me.json"));
        // The message can be evaluated even when the check passes, so error() is asked for only
        // when decoding failed.
        QVERIFY2(me.ok(), qPrintable(me ? QString() : me.error().toString()));
        AccountProfile expected;
        expected.id = 1042;
        expected.username = QStringLiteral("jtremblay");
        expected.name = QStringLiteral("Julie Tremblay");
        expected.extensionNumber = QStringLiteral("204");
        expected.callerIDNumber = QStringLiteral("5145550199");
        expected.tenantName = QStringLiteral("Boulangerie Dupuis");
        expected.smsEnabled = true;
        expected.smsDID = QStringLiteral("+15145550100");
        expected.voicemailEnabled = true;
        expected.chatEnabled = false;
        QCOMPARE(me->account, expected);
        QCOMPARE(me->sipServer, QStringLiteral("sip.example.test"));
        // QCOMPARE wants both sides to have the same type, hence the explicit 64-bit value.
        QCOMPARE(me->sipPort, std::int64_t(5061));
        QCOMPARE(me->sipUsername, QStringLiteral("u204"));
        QCOMPARE(me->sipPassword, QStringLiteral("s3cret-test-value"));
    }

    void meServices_data()
    {
        QTest::addColumn<QByteArray>("rest");
        QTest::addColumn<bool>("sms");
        QTest::addColumn<OptText>("did");
        QTest::addColumn<OptBool>("voicemail");
        QTest::addColumn<OptBool>("chat");
        const OptBool none;
        // Absence differs by service: smsEnabled is a plain bool and becomes false, while
        // voicemail and chat stay without a value.
        QTest::newRow("none") << QByteArray() << false << OptText() << none << none;
        // An object that is present but lacks "enabled" gives false, not "no value" as in the row
        // above.
        QTest::newRow("voicemail empty object")
            << QByteArray(R"("voicemail":{})") << false << OptText() << OptBool(false) << none;
        QTest::newRow("chat enabled string 1") << QByteArray(R"("chat":{"enabled":"1"})") << false
                                               << OptText() << none << OptBool(true);
        // The number is kept even though SMS is switched off; the two fields are read
        // independently.
        QTest::newRow("sms enabled number 0")
            << QByteArray(R"("sms":{"enabled":0,"did":"+1514"})") << false
            << OptText(QStringLiteral("+1514")) << none << none;
        QTest::newRow("sms enabled TRUE, no did")
            << QByteArray(R"("sms":{"enabled":"TRUE"})") << true << OptText() << none << none;
        QTest::newRow("sms null same as absent")
            << QByteArray(R"("sms":null,"voicemail":null,"chat":null)") << false << OptText()
            << none << none;
        QTest::newRow("sms did null") << QByteArray(R"("sms":{"enabled":true,"did":null})") << true
                                      << OptText() << none << none;
        // Values that are not recognised as true turn into false here; they do not make the reply
        // fail.
        QTest::newRow("flags with odd values")
            << QByteArray(R"("voicemail":{"enabled":0.5},"chat":{"enabled":"yes"})") << false
            << OptText() << OptBool(false) << OptBool(false);
    }
    void meServices()
    {
        QFETCH(QByteArray, rest);
        QFETCH(bool, sms);
        QFETCH(OptText, did);
        QFETCH(OptBool, voicemail);
        QFETCH(OptBool, chat);
        const auto me = MeResponse::fromJson(JsonText::value(answer(R"({"id":1})", rest)));
        QVERIFY2(me.ok(), qPrintable(me ? QString() : me.error().toString()));
        QCOMPARE(me->account.smsEnabled, sms);
        QCOMPARE(me->account.smsDID, did);
        QCOMPARE(me->account.voicemailEnabled, voicemail);
        QCOMPARE(me->account.chatEnabled, chat);
    }

    void meAccountDefaults_data()
    {
        QTest::addColumn<QByteArray>("account");
        QTest::addColumn<QString>("extension");
        QTest::addColumn<QString>("name");
        QTest::newRow("only id") << QByteArray(R"({"id":7})") << ""
                                 << "";
        // A whole number becomes its text, so 204 gives "204"; the other rows show that null and a
        // missing key both give an empty text.
        QTest::newRow("extension number") << QByteArray(R"({"id":7,"extension":204})") << "204"
                                          << "";
        QTest::newRow("extension empty string") << QByteArray(R"({"id":7,"extension":""})") << ""
                                                << "";
        QTest::newRow("extension null") << QByteArray(R"({"id":7,"extension":null})") << ""
                                        << "";
        QTest::newRow("extension keeps blanks")
            << QByteArray(R"({"id":7,"extension":" 204 "})") << " 204 "
            << "";
        QTest::newRow("name null") << QByteArray(R"({"id":7,"name":null})") << ""
                                   << "";
        // 7.0 has no fractional part and counts as the integer 7, unlike the 1.5 in
        // meFailures_data.
        QTest::newRow("id as 7.0") << QByteArray(R"({"id":7.0,"name":"A"})") << ""
                                   << "A";
    }
    void meAccountDefaults()
    {
        QFETCH(QByteArray, account);
        QFETCH(QString, extension);
        QFETCH(QString, name);
        const auto me = MeResponse::fromJson(JsonText::value(answer(account)));
        QVERIFY2(me.ok(), qPrintable(me ? QString() : me.error().toString()));
        QCOMPARE(me->account.id, std::int64_t(7));
        QCOMPARE(me->account.extensionNumber, extension);
        QCOMPARE(me->account.name, name);
        // None of the rows sets these three fields. Missing texts come back empty, but the tenant
        // name comes back as no value, which keeps "absent" apart from "empty".
        QCOMPARE(me->account.username, QString());
        QCOMPARE(me->account.callerIDNumber, QString());
        QCOMPARE(me->account.tenantName, std::nullopt);
    }

    void meFailures_data()
    {
        QTest::addColumn<QByteArray>("json");
        // Dotted path of the field that stops the decoding, as pathText() reports it.
        QTest::addColumn<QString>("path");
        QTest::newRow("no account") << QByteArray("{" + sip + "}") << "account";
        QTest::newRow("no sip") << QByteArray(R"({"account":{"id":1}})") << "sip";
        QTest::newRow("account null") << QByteArray("{\"account\":null," + sip + "}") << "account";
        QTest::newRow("id as string") << answer(R"({"id":"1"})") << "account.id";
        QTest::newRow("id missing") << answer(R"({"name":"x"})") << "account.id";
        QTest::newRow("id fractional") << answer(R"({"id":1.5})") << "account.id";
        // 1e19 is a whole number but lies above the 64-bit signed maximum of about 9.22e18.
        QTest::newRow("id too large") << answer(R"({"id":1e19})") << "account.id";
        QTest::newRow("extension true")
            << answer(R"({"id":1,"extension":true})") << "account.extension";
        QTest::newRow("extension fractional")
            << answer(R"({"id":1,"extension":20.4})") << "account.extension";
        QTest::newRow("name number") << answer(R"({"id":1,"name":5})") << "account.name";
        QTest::newRow("tenant number")
            << answer(R"({"id":1,"tenant_name":5})") << "account.tenant_name";
        // Numbers are not read from strings here, although the "enabled" flags do accept strings
        // such as "1".
        QTest::newRow("port as string")
            << QByteArray(
                   R"({"account":{"id":1},"sip":{"server":"s","port":"5061","username":"u","password":"p"}})")
            << "sip.port";
        QTest::newRow("password missing")
            << QByteArray(R"({"account":{"id":1},"sip":{"server":"s","port":5061,"username":"u"}})")
            << "sip.password";
        // The path ends at the value with the wrong type: "sms" when the service is not an object,
        // "sms.did" when the fault is inside it.
        QTest::newRow("sms as truth value") << answer(R"({"id":1})", R"("sms":true)") << "sms";
        QTest::newRow("sms did number")
            << answer(R"({"id":1})", R"("sms":{"did":15145550100})") << "sms.did";
        QTest::newRow("chat as array") << answer(R"({"id":1})", R"("chat":[])") << "chat";
        // The root itself is wrong, so there is no field to name and the path is empty.
        QTest::newRow("not an object") << QByteArray("[]") << "";
    }
    void meFailures()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, path);
        const QJsonValue value = JsonText::value(json);
        // An undefined value would mean there was no JSON to decode, and the failure expected
        // below would then prove nothing about the row.
        QVERIFY(!value.isUndefined());
        const auto me = MeResponse::fromJson(value);
        QVERIFY(!me.ok());
        QCOMPARE(me.error().pathText(), path);
    }

    void smsStatus_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<OptText>("did");
        QTest::newRow("empty") << QByteArray("{}") << true << false << OptText();
        QTest::newRow("enabled with did") << QByteArray(R"({"enabled":1,"did":"+1"})") << true
                                          << true << OptText(QStringLiteral("+1"));
        QTest::newRow("enabled string true")
            << QByteArray(R"({"enabled":"true"})") << true << true << OptText();
        QTest::newRow("did null") << QByteArray(R"({"enabled":false,"did":null})") << true << false
                                  << OptText();
        // For rows that must fail, the last two columns are only placeholders; the test compares
        // them when ok is true.
        QTest::newRow("did number fails")
            << QByteArray(R"({"did":5})") << false << false << OptText();
        QTest::newRow("array fails") << QByteArray("[]") << false << false << OptText();
    }
    void smsStatus()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, ok);
        QFETCH(bool, enabled);
        QFETCH(OptText, did);
        const auto status = SMSStatus::fromJson(JsonText::value(json));
        QCOMPARE(status.ok(), ok);
        if (ok)
            QCOMPARE(*status, SMSStatus(enabled, did));
    }

    void outgoingNameDefault_data()
    {
        QTest::addColumn<OptText>("tenant");
        QTest::addColumn<QString>("expected");
        // The fallback is the profile's name exactly as stored: the blanks around " Julie " stay,
        // whereas a tenant name that is used gets trimmed.
        QTest::newRow("absent") << OptText() << " Julie ";
        // The no-break space U+00A0 and the line separator U+2028 count as blanks too, so nothing
        // is left after trimming and the name is used.
        QTest::newRow("blanks and line breaks")
            << OptText(QStringLiteral(" \t\n\u00a0\u2028 ")) << " Julie ";
        QTest::newRow("empty") << OptText(QString()) << " Julie ";
        QTest::newRow("trimmed") << OptText(QStringLiteral("  Acme Inc.\n")) << "Acme Inc.";
        QTest::newRow("inner blanks kept") << OptText(QStringLiteral("A  B")) << "A  B";
    }
    void outgoingNameDefault()
    {
        QFETCH(OptText, tenant);
        QFETCH(QString, expected);
        AccountProfile p;
        p.name = QStringLiteral(" Julie ");
        p.tenantName = tenant;
        QCOMPARE(p.outgoingNameDefault(), expected);
    }

    void profileSnapshot_data()
    {
        QTest::addColumn<AccountProfile>("profile");
        QTest::addColumn<int>("keys");
        AccountProfile bare;
        bare.id = -3;
        bare.name = QStringLiteral("Élise");
        // Six fields always have a value: id, username, name, extensionNumber, callerIDNumber and
        // smsEnabled. The four optional ones must be left out of the object, not written as null,
        // or the count would be higher.
        QTest::newRow("optionals absent") << bare << 6;
        AccountProfile full = bare;
        // The largest 64-bit value, 2^63 - 1, does not fit a double exactly and would round to
        // 2^63. Getting it back unchanged shows that the id stays an integer all the way.
        full.id = std::numeric_limits<std::int64_t>::max();
        full.username = QStringLiteral("e");
        full.extensionNumber = QStringLiteral("007");
        full.callerIDNumber = QStringLiteral("+15145550199");
        // Present but empty, which is not the same as absent: it must be written and counts among
        // the ten keys. The same goes for the false voicemail flag below.
        full.tenantName = QString();
        full.smsEnabled = true;
        full.smsDID = QStringLiteral("+1");
        full.voicemailEnabled = false;
        full.chatEnabled = true;
        QTest::newRow("all present") << full << 10;
    }
    void profileSnapshot()
    {
        QFETCH(AccountProfile, profile);
        QFETCH(int, keys);
        const QJsonObject written = profile.toJson();
        QCOMPARE(written.size(), keys);
        // Going through compact text instead of handing the object straight back also covers how
        // numbers and the accented name are written and parsed.
        const auto back = AccountProfile::fromJson(JsonText::value(JsonText::compact(written)));
        QVERIFY2(back.ok(), qPrintable(back ? QString() : back.error().toString()));
        QCOMPARE(*back, profile);
    }

    // The REST client's reply helpers read records through their fromJson.
    void throughReplyDecoding()
    {
        // The variable must name the folder that holds me.json; if it is unset, the path becomes
        // "/me.json" and the open check fails unless such a file exists.
        QFile file(qEnvironmentVariable("BRIVANE_TEST_DATA") + QStringLiteral("/me.json"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const APIResult<MeResponse> me = APIDecoding::value<MeResponse>(file.readAll());
        QVERIFY(me.ok());
        QCOMPARE(me->account.id, std::int64_t(1042));
        // The id is a string, which MeResponse refuses even when it holds digits.
        const APIResult<MeResponse> bad =
            APIDecoding::value<MeResponse>(R"({"account":{"id":"1042"},"sip":{}})");
        QVERIFY(!bad.ok());
        QVERIFY(bad.apiError());
        // Only the code is compared: a reply that parses as JSON but does not fit the record must
        // carry the general decoding error's code.
        QCOMPARE(bad.apiError()->code, APIError::decode().code);
    }

    void profileSnapshotStrict_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("ok");
        // Five required fields without braces; the rows that use it add the rest and close the
        // object.
        const QByteArray base =
            R"("id":1,"username":"u","name":"n","extensionNumber":"1","callerIDNumber":"2")";
        QTest::newRow("minimal") << "{" + base + R"(,"smsEnabled":false})" << true;
        // The same 1 would be read as true in a server reply. A snapshot takes only real booleans.
        QTest::newRow("flexible smsEnabled refused") << "{" + base + R"(,"smsEnabled":1})" << false;
        QTest::newRow("smsEnabled missing") << "{" + base + "}" << false;
        // Replies use keys such as "extension" where snapshots use "extensionNumber", so an
        // account in the reply's form is not accepted as a snapshot.
        QTest::newRow("snake_case keys refused")
            << QByteArray(R"({"id":1,"username":"u","name":"n","extension":"1",)"
                          R"("caller_id_number":"2","sms_enabled":false})")
            << false;
        // Here the keys are right and only the type is wrong; MeResponse would turn such a number
        // into text.
        QTest::newRow("integer extension refused")
            << QByteArray(R"({"id":1,"username":"u","name":"n","extensionNumber":1,)"
                          R"("callerIDNumber":"2","smsEnabled":false})")
            << false;
        QTest::newRow("voicemailEnabled string refused")
            << "{" + base + R"(,"smsEnabled":false,"voicemailEnabled":"true"})" << false;
        // Null is accepted for optional fields when reading, although toJson leaves absent ones
        // out.
        QTest::newRow("optionals null") << "{" + base +
                                               R"(,"smsEnabled":true,"tenantName":null,)"
                                               R"("chatEnabled":null})"
                                        << true;
    }
    void profileSnapshotStrict()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, ok);
        QCOMPARE(AccountProfile::fromJson(JsonText::value(json)).ok(), ok);
    }
};

QTEST_GUILESS_MAIN(TestRecordsAccount)
#include "tst_records_account.moc"
