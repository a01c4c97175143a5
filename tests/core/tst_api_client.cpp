/*
 * Drives APIClient against a scripted loopback server and checks the bytes that arrive, the errors
 * returned and the session left behind. A typical test scripts replies on the rig, runs the
 * client's coroutine to its end with awaitTask, then reads the recorded requests. The rig also
 * supplies the clock, the token store, the recorded waits and the count of expiry reports, so
 * limits in seconds are tested without waiting for them. Order matters in the concurrent tests:
 * several tasks are created first, and awaited only once they overlap.
 */
#include "api/api_client.h"
#include "api/http_transport.h"
#include "async_test.h"
#include "client_rig.h"
#include "fake_clock.h"
#include "https_fixture.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QTcpServer>
#include <QTest>
#include <QTimer>

#include <cmath>
#include <limits>
#include <memory>

namespace {

// Builds the JSON body of a successful renewal. The lifetime is in seconds and the client counts
// it from its own clock: 3600 must give an expiry of the rig's present time plus 3600 s, as
// oneRenewalForConcurrentCallers checks.
QByteArray tokenPair(const QString &access, const QString &refresh, qint64 expiresIn)
{
    return QJsonDocument(QJsonObject{{QStringLiteral("access_token"), access},
                                     {QStringLiteral("refresh_token"), refresh},
                                     {QStringLiteral("expires_in"), expiresIn}})
        .toJson(QJsonDocument::Compact);
}

using Rig = ClientRig;

// Gives the API error of a failed result as a reference into that result, so the result must live
// as long as the reference is used. A temporary lasts to the end of the comparison it is written
// in; for several checks, keep the result in a local variable first.
const APIError &errorOf(const APIResult<QByteArray> &result)
{
    static const APIError none{};
    // Both a success and a failure of another kind, such as a body that cannot be written as JSON,
    // end here. The empty error then makes the caller's comparison with the expected one fail,
    // with a warning in the log, where reading through a null pointer would stop the whole run.
    if (result.ok() || !result.apiError()) {
        qWarning("expected an APIError");
        return none;
    }
    return *result.apiError();
}

} // namespace

// The tests lean on a few rules of the rig. Replies scripted for one method and path are used in
// order, and the last one is repeated: a single 429 answers both the request and its retry. A
// handler that returns nothing leaves the request to those scripts. The client's tasks start
// running when they are made, not when awaited, so two calls in a row are under way together.
class TestAPIClient : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void headersAndJsonBody()
    {
        Rig rig;
        rig.server.on("POST", "/sms/send", ScriptedReply::json(200, "{\"ok\":true}"));
        rig.language = QStringLiteral("es");
        const QJsonObject body{{QStringLiteral("zeta"), 1},
                               {QStringLiteral("alpha"), QStringLiteral("a")},
                               {QStringLiteral("mid"),
                                QJsonObject{{QStringLiteral("b"), 2}, {QStringLiteral("a"), 1}}}};
        // The path is given without its leading slash on purpose: the server must still see it
        // joined as /sms/send.
        auto result = awaitTask(
            rig.client->request(QStringLiteral("POST"), QStringLiteral("sms/send"), {}, body));
        QVERIFY(result.ok());
        QCOMPARE(*result, QByteArray("{\"ok\":true}"));
        QCOMPARE(rig.server.requests().size(), 1);
        const RecordedRequest &sent = rig.server.requests().first();
        QCOMPARE(sent.path, QByteArray("/sms/send"));
        QCOMPARE(sent.header("Accept"), QByteArray("application/json"));
        QCOMPARE(sent.header("Accept-Language"), QByteArray("es"));
        // The count matters as much as the value: Qt's network layer has defaults of its own for
        // the language and the user agent, and one of them sent beside the client's would leave
        // the service two values to choose from.
        QCOMPARE(sent.headerCount("Accept-Language"), 1);
        QCOMPARE(sent.header("User-Agent"), QByteArray("RedevovAvir/1.0.12 (macOS)"));
        QCOMPARE(sent.headerCount("User-Agent"), 1);
        QCOMPARE(sent.header("Authorization"), QByteArray("Bearer A1"));
        QCOMPARE(sent.header("Content-Type"), QByteArray("application/json"));
        // Keys come out sorted at each level, without blanks: zeta, alpha, mid becomes alpha, mid,
        // zeta, and b, a inside becomes a, b. The same content therefore gives the same bytes,
        // whatever order it was built in.
        QCOMPARE(sent.body, QByteArray("{\"alpha\":\"a\",\"mid\":{\"a\":1,\"b\":2},\"zeta\":1}"));
    }

    void unauthenticatedRequestHasNoTokenNorBody()
    {
        Rig rig;
        rig.server.on("DELETE", "/thing", ScriptedReply::json(204, ""));
        // The last argument turns authentication off. The rig does hold a session here, so a
        // missing Authorization header shows that the argument was obeyed, not that there was no
        // token to send.
        auto result =
            awaitTask(rig.client->request(QStringLiteral("DELETE"), QStringLiteral("/thing"), {},
                                          std::nullopt, std::nullopt, false));
        QVERIFY(result.ok());
        // A 204 has no body, and that is a success with empty bytes, not a failure to read a
        // reply.
        QVERIFY(result->isEmpty());
        const RecordedRequest &sent = rig.server.requests().first();
        QVERIFY(!sent.header("Authorization"));
        QVERIFY(!sent.header("Content-Type"));
        QVERIFY(sent.body.isEmpty());
    }

    void languageIsAskedForEveryExchange()
    {
        Rig rig;
        rig.server.on("GET", "/a", ScriptedReply::json(200, "{}"));
        QVERIFY(awaitTask(rig.get(QStringLiteral("/a"))).ok());
        // The language changes between two calls on the same client. The second request must carry
        // the new one, so the client has to ask its language function for each request and not
        // keep the answer from its construction.
        rig.language = QStringLiteral("en");
        QVERIFY(awaitTask(rig.get(QStringLiteral("/a"))).ok());
        QCOMPARE(rig.server.requests().at(0).header("Accept-Language"), QByteArray("fr"));
        QCOMPARE(rig.server.requests().at(1).header("Accept-Language"), QByteArray("en"));
    }

    void queryEncoding_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QByteArray>("sent");
        // A bare plus in a query is commonly read as a blank by servers that decode forms, which
        // would lose the international prefix of a phone number; it has to travel as %2B.
        QTest::newRow("plus") << QStringLiteral("+15145550100") << QByteArray("%2B15145550100");
        QTest::newRow("slash") << QStringLiteral("a/b") << QByteArray("a%2Fb");
        QTest::newRow("question") << QStringLiteral("a?b") << QByteArray("a%3Fb");
        QTest::newRow("hash") << QStringLiteral("a#b") << QByteArray("a%23b");
        // The percent sign itself is encoded, so 100%41 is sent as 100%2541 and decodes to what
        // was typed. Left alone, the server would decode %41 and search for 100A.
        QTest::newRow("percent") << QStringLiteral("100%41") << QByteArray("100%2541");
        QTest::newRow("ampersand") << QStringLiteral("a&x=1") << QByteArray("a%26x%3D1");
        QTest::newRow("space") << QStringLiteral("a b") << QByteArray("a%20b");
        QTest::newRow("accent") << QStringLiteral("é") << QByteArray("%C3%A9");
        // Dots have no special meaning in a query and pass unchanged, whereas an identifier made
        // only of dots is refused in a path (see pathSegments).
        QTest::newRow("dots") << QStringLiteral("..") << QByteArray("..");
    }

    void queryEncoding()
    {
        QFETCH(QString, value);
        QFETCH(QByteArray, sent);
        Rig rig;
        rig.server.on("GET", "/search", ScriptedReply::json(200, "[]"));
        auto result =
            awaitTask(rig.get(QStringLiteral("/search"), {{QStringLiteral("q"), value},
                                                          {QStringLiteral("offset"), std::nullopt},
                                                          {QStringLiteral("empty"), QString()}}));
        QVERIFY(result.ok());
        // The comparison covers the whole query, so it also proves that offset, which has no
        // value, and empty, which has an empty one, are both left out, with no stray ampersand.
        QCOMPARE(rig.server.requests().first().query, QByteArray("q=") + sent);
    }

    void retryAfterReading_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("value");
        // A negative number means that nothing must be read from the header; it is never a value
        // that retryAfter should return.
        QTest::addColumn<double>("seconds");
        QTest::newRow("integer") << QStringLiteral("Retry-After") << QStringLiteral("7") << 7.0;
        QTest::newRow("lower case")
            << QStringLiteral("retry-after") << QStringLiteral("1.5") << 1.5;
        QTest::newRow("exponent") << QStringLiteral("RETRY-AFTER") << QStringLiteral("2e1") << 20.0;
        QTest::newRow("leading blank")
            << QStringLiteral("Retry-After") << QStringLiteral(" 5") << -1.0;
        QTest::newRow("trailing text")
            << QStringLiteral("Retry-After") << QStringLiteral("5s") << -1.0;
        QTest::newRow("date") << QStringLiteral("Retry-After")
                              << QStringLiteral("Wed, 21 Oct 2026 07:28:00 GMT") << -1.0;
        QTest::newRow("other header") << QStringLiteral("Retry") << QStringLiteral("5") << -1.0;
    }

    void retryAfterReading()
    {
        QFETCH(QString, name);
        QFETCH(QString, value);
        QFETCH(double, seconds);
        // The response is built by hand so that the leading blank reaches the reader: an HTTP
        // parser strips the blanks around a header value before the client sees it. The name is
        // matched whatever its case, but the value must be a number from its first character to
        // its last.
        HTTPResponse response{429, {{name, value}}, {}};
        const auto read = APIClient::retryAfter(response);
        QCOMPARE(read.has_value(), seconds >= 0);
        if (read) {
            QCOMPARE(*read, seconds);
        }
    }

    void queryWithoutValuesHasNoQuestionMark()
    {
        Rig rig;
        const Query query{{QStringLiteral("a"), std::nullopt}, {QStringLiteral("b"), QString()}};
        auto url = rig.client->url(QStringLiteral("/x"), query);
        QVERIFY(url.ok());
        QVERIFY(!url->toString().contains(QLatin1Char('?')));
        // The key keeps the names that the address drops. A call with a and b unset is sent as /x
        // but filed as GET /x?a=&b=, so it does not share an exchange with a call that names no
        // parameter, whose key is GET /x?.
        QCOMPARE(APIClient::cacheKey(QStringLiteral("GET"), QStringLiteral("/x"), query),
                 QStringLiteral("GET /x?a=&b="));
    }

    void baseURLAndPathJoin()
    {
        MemoryTokenStore store;
        auto make = [&store](const QString &base) {
            // Only url() is called on these clients and nothing is sent, so they need no
            // transport. The store is passed by address and is declared first, so it outlives
            // them.
            return APIClient(
                QUrl(base), 20, 60, &store, [] { return QString(); }, nullptr);
        };
        const auto a = make(QStringLiteral("https://h.example/api/mobile/v1/"))
                           .url(QStringLiteral("sms/status"), {});
        const auto b = make(QStringLiteral("https://h.example/api/mobile/v1"))
                           .url(QStringLiteral("/sms/status"), {});
        QVERIFY(a.ok() && b.ok());
        // One slash must join the two parts whether the base ends with one and the path has none,
        // or the reverse. Plain URL resolution would instead drop the base's last segment v1 in
        // the second case, and its whole path too for a path that starts with a slash.
        QCOMPARE(*a, *b);
        QCOMPARE(a->toString(), QStringLiteral("https://h.example/api/mobile/v1/sms/status"));
    }

    void cacheKeySortsNames()
    {
        const Query query{{QStringLiteral("offset"), QStringLiteral("0")},
                          {QStringLiteral("limit"), QStringLiteral("50")}};
        // The names are sorted so that two calls with the same parameters in another order get the
        // same key, which is what lets them share one exchange in identicalGetsShareOneExchange. A
        // query without parameters still leaves the question mark.
        QCOMPARE(APIClient::cacheKey(QStringLiteral("GET"), QStringLiteral("/calls"), query),
                 QStringLiteral("GET /calls?limit=50&offset=0"));
        QCOMPARE(APIClient::cacheKey(QStringLiteral("GET"), QStringLiteral("/contacts"), {}),
                 QStringLiteral("GET /contacts?"));
    }

    void pathSegments_data()
    {
        QTest::addColumn<QString>("identifier");
        // An empty expected value means that the identifier must be refused.
        QTest::addColumn<QString>("encoded");
        QTest::newRow("plain") << QStringLiteral("42") << QStringLiteral("42");
        QTest::newRow("slash") << QStringLiteral("a/b") << QStringLiteral("a%2Fb");
        QTest::newRow("dot dot slash")
            << QStringLiteral("../admin") << QStringLiteral("..%2Fadmin");
        QTest::newRow("question") << QStringLiteral("a?b=1") << QStringLiteral("a%3Fb%3D1");
        QTest::newRow("hash") << QStringLiteral("a#b") << QStringLiteral("a%23b");
        // An identifier that already looks encoded is taken as plain text: each percent sign
        // becomes %25, so the server decodes it back to %2e%2e and not to two dots that climb a
        // level.
        QTest::newRow("percent") << QStringLiteral("%2e%2e") << QStringLiteral("%252e%252e");
        QTest::newRow("plus") << QStringLiteral("+1514") << QStringLiteral("%2B1514");
        QTest::newRow("space") << QStringLiteral("a b") << QStringLiteral("a%20b");
        QTest::newRow("accent") << QStringLiteral("é") << QStringLiteral("%C3%A9");
        // These three cannot be made into a segment by encoding. An empty one would leave
        // /chat/threads//messages, and dots are not changed by percent-encoding, so a URL parser
        // could resolve them away and reach another resource.
        QTest::newRow("empty") << QString() << QString();
        QTest::newRow("dot") << QStringLiteral(".") << QString();
        QTest::newRow("dot dot") << QStringLiteral("..") << QString();
    }

    void pathSegments()
    {
        QFETCH(QString, identifier);
        QFETCH(QString, encoded);
        auto path = APIPath::format(QStringLiteral("/chat/threads/{}/messages"), {identifier});
        if (encoded.isEmpty()) {
            QVERIFY(!path.ok());
            QCOMPARE(path.apiError()->code, QStringLiteral("invalid_path"));
            return;
        }
        QVERIFY(path.ok());
        QCOMPARE(*path, QStringLiteral("/chat/threads/") + encoded + QStringLiteral("/messages"));

        // And it reaches the server as that one segment.
        Rig rig;
        // The path differs with each row, so a handler answers whatever is asked instead of one
        // scripted path.
        rig.server.setHandler(
            [](const RecordedRequest &) { return ScriptedReply::json(200, "{}"); });
        QVERIFY(awaitTask(rig.get(*path)).ok());
        // The path received must equal the formatted one byte for byte: encoding it a second time
        // would turn %2F into %252F, and decoding it would split the identifier in two segments.
        QCOMPARE(rig.server.requests().first().path, path->toUtf8());
    }

    void unsafePathIsNeverSent_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("dot dot") << QStringLiteral("/contacts/../admin");
        QTest::newRow("encoded dot dot") << QStringLiteral("/contacts/%2E%2E/admin");
        QTest::newRow("dot") << QStringLiteral("/contacts/./x");
        QTest::newRow("query") << QStringLiteral("/contacts?x=1");
        QTest::newRow("fragment") << QStringLiteral("/contacts#x");
        // An empty path marks the row that tests the pattern itself and not a request.
        QTest::newRow("pattern count") << QString();
    }

    void unsafePathIsNeverSent()
    {
        QFETCH(QString, path);
        if (path.isEmpty()) {
            // Two places and one value: format must fail instead of leaving a {} in the path.
            QVERIFY(!APIPath::format(QStringLiteral("/a/{}/b/{}"), {QStringLiteral("1")}).ok());
            return;
        }
        Rig rig;
        auto result = awaitTask(rig.get(path));
        QCOMPARE(errorOf(result).code, QStringLiteral("invalid_path"));
        // The refusal comes before any exchange. The paths with dots show that the client checks
        // the path it is given, encoded dots included, and does not count on the caller having
        // used APIPath::format.
        QCOMPARE(rig.server.requests().size(), 0);
    }

    void statusErrors_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("hasServerMessage");
        QTest::newRow("500 not json")
            << 500 << QByteArray("<html>oops</html>") << QStringLiteral("http_500")
            << QStringLiteral("HTTP 500") << false;
        // The fallback http_NNN and HTTP NNN are for a body that gives neither a code nor a
        // message. As soon as the error object holds one of them, the other stays empty: here the
        // code is empty, not http_422, and in the next row the message is empty but still counts
        // as the server's.
        QTest::newRow("422 message only")
            << 422 << QByteArray("{\"error\":{\"message\":\"Bad number\"}}") << QString()
            << QStringLiteral("Bad number") << true;
        QTest::newRow("403 code only")
            << 403 << QByteArray("{\"error\":{\"code\":\"sms_disabled\"}}")
            << QStringLiteral("sms_disabled") << QString() << true;
        QTest::newRow("401 is http") << 401 << QByteArray() << QStringLiteral("http_401")
                                     << QStringLiteral("HTTP 401") << false;
        QTest::newRow("error not object")
            << 400 << QByteArray("{\"error\":\"x\"}") << QStringLiteral("http_400")
            << QStringLiteral("HTTP 400") << false;
        QTest::newRow("empty error")
            << 404 << QByteArray("{\"error\":{}}") << QStringLiteral("http_404")
            << QStringLiteral("HTTP 404") << false;
    }

    void statusErrors()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, code);
        QFETCH(QString, message);
        QFETCH(bool, hasServerMessage);
        Rig rig;
        rig.server.on("POST", "/x", ScriptedReply::json(status, body));
        // Sent without authentication so that the 401 row stays a plain HTTP error. With a
        // session, a 401 would first set off a renewal and a second attempt.
        auto result = awaitTask(rig.client->request(QStringLiteral("POST"), QStringLiteral("/x"),
                                                    {}, std::nullopt, std::nullopt, false));
        const APIError &error = errorOf(result);
        QCOMPARE(error.kind, APIError::Kind::http);
        QCOMPARE(error.status, status);
        QCOMPARE(error.code, code);
        QCOMPARE(error.message, message);
        QCOMPARE(error.serverMessage.has_value(), hasServerMessage);
        if (hasServerMessage) {
            QCOMPARE(*error.serverMessage, message);
        }
        QVERIFY(!error.retryAfter);
    }

    void rateLimitRetry_data()
    {
        QTest::addColumn<QByteArray>("retryAfter");
        QTest::addColumn<QList<double>>("sleeps");
        // Without a readable Retry-After the client waits 1 s, and a date counts as unreadable. A
        // readable one is followed up to 900 s: 5000 becomes 900.
        QTest::newRow("absent") << QByteArray() << QList<double>{1.0};
        QTest::newRow("fraction") << QByteArray("2.5") << QList<double>{2.5};
        QTest::newRow("capped") << QByteArray("5000") << QList<double>{900.0};
        // Zero and negative waits skip the sleeper altogether: the list is empty, yet the request
        // is still sent a second time.
        QTest::newRow("zero") << QByteArray("0") << QList<double>{};
        QTest::newRow("negative") << QByteArray("-3") << QList<double>{};
        QTest::newRow("http date")
            << QByteArray("Wed, 21 Oct 2026 07:28:00 GMT") << QList<double>{1.0};
    }

    void rateLimitRetry()
    {
        QFETCH(QByteArray, retryAfter);
        QFETCH(QList<double>, sleeps);
        Rig rig;
        ScriptedReply limited = ScriptedReply::json(429, "");
        if (!retryAfter.isEmpty()) {
            limited.headers.append({"retry-after", retryAfter});
        }
        // The first attempt gets the 429 and the retry gets the 200; the rig's sleeper only notes
        // the wait asked for, so the 900 s row ends at once.
        rig.server.on("GET", "/x", limited);
        rig.server.on("GET", "/x", ScriptedReply::json(200, "done"));
        auto result = awaitTask(rig.get(QStringLiteral("/x")));
        QVERIFY(result.ok());
        QCOMPARE(*result, QByteArray("done"));
        QCOMPARE(rig.server.count("GET", "/x"), 2);
        QCOMPARE(rig.sleeps, sleeps);
    }

    // The wait before a 429 retry is ruled by the service: a coarse timer may end it up to 5 %
    // early, and the service then answers 429 again. The default sleeper's timer is precise and
    // never rounds the wait down.
    void rateLimitWaitIsPrecise_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<int>("interval");
        QTest::newRow("whole seconds") << 2.0 << 2000;
        QTest::newRow("fraction") << 2.5 << 2500;
        // 1.0004 s is 1000.4 ms and a timer takes whole milliseconds. Rounding to the nearest
        // would give 1000 and wake the client before the service's limit has passed, so the result
        // must be 1001.
        QTest::newRow("part of a millisecond rounds up") << 1.0004 << 1001;
        QTest::newRow("the longest wait") << 900.0 << 900000;
        QTest::newRow("nothing") << 0.0 << 0;
    }
    void rateLimitWaitIsPrecise()
    {
        QFETCH(double, seconds);
        QFETCH(int, interval);
        QTimer timer;
        // The timer is only set up and read, and nothing here waits for it to fire, so the longest
        // wait costs the test no time.
        APIClient::prepareRetryTimer(timer, seconds);
        QCOMPARE(timer.timerType(), Qt::PreciseTimer);
        QVERIFY(timer.isSingleShot());
        QCOMPARE(timer.interval(), interval);
    }

    // The client's own sleeper, not the tests' stand-in, waits and retries.
    void defaultSleeperRetries()
    {
        Rig rig;
        // An empty function makes the client use its own sleeper again, in place of the rig's
        // recorder.
        rig.client->setSleeper({});
        ScriptedReply limited = ScriptedReply::json(429, "");
        // One millisecond keeps the test short but is not zero, since a zero wait would pass
        // without the sleeper being used at all.
        limited.headers.append({QByteArray("Retry-After"), QByteArray("0.001")});
        rig.server.on("GET", "/x", limited);
        rig.server.on("GET", "/x", ScriptedReply::json(200, "done"));
        auto result = awaitTask(rig.get(QStringLiteral("/x")));
        QVERIFY(result.ok());
        QCOMPARE(rig.server.count("GET", "/x"), 2);
        // Nothing recorded proves that the wait did not go through the rig's sleeper.
        QVERIFY(rig.sleeps.isEmpty());
    }

    // A request that changes something on the service goes out once per attempt of the
    // client: Qt's HTTP layer must not send it again when the connection closes before any
    // reply (the service may have processed it: a message would go twice, a spent refresh token
    // would end the session).
    void unrepeatableRequestsGoOutOnce_data()
    {
        QTest::addColumn<QString>("method");
        QTest::addColumn<bool>("withBody");
        QTest::addColumn<bool>("keptAlive"); // a GET first leaves a kept-alive connection
        QTest::newRow("POST with a body") << "POST" << true << false;
        QTest::newRow("POST with a body, kept-alive connection") << "POST" << true << true;
        QTest::newRow("POST without a body") << "POST" << false << false;
        QTest::newRow("POST without a body, kept-alive connection") << "POST" << false << true;
        QTest::newRow("PATCH, kept-alive connection") << "PATCH" << true << true;
    }
    void unrepeatableRequestsGoOutOnce()
    {
        QFETCH(QString, method);
        QFETCH(bool, withBody);
        QFETCH(bool, keptAlive);
        Rig rig;
        const QByteArray verb = method.toLatin1();
        ScriptedReply dropped;
        dropped.drop = true;
        rig.server.on(verb, "/sms/send", dropped);
        // The second reply is there to catch a silent resend. If Qt's layer sent the request again
        // after the drop, it would get this 200, and the call would succeed with two requests
        // counted instead of failing with one.
        rig.server.on(verb, "/sms/send", ScriptedReply::json(200, "{}"));
        rig.server.on("GET", "/warm", ScriptedReply::json(200, "{}"));
        if (keptAlive) {
            // The connection left open by this GET is the one reused next. A reused connection
            // that closes before any reply is the case in which an HTTP layer is most inclined to
            // send the request again by itself.
            QVERIFY(awaitTask(rig.get(QStringLiteral("/warm"))).ok());
        }
        const auto body = withBody ? std::optional<QJsonValue>(QJsonObject{
                                         {QStringLiteral("text"), QStringLiteral("hello")}})
                                   : std::nullopt;
        auto result = awaitTask(rig.client->request(method, QStringLiteral("/sms/send"), {}, body));
        QCOMPARE(errorOf(result), APIError::network);
        QCOMPARE(rig.server.count(verb, "/sms/send"), 1);

        // The next attempt of the client is sent, once, and succeeds.
        auto again = awaitTask(rig.client->request(method, QStringLiteral("/sms/send"), {}, body));
        // The 200 was still waiting in the script, which confirms that the first call used only
        // the dropped reply. The body is then checked too: the new attempt must carry it whole.
        QVERIFY(again.ok());
        QCOMPARE(rig.server.count(verb, "/sms/send"), 2);
        if (withBody) {
            QCOMPARE(rig.server.requests().last().json().toObject().value(QLatin1String("text")),
                     QJsonValue(QStringLiteral("hello")));
        }
    }

    void renewalGoesOutOnce()
    {
        Rig rig;
        rig.server.on("GET", "/warm", ScriptedReply::json(200, "{}"));
        QVERIFY(awaitTask(rig.get(QStringLiteral("/warm"))).ok());
        ScriptedReply dropped;
        dropped.drop = true;
        rig.server.on("POST", "/auth/refresh", dropped);
        // The renewal fails because the connection was dropped, not because the service refused
        // it. Nobody knows whether the refresh token was spent, so the session is kept, no expiry
        // is reported and the client does not try again by itself.
        QVERIFY(!awaitTask(rig.client->refresh()).ok());
        QCOMPARE(rig.server.count("POST", "/auth/refresh"), 1);
        QVERIFY(rig.client->hasSession());
        QCOMPARE(rig.expiredCalls, 0);
    }

    // The client's own retries after a 429 and a 401 are attempts of their own.
    void clientRetriesStay_data()
    {
        QTest::addColumn<int>("firstStatus");
        QTest::addColumn<int>("renewals");
        QTest::newRow("429") << 429 << 0;
        QTest::newRow("401") << 401 << 1;
    }
    void clientRetriesStay()
    {
        QFETCH(int, firstStatus);
        QFETCH(int, renewals);
        Rig rig;
        rig.server.on("POST", "/auth/refresh",
                      ScriptedReply::json(200, tokenPair("A2", "R2", 3600)));
        // Three replies in order: the status that makes the client retry, a dropped connection,
        // then a 200 that must stay unused. Two requests and a network error show that the
        // client's retry was sent once and that nothing repeated it.
        rig.server.on("POST", "/contacts", ScriptedReply::json(firstStatus, ""));
        ScriptedReply dropped;
        dropped.drop = true;
        rig.server.on("POST", "/contacts", dropped);
        rig.server.on("POST", "/contacts", ScriptedReply::json(200, "{}"));
        const QJsonObject contact{{QStringLiteral("name"), QStringLiteral("Léa")}};
        auto result = awaitTask(rig.client->request(
            QStringLiteral("POST"), QStringLiteral("/contacts"), {}, QJsonValue(contact)));
        QCOMPARE(errorOf(result), APIError::network);
        QCOMPARE(rig.server.count("POST", "/contacts"), 2);
        // A 401 costs one renewal before the retry; a 429 costs none, since the token was not
        // refused.
        QCOMPARE(rig.server.count("POST", "/auth/refresh"), renewals);
    }

    void secondRateLimitFails()
    {
        Rig rig;
        rig.server.on("GET", "/x", ScriptedReply::json(429, ""));
        auto result = awaitTask(rig.get(QStringLiteral("/x")));
        // The limit is retried once, then reported. The 1.0 is the default wait, filled in even
        // though the reply had no Retry-After, so a caller has a delay to work with.
        const APIError expected{APIError::Kind::rateLimited,    429, QStringLiteral("rate_limited"),
                                QStringLiteral("rate limited"), 1.0, std::nullopt};
        QCOMPARE(errorOf(result), expected);
        QCOMPARE(rig.server.count("GET", "/x"), 2);

        Rig withBody;
        withBody.server.on("GET", "/x",
                           ScriptedReply::error(429, QStringLiteral("slow_down"),
                                                QStringLiteral("Trop de requêtes")));
        auto second = awaitTask(withBody.get(QStringLiteral("/x")));
        // A code in the body replaces rate_limited, but the message stays the client's own; the
        // service's text goes to the server message only.
        const APIError fromBody{
            APIError::Kind::rateLimited,    429, QStringLiteral("slow_down"),
            QStringLiteral("rate limited"), 1.0, QStringLiteral("Trop de requêtes")};
        QCOMPARE(errorOf(second), fromBody);
    }

    void multipartBody()
    {
        Rig rig;
        // The 429 makes the client send the form twice, so that both attempts can be compared:
        // same parts, different boundary.
        rig.server.on("POST", "/sms/send", ScriptedReply::json(429, ""));
        rig.server.on("POST", "/sms/send", ScriptedReply::json(200, "{}"));
        // The file name tries to close its quotes and to start a header line of its own. The
        // content holds a zero byte, hence the explicit length of 5: built from the bare literal,
        // the array would stop before that byte.
        const QList<MultipartFile> files{{QStringLiteral("media"),
                                          QStringLiteral("evil\"; name=\"x\r\nX: y.png"),
                                          QStringLiteral("image/png"), QByteArray("\x89PNG\0", 5)}};
        const QJsonObject fields{{QStringLiteral("contact"), QStringLiteral("+15145550100")}};
        auto result = awaitTask(rig.client->request(
            QStringLiteral("POST"), QStringLiteral("/sms/send"), {}, fields, files));
        QVERIFY(result.ok());
        QCOMPARE(rig.server.requests().size(), 2);
        QByteArray boundaries[2];
        for (int i = 0; i < 2; ++i) {
            const RecordedRequest &sent = rig.server.requests().at(i);
            const QByteArray type = *sent.header("Content-Type");
            QVERIFY(type.startsWith("multipart/form-data; boundary=Brivane"));
            // Nine is the length of "boundary=". What follows is the 7 letters of Brivane and 32
            // more characters.
            const QByteArray boundary = type.mid(type.indexOf("boundary=") + 9);
            QCOMPARE(boundary.size(), 7 + 32);
            boundaries[i] = boundary;
            // Quotes, carriage return and line feed in the file name become %22, %0D and %0A, so
            // the name stays inside its quotes on one line and X: y.png never becomes a header.
            // The text field comes before the file, and the last boundary ends with two more
            // hyphens.
            const QByteArray expected =
                "--" + boundary + "\r\n" +
                "Content-Disposition: form-data; name=\"contact\"\r\n\r\n+15145550100\r\n" + "--" +
                boundary + "\r\n" +
                "Content-Disposition: form-data; name=\"media\"; "
                "filename=\"evil%22; name=%22x%0D%0AX: y.png\"\r\n"
                "Content-Type: image/png\r\n\r\n" +
                QByteArray("\x89PNG\0", 5) + "\r\n--" + boundary + "--\r\n";
            QCOMPARE(sent.body, expected);
        }
        // The boundary is drawn again for each attempt, so the retry is built anew and is not a
        // replay of the first bytes.
        QVERIFY(boundaries[0] != boundaries[1]);
    }

    void multipartWithoutTextFields()
    {
        const QList<MultipartFile> files{
            {QStringLiteral("f"), QStringLiteral("a.txt"), QStringLiteral("text/plain"), "hi"}};
        MemoryTokenStore store;
        APIClient client(
            QUrl(QStringLiteral("https://h.example/api")), 20, 60, &store, [] { return QString(); },
            nullptr);
        // Two bodies that must add no text part: none at all, and an object holding a number. One
        // value that is not text is enough to leave out the whole object: t, although it is text,
        // is not sent either. A part for it would make the count 2.
        for (const std::optional<QJsonValue> &json :
             {std::optional<QJsonValue>(),
              std::optional<QJsonValue>(QJsonObject{{QStringLiteral("n"), 1},
                                                    {QStringLiteral("t"), QStringLiteral("x")}})}) {
            // The request is built but not sent, so the client works here without a transport.
            auto built = client.buildRequest(QStringLiteral("POST"), QStringLiteral("/u"), {}, json,
                                             files, std::nullopt);
            QVERIFY(built.ok());
            QCOMPARE(built->body.count("Content-Disposition"), 1);
            QVERIFY(built->body.contains("name=\"f\"; filename=\"a.txt\""));
        }
    }

    void unwritableJsonIsNotSent()
    {
        Rig rig;
        const QJsonObject body{{QStringLiteral("x"), std::numeric_limits<double>::quiet_NaN()}};
        auto result =
            awaitTask(rig.client->request(QStringLiteral("POST"), QStringLiteral("/x"), {}, body));
        QVERIFY(!result.ok());
        // The failure is not an APIError, since no exchange took place; code that handles errors
        // must expect a result that failed and yet has none. NaN has no form in JSON, and the body
        // is refused before anything is sent.
        QVERIFY(!result.apiError());
        QCOMPARE(rig.server.requests().size(), 0);
        // A bare value is accepted as well as an object or an array.
        QCOMPARE(APIClient::writeJSON(QJsonValue(QStringLiteral("a"))).value(),
                 QByteArray("\"a\""));
    }

    void identicalGetsShareOneExchange()
    {
        Rig rig;
        ScriptedReply slow = ScriptedReply::json(200, "[1,2]");
        // The delay keeps the first exchange open while the others are started. With an immediate
        // reply the test could pass or fail by chance.
        slow.delayMs = 50;
        rig.server.on("GET", "/calls", slow);
        auto a =
            rig.get(QStringLiteral("/calls"), {{QStringLiteral("limit"), QStringLiteral("50")},
                                               {QStringLiteral("offset"), QStringLiteral("0")}});
        // Same parameters as the first call in another order: the sorted cache key makes them one.
        auto b =
            rig.get(QStringLiteral("/calls"), {{QStringLiteral("offset"), QStringLiteral("0")},
                                               {QStringLiteral("limit"), QStringLiteral("50")}});
        auto other =
            rig.get(QStringLiteral("/calls"), {{QStringLiteral("limit"), QStringLiteral("10")}});
        const auto ra = awaitTask(std::move(a));
        const auto rb = awaitTask(std::move(b));
        QVERIFY(awaitTask(std::move(other)).ok());
        QVERIFY(ra.ok() && rb.ok());
        QCOMPARE(*ra, QByteArray("[1,2]"));
        QCOMPARE(*rb, *ra);
        // One exchange for the first two calls and one for limit=10, which has a key of its own.
        QCOMPARE(rig.server.count("GET", "/calls"), 2);

        // Nothing is kept once the exchange is over.
        QVERIFY(awaitTask(rig.get(QStringLiteral("/calls"),
                                  {{QStringLiteral("limit"), QStringLiteral("50")},
                                   {QStringLiteral("offset"), QStringLiteral("0")}}))
                    .ok());
        // The same query asked again later makes a third request: a reply is shared only among the
        // calls waiting for it and is not a cache.
        QCOMPARE(rig.server.count("GET", "/calls"), 3);
    }

    void sharedGetSharesItsFailure()
    {
        Rig rig;
        rig.server.on("GET", "/me",
                      ScriptedReply::error(500, QStringLiteral("boom"), QStringLiteral("Boom")));
        auto a = rig.get(QStringLiteral("/me"));
        auto b = rig.get(QStringLiteral("/me"));
        const auto ra = awaitTask(std::move(a));
        const auto rb = awaitTask(std::move(b));
        QCOMPARE(errorOf(ra).code, QStringLiteral("boom"));
        // The second caller gets the first one's whole error, not a general failure, and does not
        // send the request again for itself.
        QCOMPARE(errorOf(rb), errorOf(ra));
        QCOMPARE(rig.server.count("GET", "/me"), 1);
    }

    void onlyBodylessGetsAreShared_data()
    {
        QTest::addColumn<QString>("method");
        QTest::addColumn<bool>("withJson");
        QTest::addColumn<bool>("withFiles");
        QTest::newRow("get with json") << QStringLiteral("GET") << true << false;
        QTest::newRow("get with files") << QStringLiteral("GET") << false << true;
        QTest::newRow("post") << QStringLiteral("POST") << false << false;
        // The method is compared as written: only GET in capitals is shared.
        QTest::newRow("lower-case get") << QStringLiteral("get") << false << false;
    }

    void onlyBodylessGetsAreShared()
    {
        QFETCH(QString, method);
        QFETCH(bool, withJson);
        QFETCH(bool, withFiles);
        Rig rig;
        rig.server.setHandler([](const RecordedRequest &) {
            ScriptedReply reply = ScriptedReply::json(200, "{}");
            reply.delayMs = 30;
            return reply;
        });
        // An empty object and an empty list of files still count as a body, because the optional
        // holds a value. What matters is whether one was given, not whether it has content.
        auto send = [&] {
            return rig.client->request(
                method, QStringLiteral("/x"), {},
                withJson ? std::optional<QJsonValue>(QJsonObject{}) : std::nullopt,
                withFiles ? std::optional<QList<MultipartFile>>(QList<MultipartFile>{})
                          : std::nullopt);
        };
        auto a = send();
        auto b = send();
        QVERIFY(awaitTask(std::move(a)).ok());
        QVERIFY(awaitTask(std::move(b)).ok());
        QCOMPARE(rig.server.requests().size(), 2);
    }

    void oneRenewalForConcurrentCallers()
    {
        // 30 s of life left is under the 60 s margin, so each of the three requests needs a
        // renewal before it can leave. The reply's delay keeps that renewal open until all three
        // are waiting for it.
        Rig rig(30.0);
        ScriptedReply renewed = ScriptedReply::json(200, tokenPair("A2", "R2", 3600));
        renewed.delayMs = 30;
        rig.server.on("POST", "/auth/refresh", renewed);
        rig.server.setHandler([](const RecordedRequest &request) -> std::optional<ScriptedReply> {
            if (request.path.startsWith("/item/")) {
                return ScriptedReply::json(200, "{}");
            }
            return std::nullopt;
        });
        auto a = rig.get(QStringLiteral("/item/1"));
        auto b = rig.get(QStringLiteral("/item/2"));
        auto c = rig.client->request(QStringLiteral("POST"), QStringLiteral("/item/3"));
        QVERIFY(awaitTask(std::move(a)).ok());
        QVERIFY(awaitTask(std::move(b)).ok());
        QVERIFY(awaitTask(std::move(c)).ok());
        QCOMPARE(rig.server.count("POST", "/auth/refresh"), 1);
        // The renewal is first in the record because no request may leave with the old token. It
        // carries the refresh token in its body and no Authorization header.
        const RecordedRequest &refresh = rig.server.requests().first();
        QCOMPARE(refresh.path, QByteArray("/auth/refresh"));
        QCOMPARE(refresh.body, QByteArray("{\"refresh_token\":\"R1\"}"));
        QVERIFY(!refresh.header("Authorization"));
        int items = 0;
        for (const RecordedRequest &request : rig.server.requests()) {
            if (request.path.startsWith("/item/")) {
                ++items;
                QCOMPARE(request.header("Authorization"), QByteArray("Bearer A2"));
            }
        }
        QCOMPARE(items, 3);
        QCOMPARE(rig.store.peek()->accessToken, QStringLiteral("A2"));
        // The expiry can be compared exactly because the rig's clock moves only when a test
        // advances it.
        QCOMPARE(rig.store.peek()->accessExpiresAt, rig.clock.now().addSecs(3600));
    }

    void renewalMargin_data()
    {
        QTest::addColumn<double>("expiresIn");
        QTest::addColumn<int>("renewals");
        // The margin includes its limit: with 61 s left the token is still used, with 60 s it is
        // renewed first.
        QTest::newRow("61 s") << 61.0 << 0;
        QTest::newRow("60 s") << 60.0 << 1;
        QTest::newRow("expired") << -5.0 << 1;
        QTest::newRow("0 s") << 0.0 << 1;
    }

    void renewalMargin()
    {
        QFETCH(double, expiresIn);
        QFETCH(int, renewals);
        Rig rig(expiresIn);
        rig.server.on("POST", "/auth/refresh",
                      ScriptedReply::json(200, tokenPair("A2", "R2", 3600)));
        rig.server.on("GET", "/x", ScriptedReply::json(200, "{}"));
        QVERIFY(awaitTask(rig.get(QStringLiteral("/x"))).ok());
        QCOMPARE(rig.server.count("POST", "/auth/refresh"), renewals);
    }

    void refreshIfNeeded()
    {
        // Without a session there is nothing to renew, and that is a success: a caller may ask at
        // any time without checking first.
        Rig none(std::nullopt);
        QVERIFY(awaitTask(none.client->refreshIfNeeded(300)).ok());
        QCOMPARE(none.server.requests().size(), 0);

        // The margin given here replaces the usual 60 s: 301 s left is enough, 300 s is not.
        Rig later(301.0);
        QVERIFY(awaitTask(later.client->refreshIfNeeded(300)).ok());
        QCOMPARE(later.server.requests().size(), 0);

        Rig soon(300.0);
        soon.server.on("POST", "/auth/refresh",
                       ScriptedReply::json(200, tokenPair("A2", "R2", 3600)));
        QVERIFY(awaitTask(soon.client->refreshIfNeeded(300)).ok());
        QCOMPARE(soon.client->tokens()->accessToken, QStringLiteral("A2"));
    }

    void retryAfter401UsesTokenRenewedMeanwhile()
    {
        Rig rig;
        rig.server.setHandler([](const RecordedRequest &request) -> std::optional<ScriptedReply> {
            if (request.path != "/x") {
                return std::nullopt;
            }
            if (request.header("Authorization") == QByteArray("Bearer A1")) {
                ScriptedReply refused = ScriptedReply::json(401, "");
                // The refusal of A1 is held back 100 ms, so that the renewal started below ends
                // first. When the 401 arrives, the client already holds A2.
                refused.delayMs = 100;
                return refused;
            }
            return ScriptedReply::json(200, "ok");
        });
        rig.server.on("POST", "/auth/refresh",
                      ScriptedReply::json(200, tokenPair("A2", "R2", 3600)));
        auto request = rig.get(QStringLiteral("/x"));
        QVERIFY(awaitTask(rig.client->refresh()).ok());
        auto result = awaitTask(std::move(request));
        QVERIFY(result.ok());
        // The client has to compare the token that was refused with the one it holds now. They
        // differ, so it retries with A2 at once. A second renewal would be useless, and would
        // spend R2 for nothing.
        QCOMPARE(rig.server.count("POST", "/auth/refresh"), 1);
        QCOMPARE(rig.server.requests().last().header("Authorization"), QByteArray("Bearer A2"));
    }

    void second401IsFinal()
    {
        Rig rig;
        // The same 401 answers both attempts: A1 is refused, the client renews once, A2 is refused
        // too, and that error is returned. Without this stop, a resource closed to the user would
        // make the client renew without end.
        rig.server.on("GET", "/x", ScriptedReply::json(401, ""));
        rig.server.on("POST", "/auth/refresh",
                      ScriptedReply::json(200, tokenPair("A2", "R2", 3600)));
        auto result = awaitTask(rig.get(QStringLiteral("/x")));
        const APIError &error = errorOf(result);
        QCOMPARE(error.kind, APIError::Kind::http);
        QCOMPARE(error.status, 401);
        QCOMPARE(rig.server.count("GET", "/x"), 2);
        QCOMPARE(rig.server.count("POST", "/auth/refresh"), 1);
        QCOMPARE(rig.server.requests().last().header("Authorization"), QByteArray("Bearer A2"));
        // A resource that refuses a fresh token does not end the session; only a refused renewal
        // does.
        QVERIFY(rig.client->hasSession());
        QCOMPARE(rig.expiredCalls, 0);
    }

    void unauthenticated401IsNotRetried()
    {
        Rig rig;
        rig.server.on("POST", "/auth/login",
                      ScriptedReply::error(401, QStringLiteral("invalid_credentials"), QString()));
        auto result =
            awaitTask(rig.client->request(QStringLiteral("POST"), QStringLiteral("/auth/login"), {},
                                          QJsonObject{}, std::nullopt, false));
        QCOMPARE(errorOf(result).status, 401);
        QCOMPARE(errorOf(result).code, QStringLiteral("invalid_credentials"));
        // A wrong password at sign-in has nothing to do with the stored session, so the 401 goes
        // straight to the caller with the service's code, without renewal or retry.
        QCOMPARE(rig.server.requests().size(), 1);
    }

    void refusedRenewalEndsSessionOnce_data()
    {
        QTest::addColumn<int>("status");
        QTest::newRow("401") << 401;
        QTest::newRow("403") << 403;
    }

    void refusedRenewalEndsSessionOnce()
    {
        QFETCH(int, status);
        // With 10 s left, all five requests wait for one renewal, and its refusal reaches them
        // together. The report of the end must still be made once, not five times.
        Rig rig(10.0);
        ScriptedReply refused = ScriptedReply::error(status, QStringLiteral("revoked"),
                                                     QStringLiteral("Device revoked"));
        refused.delayMs = 20;
        rig.server.on("POST", "/auth/refresh", refused);
        // The tasks are moved into the list and out again, never copied, hence a std::vector.
        std::vector<QCoro::Task<APIResult<QByteArray>>> tasks;
        for (int i = 0; i < 5; ++i) {
            tasks.push_back(
                rig.client->request(QStringLiteral("POST"), QStringLiteral("/item/%1").arg(i)));
        }
        for (auto &task : tasks) {
            auto result = awaitTask(std::move(task));
            QCOMPARE(errorOf(result), APIError::sessionExpired(QStringLiteral("Device revoked")));
        }
        QCOMPARE(rig.expiredCalls, 1);
        QCOMPARE(rig.server.count("POST", "/auth/refresh"), 1);
        QVERIFY(!rig.store.peek());
        QVERIFY(!rig.client->hasSession());

        // A later request fails without a session and reports nothing more.
        auto after = awaitTask(rig.get(QStringLiteral("/x")));
        // Callers can tell the two apart: the requests caught by the refusal get session_expired
        // with the service's text, those made afterwards get noSession.
        QCOMPARE(errorOf(after), APIError::noSession());
        QCOMPARE(rig.expiredCalls, 1);

        // A new session arms the report again.
        rig.client->setTokens(QStringLiteral("B1"), QStringLiteral("S1"), 10);
        // The new session lasts 10 s, under the margin, so this request renews at once, meets the
        // same scripted refusal and brings the count of reports to 2.
        QCOMPARE(errorOf(awaitTask(rig.get(QStringLiteral("/y")))).code,
                 QStringLiteral("session_expired"));
        QCOMPARE(rig.expiredCalls, 2);
    }

    void otherRenewalFailuresKeepTheSession()
    {
        Rig rig(10.0);
        rig.server.on("POST", "/auth/refresh", ScriptedReply::json(500, ""));
        // A renewal that fails with a server error says nothing about the refresh token. The
        // waiting request gets that error as its own, and the session stays for a later attempt.
        QCOMPARE(errorOf(awaitTask(rig.get(QStringLiteral("/x")))).code,
                 QStringLiteral("http_500"));
        QVERIFY(rig.client->hasSession());
        QCOMPARE(rig.expiredCalls, 0);

        Rig garbled(10.0);
        // The reply lacks the refresh token and the lifetime. The client must take the pair whole
        // or not at all: keeping A2 alone would leave it with a token it does not know how to
        // renew, so A1 stays.
        garbled.server.on("POST", "/auth/refresh",
                          ScriptedReply::json(200, "{\"access_token\":\"A2\"}"));
        auto result = awaitTask(garbled.get(QStringLiteral("/x")));
        QVERIFY(!result.ok());
        QVERIFY(!result.apiError());
        QCOMPARE(garbled.client->tokens()->accessToken, QStringLiteral("A1"));
    }

    void clearedSessionFailsWithoutReport()
    {
        Rig rig;
        rig.client->clearTokens();
        auto result = awaitTask(rig.get(QStringLiteral("/x")));
        QCOMPARE(errorOf(result), APIError::noSession());
        // The user signed out, so this is not an expiry: the request fails before anything is
        // sent, and no report is made.
        QCOMPARE(rig.expiredCalls, 0);
        QCOMPARE(rig.server.requests().size(), 0);
        QVERIFY(!rig.store.peek());
    }

    void storeIsReadOnce()
    {
        Rig rig;
        // Making the client does not touch the store. The first question about the session reads
        // it, and the next is answered from memory.
        QCOMPARE(rig.store.loadCount(), 0);
        QVERIFY(rig.client->hasSession());
        QVERIFY(rig.client->hasSession());
        QCOMPARE(rig.store.loadCount(), 1);
    }

    void staleRenewalAfterSignOutChangesNothing()
    {
        Rig rig(10.0);
        ScriptedReply renewed = ScriptedReply::json(200, tokenPair("A2", "R2", 3600));
        renewed.delayMs = 300;
        rig.server.on("POST", "/auth/refresh", renewed);
        auto request = rig.get(QStringLiteral("/x"));
        // The sign-out must happen while the renewal is open, so the test waits until the server
        // has seen it. The 300 ms delay then leaves time to clear the tokens before the reply.
        QTRY_COMPARE(rig.server.count("POST", "/auth/refresh"), 1);
        rig.client->clearTokens();
        auto result = awaitTask(std::move(request));
        // The renewal did succeed, but for a session that is gone: A2 must be neither stored nor
        // used, and the waiting request is not sent. Otherwise a late reply would sign the user in
        // again.
        QCOMPARE(errorOf(result), APIError::noSession());
        QVERIFY(!rig.client->hasSession());
        QVERIFY(!rig.store.peek());
        QCOMPARE(rig.server.count("GET", "/x"), 0);
    }

    void staleRefusalDoesNotEndNewerSession()
    {
        Rig rig(10.0);
        ScriptedReply refused = ScriptedReply::json(401, "");
        refused.delayMs = 300;
        rig.server.on("POST", "/auth/refresh", refused);
        auto request = rig.get(QStringLiteral("/x"));
        QTRY_COMPARE(rig.server.count("POST", "/auth/refresh"), 1);
        // A new session replaces the old one while the old one's renewal is still open. The 401
        // about to arrive concerns R1 and not S1, so it may fail the old request but must not
        // clear B1 nor report an expiry.
        rig.client->setTokens(QStringLiteral("B1"), QStringLiteral("S1"), 3600);
        QVERIFY(!awaitTask(std::move(request)).ok());
        QCOMPARE(rig.expiredCalls, 0);
        QCOMPARE(rig.client->tokens()->accessToken, QStringLiteral("B1"));
        QCOMPARE(rig.store.peek()->accessToken, QStringLiteral("B1"));

        // The newer session gets its own renewal, not the old one's.
        rig.server.replace("POST", "/auth/refresh",
                           ScriptedReply::json(200, tokenPair("B2", "S2", 3600)));
        rig.server.on("GET", "/y", ScriptedReply::json(200, "{}"));
        // The new token had 3600 s; 10 s are left after this, under the margin, so the next
        // request must renew. If the client still held the old, refused renewal, the request would
        // fail with it.
        rig.clock.advance(3590);
        QVERIFY(awaitTask(rig.get(QStringLiteral("/y"))).ok());
        QCOMPARE(rig.server.requests().last().header("Authorization"), QByteArray("Bearer B2"));
    }

    void hardTimeoutWhileBytesFlow()
    {
        // The limit is 0.3 s, and the reply sends bytes slowly but steadily. A timeout that starts
        // again with each byte received, as Qt's transfer timeout does, would not fire here.
        Rig rig(3600.0, 0.3);
        ScriptedReply drip = ScriptedReply::json(200, "");
        drip.dripMs = 50;
        drip.dripBytes = 200;
        rig.server.on("GET", "/slow", drip);
        QElapsedTimer elapsed;
        elapsed.start();
        auto result = awaitTask(rig.get(QStringLiteral("/slow")));
        QCOMPARE(errorOf(result), APIError::timeout);
        QVERIFY2(elapsed.elapsed() < 3000, "the limit bounds the whole exchange");
    }

    // A body past the cap is not read: the exchange ends with its own error, whether the reply
    // announces its length or never ends, and the service never gets to send much more.
    void replyPastTheCapIsRefused_data()
    {
        // Number of bytes sent after the opening bracket; -1 stands for a reply that announces no
        // length and does not end.
        QTest::addColumn<qint64>("filler");
        QTest::newRow("announced, four times the cap") << HTTPTransport::maxReplyBytes * 4;
        // The bracket counts as well: one byte plus a filler of the cap's size is one byte too
        // many.
        QTest::newRow("one byte past the cap") << HTTPTransport::maxReplyBytes;
        QTest::newRow("without length nor end") << qint64(-1);
    }
    void replyPastTheCapIsRefused()
    {
        QFETCH(qint64, filler);
        // A limit of 600 s keeps the timeout out of the way, so that only the size can end the
        // exchange.
        Rig rig(3600.0, 600.0);
        ScriptedReply huge = ScriptedReply::json(200, "[");
        huge.streamBytes = filler;
        rig.server.on("GET", "/contacts", huge);
        const auto result = awaitTask(rig.get(QStringLiteral("/contacts")));
        QCOMPARE(errorOf(result), APIError::replyTooLarge(200));
        // Some bytes are already in the buffers between server and client when the client stops
        // reading, so the bound is twice the cap and not the cap itself. It is still well under
        // the four times announced in the first row.
        QVERIFY2(rig.server.streamedBytes() < 2 * HTTPTransport::maxReplyBytes,
                 qPrintable(QString::number(rig.server.streamedBytes())));
        // The translation function returns the key it is given, so the test checks which text is
        // chosen and not its wording in a language.
        const QString text =
            APIErrorText::message(result.failure(), [](const QString &key) { return key; });
        QCOMPARE(text, QStringLiteral("errors.reply_too_large"));
    }

    void replyOfTheCapIsRead()
    {
        Rig rig(3600.0, 600.0);
        ScriptedReply whole = ScriptedReply::json(200, "[");
        // One bracket and a filler one byte short of the cap make a body of exactly the cap, which
        // must still be read whole: the cap is the largest size allowed.
        whole.streamBytes = HTTPTransport::maxReplyBytes - 1;
        rig.server.on("GET", "/contacts", whole);
        const auto result = awaitTask(rig.get(QStringLiteral("/contacts")));
        QVERIFY(result.ok());
        QCOMPARE(result->size(), HTTPTransport::maxReplyBytes);
    }

    void silentServerTimesOut()
    {
        Rig rig(3600.0, 0.2);
        ScriptedReply never = ScriptedReply::json(200, "{}");
        // The server would answer after a minute, far beyond the 0.2 s limit, so the limit also
        // has to work when not one byte has come.
        never.delayMs = 60000;
        rig.server.on("GET", "/silent", never);
        QCOMPARE(errorOf(awaitTask(rig.get(QStringLiteral("/silent")))), APIError::timeout);
    }

    // A client that goes with its service (the loopback rig torn down while a request waits)
    // leaves nothing behind: its limit on that request ends with it, and never resumes the
    // request inside the client that is gone.
    void limitEndsWithItsClient()
    {
        // Held by a pointer so that the test can destroy it in the middle of a request.
        auto rig = std::make_unique<Rig>(3600.0, 0.2);
        ScriptedReply never = ScriptedReply::json(200, "{}");
        never.delayMs = 60000;
        rig->server.on("GET", "/silent", never);
        bool ended = false;
        // The rig and the flag are parameters, not captures: a coroutine keeps its parameters in
        // its own frame, while the captures would die with this temporary lambda at the end of the
        // statement.
        auto waiting = [](Rig &rig, bool &ended) -> QCoro::Task<> {
            co_await rig.get(QStringLiteral("/silent"));
            ended = true;
        }(*rig, ended);
        // The request must have reached the server before the rig goes, or there would be no
        // running limit to test.
        QTRY_COMPARE(rig->server.count("GET", "/silent"), 1);
        rig.reset();
        // Past the limit the request had.
        bool past = false;
        // 600 ms is three times the limit of 0.2 s. A limit left running would have fired by then
        // and resumed the coroutine, which would set the flag or touch the destroyed client.
        QTimer::singleShot(600, [&past] { past = true; });
        QTRY_VERIFY(past);
        QVERIFY(!ended);
    }

    void noServerIsANetworkError()
    {
        Rig rig;
        QUrl closed = rig.server.baseURL();
        {
            // Listening on port 0 makes the system pick a free port. The probe closes at the end
            // of this block, so a connection to that port finds nobody listening.
            QTcpServer probe;
            QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
            closed.setPort(probe.serverPort());
        }
        APIClient client(
            closed, 5, 60, &rig.store, [] { return QString(); }, rig.transport.get());
        QCOMPARE(errorOf(awaitTask(client.request(QStringLiteral("GET"), QStringLiteral("/x")))),
                 APIError::network);
    }

    void untrustedServerIsANetworkError()
    {
        HttpsFixture stranger(TestCertificates::unknown());
        QVERIFY(stranger.start());
        // A good reply is ready, so that a client which accepted the certificate would succeed and
        // fail the test.
        stranger.on("GET", "/x", ScriptedReply::json(200, "{}"));
        Rig rig;
        APIClient client(
            stranger.baseURL(), 5, 60, &rig.store, [] { return QString(); }, rig.transport.get());
        QCOMPARE(errorOf(awaitTask(client.request(QStringLiteral("GET"), QStringLiteral("/x")))),
                 APIError::network);
        // The exchange stops during the TLS handshake, before the request and its token are sent.
        // The caller sees the same network error as when no server answers.
        QCOMPARE(stranger.requests().size(), 0);
    }
};

QTEST_GUILESS_MAIN(TestAPIClient)
#include "tst_api_client.moc"
