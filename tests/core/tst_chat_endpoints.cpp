/*
 * Runs the chat calls against a scripted service and checks both directions: the exact request
 * that goes out and the value or failure that comes back. A test builds its own ServiceRig, may
 * script replies per method and path, awaits the call and then reads the recorded requests.
 * Replies scripted for the same route are used in the order they were added, which is how paging
 * and retry are played through. Routes without a script are answered by the rig's default replies.
 * The tests also fix which malformed replies fail a call and which are tolerated.
 */
#include "async_test.h"
#include "endpoints/chat_endpoints.h"
#include "fake_service.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

// The optional types and ScriptedReply travel through QTest data columns, which need a meta type.
// QList of a declared type is then usable as a column without a declaration of its own.
Q_DECLARE_METATYPE(std::optional<std::int64_t>)
Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(std::optional<ChatRetention>)
Q_DECLARE_METATYPE(ScriptedReply)

namespace {

// A failure that carries no API error gives false here instead of being dereferenced. The
// sendReplies test needs that difference, because a syntax failure there has no API error.
bool isDecodeError(const Failure &failure)
{
    return failure.apiError() && *failure.apiError() == APIError::decode();
}

QJsonObject thread(std::int64_t id)
{
    // The cast matters where std::int64_t is long, as on 64-bit Linux: QJsonValue has no
    // constructor for long, and the call would be ambiguous.
    return QJsonObject{{"id", qint64(id)}, {"kind", "direct"}};
}

// One reply of the thread list.
ScriptedReply threadPage(const QList<std::int64_t> &ids, std::optional<bool> hasMore,
                         std::optional<QJsonObject> retention = std::nullopt)
{
    QJsonArray threads;
    for (std::int64_t id : ids) {
        threads.append(thread(id));
    }
    QJsonObject body{{"threads", threads}};
    // A missing value leaves the key out instead of writing false, so a test can tell a reply
    // without has_more from one that denies it.
    if (hasMore) {
        body.insert("has_more", *hasMore);
    }
    if (retention) {
        body.insert("retention", *retention);
    }
    return ScriptedReply::json(200, QJsonDocument(body).toJson(QJsonDocument::Compact));
}

// Order and duplicates are kept, so comparing the result also checks the sorting and the removal
// of copies.
QList<std::int64_t> idsOf(const QList<ChatThread> &threads)
{
    QList<std::int64_t> ids;
    for (const ChatThread &t : threads) {
        ids.append(t.id);
    }
    return ids;
}

MultipartFile file(const QString &name, const QByteArray &data)
{
    // The field name media[] and the PDF type reappear in the byte patterns that sendFiles
    // searches for; change them together.
    return {QStringLiteral("media[]"), name, QStringLiteral("application/pdf"), data};
}

} // namespace

// Each test, and in writesWithoutResult each pass of the loop, has a fresh rig, so neither scripts
// nor recorded requests leak from one case into the next.
class TestChatEndpoints : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The limit is clamped to 1 to 100 and a negative offset is raised to 0: limit 0 with offset
    // -3 goes out as limit=1&offset=0, and 250 goes out as 100. An empty search text leaves the
    // query key out, while a single blank counts as text and is sent as %20.
    void peerQuery_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("limit");
        QTest::addColumn<qint64>("offset");
        QTest::addColumn<QByteArray>("query");
        QTest::newRow("raised limit, no query")
            << QString() << qint64(0) << qint64(-3) << QByteArray("limit=1&offset=0");
        QTest::newRow("lowered limit") << QStringLiteral("ann") << qint64(250) << qint64(40)
                                       << QByteArray("limit=100&offset=40&query=ann");
        QTest::newRow("a blank goes unchanged") << QStringLiteral(" ") << qint64(50) << qint64(0)
                                                << QByteArray("limit=50&offset=0&query=%20");
    }

    void peerQuery()
    {
        QFETCH(QString, text);
        QFETCH(qint64, limit);
        QFETCH(qint64, offset);
        QFETCH(QByteArray, query);
        ServiceRig rig;
        auto result = awaitTask(Endpoints::peers(*rig.client, text, limit, offset));
        QVERIFY(result.ok());
        const RecordedRequest sent = rig.only();
        QCOMPARE(sent.method, QByteArray("GET"));
        QCOMPARE(sent.path, QByteArray("/chat/peers"));
        QCOMPARE(sent.query, query);
    }

    void peerPage()
    {
        ServiceRig rig;
        auto result = awaitTask(Endpoints::peers(*rig.client, QStringLiteral("ann"), 50, 0));
        QVERIFY(result.ok());
        QCOMPARE(result->query, QStringLiteral("ann"));
        QCOMPARE(result->peers.size(), 2);
        QCOMPARE(result->peers[1].extensionNumber, QStringLiteral("205"));
        QCOMPARE(result->limit, 50);
        QVERIFY(!result->hasMore);
        // Status 200 does not make up for an empty body: a page has to be decoded, so the call
        // must end in the decode error.
        rig.server.on("GET", "/chat/peers", ScriptedReply::json(200, ""));
        result = awaitTask(Endpoints::peers(*rig.client, QStringLiteral("bob"), 50, 0));
        QVERIFY(isDecodeError(result.failure()));
    }

    // 500 is clamped to 100, so both calls describe the same request and must share it. Clamping
    // therefore has to happen before requests are compared; otherwise the service would see two.
    void clampedLimitsShareOneRequest()
    {
        ServiceRig rig;
        ScriptedReply slow = ScriptedReply::file(200, QStringLiteral("chat_peers.json"));
        // Both calls are made before either is awaited, and the delay keeps the first reply
        // outstanding meanwhile. With an instant reply the sharing might not be exercised.
        slow.delayMs = 100;
        rig.server.on("GET", "/chat/peers", slow);
        auto a = Endpoints::peers(*rig.client, QStringLiteral("ann"), 500, 0);
        auto b = Endpoints::peers(*rig.client, QStringLiteral("ann"), 100, 0);
        QVERIFY(awaitTask(std::move(a)).ok());
        QVERIFY(awaitTask(std::move(b)).ok());
        QCOMPARE(rig.server.count("GET", "/chat/peers"), 1);
    }

    void threadListFromOneReply()
    {
        ServiceRig rig;
        auto result = awaitTask(Endpoints::chatThreads(*rig.client));
        QVERIFY(result.ok());
        QCOMPARE(result->retention, (ChatRetention{90, 30}));
        QCOMPARE(idsOf(result->threads), (QList<std::int64_t>{9, 8}));
        QCOMPARE(result->threads[0].peer->name, QStringLiteral("Marc Roy"));
        QCOMPARE(result->threads[1].title, QStringLiteral("Équipe"));
        const RecordedRequest sent = rig.only();
        QCOMPARE(sent.path, QByteArray("/chat/threads"));
        // The first request carries no before_id; the cursor appears only once a page has been
        // read.
        QCOMPARE(sent.query, QByteArray("limit=200"));
    }

    // The rule for the next cursor is the last thread of the page just read, whether or not that
    // thread was new. Copies are dropped from the result only, and paging goes on while has_more
    // is true and the page is not empty.
    void threadListPaging_data()
    {
        QTest::addColumn<QList<ScriptedReply>>("replies");
        QTest::addColumn<QList<std::int64_t>>("threads");
        QTest::addColumn<QList<QByteArray>>("queries");
        // An empty page has no last thread to serve as a cursor, so has_more cannot keep the loop
        // going.
        QTest::newRow("empty first page ends even with has_more")
            << QList<ScriptedReply>{threadPage({}, true)} << QList<std::int64_t>{}
            << QList<QByteArray>{"limit=200"};
        QTest::newRow("no has_more ends")
            << QList<ScriptedReply>{threadPage({3, 2}, std::nullopt)} << QList<std::int64_t>{3, 2}
            << QList<QByteArray>{"limit=200"};
        // Page one ends in 7, so the next request asks before_id=7. Page two repeats 7, which is
        // dropped, and ends in 6, giving before_id=6. The empty third page ends the list at 9, 8,
        // 7, 6.
        QTest::newRow("cursor is the last thread")
            << QList<ScriptedReply>{threadPage({9, 8, 7}, true), threadPage({7, 6}, true),
                                    threadPage({}, false)}
            << QList<std::int64_t>{9, 8, 7, 6}
            << QList<QByteArray>{"limit=200", "before_id=7&limit=200", "before_id=6&limit=200"};
        // The second page brings nothing new and its last thread is 7 again, so before_id=7 is
        // sent twice. A repeated cursor is not a reason to stop; the third page still adds 5.
        QTest::newRow("cursor of a page holding only a copy")
            << QList<ScriptedReply>{threadPage({9, 8, 7}, true), threadPage({7}, true),
                                    threadPage({5}, false)}
            << QList<std::int64_t>{9, 8, 7, 5}
            << QList<QByteArray>{"limit=200", "before_id=7&limit=200", "before_id=7&limit=200"};
        // The second page ends in 8, a known thread. The cursor becomes 8 although 6 is smaller
        // and was the last one added, so the cursor has to come from the raw page and not from the
        // collected list.
        QTest::newRow("cursor of a page ending in a copy")
            << QList<ScriptedReply>{threadPage({9, 8, 7}, true), threadPage({6, 8}, true),
                                    threadPage({}, false)}
            << QList<std::int64_t>{9, 8, 7, 6}
            << QList<QByteArray>{"limit=200", "before_id=7&limit=200", "before_id=8&limit=200"};
        QTest::newRow("copies on one page keep the first")
            << QList<ScriptedReply>{threadPage({4, 4, 3, 4}, false)} << QList<std::int64_t>{4, 3}
            << QList<QByteArray>{"limit=200"};
        // Negative identifiers are ordinary values, so no negative number can stand for a missing
        // cursor in the paging code.
        QTest::newRow("negative identifiers")
            << QList<ScriptedReply>{threadPage({-2}, true), threadPage({-3}, false)}
            << QList<std::int64_t>{-2, -3}
            << QList<QByteArray>{"limit=200", "before_id=-2&limit=200"};
    }

    void threadListPaging()
    {
        QFETCH(QList<ScriptedReply>, replies);
        QFETCH(QList<std::int64_t>, threads);
        QFETCH(QList<QByteArray>, queries);
        ServiceRig rig;
        for (const ScriptedReply &reply : replies) {
            rig.server.on("GET", "/chat/threads", reply);
        }
        auto result = awaitTask(Endpoints::chatThreads(*rig.client));
        QVERIFY(result.ok());
        QCOMPARE(idsOf(result->threads), threads);
        QList<QByteArray> sent;
        // Comparing the whole list of queries checks the number of requests as well as their
        // order.
        for (const RecordedRequest &request : rig.server.requests()) {
            sent.append(request.query);
        }
        QCOMPARE(sent, queries);
    }

    // A service that says has_more for ever must not hold the call in a loop. Reaching the cap is
    // a success that returns what was collected, not a failure.
    void threadListStopsAfterTwentyRequests()
    {
        ServiceRig rig;
        std::int64_t next = 1000;
        // The first reply holds 999 and 998, and each later one continues two lower. After 20
        // replies next is 1000 - 40 = 960, the last thread. The twentieth request used the end of
        // page nineteen as its cursor, which is 962.
        rig.server.setHandler([&next](const RecordedRequest &) -> std::optional<ScriptedReply> {
            next -= 2;
            return threadPage({next + 1, next}, true);
        });
        auto result = awaitTask(Endpoints::chatThreads(*rig.client));
        QVERIFY(result.ok());
        QCOMPARE(rig.server.requests().size(), Endpoints::chatThreadMaxRequests);
        QCOMPARE(result->threads.size(), 2 * Endpoints::chatThreadMaxRequests);
        QCOMPARE(result->threads.last().id, 960);
        QCOMPARE(rig.server.requests().last().queryItem(QStringLiteral("before_id")),
                 QStringLiteral("962"));
    }

    // Retention is taken only from a reply that holds both day counts. In the first row page one
    // lacks files_days and is passed over, page two gives 90 and 30, and the 7 and 7 of page three
    // come too late.
    void retention_data()
    {
        QTest::addColumn<QList<ScriptedReply>>("replies");
        QTest::addColumn<std::optional<ChatRetention>>("retention");
        const QJsonObject onlyMessages{{"messages_days", 30}};
        const QJsonObject both{{"messages_days", 90}, {"files_days", 30}};
        const QJsonObject other{{"messages_days", 7}, {"files_days", 7}};
        QTest::newRow("first complete one wins")
            << QList<ScriptedReply>{threadPage({3}, true, onlyMessages),
                                    threadPage({2}, true, both), threadPage({1}, false, other)}
            << std::optional<ChatRetention>(ChatRetention{90, 30});
        // Retention has to be read before the empty page ends the loop, or this value would be
        // lost.
        QTest::newRow("taken from an empty page")
            << QList<ScriptedReply>{threadPage({}, true, both)}
            << std::optional<ChatRetention>(ChatRetention{90, 30});
        // Each page has one half of the pair. Halves from different pages are not combined, so the
        // result stays empty.
        QTest::newRow("never complete")
            << QList<ScriptedReply>{threadPage({3}, true, onlyMessages),
                                    threadPage({2}, false, QJsonObject{{"files_days", 3}})}
            << std::optional<ChatRetention>();
        // A null count is treated like a missing one and the call still succeeds, whereas a count
        // given as text fails the call in malformedThreadListFailsTheCall.
        QTest::newRow("null counts")
            << QList<ScriptedReply>{ScriptedReply::json(
                   200, "{\"retention\":{\"messages_days\":null,\"files_days\":1},"
                        "\"threads\":[]}")}
            << std::optional<ChatRetention>();
    }

    void retention()
    {
        QFETCH(QList<ScriptedReply>, replies);
        QFETCH(std::optional<ChatRetention>, retention);
        ServiceRig rig;
        for (const ScriptedReply &reply : replies) {
            rig.server.on("GET", "/chat/threads", reply);
        }
        auto result = awaitTask(Endpoints::chatThreads(*rig.client));
        QVERIFY(result.ok());
        QCOMPARE(result->retention, retention);
    }

    // Types are checked strictly: the text "true" is not accepted for has_more, nor the text "30"
    // for a day count. One thread without an id is enough to reject the page.
    void malformedThreadListFailsTheCall_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("has_more as text") << QByteArray("{\"threads\":[],\"has_more\":\"true\"}");
        QTest::newRow("days as text")
            << QByteArray("{\"threads\":[],\"retention\":{\"messages_days\":\"30\"}}");
        QTest::newRow("thread without id") << QByteArray("{\"threads\":[{\"kind\":\"group\"}]}");
        QTest::newRow("threads as object") << QByteArray("{\"threads\":{}}");
        QTest::newRow("empty body") << QByteArray();
        QTest::newRow("not JSON") << QByteArray("<html>");
    }

    void malformedThreadListFailsTheCall()
    {
        QFETCH(QByteArray, body);
        ServiceRig rig;
        // A good first page with has_more set makes the bad body arrive on the second request. The
        // call must fail as a whole and not return thread 9 as if the list were complete.
        rig.server.on("GET", "/chat/threads", threadPage({9}, true));
        rig.server.on("GET", "/chat/threads", ScriptedReply::json(200, body));
        auto result = awaitTask(Endpoints::chatThreads(*rig.client));
        QVERIFY(isDecodeError(result.failure()));
        QCOMPARE(rig.server.requests().size(), 2);
    }

    // Threads 9 and 8 have been read when the third request is refused. They are given up, and the
    // service's own error must reach the caller unchanged enough to be recognised as chat being
    // disabled. The count of three shows that the refused request is not repeated.
    void failedThirdRequestFailsTheCall()
    {
        ServiceRig rig;
        rig.server.on("GET", "/chat/threads", threadPage({9}, true));
        rig.server.on("GET", "/chat/threads", threadPage({8}, true));
        rig.server.on("GET", "/chat/threads",
                      ScriptedReply::error(403, QStringLiteral("chat_disabled"),
                                           QStringLiteral("Chat is off")));
        auto result = awaitTask(Endpoints::chatThreads(*rig.client));
        QVERIFY(!result.ok());
        QVERIFY(APIErrorText::isChatDisabled(result.failure()));
        QCOMPARE(rig.server.requests().size(), 3);
    }

    // The expected thread -1 stands for the decode error. The reply may hold the thread at the top
    // level or under thread; when both have an id, the top-level one is used, even if it is
    // written as text, so "13" gives 13.
    void openDirect_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<qint64>("thread");
        QTest::newRow("thread at the top") << QByteArray("{\"id\":12}") << qint64(12);
        QTest::newRow("wrapped thread") << QByteArray("{\"thread\":{\"id\":12}}") << qint64(12);
        QTest::newRow("top-level id wins")
            << QByteArray("{\"id\":\"13\",\"thread\":{\"id\":12}}") << qint64(13);
        QTest::newRow("null thread") << QByteArray("{\"thread\":null}") << qint64(-1);
        QTest::newRow("empty object") << QByteArray("{}") << qint64(-1);
        QTest::newRow("empty body") << QByteArray() << qint64(-1);
        QTest::newRow("not JSON") << QByteArray("created") << qint64(-1);
    }

    // The request is checked before the outcome, because it must be the same for good and bad
    // replies.
    void openDirect()
    {
        QFETCH(QByteArray, body);
        QFETCH(qint64, thread);
        ServiceRig rig;
        rig.server.on("POST", "/chat/threads", ScriptedReply::json(200, body));
        auto result = awaitTask(Endpoints::openDirectChat(*rig.client, 9));
        const RecordedRequest sent = rig.only();
        QCOMPARE(sent.method, QByteArray("POST"));
        QCOMPARE(sent.path, QByteArray("/chat/threads"));
        QCOMPARE(sent.body, QByteArray("{\"peer_id\":9}"));
        if (thread < 0) {
            QVERIFY(isDecodeError(result.failure()));
        } else {
            QVERIFY(result.ok());
            QCOMPARE(result->id, thread);
        }
    }

    void createGroup()
    {
        ServiceRig rig;
        // The title's trailing blank and the repeated member 4 must go out as given; this call
        // neither trims nor removes duplicates. The keys in the expected body are sorted because
        // QJsonObject keeps them in that order.
        auto result =
            awaitTask(Endpoints::createGroup(*rig.client, QStringLiteral("Projet "), {4, 2, 4}));
        QVERIFY(result.ok());
        QCOMPARE(result->id, 15);
        QCOMPARE(result->kind, QStringLiteral("group"));
        const RecordedRequest sent = rig.only();
        QCOMPARE(sent.method, QByteArray("POST"));
        QCOMPARE(sent.path, QByteArray("/chat/groups"));
        QCOMPARE(sent.body, QByteArray("{\"member_ids\":[4,2,4],\"title\":\"Projet \"}"));
        // A wrapped thread is not what this endpoint answers.
        rig.server.on("POST", "/chat/groups", ScriptedReply::json(200, "{\"thread\":{\"id\":15}}"));
        result = awaitTask(Endpoints::createGroup(*rig.client, QStringLiteral("P"), {4}));
        QVERIFY(isDecodeError(result.failure()));
    }

    // 2^53 + 1 has no exact double, so a detour through one would give 9007199254740992. Path and
    // JSON body are built separately, so both are checked.
    void largeIdentifiersStayExact()
    {
        ServiceRig rig;
        const std::int64_t big = 9007199254740993; // 2^53 + 1: not a double
        QVERIFY(awaitTask(Endpoints::addChatMember(*rig.client, big, big)).ok());
        const RecordedRequest sent = rig.only();
        QCOMPARE(sent.path, QByteArray("/chat/threads/9007199254740993/members"));
        QCOMPARE(sent.body, QByteArray("{\"peer_id\":9007199254740993}"));
    }

    void threadDetail()
    {
        ServiceRig rig;
        auto result = awaitTask(Endpoints::chatThread(*rig.client, 5));
        QVERIFY(result.ok());
        QCOMPARE(result->thread.id, 5);
        QCOMPARE(result->members.size(), 2);
        QCOMPARE(result->members[1].name, QStringLiteral("Ann Roy"));
        QCOMPARE(rig.only().path, QByteArray("/chat/threads/5"));
        // The members alone do not make a valid detail: without its thread object the reply is a
        // decode error, even though the list itself is well formed.
        rig.server.on("GET", "/chat/threads/6", ScriptedReply::json(200, "{\"members\":[]}"));
        auto missing = awaitTask(Endpoints::chatThread(*rig.client, 6));
        QVERIFY(isDecodeError(missing.failure()));
    }

    // An empty body column means that nothing is sent, which also decides whether a Content-Type
    // header is expected. The leave row shows that a negative thread id goes into the path
    // unchanged.
    void writesWithoutResult_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("rename") << QStringLiteral("rename") << QByteArray("PATCH")
                                << QByteArray("/chat/threads/5")
                                << QByteArray("{\"title\":\"Équipe 2\"}");
        QTest::newRow("add member")
            << QStringLiteral("add") << QByteArray("POST") << QByteArray("/chat/threads/5/members")
            << QByteArray("{\"peer_id\":9}");
        QTest::newRow("remove member") << QStringLiteral("remove") << QByteArray("DELETE")
                                       << QByteArray("/chat/threads/5/members/9") << QByteArray();
        QTest::newRow("leave with a negative id")
            << QStringLiteral("leave") << QByteArray("DELETE")
            << QByteArray("/chat/threads/-5/members/9") << QByteArray();
        QTest::newRow("mark read") << QStringLiteral("read") << QByteArray("POST")
                                   << QByteArray("/chat/threads/5/read") << QByteArray();
    }

    void writesWithoutResult()
    {
        QFETCH(QString, operation);
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, path);
        QFETCH(QByteArray, body);
        // These calls return no value, so a reply that is empty or not JSON must still count as
        // success. The rig is created inside the loop because rig.only() expects the request of
        // this pass alone.
        for (const QByteArray &replyBody : {QByteArray(), QByteArray("<html>not json")}) {
            ServiceRig rig;
            rig.server.on(method, path, ScriptedReply::json(200, replyBody));
            // The last branch takes any operation not named above it, so a new row without its own
            // branch would run as mark read.
            APIResult<void> result =
                operation == QLatin1String("rename")
                    ? awaitTask(Endpoints::renameChat(*rig.client, 5, QStringLiteral("Équipe 2")))
                : operation == QLatin1String("add")
                    ? awaitTask(Endpoints::addChatMember(*rig.client, 5, 9))
                : operation == QLatin1String("remove")
                    ? awaitTask(Endpoints::removeChatMember(*rig.client, 5, 9))
                : operation == QLatin1String("leave")
                    ? awaitTask(Endpoints::removeChatMember(*rig.client, -5, 9))
                    : awaitTask(Endpoints::markChatRead(*rig.client, 5));
            QVERIFY(result.ok());
            const RecordedRequest sent = rig.only();
            QCOMPARE(sent.method, method);
            QCOMPARE(sent.path, path);
            QCOMPARE(sent.body, body);
            // The header must be present exactly when there is a payload.
            QCOMPARE(sent.header("Content-Type").has_value(), !body.isEmpty());
        }
    }

    // An absent offset and offset 0 are different requests: the first leaves the key out and asks
    // for the newest window, the second must be sent although its value is zero.
    void messageWindowQuery_data()
    {
        QTest::addColumn<std::optional<std::int64_t>>("offset");
        QTest::addColumn<QByteArray>("query");
        QTest::newRow("newest window") << std::optional<std::int64_t>() << QByteArray("limit=50");
        QTest::newRow("offset 0") << std::optional<std::int64_t>(0)
                                  << QByteArray("limit=50&offset=0");
    }

    void messageWindowQuery()
    {
        QFETCH(std::optional<std::int64_t>, offset);
        QFETCH(QByteArray, query);
        ServiceRig rig;
        auto result = awaitTask(Endpoints::chatMessages(*rig.client, 7, 50, offset));
        QVERIFY(result.ok());
        const RecordedRequest sent = rig.only();
        QCOMPARE(sent.method, QByteArray("GET"));
        QCOMPARE(sent.path, QByteArray("/chat/threads/7/messages"));
        QCOMPARE(sent.query, query);
    }

    void messageWindowDecoding()
    {
        ServiceRig rig;
        auto result = awaitTask(Endpoints::chatMessages(*rig.client, 7, 50, {}));
        QVERIFY(result.ok());
        QCOMPARE(result->total, 60);
        // The request named no offset, so this one comes from the reply, and callers have to take
        // the window's position from there. Here it equals the total of 60 less the limit of 50.
        QCOMPARE(result->offset, 10);
        QCOMPARE(result->messages.size(), 2);
        QVERIFY(result->messages[0].isSystemEvent());
        QCOMPARE(result->messages[0].systemTargetName, QStringLiteral("Ann Roy"));
        QCOMPARE(result->messages[1].mediaFiles.size(), 1);
        QCOMPARE(result->messages[1].mediaFiles[0].size, 2048);
    }

    // Missing total and offset have fallbacks, the number of messages received and 0, so three
    // messages without a total give 3. A value of the wrong type has none: the text "12" or the
    // fraction 1.5 fails the whole page.
    void messageWindowRule_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("count"); // -1: the decode error
        QTest::addColumn<int>("total");
        QTest::newRow("empty list") << QByteArray("{\"messages\":[]}") << 0 << 0;
        QTest::newRow("no total") << QByteArray("{\"messages\":[{\"id\":1},{\"id\":2},{\"id\":3}]}")
                                  << 3 << 3;
        // A page without its messages is unreadable: the transcript shown stays.
        QTest::newRow("null messages") << QByteArray("{\"messages\":null,\"total\":5}") << -1 << 0;
        QTest::newRow("no messages") << QByteArray("{\"total\":5}") << -1 << 0;
        QTest::newRow("text total") << QByteArray("{\"messages\":[],\"total\":\"12\"}") << -1 << 0;
        QTest::newRow("fractional offset")
            << QByteArray("{\"messages\":[],\"offset\":1.5}") << -1 << 0;
        QTest::newRow("message without id")
            << QByteArray("{\"messages\":[{\"body\":\"x\"}]}") << -1 << 0;
        QTest::newRow("empty body") << QByteArray() << -1 << 0;
        QTest::newRow("not JSON") << QByteArray("oops") << -1 << 0;
    }

    void messageWindowRule()
    {
        QFETCH(QByteArray, body);
        QFETCH(int, count);
        QFETCH(int, total);
        ServiceRig rig;
        rig.server.on("GET", "/chat/threads/7/messages", ScriptedReply::json(200, body));
        auto result = awaitTask(Endpoints::chatMessages(*rig.client, 7, 50, {}));
        // Leaves early because a failed result has no window whose fields could be compared.
        if (count < 0) {
            QVERIFY(isDecodeError(result.failure()));
            return;
        }
        QVERIFY(result.ok());
        QCOMPARE(result->messages.size(), count);
        QCOMPARE(result->total, total);
        QCOMPARE(result->offset, 0);
    }

    // The first two calls agree in thread, limit and offset and share one request; the third
    // differs only in its offset and must get its own, which makes two. Sharing on the path alone
    // would hand it the wrong window.
    void windowsShareOnlyWhenEqual()
    {
        ServiceRig rig;
        ScriptedReply slow = ScriptedReply::file(200, QStringLiteral("chat_messages.json"));
        // Keeps the first request unanswered while the other calls are made, so that there is
        // something to share.
        slow.delayMs = 100;
        rig.server.on("GET", "/chat/threads/7/messages", slow);
        auto a = Endpoints::chatMessages(*rig.client, 7, 50, 0);
        auto b = Endpoints::chatMessages(*rig.client, 7, 50, 0);
        auto c = Endpoints::chatMessages(*rig.client, 7, 50, 50);
        auto first = awaitTask(std::move(a));
        auto second = awaitTask(std::move(b));
        QVERIFY(awaitTask(std::move(c)).ok());
        QVERIFY(first.ok() && second.ok());
        QCOMPARE(first->messages, second->messages);
        QCOMPARE(rig.server.count("GET", "/chat/threads/7/messages"), 2);
    }

    // Without files, a missing text is still sent as an empty body field, not left out. This
    // differs from sending with files, where the field disappears.
    void sendText_data()
    {
        QTest::addColumn<std::optional<QString>>("text");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("text") << std::optional<QString>(QStringLiteral("Salut"))
                              << QByteArray("{\"body\":\"Salut\"}");
        QTest::newRow("no text") << std::optional<QString>() << QByteArray("{\"body\":\"\"}");
    }

    void sendText()
    {
        QFETCH(std::optional<QString>, text);
        QFETCH(QByteArray, body);
        ServiceRig rig;
        // An empty file list selects the JSON form; sendFiles covers the multipart form of the
        // same call.
        auto result = awaitTask(Endpoints::sendChat(*rig.client, 7, text, {}));
        QVERIFY(result.ok());
        QCOMPARE(result->id, 102);
        // This is the service's text, not the one sent, so the result must be decoded from the
        // reply and not built from the arguments.
        QCOMPARE(result->body, QStringLiteral("Envoyé"));
        const RecordedRequest sent = rig.only();
        QCOMPARE(sent.method, QByteArray("POST"));
        QCOMPARE(sent.path, QByteArray("/chat/threads/7/messages"));
        QCOMPARE(sent.header("Content-Type"), QByteArray("application/json"));
        QCOMPARE(sent.body, body);
    }

    // Beside files, absent and empty text are treated alike: neither produces a body part.
    void sendFiles_data()
    {
        QTest::addColumn<std::optional<QString>>("text");
        QTest::addColumn<bool>("bodyField");
        QTest::newRow("files only") << std::optional<QString>() << false;
        QTest::newRow("empty text") << std::optional<QString>(QString()) << false;
        QTest::newRow("text and files") << std::optional<QString>(QStringLiteral("Voici")) << true;
    }

    void sendFiles()
    {
        QFETCH(std::optional<QString>, text);
        QFETCH(bool, bodyField);
        ServiceRig rig;
        const QList<MultipartFile> files{file(QStringLiteral("a.pdf"), "AAAA"),
                                         file(QStringLiteral("b.pdf"), "BBBB")};
        auto result = awaitTask(Endpoints::sendChat(*rig.client, 7, text, files));
        QVERIFY(result.ok());
        const RecordedRequest sent = rig.only();
        // Only the start is compared, because the boundary that follows changes from one encoding
        // to the next.
        QVERIFY(sent.header("Content-Type")->startsWith("multipart/form-data; boundary="));
        QCOMPARE(sent.body.contains("name=\"body\""), bodyField);
        if (bodyField) {
            QVERIFY(sent.body.contains("name=\"body\"\r\n\r\nVoici\r\n"));
            // The text part has to come before the files.
            QVERIFY(sent.body.indexOf("name=\"body\"") < sent.body.indexOf("a.pdf"));
        }
        // The pattern runs from the field name through the part's type to the first bytes, so a
        // name paired with another file's content would not be found.
        const qsizetype first = sent.body.indexOf(
            "name=\"media[]\"; filename=\"a.pdf\"\r\nContent-Type: application/pdf\r\n\r\nAAAA");
        const qsizetype second = sent.body.indexOf(
            "name=\"media[]\"; filename=\"b.pdf\"\r\nContent-Type: application/pdf\r\n\r\nBBBB");
        // indexOf gives -1 for a missing part. A found part cannot be at 0, since the boundary
        // line comes first, and the next check then rules out -1 for the second file and fixes the
        // order.
        QVERIFY(first > 0);
        QVERIFY(second > first);
    }

    // Two kinds of failure are kept apart. JSON that parses but lacks a usable message is the
    // decode error, while a body that does not parse, the empty one included, fails without any
    // API error. Other calls tested here, such as openDirectChat, report the decode error for
    // both.
    void sendReplies_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("syntax");
        QTest::newRow("no message") << QByteArray("{\"id\":102}") << false;
        QTest::newRow("message without id")
            << QByteArray("{\"message\":{\"body\":\"x\"}}") << false;
        QTest::newRow("array") << QByteArray("[]") << false;
        QTest::newRow("empty body") << QByteArray() << true;
        QTest::newRow("not JSON") << QByteArray("stored") << true;
    }

    void sendReplies()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, syntax);
        ServiceRig rig;
        // The service has accepted the message with 201, yet the call still fails when the stored
        // message cannot be read back.
        rig.server.on("POST", "/chat/threads/7/messages", ScriptedReply::json(201, body));
        auto result = awaitTask(Endpoints::sendChat(*rig.client, 7, QStringLiteral("x"), {}));
        QVERIFY(!result.ok());
        QCOMPARE(!result.failure().apiError(), syntax);
        if (!syntax) {
            QVERIFY(isDecodeError(result.failure()));
        }
    }

    // The first send is refused with 401, the token is refreshed, and the send is repeated, which
    // makes three requests. The multipart body has to be built again for the repeat, so text and
    // files must still be available after the first attempt.
    void sendAfter401SendsTheFilesAgain()
    {
        ServiceRig rig;
        rig.server.on("POST", "/chat/threads/7/messages",
                      ScriptedReply::error(401, QStringLiteral("expired"), QStringLiteral("x")));
        rig.server.on("POST", "/chat/threads/7/messages",
                      ScriptedReply::file(200, QStringLiteral("chat_message.json")));
        rig.server.on("POST", "/auth/refresh",
                      ScriptedReply::json(200, "{\"access_token\":\"A2\",\"refresh_token\":\"R2\","
                                               "\"expires_in\":3600}"));
        auto result = awaitTask(Endpoints::sendChat(*rig.client, 7, QStringLiteral("Voici"),
                                                    {file(QStringLiteral("a.pdf"), "AAAA")}));
        QVERIFY(result.ok());
        QCOMPARE(rig.server.requests().size(), 3);
        const RecordedRequest &first = rig.server.requests()[0];
        // Index 1 is the refresh, so the repeated send is at index 2 and must carry the token A2
        // from the refresh reply.
        const RecordedRequest &again = rig.server.requests()[2];
        QCOMPARE(again.header("Authorization"), QByteArray("Bearer A2"));
        QVERIFY(again.body.contains("name=\"body\"\r\n\r\nVoici\r\n"));
        QVERIFY(again.body.contains("filename=\"a.pdf\""));
        // A new boundary for the second encoding.
        QVERIFY(first.header("Content-Type") != again.header("Content-Type"));
    }
};

QTEST_GUILESS_MAIN(TestChatEndpoints)
#include "tst_chat_endpoints.moc"
