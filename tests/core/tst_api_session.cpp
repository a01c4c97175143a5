/*
 * Drives the API client's sign-in, device and profile calls against a scripted server, checking
 * what was sent as well as what came back. Each test builds its own rig, so tokens, clock and
 * recorded requests never carry over between tests. Replies are scripted before the call that
 * needs them, and awaitTask then waits for the call's result.
 */
#include "api/api_client.h"
#include "async_test.h"
#include "client_rig.h"
#include "fake_clock.h"
#include "https_fixture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QTest>

#include <memory>

namespace {

// Serves both login and pairing. Its tokens differ from the A1 a signed-in rig starts with, so a
// test can tell new tokens from kept ones. The client has to accept the extra scope member.
const QByteArray pairReply =
    "{\"access_token\":\"A9\",\"refresh_token\":\"R9\",\"expires_in\":900,\"scope\":\"x\"}";

// The types are mixed on purpose: extension is a number but is expected as the text "204", and
// sms.enabled is the text "1" but is expected as true. The voicemail object is empty and there is
// no chat object, two cases that must decode differently.
const QByteArray meReply = R"({"account":{"id":77,"username":"jdoe","name":"Jeanne Doe",
"extension":204,"caller_id_number":"+15145550100","tenant_name":" ACME "},
"sip":{"server":"sip.example","port":5061,"username":"u204","password":"pw"},
"sms":{"enabled":"1","did":"+15145550199"},"voicemail":{}})";

// Passing false gives the base no value, and the client then starts without a session.
struct Rig : ClientRig {
    explicit Rig(bool signedIn = true)
        : ClientRig(signedIn ? std::optional<double>(3600.0) : std::nullopt)
    {}
};

} // namespace

class TestAPISession : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void loginSendsSixMembersAndStoresTokens()
    {
        Rig rig(false);
        rig.server.on("POST", "/auth/login", ScriptedReply::json(200, pairReply));
        // The password is a null QString; it must still be sent, as an empty JSON string, not
        // dropped or written as null.
        auto result =
            awaitTask(rig.client->login(QStringLiteral("jdoe@acme"), QString(),
                                        QStringLiteral("dev-uuid"), QStringLiteral("Bureau")));
        QVERIFY(result.ok());
        const RecordedRequest &sent = rig.server.requests().first();
        QCOMPARE(sent.method, QByteArray("POST"));
        QVERIFY(!sent.header("Authorization"));
        // The comparison is byte for byte, so it also fixes the compact form and the alphabetical
        // order of the members.
        QCOMPARE(sent.body, QByteArray("{\"account\":\"jdoe@acme\",\"app_version\":\"1.0.12\","
                                       "\"device_name\":\"Bureau\",\"device_uuid\":\"dev-uuid\","
                                       "\"password\":\"\",\"platform\":\"ios\"}"));
        QCOMPARE(rig.store.peek()->accessToken, QStringLiteral("A9"));
        // Expiry is the rig clock's time plus the 900 seconds of expires_in. The exact match
        // relies on that clock not moving between the reply and this line.
        QCOMPARE(rig.store.peek()->accessExpiresAt, rig.clock.now().addSecs(900));
        QVERIFY(rig.client->hasSession());
    }

    void pairSendsFiveMembers()
    {
        Rig rig(false);
        rig.server.on("POST", "/auth/pair", ScriptedReply::json(200, pairReply));
        QVERIFY(awaitTask(rig.client->pair(QStringLiteral("ABCDE12345"), QStringLiteral("u"),
                                           QStringLiteral("n")))
                    .ok());
        const QJsonObject body = rig.server.requests().first().json().toObject();
        // QJsonObject returns its keys sorted, so the expected list must stay alphabetical.
        QCOMPARE(body.keys(),
                 (QStringList{"app_version", "code", "device_name", "device_uuid", "platform"}));
        QCOMPARE(body.value(QLatin1String("code")).toString(), QStringLiteral("ABCDE12345"));
        QCOMPARE(rig.client->tokens()->refreshToken, QStringLiteral("R9"));
    }

    // A 401 on sign-in is a final answer: one recorded request shows that the client neither
    // repeated it nor tried to renew tokens first.
    void refusedSignInIsNotRetried()
    {
        Rig rig(false);
        rig.server.on("POST", "/auth/login",
                      ScriptedReply::error(401, QStringLiteral("invalid_credentials"),
                                           QStringLiteral("Mot de passe invalide")));
        auto result = awaitTask(rig.client->login(QStringLiteral("a"), QStringLiteral("b"),
                                                  QStringLiteral("c"), QStringLiteral("d")));
        QVERIFY(!result.ok());
        QCOMPARE(result.apiError()->status, 401);
        QCOMPARE(result.apiError()->code, QStringLiteral("invalid_credentials"));
        QCOMPARE(rig.server.requests().size(), 1);
        QVERIFY(!rig.client->hasSession());
    }

    void badTokenReplyKeepsEarlierTokens()
    {
        Rig rig(true);
        // The reply has no expires_in, so it can't be decoded. The tokens must be replaced only
        // after the whole reply is read, or the working session would be lost; both the client's
        // copy and the store must still hold A1.
        rig.server.on("POST", "/auth/pair",
                      ScriptedReply::json(200, "{\"access_token\":\"X\",\"refresh_token\":\"Y\"}"));
        auto result = awaitTask(rig.client->pair(QStringLiteral("ABCDE12345"), QStringLiteral("u"),
                                                 QStringLiteral("n")));
        QVERIFY(!result.ok());
        QCOMPARE(*result.apiError(), APIError::decode());
        QCOMPARE(rig.client->tokens()->accessToken, QStringLiteral("A1"));
        QCOMPARE(rig.store.peek()->accessToken, QStringLiteral("A1"));
    }

    void deviceRegistrationBody()
    {
        Rig rig;
        // The body isn't JSON, yet the call succeeds: the status decides and the body goes unread.
        rig.server.on("POST", "/devices", ScriptedReply::json(201, "not json at all"));
        QVERIFY(awaitTask(rig.client->registerDevice(QStringLiteral("Poste de Jeanne"))).ok());
        const RecordedRequest &sent = rig.server.requests().first();
        QCOMPARE(sent.header("Authorization"), QByteArray("Bearer A1"));
        // A missing push token is written as an explicit null, not left out.
        QCOMPARE(sent.body, QByteArray("{\"app_version\":\"1.0.12\",\"device_name\":\"Poste de "
                                       "Jeanne\",\"push_token\":null}"));
    }

    // An empty 204 and a 200 carrying HTML both count as success. The calls are awaited one after
    // the other, so request 0 is the logout and request 1 the device removal.
    void bodilessOperationsIgnoreTheirReply()
    {
        Rig rig;
        rig.server.on("POST", "/auth/logout", ScriptedReply::json(204, ""));
        rig.server.on("DELETE", "/devices", ScriptedReply::json(200, "<html>ok</html>"));
        QVERIFY(awaitTask(rig.client->logout()).ok());
        QVERIFY(awaitTask(rig.client->unregisterDevice()).ok());
        QCOMPARE(rig.server.requests().at(0).header("Authorization"), QByteArray("Bearer A1"));
        QVERIFY(rig.server.requests().at(1).body.isEmpty());
        // Signing out on the service leaves the local session to the caller.
        QVERIFY(rig.client->hasSession());
    }

    void withoutSessionNothingIsSent()
    {
        Rig rig(false);
        // The client answers with the no-session error by itself, before anything reaches the
        // server.
        auto result = awaitTask(rig.client->logout());
        QCOMPARE(*result.apiError(), APIError::noSession());
        QVERIFY(rig.server.requests().isEmpty());
    }

    void meIsSharedAndDecoded()
    {
        Rig rig;
        ScriptedReply reply = ScriptedReply::json(200, meReply);
        // The delay keeps the first request open while the second call is made. Both calls start
        // before either is awaited, so the second can join the first, and the server counts one
        // GET.
        reply.delayMs = 30;
        rig.server.on("GET", "/me", reply);
        auto a = rig.client->me();
        auto b = rig.client->me();
        const auto first = awaitTask(std::move(a));
        const auto second = awaitTask(std::move(b));
        QVERIFY(first.ok() && second.ok());
        QCOMPARE(rig.server.count("GET", "/me"), 1);
        for (const auto *me : {&*first, &*second}) {
            QCOMPARE(me->account.id, 77);
            QCOMPARE(me->account.extensionNumber, QStringLiteral("204"));
            QCOMPARE(me->account.smsEnabled, true);
            // An empty voicemail object means false, while the absent chat object leaves its value
            // unset; callers can tell "off" from "not stated".
            QCOMPARE(me->account.voicemailEnabled, std::optional<bool>(false));
            QVERIFY(!me->account.chatEnabled);
            QCOMPARE(me->sipServer, QStringLiteral("sip.example"));
            QCOMPARE(me->sipPort, 5061);
            QCOMPARE(me->sipPassword, QStringLiteral("pw"));
        }
    }

    void unreadableMeIsTheDecodeError()
    {
        Rig rig;
        // The id is text instead of a number and the sip object is empty. The caller must get the
        // decode error, not a partly filled profile.
        rig.server.on("GET", "/me",
                      ScriptedReply::json(200, "{\"account\":{\"id\":\"77\"},\"sip\":{}}"));
        auto result = awaitTask(rig.client->me());
        QCOMPARE(*result.apiError(), APIError::decode());
    }
};

// Creates the core application, without a GUI, whose event loop the network replies depend on.
QTEST_GUILESS_MAIN(TestAPISession)
#include "tst_api_session.moc"
