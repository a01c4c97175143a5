/*
 * Runs the contact, extension, call and voicemail endpoints against a scripted service and checks
 * both directions: the request that was sent and what becomes of the reply. A test builds its own
 * ServiceRig, where needed replaces a reply through rig.server.on() before the call, waits for the
 * task with awaitTask(), and then reads back the recorded request. Because each rig starts fresh,
 * request counts and rig.only() concern that one test or loop round.
 */
#include "async_test.h"
#include "config.h"
#include "endpoints/directory_endpoints.h"
#include "fake_service.h"

#include <QJsonObject>
#include <QTest>

namespace {

bool isDecodeError(const Failure &failure)
{
    // Some failures carry no APIError, such as the JSON syntax errors below, so its presence is
    // checked before it is dereferenced.
    return failure.apiError() && *failure.apiError() == APIError::decode();
}

// Fills four of the seven fields and leaves company, email and notes empty, so that the write
// tests can see how empty fields are sent.
ContactInput form()
{
    ContactInput input;
    input.firstName = QStringLiteral("Ann");
    input.lastName = QStringLiteral("Roy");
    input.phone = QStringLiteral("5145550199");
    input.extensionNumber = QStringLiteral("204");
    return input;
}

} // namespace

class TestDirectoryEndpoints : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // --- contacts ---

    void contactBook()
    {
        ServiceRig rig;
        auto result = awaitTask(Endpoints::contacts(*rig.client));
        QVERIFY(result.ok());
        QCOMPARE(result->size(), 3);
        QCOMPARE(result->at(0).id.raw, QStringLiteral("12"));
        QCOMPARE(result->at(0).displayName, QStringLiteral("Ann Roy"));
        // An id such as "c-7" is not a number, so ids have to be kept and compared as text.
        QCOMPARE(result->at(1).id.raw, QStringLiteral("c-7"));
        const RecordedRequest sent = rig.only();
        QCOMPARE(sent.method, QByteArray("GET"));
        QCOMPARE(sent.path, QByteArray("/contacts"));
        QVERIFY(sent.body.isEmpty());
    }

    void createAndUpdateContact_data()
    {
        QTest::addColumn<bool>("update");
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("path");
        QTest::newRow("create") << false << QByteArray("POST") << QByteArray("/contacts");
        QTest::newRow("update") << true << QByteArray("PATCH") << QByteArray("/contacts/42");
    }

    void createAndUpdateContact()
    {
        QFETCH(bool, update);
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, path);
        ServiceRig rig;
        // Both writes take the same form and return the saved contact, so one body serves both
        // rows; only the method and path differ.
        auto result =
            awaitTask(update ? Endpoints::updateContact(*rig.client, QStringLiteral("42"), form())
                             : Endpoints::createContact(*rig.client, form()));
        QVERIFY(result.ok());
        QCOMPARE(result->id.raw, QStringLiteral("42"));
        QCOMPARE(result->extensionNumber, QStringLiteral("204"));
        const RecordedRequest sent = rig.only();
        QCOMPARE(sent.method, method);
        QCOMPARE(sent.path, path);
        // The body is compared byte by byte, so a changed key order, an added space or a left-out
        // empty field fails the test.
        QCOMPARE(sent.header("Content-Type"), QByteArray("application/json"));
        // All seven members, the empty ones as empty strings, keys sorted.
        QCOMPARE(sent.body, QByteArray("{\"company\":\"\",\"email\":\"\",\"extension\":\"204\","
                                       "\"first_name\":\"Ann\",\"last_name\":\"Roy\","
                                       "\"notes\":\"\",\"phone\":\"5145550199\"}"));
    }

    void contactWriteReplies_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("syntax");
        // The first three rows are valid JSON without a usable contact and must give the decode
        // error. The last two are not JSON at all, an empty body included, and fail with a syntax
        // error instead.
        QTest::newRow("no contact") << QByteArray("{\"id\":42}") << false;
        QTest::newRow("contact without id")
            << QByteArray("{\"contact\":{\"phone\":\"1\"}}") << false;
        QTest::newRow("array") << QByteArray("[{\"contact\":{\"id\":42}}]") << false;
        QTest::newRow("empty body") << QByteArray() << true;
        QTest::newRow("not JSON") << QByteArray("saved") << true;
    }

    void contactWriteReplies()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, syntax);
        ServiceRig rig;
        rig.server.on("PATCH", "/contacts/42", ScriptedReply::json(200, body));
        auto result =
            awaitTask(Endpoints::updateContact(*rig.client, QStringLiteral("42"), form()));
        QVERIFY(!result.ok());
        // A syntax error is recognised by the lack of an APIError, so the two kinds of failure
        // stay distinct for the caller.
        QCOMPARE(!result.failure().apiError(), syntax);
        if (!syntax) {
            QVERIFY(isDecodeError(result.failure()));
        }
    }

    void identicalCreatesAreNotShared()
    {
        ServiceRig rig;
        // Both tasks are created before either is awaited, so they can overlap. Two requests must
        // still arrive: sharing one, as the history reads below do, would lose a contact the user
        // meant to create.
        auto a = Endpoints::createContact(*rig.client, form());
        auto b = Endpoints::createContact(*rig.client, form());
        QVERIFY(awaitTask(std::move(a)).ok());
        QVERIFY(awaitTask(std::move(b)).ok());
        QCOMPARE(rig.server.count("POST", "/contacts"), 2);
    }

    // --- extensions and line states ---

    void extensionList()
    {
        ServiceRig rig;
        auto result = awaitTask(Endpoints::extensions(*rig.client));
        QVERIFY(result.ok());
        QCOMPARE(result->size(), 3);
        // The service's order, not sorted.
        QCOMPARE(result->at(0).id(), QStringLiteral("extension:201"));
        // The id carries the kind of entry as a prefix, so it says more than the number alone.
        QCOMPARE(result->at(1).id(), QStringLiteral("forwarding:300"));
        QCOMPARE(result->at(2).lotId, 7);
        QVERIFY(result->at(2).blf);
        QCOMPARE(rig.only().path, QByteArray("/extensions"));
    }

    void lineStates()
    {
        ServiceRig rig;
        auto result = awaitTask(Endpoints::extensionStatus(*rig.client));
        QVERIFY(result.ok());
        QCOMPARE(result->states.value(QStringLiteral("201")), ExtensionState::Busy);
        // A state the program does not know becomes Unknown instead of failing the whole reply.
        QCOMPARE(result->states.value(QStringLiteral("202")), ExtensionState::Unknown);
        QCOMPARE(result->states.value(QStringLiteral("203")), ExtensionState::Idle);
        QCOMPARE(result->at, QStringLiteral("2026-03-01T14:30:00Z"));
        const RecordedRequest sent = rig.only();
        QCOMPARE(sent.path, QByteArray("/extensions/status"));
        QVERIFY(sent.query.isEmpty());
    }

    void lineStateReplies_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("decodes");
        // The time is optional and stays empty when it is missing, while the states object is
        // required, as the "no states" row shows.
        QTest::newRow("no at") << QByteArray("{\"states\":{\"201\":\"busy\",\"202\":\"away\"}}")
                               << true;
        // State names are matched by exact case, so "BUSY" is treated like any unfamiliar word.
        QTest::newRow("capitals are unknown")
            << QByteArray("{\"states\":{\"201\":\"BUSY\"}}") << true;
        QTest::newRow("no states") << QByteArray("{\"at\":\"now\"}") << false;
        // An unfamiliar word is tolerated, but a state that is not a string makes the whole reply
        // fail.
        QTest::newRow("state as number") << QByteArray("{\"states\":{\"201\":1}}") << false;
        // Here an empty body and plain text give the decode error as well, unlike the contact
        // writes above, where they surface as syntax errors.
        QTest::newRow("empty body") << QByteArray() << false;
        QTest::newRow("not JSON") << QByteArray("idle") << false;
    }

    void lineStateReplies()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, decodes);
        ServiceRig rig;
        rig.server.on("GET", "/extensions/status", ScriptedReply::json(200, body));
        auto result = awaitTask(Endpoints::extensionStatus(*rig.client));
        QCOMPARE(result.ok(), decodes);
        if (decodes) {
            QVERIFY(result->at.isEmpty());
            // contains() is case-sensitive, so the row with "BUSY" expects Unknown.
            QCOMPARE(result->states.value(QStringLiteral("201")),
                     body.contains("busy") ? ExtensionState::Busy : ExtensionState::Unknown);
            // Covers two cases at once: "away" is read as Unknown, and where 202 is missing the
            // default passed here gives the same result.
            QCOMPARE(result->states.value(QStringLiteral("202"), ExtensionState::Unknown),
                     ExtensionState::Unknown);
        } else {
            QVERIFY(isDecodeError(result.failure()));
        }
    }

    // --- history and voicemail ---

    void historyWindows_data()
    {
        QTest::addColumn<bool>("voicemail");
        QTest::addColumn<qint64>("offset");
        QTest::addColumn<QByteArray>("query");
        // The query is spelled out, so it also pins Config::pageSize at 50. An offset of zero is
        // sent explicitly, not left out.
        QTest::newRow("calls, first page") << false << qint64(0) << QByteArray("limit=50&offset=0");
        QTest::newRow("calls, next page")
            << false << qint64(50) << QByteArray("limit=50&offset=50");
        QTest::newRow("voicemails") << true << qint64(0) << QByteArray("limit=50&offset=0");
    }

    void historyWindows()
    {
        QFETCH(bool, voicemail);
        QFETCH(qint64, offset);
        QFETCH(QByteArray, query);
        ServiceRig rig;
        // The two endpoints return lists of different types, so the calls cannot share one result
        // variable; only the query check after the branches is common.
        if (voicemail) {
            auto result = awaitTask(Endpoints::voicemails(*rig.client, Config::pageSize, offset));
            QVERIFY(result.ok());
            QCOMPARE(result->size(), 1);
            QCOMPARE(result->first().transcription, QStringLiteral("Rappelez-moi"));
            QCOMPARE(rig.only().path, QByteArray("/voicemails"));
        } else {
            auto result = awaitTask(Endpoints::calls(*rig.client, Config::pageSize, offset));
            QVERIFY(result.ok());
            QCOMPARE(result->size(), 2);
            QVERIFY(result->at(0).missed());
            QCOMPARE(result->at(1).duration, 65);
            QCOMPARE(rig.only().path, QByteArray("/calls"));
        }
        QCOMPARE(rig.only().query, query);
    }

    void voicemailWrites_data()
    {
        QTest::addColumn<bool>("remove");
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("path");
        QTest::newRow("mark listened")
            << false << QByteArray("POST") << QByteArray("/voicemails/9/read");
        QTest::newRow("delete") << true << QByteArray("DELETE") << QByteArray("/voicemails/9");
    }

    void voicemailWrites()
    {
        QFETCH(bool, remove);
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, path);
        // Tries an empty body, cut-off JSON and an array. All three must succeed, because these
        // writes go by the status and do not read the reply.
        for (const QByteArray &replyBody :
             {QByteArray(), QByteArray("{\"ok\":1"), QByteArray("[]")}) {
            // A new rig for each body keeps rig.only() down to a single request.
            ServiceRig rig;
            rig.server.on(method, path, ScriptedReply::json(200, replyBody));
            auto result =
                awaitTask(remove ? Endpoints::deleteVoicemail(*rig.client, QStringLiteral("9"))
                                 : Endpoints::markVoicemailRead(*rig.client, QStringLiteral("9")));
            QVERIFY(result.ok());
            const RecordedRequest sent = rig.only();
            QCOMPARE(sent.method, method);
            QCOMPARE(sent.path, path);
            QVERIFY(sent.body.isEmpty());
            // With no body to describe, no content type may be sent.
            QVERIFY(!sent.header("Content-Type"));
        }
    }

    void historyReloadsInFlightShareOneRequest()
    {
        ServiceRig rig;
        ScriptedReply slow = ScriptedReply::file(200, QStringLiteral("calls.json"));
        // The delay keeps the first request open long enough for the others to start while it is
        // in flight. Without it the first could finish early, and nothing would be left to share.
        slow.delayMs = 100;
        rig.server.on("GET", "/calls", slow);
        auto a = Endpoints::calls(*rig.client, 50, 0);
        auto b = Endpoints::calls(*rig.client, 50, 0);
        // Another offset is another page, so this call must not join the first two.
        auto c = Endpoints::calls(*rig.client, 50, 50);
        QVERIFY(awaitTask(std::move(a)).ok());
        QVERIFY(awaitTask(std::move(b)).ok());
        QVERIFY(awaitTask(std::move(c)).ok());
        // Three calls make two requests: `a` and `b` share the one for offset 0, and `c` has its
        // own for offset 50.
        QCOMPARE(rig.server.count("GET", "/calls"), 2);
    }
};

QTEST_GUILESS_MAIN(TestDirectoryEndpoints)
#include "tst_directory_endpoints.moc"
