// The rules that every endpoint of one shape follows, checked across all of them.
#include "async_test.h"
#include "endpoints/chat_endpoints.h"
#include "endpoints/directory_endpoints.h"
#include "endpoints/sms_canned_endpoints.h"
#include "endpoints/sms_endpoints.h"
#include "fake_service.h"

#include <QTest>

#include <functional>

namespace {

// What any endpoint gave: success (with the number of records of a list), or its failure.
struct Outcome {
    // A default Outcome counts as a failure that carries no Failure. The wrappers below fill the
    // fields by position, so the order ok, count, failure must stay as it is.
    bool ok = false;
    // -1 stands for "not a list", which keeps it apart from 0, an empty list that was decoded.
    qsizetype count = -1;
    // Set by both wrappers exactly when ok is false, so a test may dereference it once it has
    // checked that ok is false.
    std::optional<Failure> failure;
};

// The fallback for a result that is no QList, such as a single record.
template <typename T> qsizetype countOf(const T &)
{
    return -1;
}
// Partial ordering picks this overload for a QList because it is the more specialized one; a list
// of two records gives 2.
template <typename T> qsizetype countOf(const QList<T> &list)
{
    return list.size();
}

// Erases the result type, so that endpoints with different results fit into one table. The task is
// taken by value and so lives in this coroutine's frame until the await is over.
template <typename T> QCoro::Task<Outcome> outcome(QCoro::Task<APIResult<T>> task)
{
    auto result = co_await std::move(task);
    if (!result) {
        co_return Outcome{false, -1, result.failure()};
    }
    co_return Outcome{true, countOf(*result), std::nullopt};
}

// A void result has no value to dereference, so the template's body would not compile for it. As a
// non-template function this overload wins over the template when both match.
QCoro::Task<Outcome> outcome(QCoro::Task<APIResult<void>> task)
{
    auto result = co_await std::move(task);
    if (!result) {
        co_return Outcome{false, -1, result.failure()};
    }
    co_return Outcome{true, -1, std::nullopt};
}

using Run = std::function<QCoro::Task<Outcome>(APIClient &)>;

// Method and path serve two purposes: they are what the sent request is compared with, and the
// address under which a test scripts a reply.
struct Endpoint {
    QByteArray method;
    QByteArray path;
    Run run;
};

// Every endpoint once, with the request the fake service expects.
const QMap<QString, Endpoint> &endpoints()
{
    using namespace Endpoints;
    // Built on the first call and then shared by the tests. Where a path has two numbers they
    // differ, 9 for the thread and 4 for the member, so swapped arguments would give
    // /chat/threads/4/members/9 and fail the path check. A new entry is picked up by the three
    // tests that take their rows from this map.
    static const QMap<QString, Endpoint> all{
        {"smsStatus", {"GET", "/sms/status", [](APIClient &c) { return outcome(smsStatus(c)); }}},
        {"conversations",
         {"GET", "/sms/conversations", [](APIClient &c) { return outcome(conversations(c)); }}},
        {"smsMessages",
         {"GET", "/sms/messages",
          [](APIClient &c) { return outcome(smsMessages(c, "+1", 50, std::nullopt)); }}},
        {"sendSMS",
         {"POST", "/sms/send",
          [](APIClient &c) { return outcome(sendSMS(c, "+1", "x", std::nullopt)); }}},
        {"markSMSRead",
         {"POST", "/sms/read", [](APIClient &c) { return outcome(markSMSRead(c, "+1")); }}},
        {"searchSMS",
         {"GET", "/sms/search", [](APIClient &c) { return outcome(searchSMS(c, "a")); }}},
        {"templates",
         {"GET", "/sms/templates", [](APIClient &c) { return outcome(templates(c)); }}},
        {"createTemplate",
         {"POST", "/sms/templates",
          [](APIClient &c) { return outcome(createTemplate(c, "l", "b")); }}},
        {"updateTemplate",
         {"PUT", "/sms/templates/9",
          [](APIClient &c) { return outcome(updateTemplate(c, "9", "l", "b")); }}},
        {"deleteTemplate",
         {"DELETE", "/sms/templates/9",
          [](APIClient &c) { return outcome(deleteTemplate(c, "9")); }}},
        {"reorderTemplates",
         {"PUT", "/sms/templates/order",
          [](APIClient &c) { return outcome(reorderTemplates(c, {"9"})); }}},
        {"autoReplies",
         {"GET", "/sms/auto-replies", [](APIClient &c) { return outcome(autoReplies(c)); }}},
        {"setAutoReplyMatch",
         {"PUT", "/sms/auto-replies/match",
          [](APIClient &c) { return outcome(setAutoReplyMatch(c, AutoReplyMatchMode::Whole)); }}},
        {"createAutoReply",
         {"POST", "/sms/auto-replies",
          [](APIClient &c) { return outcome(createAutoReply(c, "k", "b", true)); }}},
        {"updateAutoReply",
         {"PUT", "/sms/auto-replies/9",
          [](APIClient &c) { return outcome(updateAutoReply(c, "9", "k", "b", true)); }}},
        {"deleteAutoReply",
         {"DELETE", "/sms/auto-replies/9",
          [](APIClient &c) { return outcome(deleteAutoReply(c, "9")); }}},
        {"reorderAutoReplies",
         {"PUT", "/sms/auto-replies/order",
          [](APIClient &c) { return outcome(reorderAutoReplies(c, {"9"})); }}},
        {"scheduledJobs",
         {"GET", "/sms/scheduled",
          [](APIClient &c) { return outcome(scheduledJobs(c, std::nullopt, 50, 0)); }}},
        {"createScheduled",
         {"POST", "/sms/scheduled",
          [](APIClient &c) {
              return outcome(createScheduled(c, "+1", "m", "2026-03-01T14:30:00Z"));
          }}},
        {"cancelScheduled",
         {"POST", "/sms/scheduled/9/cancel",
          [](APIClient &c) { return outcome(cancelScheduled(c, "9")); }}},
        {"peers",
         {"GET", "/chat/peers", [](APIClient &c) { return outcome(peers(c, "a", 50, 0)); }}},
        {"chatThreads",
         {"GET", "/chat/threads", [](APIClient &c) { return outcome(chatThreads(c)); }}},
        {"openDirectChat",
         {"POST", "/chat/threads", [](APIClient &c) { return outcome(openDirectChat(c, 4)); }}},
        {"createGroup",
         {"POST", "/chat/groups", [](APIClient &c) { return outcome(createGroup(c, "g", {4})); }}},
        {"chatThread",
         {"GET", "/chat/threads/9", [](APIClient &c) { return outcome(chatThread(c, 9)); }}},
        {"renameChat",
         {"PATCH", "/chat/threads/9", [](APIClient &c) { return outcome(renameChat(c, 9, "t")); }}},
        {"addChatMember",
         {"POST", "/chat/threads/9/members",
          [](APIClient &c) { return outcome(addChatMember(c, 9, 4)); }}},
        {"removeChatMember",
         {"DELETE", "/chat/threads/9/members/4",
          [](APIClient &c) { return outcome(removeChatMember(c, 9, 4)); }}},
        {"chatMessages",
         {"GET", "/chat/threads/9/messages",
          [](APIClient &c) { return outcome(chatMessages(c, 9, 50, std::nullopt)); }}},
        {"sendChat",
         {"POST", "/chat/threads/9/messages",
          [](APIClient &c) { return outcome(sendChat(c, 9, QString("x"), {})); }}},
        {"markChatRead",
         {"POST", "/chat/threads/9/read",
          [](APIClient &c) { return outcome(markChatRead(c, 9)); }}},
        {"contacts", {"GET", "/contacts", [](APIClient &c) { return outcome(contacts(c)); }}},
        {"createContact",
         {"POST", "/contacts", [](APIClient &c) { return outcome(createContact(c, {})); }}},
        {"updateContact",
         {"PATCH", "/contacts/9", [](APIClient &c) { return outcome(updateContact(c, "9", {})); }}},
        {"deleteContact",
         {"DELETE", "/contacts/9", [](APIClient &c) { return outcome(deleteContact(c, "9")); }}},
        {"extensions", {"GET", "/extensions", [](APIClient &c) { return outcome(extensions(c)); }}},
        {"extensionStatus",
         {"GET", "/extensions/status", [](APIClient &c) { return outcome(extensionStatus(c)); }}},
        {"calls", {"GET", "/calls", [](APIClient &c) { return outcome(calls(c, 50, 0)); }}},
        {"voicemails",
         {"GET", "/voicemails", [](APIClient &c) { return outcome(voicemails(c, 50, 0)); }}},
        {"markVoicemailRead",
         {"POST", "/voicemails/9/read",
          [](APIClient &c) { return outcome(markVoicemailRead(c, "9")); }}},
        {"deleteVoicemail",
         {"DELETE", "/voicemails/9",
          [](APIClient &c) { return outcome(deleteVoicemail(c, "9")); }}},
    };
    return all;
}

// The endpoints that put a text identifier into their path, with the path around it.
struct IdentifierEndpoint {
    QByteArray method;
    // The expected path is prefix, encoded identifier and suffix joined: "a.b" for cancelScheduled
    // gives /sms/scheduled/a.b/cancel.
    QByteArray prefix;
    QByteArray suffix;
    // The identifier is an argument here, unlike in Endpoint, because one entry is run with
    // several identifiers.
    std::function<QCoro::Task<Outcome>(APIClient &, QString)> run;
};

const QMap<QString, IdentifierEndpoint> &identifierEndpoints()
{
    using namespace Endpoints;
    // The chat endpoints are absent because their identifiers are passed as numbers, which have
    // nothing to escape.
    static const QMap<QString, IdentifierEndpoint> all{
        {"updateTemplate",
         {"PUT", "/sms/templates/", "",
          [](APIClient &c, QString id) { return outcome(updateTemplate(c, id, "l", "b")); }}},
        {"deleteTemplate",
         {"DELETE", "/sms/templates/", "",
          [](APIClient &c, QString id) { return outcome(deleteTemplate(c, id)); }}},
        {"updateAutoReply",
         {"PUT", "/sms/auto-replies/", "",
          [](APIClient &c, QString id) {
              return outcome(updateAutoReply(c, id, "k", "b", true));
          }}},
        {"deleteAutoReply",
         {"DELETE", "/sms/auto-replies/", "",
          [](APIClient &c, QString id) { return outcome(deleteAutoReply(c, id)); }}},
        {"cancelScheduled",
         {"POST", "/sms/scheduled/", "/cancel",
          [](APIClient &c, QString id) { return outcome(cancelScheduled(c, id)); }}},
        {"updateContact",
         {"PATCH", "/contacts/", "",
          [](APIClient &c, QString id) { return outcome(updateContact(c, id, {})); }}},
        {"deleteContact",
         {"DELETE", "/contacts/", "",
          [](APIClient &c, QString id) { return outcome(deleteContact(c, id)); }}},
        {"markVoicemailRead",
         {"POST", "/voicemails/", "/read",
          [](APIClient &c, QString id) { return outcome(markVoicemailRead(c, id)); }}},
        {"deleteVoicemail",
         {"DELETE", "/voicemails/", "",
          [](APIClient &c, QString id) { return outcome(deleteVoicemail(c, id)); }}},
    };
    return all;
}

// The list endpoints, with their list key and one element that decodes.
struct ListEndpoint {
    QByteArray method;
    QByteArray path;
    QByteArray key;
    // Raw JSON, pasted unchanged into the bodies that listRule_data builds, so it must be one
    // complete object.
    QByteArray element;
};

const QMap<QString, ListEndpoint> &listEndpoints()
{
    // Each name here must also exist in endpoints(). Looking up an unknown name there gives a
    // default Endpoint with an empty function, and calling that throws std::bad_function_call. The
    // PUT reorderTemplates is listed too, since it answers with a list like the reads do.
    static const QMap<QString, ListEndpoint> all{
        {"conversations",
         {"GET", "/sms/conversations", "conversations",
          "{\"contact\":\"1\",\"last_message_type\":0,\"unread_count\":0}"}},
        {"searchSMS",
         {"GET", "/sms/search", "results",
          "{\"id\":1,\"did\":\"1\",\"contact\":\"2\",\"type\":0,\"date\":\"d\",\"status\":\"s\","
          "\"read\":false,\"message_type\":\"sms\"}"}},
        {"templates",
         {"GET", "/sms/templates", "templates",
          "{\"id\":1,\"label\":\"l\",\"body\":\"b\",\"sort_order\":0}"}},
        {"reorderTemplates",
         {"PUT", "/sms/templates/order", "templates",
          "{\"id\":1,\"label\":\"l\",\"body\":\"b\",\"sort_order\":0}"}},
        {"scheduledJobs",
         {"GET", "/sms/scheduled", "jobs",
          "{\"id\":1,\"kind\":\"single\",\"body\":\"b\",\"send_at\":\"t\",\"status\":\"pending\","
          "\"recipients\":[]}"}},
        {"contacts", {"GET", "/contacts", "contacts", "{\"id\":1,\"phone\":\"5145550100\"}"}},
        {"extensions",
         {"GET", "/extensions", "extensions", "{\"type\":\"extension\",\"extension\":\"201\"}"}},
        {"calls", {"GET", "/calls", "calls", "{\"id\":1}"}},
        {"voicemails", {"GET", "/voicemails", "voicemails", "{\"id\":1}"}},
    };
    return all;
}

} // namespace

// Qt Test calls each _data slot first and then the slot of the same name once per row. Rows carry
// just the name of a table entry, and the test looks the entry up again. Each row builds its own
// ServiceRig, so scripted replies and recorded requests do not carry over to the next row.
class TestEndpointShapes : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void everyEndpointSendsItsRequest_data()
    {
        // A name is enough as a column; a struct holding a std::function would first have to be
        // made known to the meta-type system.
        QTest::addColumn<QString>("name");
        for (const QString &name : endpoints().keys()) {
            QTest::newRow(qPrintable(name)) << name;
        }
    }

    // No reply is scripted, so this also demands that the fake service's default answer decodes
    // for each endpoint.
    void everyEndpointSendsItsRequest()
    {
        QFETCH(QString, name);
        // The map is const, so operator[] returns a copy; binding it to a const reference keeps
        // that copy alive until the end of the test.
        const Endpoint &endpoint = endpoints()[name];
        ServiceRig rig;
        const Outcome result = awaitTask(endpoint.run(*rig.client));
        // The message may be built even when the check passes, and failure is empty then, hence
        // the test before it is dereferenced.
        QVERIFY2(result.ok, result.failure ? qPrintable(result.failure->description()) : "");
        const RecordedRequest sent = rig.only();
        QCOMPARE(sent.method, endpoint.method);
        QCOMPARE(sent.path, endpoint.path);
        // The header comes back as an optional, so a missing one fails this comparison instead of
        // passing for an empty value.
        QCOMPARE(sent.header("Authorization"), QByteArray("Bearer A1"));
        QCOMPARE(sent.header("Accept"), QByteArray("application/json"));
        // A body always comes with its type, and reads and deletions have none.
        QCOMPARE(sent.header("Content-Type").has_value(), !sent.body.isEmpty());
        // POST, PUT and PATCH are left out because they may go without a body; both sides of the
        // comparison above are then false.
        if (endpoint.method == "GET" || endpoint.method == "DELETE") {
            QVERIFY(sent.body.isEmpty());
        }
    }

    void withoutSessionNothingIsSent_data() { everyEndpointSendsItsRequest_data(); }

    void withoutSessionNothingIsSent()
    {
        QFETCH(QString, name);
        // The argument false gives a client without a session; the rigs built without an argument
        // have one.
        ServiceRig rig(false);
        // The copied Endpoint lives until the end of this full expression, so its function
        // outlasts the wait.
        const Outcome result = awaitTask(endpoints()[name].run(*rig.client));
        QVERIFY(!result.ok);
        // apiError() yields a null pointer for other kinds of failure. QVERIFY leaves the test
        // when it fails, so the dereference on the next line is reached only with a valid pointer.
        QVERIFY(result.failure->apiError());
        QCOMPARE(*result.failure->apiError(), APIError::noSession());
        // The error alone would not show that the session is checked before sending; the empty
        // request list does.
        QVERIFY(rig.server.requests().isEmpty());
    }

    void refusalPassesThroughUnretried_data() { everyEndpointSendsItsRequest_data(); }

    // The same refusal is scripted for each endpoint, even those outside chat, because status and
    // code must reach the caller unchanged whatever the endpoint is.
    void refusalPassesThroughUnretried()
    {
        QFETCH(QString, name);
        const Endpoint &endpoint = endpoints()[name];
        ServiceRig rig;
        // The reply has to be in place before the endpoint runs, and it replaces the default
        // answer for this method and path.
        rig.server.on(endpoint.method, endpoint.path,
                      ScriptedReply::error(403, QStringLiteral("chat_disabled"),
                                           QStringLiteral("Not allowed")));
        const Outcome result = awaitTask(endpoint.run(*rig.client));
        QVERIFY(!result.ok);
        // Points into result, which therefore has to stay alive for the comparisons below.
        const APIError *error = result.failure->apiError();
        QVERIFY(error);
        QCOMPARE(error->kind, APIError::Kind::http);
        QCOMPARE(error->status, 403);
        QCOMPARE(error->code, QStringLiteral("chat_disabled"));
        // One recorded request proves that the 403 led to no second attempt.
        QCOMPARE(rig.server.requests().size(), 1);
    }

    void refusedIdentifiers_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("id");
        for (const QString &name : identifierEndpoints().keys()) {
            // An empty identifier would leave the path of the collection, as in DELETE /contacts/.
            // The dots are path segments with a meaning of their own: /sms/templates/.. resolves
            // to /sms/. Percent-encoding cannot defuse them, as a dot is an unreserved character,
            // so refusal is the expected result. Nine endpoints with three identifiers make 27
            // rows.
            for (const QString &id : {QString(), QStringLiteral("."), QStringLiteral("..")}) {
                QTest::addRow("%s \"%s\"", qPrintable(name), qPrintable(id)) << name << id;
            }
        }
    }

    void refusedIdentifiers()
    {
        QFETCH(QString, name);
        QFETCH(QString, id);
        // This rig has a session, so the failure must come from the identifier and not from a
        // missing login.
        ServiceRig rig;
        const Outcome result = awaitTask(identifierEndpoints()[name].run(*rig.client, id));
        QVERIFY(!result.ok);
        QVERIFY(result.failure->apiError());
        QCOMPARE(*result.failure->apiError(), APIError::invalidPath());
        QVERIFY(rig.server.requests().isEmpty());
    }

    void identifiersStayOneSegment_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QByteArray>("segment");
        for (const QString &name : identifierEndpoints().keys()) {
            // With its slash encoded, the text is one segment that merely starts with two dots.
            // Left raw, it would climb out of the prefix: /contacts/../devices is /devices.
            QTest::addRow("%s ../devices", qPrintable(name))
                << name << QStringLiteral("../devices") << QByteArray("..%2Fdevices");
        }
        // Left raw, the question mark would start the query and the number sign the fragment,
        // cutting the identifier down to "a b".
        QTest::newRow("blank, query and fragment marks")
            << QStringLiteral("deleteVoicemail") << QStringLiteral("a b?c#d")
            << QByteArray("a%20b%3Fc%23d");
        // The percent sign itself must be encoded, or a decoder would take it for the start of an
        // escape. The plus is encoded because some decoders read it as a blank.
        QTest::newRow("percent and plus") << QStringLiteral("deleteContact")
                                          << QStringLiteral("50%+1") << QByteArray("50%25%2B1");
        // Encoding works on the UTF-8 bytes, so this one letter becomes two escapes.
        QTest::newRow("accent") << QStringLiteral("updateTemplate") << QStringLiteral("é")
                                << QByteArray("%C3%A9");
        // Dots are refused only when they are the whole identifier; inside a longer one they pass
        // unchanged.
        QTest::newRow("dot inside")
            << QStringLiteral("cancelScheduled") << QStringLiteral("a.b") << QByteArray("a.b");
    }

    void identifiersStayOneSegment()
    {
        QFETCH(QString, name);
        QFETCH(QString, id);
        QFETCH(QByteArray, segment);
        const IdentifierEndpoint &endpoint = identifierEndpoints()[name];
        ServiceRig rig;
        const Outcome result = awaitTask(endpoint.run(*rig.client, id));
        QVERIFY2(result.ok, result.failure ? qPrintable(result.failure->description()) : "");
        const RecordedRequest sent = rig.only();
        QCOMPARE(sent.method, endpoint.method);
        // The recorded path is compared in its encoded form: markVoicemailRead with "../devices"
        // must give /voicemails/..%2Fdevices/read. Comparing decoded paths would hide an unescaped
        // slash.
        QCOMPARE(sent.path, endpoint.prefix + segment + endpoint.suffix);
        // Shows that no part of the identifier ended up behind a question mark.
        QVERIFY(sent.query.isEmpty());
    }

    // Each list gets twelve rows, except searchSMS with eleven. A count of 0 or more is the
    // expected number of records; the negative values choose the kind of failure.
    void listRule_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("count"); // -1 the decode error, -2 the JSON reader's error
        for (auto it = listEndpoints().begin(); it != listEndpoints().end(); ++it) {
            // This copy includes the JSON quotes, while it->key further down is the bare name.
            const QByteArray key = '"' + it->key + '"';
            const QByteArray e = it->element;
            const QByteArray label = it.key().toUtf8();
            // Points into label's buffer, so label has to live as long as the rows of this pass
            // are being added.
            const char *n = label.constData();
            // Anything but an array is no list: the caller keeps the one it has.
            QTest::addRow("%s: empty body", n) << it.key() << QByteArray() << -1;
            QTest::addRow("%s: bare array", n) << it.key() << "[" + e + "," + e + "]" << 2;
            QTest::addRow("%s: under its key", n) << it.key() << "{" + key + ":[" + e + "]}" << 1;
            QTest::addRow("%s: under items", n)
                << it.key() << "{\"items\":[" + e + "," + e + "]}" << 2;
            QTest::addRow("%s: under data", n) << it.key() << "{\"data\":[" + e + "]}" << 1;
            // For searchSMS the list key is itself "results", so this row would repeat the one
            // under its key.
            if (it->key != "results") {
                QTest::addRow("%s: under results", n)
                    << it.key() << "{\"results\":[" + e + "]}" << 1;
            }
            // The first array found decides, even an empty one: items holds one record, yet the
            // expected count is 0.
            QTest::addRow("%s: empty key wins over items", n)
                << it.key() << "{" + key + ":[],\"items\":[" + e + "]}" << 0;
            // An object under the list key does not end the search; it goes on to data and finds
            // one record there.
            QTest::addRow("%s: key that is no array", n)
                << it.key() << "{" + key + ":{},\"data\":[" + e + "]}" << 1;
            QTest::addRow("%s: no list", n) << it.key() << "{\"other\":[" + e + "]}" << -1;
            // Text where the list belongs, and no other array to turn to, is a decode error and
            // not an empty list.
            QTest::addRow("%s: text under its key", n)
                << it.key() << "{" + key + ":\"nope\"}" << -1;
            // The bare {} lacks the fields of a record and fails the whole list; the good element
            // before it is not returned as a list of one.
            QTest::addRow("%s: one bad element", n)
                << it.key() << "{" + key + ":[" + e + ",{}]}" << -1;
            // This fails while the JSON is being read, before any list is looked for. The empty
            // body above is no JSON either, but is expected as a decode error.
            QTest::addRow("%s: not JSON", n) << it.key() << QByteArray("<html>") << -2;
        }
    }

    void listRule()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, body);
        QFETCH(int, count);
        const ListEndpoint &list = listEndpoints()[name];
        ServiceRig rig;
        // The status is 200 in each row, so a failure can only come from reading the body.
        rig.server.on(list.method, list.path, ScriptedReply::json(200, body));
        const Outcome result = awaitTask(endpoints()[name].run(*rig.client));
        if (count >= 0) {
            QVERIFY2(result.ok, result.failure ? qPrintable(result.failure->description()) : "");
            QCOMPARE(result.count, count);
        } else if (count == -1) {
            QVERIFY(!result.ok);
            QVERIFY(result.failure->apiError());
            QCOMPARE(*result.failure->apiError(), APIError::decode());
        } else {
            QVERIFY(!result.ok);
            // Checks that the failure is of a kind other than APIError, without fixing which error
            // the reader reports.
            QVERIFY(!result.failure->apiError());
        }
    }
};

// Creates a QCoreApplication, which provides an event loop without needing a display.
QTEST_GUILESS_MAIN(TestEndpointShapes)
#include "tst_endpoint_shapes.moc"
