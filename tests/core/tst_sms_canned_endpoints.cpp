/*
 * Drives the endpoint functions for SMS templates, auto-replies and scheduled messages against a
 * scripted local service, and checks the request that goes out as well as the value that comes
 * back. A case makes its own ServiceRig, replaces a default reply with rig.server.on() where it
 * needs another one, waits for the endpoint's task with awaitTask() and then reads the result and
 * the recorded requests. No state passes from one case to the next. Many cases are tables of reply
 * bodies that fix which keys are required, which have defaults, and whether an unreadable reply
 * ends as a decode error or as the JSON reader's own error.
 */
#include "async_test.h"
#include "endpoints/sms_canned_endpoints.h"
#include "fake_service.h"
#include "json_text.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QTest>

// Lets std::optional<QString> be the type of a data column; scheduledQuery needs it to tell an
// absent status from an empty one.
Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

// The presence of an APIError is tested first, because a failure of the JSON reader has none to
// dereference. Any other APIError, such as a network one, satisfies neither this function nor
// isSyntaxError(), so a test that expects one of the two cannot pass on a failed connection.
bool isDecodeError(const Failure &failure)
{
    return failure.apiError() && *failure.apiError() == APIError::decode();
}

// Whether a failure is the JSON reader's own error (not an APIError).
bool isSyntaxError(const Failure &failure)
{
    return !failure.apiError();
}

} // namespace

// Qt Test runs the private slots as test cases. A slot whose name ends in _data fills the table
// for the slot of the same name without the ending, which then runs once per row; the column names
// in both have to agree.
class TestSMSCannedEndpoints : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // --- templates ---

    void templateList()
    {
        ServiceRig rig;
        auto result = awaitTask(Endpoints::templates(*rig.client));
        QVERIFY(result.ok());
        QCOMPARE(result->size(), 2);
        QCOMPARE(result->at(0), (SMSTemplate{FlexID(QStringLiteral("3")), QStringLiteral("Retard"),
                                             QStringLiteral("J'arrive dans 10 minutes."), 0}));
        // Ids are compared as text through raw, which holds "3" and "t-4" alike, so code that uses
        // an id must not count on it being a number.
        QCOMPARE(result->at(1).id.raw, QStringLiteral("t-4"));
        const RecordedRequest sent = rig.only();
        QCOMPARE(sent.method, QByteArray("GET"));
        QCOMPARE(sent.path, QByteArray("/sms/templates"));
    }

    void templateMissingKeyFailsTheList()
    {
        ServiceRig rig;
        // The template has an id, a label and a body but no sort_order. One incomplete entry fails
        // the whole list; it is neither dropped nor given a default.
        rig.server.on("GET", "/sms/templates",
                      ScriptedReply::json(200, "{\"templates\":[{\"id\":1,\"label\":\"a\","
                                               "\"body\":\"b\"}]}"));
        auto result = awaitTask(Endpoints::templates(*rig.client));
        QVERIFY(isDecodeError(result.failure()));
    }

    void createAndUpdateTemplate_data()
    {
        QTest::addColumn<bool>("update");
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("path");
        QTest::newRow("create") << false << QByteArray("POST") << QByteArray("/sms/templates");
        QTest::newRow("update") << true << QByteArray("PUT") << QByteArray("/sms/templates/5");
    }

    void createAndUpdateTemplate()
    {
        QFETCH(bool, update);
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, path);
        ServiceRig rig;
        const QString label = QStringLiteral("Fermé");
        // The trailing space is deliberate: the expected request body below contains it, so
        // trimming the text before sending would fail the test.
        const QString body = QStringLiteral("Nous sommes fermés. ");
        auto result = awaitTask(
            update ? Endpoints::updateTemplate(*rig.client, QStringLiteral("5"), label, body)
                   : Endpoints::createTemplate(*rig.client, label, body));
        QVERIFY(result.ok());
        QCOMPARE(result->id.raw, QStringLiteral("5"));
        // Neither call passes a sort order. The 2 comes from the service's reply, which shows that
        // the result is decoded and not put together from the arguments.
        QCOMPARE(result->sortOrder, 2);
        const RecordedRequest sent = rig.only();
        QCOMPARE(sent.method, method);
        QCOMPARE(sent.path, path);
        QCOMPARE(sent.body, ("{\"body\":\"" + body + "\",\"label\":\"" + label + "\"}").toUtf8());
    }

    void templateWriteReplies_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("syntax");
        // Valid JSON of the wrong shape is a decode error: here the template lacks its "template"
        // wrapper, and in the next row the wrapped object lacks sort_order.
        QTest::newRow("template at the top level")
            << QByteArray("{\"id\":5,\"label\":\"a\",\"body\":\"b\",\"sort_order\":0}") << false;
        QTest::newRow("template lacks a key")
            << QByteArray("{\"template\":{\"id\":5,\"label\":\"a\",\"body\":\"b\"}}") << false;
        QTest::newRow("null template") << QByteArray("{\"template\":null}") << false;
        QTest::newRow("array") << QByteArray("[]") << false;
        // An empty body is the JSON reader's error for this call. The auto-reply list further down
        // reports the same body as a decode error, so the two kinds of call must not be given one
        // shared expectation.
        QTest::newRow("empty body") << QByteArray() << true;
        QTest::newRow("not JSON") << QByteArray("OK") << true;
    }

    void templateWriteReplies()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, syntax);
        ServiceRig rig;
        rig.server.on("POST", "/sms/templates", ScriptedReply::json(201, body));
        auto result = awaitTask(
            Endpoints::createTemplate(*rig.client, QStringLiteral("a"), QStringLiteral("b")));
        QVERIFY(!result.ok());
        QVERIFY(syntax ? isSyntaxError(result.failure()) : isDecodeError(result.failure()));
    }

    void deleteTemplate()
    {
        ServiceRig rig;
        auto result = awaitTask(Endpoints::deleteTemplate(*rig.client, QStringLiteral("t-4")));
        QVERIFY(result.ok());
        const RecordedRequest sent = rig.only();
        QCOMPARE(sent.method, QByteArray("DELETE"));
        QCOMPARE(sent.path, QByteArray("/sms/templates/t-4"));
        QVERIFY(sent.body.isEmpty());
        // A request without a body must not announce a content type.
        QVERIFY(!sent.header("Content-Type"));
    }

    void reorderIDs_data()
    {
        QTest::addColumn<QStringList>("ids");
        QTest::addColumn<QByteArray>("sent");
        // An id that reads as a signed 64-bit integer is sent as a JSON number and loses its
        // spelling: "+4" becomes 4, "-0" becomes 0 and "007" becomes 7. Other text, the empty
        // string included, stays a string.
        QTest::newRow("numbers and strings") << QStringList{"3", "+4", "-0", "007", "x9", ""}
                                             << QByteArray("{\"ids\":[3,4,0,7,\"x9\",\"\"]}");
        // Blanks are not skipped, so " 5" and "5 " stay strings. A sign needs digits after it, and
        // "1.0" is not an integer because of its point.
        QTest::newRow("negative, blanks, lone sign, decimal point")
            << QStringList{"-3", " 5", "5 ", "+", "1.0"}
            << QByteArray("{\"ids\":[-3,\" 5\",\"5 \",\"+\",\"1.0\"]}");
        // 9223372036854775807 and -9223372036854775808 are the limits of a signed 64-bit integer
        // and go out as numbers. One above the upper limit, 9223372036854775808, no longer fits
        // and stays a string. A double is exact for integers up to 2^53, so numbers of this size
        // would lose digits if they passed through one.
        QTest::newRow("64-bit edges")
            << QStringList{"9223372036854775807", "9223372036854775808", "-9223372036854775808",
                           "12345678901234567890"}
            << QByteArray("{\"ids\":[9223372036854775807,\"9223372036854775808\","
                          "-9223372036854775808,\"12345678901234567890\"]}");
        // An empty list still makes a request, with an empty array; the call does not return
        // early.
        QTest::newRow("empty") << QStringList{} << QByteArray("{\"ids\":[]}");
    }

    void reorderIDs()
    {
        QFETCH(QStringList, ids);
        QFETCH(QByteArray, sent);
        ServiceRig rig;
        // The two calls run one after the other, so requests()[0] belongs to the templates and
        // requests()[1] to the auto-replies. Both must turn ids into JSON by the same rules.
        QVERIFY(awaitTask(Endpoints::reorderTemplates(*rig.client, ids)).ok());
        QVERIFY(awaitTask(Endpoints::reorderAutoReplies(*rig.client, ids)).ok());
        // QCOMPARE leaves the function when it fails, so this check also protects the two indexes
        // used below.
        QCOMPARE(rig.server.requests().size(), 2);
        QCOMPARE(rig.server.requests()[0].method, QByteArray("PUT"));
        QCOMPARE(rig.server.requests()[0].path, QByteArray("/sms/templates/order"));
        QCOMPARE(rig.server.requests()[0].body, sent);
        QCOMPARE(rig.server.requests()[1].method, QByteArray("PUT"));
        QCOMPARE(rig.server.requests()[1].path, QByteArray("/sms/auto-replies/order"));
        QCOMPARE(rig.server.requests()[1].body, sent);
    }

    void reorderTemplatesGivesTheReplyList()
    {
        ServiceRig rig;
        auto result =
            awaitTask(Endpoints::reorderTemplates(*rig.client, {QStringLiteral("t-4"), "3"}));
        QVERIFY(result.ok());
        QCOMPARE(result->size(), 2);
        // "t-4" was sent first, yet "3" leads the result: the caller gets the list as the service
        // replied, not the order it asked for.
        QCOMPARE(result->first().id.raw, QStringLiteral("3"));
        // An empty "templates" list is a full answer. The entry under "items" is not used in its
        // place.
        rig.server.on("PUT", "/sms/templates/order",
                      ScriptedReply::json(200, "{\"templates\":[],\"items\":[{\"id\":1}]}"));
        result = awaitTask(Endpoints::reorderTemplates(*rig.client, {QStringLiteral("3")}));
        QVERIFY(result.ok());
        QVERIFY(result->isEmpty());
    }

    // --- auto-replies ---

    void autoReplyList()
    {
        ServiceRig rig;
        auto result = awaitTask(Endpoints::autoReplies(*rig.client));
        QVERIFY(result.ok());
        QCOMPARE(result->match, AutoReplyMatchMode::FirstWord);
        QCOMPARE(result->did, QStringLiteral("+15145550100"));
        QCOMPARE(result->replies.size(), 2);
        // The reply's order, not sort_order.
        QCOMPARE(result->replies[0].id.raw, QStringLiteral("12"));
        QVERIFY(result->replies[0].enabled);
        QVERIFY(!result->replies[1].enabled);
        QCOMPARE(rig.only().path, QByteArray("/sms/auto-replies"));
    }

    void autoReplyReplies_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("decodes");
        // The mode is passed as an int, so the enum itself does not have to be a column type. Rows
        // that do not decode put 0 in match and count, and the test returns before it reads them.
        QTest::addColumn<int>("match");
        QTest::addColumn<int>("count");
        // Without a "match" key the mode is Whole, and the list may be empty as long as it is
        // there.
        QTest::newRow("empty list")
            << QByteArray("{\"replies\":[]}") << true << int(AutoReplyMatchMode::Whole) << 0;
        QTest::newRow("anywhere, empty list")
            << QByteArray("{\"match\":\"anywhere\",\"replies\":[]}") << true
            << int(AutoReplyMatchMode::Anywhere) << 0;
        // The text of a mode is compared with its case. "ANYWHERE" is unknown text and falls back
        // to Whole instead of failing the reply.
        QTest::newRow("capitals are no raw value")
            << QByteArray("{\"match\":\"ANYWHERE\",\"replies\":[]}") << true
            << int(AutoReplyMatchMode::Whole) << 0;
        // Without its list the reply is unreadable: the list shown stays.
        QTest::newRow("empty object") << QByteArray("{}") << false << 0 << 0;
        // A null list counts like a missing one, although the mode beside it is readable.
        QTest::newRow("null replies")
            << QByteArray("{\"match\":\"anywhere\",\"replies\":null}") << false << 0 << 0;
        // A rule needs nothing but its id, unlike a template, which fails when a key is missing.
        // autoReplyWriteReplies shows two of the defaults: an empty keyword and an enabled rule.
        QTest::newRow("rule defaults") << QByteArray("{\"replies\":[{\"id\":1}]}") << true
                                       << int(AutoReplyMatchMode::Whole) << 1;
        QTest::newRow("rule without id")
            << QByteArray("{\"replies\":[{\"keyword\":\"a\"}]}") << false << 0 << 0;
        QTest::newRow("replies as text") << QByteArray("{\"replies\":\"none\"}") << false << 0 << 0;
        // Unknown text falls back to a default, but a value of another type is an error.
        QTest::newRow("match as number")
            << QByteArray("{\"match\":1,\"replies\":[]}") << false << 0 << 0;
        QTest::newRow("empty body") << QByteArray() << false << 0 << 0;
        QTest::newRow("bare array") << QByteArray("[]") << false << 0 << 0;
    }

    void autoReplyReplies()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, decodes);
        QFETCH(int, match);
        QFETCH(int, count);
        ServiceRig rig;
        rig.server.on("GET", "/sms/auto-replies", ScriptedReply::json(200, body));
        auto result = awaitTask(Endpoints::autoReplies(*rig.client));
        QCOMPARE(result.ok(), decodes);
        if (!decodes) {
            // A failed result has no value, so the function has to return here, before the lines
            // below dereference it.
            QVERIFY(isDecodeError(result.failure()));
            return;
        }
        QCOMPARE(int(result->match), match);
        QCOMPARE(result->replies.size(), count);
        // No row that decodes carries a did. It has to stay absent, not become an empty string.
        QVERIFY(!result->did);
    }

    void setMatch_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("decodes");
        QTest::addColumn<int>("result");
        // Where the reply names no usable mode, the result is the mode that was sent. The test
        // sends FirstWord because the list's fallback is Whole: a mix-up of the two rules would
        // show.
        QTest::newRow("empty object: the mode sent")
            << QByteArray("{}") << true << int(AutoReplyMatchMode::FirstWord);
        QTest::newRow("the service's mode")
            << QByteArray("{\"match\":\"anywhere\"}") << true << int(AutoReplyMatchMode::Anywhere);
        QTest::newRow("unknown text: the mode sent")
            << QByteArray("{\"match\":\"fuzzy\"}") << true << int(AutoReplyMatchMode::FirstWord);
        QTest::newRow("null: the mode sent")
            << QByteArray("{\"match\":null}") << true << int(AutoReplyMatchMode::FirstWord);
        // An empty body is not treated like an empty object. The reply has to be a readable object
        // before the mode sent can stand in for the missing key.
        QTest::newRow("empty body") << QByteArray() << false << 0;
        QTest::newRow("not JSON") << QByteArray("ok") << false << 0;
        QTest::newRow("match as number") << QByteArray("{\"match\":2}") << false << 0;
    }

    void setMatch()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, decodes);
        QFETCH(int, result);
        ServiceRig rig;
        rig.server.on("PUT", "/sms/auto-replies/match", ScriptedReply::json(200, body));
        auto mode =
            awaitTask(Endpoints::setAutoReplyMatch(*rig.client, AutoReplyMatchMode::FirstWord));
        // The request is checked before the outcome, because it has to be the same for readable
        // and unreadable replies.
        const RecordedRequest sent = rig.only();
        QCOMPARE(sent.method, QByteArray("PUT"));
        QCOMPARE(sent.body, QByteArray("{\"match\":\"first_word\"}"));
        QCOMPARE(mode.ok(), decodes);
        if (decodes) {
            QCOMPARE(int(*mode), result);
        } else {
            QVERIFY(isDecodeError(mode.failure()));
        }
    }

    void createAndUpdateAutoReply_data()
    {
        QTest::addColumn<bool>("update");
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("path");
        QTest::newRow("create") << false << QByteArray("POST") << QByteArray("/sms/auto-replies");
        QTest::newRow("update") << true << QByteArray("PUT") << QByteArray("/sms/auto-replies/31");
    }

    void createAndUpdateAutoReply()
    {
        QFETCH(bool, update);
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, path);
        ServiceRig rig;
        const QString keyword = QStringLiteral("prix");
        const QString body = QStringLiteral("Voir le site.");
        auto result =
            awaitTask(update ? Endpoints::updateAutoReply(*rig.client, QStringLiteral("31"),
                                                          keyword, body, false)
                             : Endpoints::createAutoReply(*rig.client, keyword, body, false));
        QVERIFY(result.ok());
        // The call passes enabled = false, but the expected rule is enabled and has the sort order
        // 3. Both values come from the service's reply; the arguments are not echoed.
        QCOMPARE(*result, (SMSAutoReply{FlexID(QStringLiteral("31")), keyword, body, true, 3}));
        const RecordedRequest sent = rig.only();
        QCOMPARE(sent.method, method);
        QCOMPARE(sent.path, path);
        // "enabled" is written even when it is false, so the service can tell "switch off" from
        // "not given". The id of an update is in the path alone.
        QCOMPARE(sent.body,
                 QByteArray("{\"body\":\"Voir le site.\",\"enabled\":false,\"keyword\":\"prix\"}"));
    }

    void autoReplyWriteReplies_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("outcome"); // 0 decodes, 1 decode error, 2 syntax error
        // An id is enough inside "reply": the keyword becomes empty and the rule counts as
        // enabled.
        QTest::newRow("rule without keyword: defaults")
            << QByteArray("{\"reply\":{\"id\":4}}") << 0;
        QTest::newRow("rule without id") << QByteArray("{\"reply\":{\"keyword\":\"a\"}}") << 1;
        // The rule has to sit under "reply". The same object at the top level is a decode error,
        // although it has the required id.
        QTest::newRow("no reply") << QByteArray("{\"id\":4}") << 1;
        QTest::newRow("reply is text") << QByteArray("{\"reply\":\"4\"}") << 1;
        QTest::newRow("array") << QByteArray("[{\"reply\":{\"id\":4}}]") << 1;
        QTest::newRow("empty body") << QByteArray() << 2;
        // The reader wants an object or an array at the top level. A bare 42 therefore counts as a
        // syntax error, like an empty body, while the array in the row above is read and then
        // fails to decode.
        QTest::newRow("bare value") << QByteArray("42") << 2;
    }

    void autoReplyWriteReplies()
    {
        QFETCH(QByteArray, body);
        QFETCH(int, outcome);
        ServiceRig rig;
        rig.server.on("POST", "/sms/auto-replies", ScriptedReply::json(200, body));
        auto result = awaitTask(Endpoints::createAutoReply(*rig.client, QStringLiteral("a"),
                                                           QStringLiteral("b"), true));
        QCOMPARE(result.ok(), outcome == 0);
        if (outcome == 0) {
            QCOMPARE(result->keyword, QString());
            QVERIFY(result->enabled);
        } else {
            // The two checks exclude each other, so a failure of the wrong kind is caught as well
            // as a missing one.
            QVERIFY(outcome == 1 ? isDecodeError(result.failure())
                                 : isSyntaxError(result.failure()));
        }
    }

    void deleteAutoReply()
    {
        ServiceRig rig;
        QVERIFY(awaitTask(Endpoints::deleteAutoReply(*rig.client, QStringLiteral("a7"))).ok());
        // This replaces the rig's default reply for the same path. The second delete succeeds on a
        // body that is not JSON: the status decides, and the body is not decoded.
        rig.server.on("DELETE", "/sms/auto-replies/a7", ScriptedReply::json(200, "<html>"));
        QVERIFY(awaitTask(Endpoints::deleteAutoReply(*rig.client, QStringLiteral("a7"))).ok());
        for (const RecordedRequest &sent : rig.server.requests()) {
            QCOMPARE(sent.method, QByteArray("DELETE"));
            QCOMPARE(sent.path, QByteArray("/sms/auto-replies/a7"));
            QVERIFY(sent.body.isEmpty());
        }
    }

    void reorderAutoRepliesReplies_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("decodes");
        QTest::addColumn<int>("count");
        QTest::newRow("replies") << QByteArray("{\"replies\":[{\"id\":2},{\"id\":1}]}") << true
                                 << 2;
        QTest::newRow("empty list") << QByteArray("{\"replies\":[]}") << true << 0;
        // Without its list the reply is unreadable: the list shown stays.
        QTest::newRow("empty object") << QByteArray("{}") << false << 0;
        // A list under another key counts as missing, so the reply is a decode error and not an
        // empty list.
        QTest::newRow("items are not looked at")
            << QByteArray("{\"items\":[{\"id\":2}]}") << false << 0;
        QTest::newRow("text for the list") << QByteArray("{\"replies\":\"nope\"}") << false << 0;
        QTest::newRow("bare array") << QByteArray("[{\"id\":2}]") << false << 0;
        // An empty body is a decode error here, as for autoReplies(), whereas createAutoReply()
        // reports it as a syntax error.
        QTest::newRow("empty body") << QByteArray() << false << 0;
    }

    void reorderAutoRepliesReplies()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, decodes);
        QFETCH(int, count);
        ServiceRig rig;
        rig.server.on("PUT", "/sms/auto-replies/order", ScriptedReply::json(200, body));
        auto result = awaitTask(Endpoints::reorderAutoReplies(*rig.client, {"1", "2"}));
        QCOMPARE(result.ok(), decodes);
        if (decodes) {
            QCOMPARE(result->size(), count);
        } else {
            QVERIFY(isDecodeError(result.failure()));
        }
    }

    // --- scheduled messages ---

    void scheduledQuery_data()
    {
        QTest::addColumn<std::optional<QString>>("status");
        QTest::addColumn<QByteArray>("query");
        // An absent status and an empty one give the same query, without a status item. limit and
        // offset are sent even when the offset is 0, and the items are in alphabetical order.
        QTest::newRow("no status") << std::optional<QString>() << QByteArray("limit=50&offset=0");
        QTest::newRow("empty status")
            << std::optional<QString>(QString()) << QByteArray("limit=50&offset=0");
        QTest::newRow("pending") << std::optional<QString>(QStringLiteral("pending"))
                                 << QByteArray("limit=50&offset=0&status=pending");
    }

    void scheduledQuery()
    {
        QFETCH(std::optional<QString>, status);
        QFETCH(QByteArray, query);
        ServiceRig rig;
        auto result = awaitTask(Endpoints::scheduledJobs(*rig.client, status, 50, 0));
        QVERIFY(result.ok());
        const RecordedRequest sent = rig.only();
        QCOMPARE(sent.method, QByteArray("GET"));
        QCOMPARE(sent.path, QByteArray("/sms/scheduled"));
        QCOMPARE(sent.query, query);
    }

    void scheduledDecoding()
    {
        ServiceRig rig;
        auto result = awaitTask(Endpoints::scheduledJobs(*rig.client, {}, 50, 0));
        QVERIFY(result.ok());
        QCOMPARE(result->size(), 2);
        // first and second refer to elements of result, which therefore must not be reassigned
        // while they are in use.
        const SMSScheduledJob &first = result->at(0);
        QCOMPARE(first.id.raw, QStringLiteral("77"));
        QCOMPARE(first.etaSeconds, 3600);
        QCOMPARE(first.recipients.size(), 1);
        const SMSScheduledJob &second = result->at(1);
        // The second job has no number and no remaining time. These fields have to stay absent: a
        // missing etaSeconds turned into 0 could not be told from a job that is due now.
        QVERIFY(!second.did);
        QVERIFY(!second.etaSeconds);
        QVERIFY(!second.etaHuman);
        QCOMPARE(second.recipients.first().messageId, QStringLiteral("sms-5"));
    }

    void scheduledJobWithoutRecipientsFailsTheList()
    {
        ServiceRig rig;
        // The job in this reply has no "recipients" key. The whole list fails; the job is not
        // returned with an empty list of recipients.
        rig.server.on("GET", "/sms/scheduled",
                      ScriptedReply::json(200, "{\"jobs\":[{\"id\":1,\"kind\":\"single\","
                                               "\"body\":\"b\",\"send_at\":\"t\","
                                               "\"status\":\"pending\"}]}"));
        auto result = awaitTask(Endpoints::scheduledJobs(*rig.client, {}, 50, 0));
        QVERIFY(isDecodeError(result.failure()));
    }

    void absentAndEmptyStatusShareOneRequest()
    {
        ServiceRig rig;
        ScriptedReply slow = ScriptedReply::file(200, QStringLiteral("sms_scheduled.json"));
        // The delay of 100 ms keeps the first request in flight while the next calls are made.
        // Calls can share a request just as long as it is unanswered.
        slow.delayMs = 100;
        rig.server.on("GET", "/sms/scheduled", slow);
        // The three tasks are created before the first one is awaited. Awaiting each call on its
        // own line would finish one request before the next began, and there would be nothing to
        // share.
        auto absent = Endpoints::scheduledJobs(*rig.client, std::nullopt, 50, 0);
        auto empty = Endpoints::scheduledJobs(*rig.client, QString(), 50, 0);
        auto pending = Endpoints::scheduledJobs(*rig.client, QStringLiteral("pending"), 50, 0);
        QVERIFY(awaitTask(std::move(absent)).ok());
        QVERIFY(awaitTask(std::move(empty)).ok());
        QVERIFY(awaitTask(std::move(pending)).ok());
        // Three calls make two requests: the absent and the empty status both ask for
        // limit=50&offset=0 and share one, while "pending" has a query of its own.
        QCOMPARE(rig.server.count("GET", "/sms/scheduled"), 2);
    }

    void createScheduled()
    {
        ServiceRig rig;
        // The short number and the empty message go out as they are. The call leaves it to the
        // service to refuse them, and the message key is present with an empty value.
        auto result =
            awaitTask(Endpoints::createScheduled(*rig.client, QStringLiteral("+1514"), QString(),
                                                 QStringLiteral("2026-03-01T14:30:00Z")));
        QVERIFY(result.ok());
        QCOMPARE(result->id.raw, QStringLiteral("79"));
        const RecordedRequest sent = rig.only();
        QCOMPARE(sent.method, QByteArray("POST"));
        QCOMPARE(sent.path, QByteArray("/sms/scheduled"));
        QCOMPARE(sent.body, QByteArray("{\"contact\":\"+1514\",\"message\":\"\","
                                       "\"send_at\":\"2026-03-01T14:30:00Z\"}"));
    }

    void cancelScheduled()
    {
        ServiceRig rig;
        auto result = awaitTask(Endpoints::cancelScheduled(*rig.client, QStringLiteral("77")));
        QVERIFY(result.ok());
        // The status is what the service's reply says, here still "pending". The client does not
        // mark the job as cancelled by itself, so a caller has to go by the returned job.
        QCOMPARE(result->status, QStringLiteral("pending"));
        const RecordedRequest sent = rig.only();
        QCOMPARE(sent.method, QByteArray("POST"));
        QCOMPARE(sent.path, QByteArray("/sms/scheduled/77/cancel"));
        QVERIFY(sent.query.isEmpty());
        QVERIFY(sent.body.isEmpty());
        // This is a POST without a body, so it has no content type either.
        QVERIFY(!sent.header("Content-Type"));
    }

    void scheduledWriteReplies_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("syntax");
        // An object without a usable "job" is a decode error, whether the key is missing, null or
        // a number.
        QTest::newRow("empty object") << QByteArray("{}") << false;
        QTest::newRow("null job") << QByteArray("{\"job\":null}") << false;
        QTest::newRow("job as number") << QByteArray("{\"job\":79}") << false;
        QTest::newRow("array") << QByteArray("[]") << false;
        QTest::newRow("empty body") << QByteArray() << true;
        // Quoted text is a JSON value, but not an object or array at the top level, so it falls
        // under the reader's errors like the empty body.
        QTest::newRow("bare text") << QByteArray("\"done\"") << true;
    }

    void scheduledWriteReplies()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, syntax);
        ServiceRig rig;
        rig.server.on("POST", "/sms/scheduled/77/cancel", ScriptedReply::json(200, body));
        auto result = awaitTask(Endpoints::cancelScheduled(*rig.client, QStringLiteral("77")));
        QVERIFY(!result.ok());
        QVERIFY(syntax ? isSyntaxError(result.failure()) : isDecodeError(result.failure()));
    }
};

// Runs the cases under a QCoreApplication, which gives the network code an event loop without
// needing a display. The class with Q_OBJECT is defined in this .cpp file, so the moc output has
// to be included after it.
QTEST_GUILESS_MAIN(TestSMSCannedEndpoints)
#include "tst_sms_canned_endpoints.moc"
