// Sign-in by pairing code and by account, pairing links and QR codes, and "tel" links.
#include "app_harness.h"
#include "fake_service.h"
#include "rules/phone_rules.h"

#include <QFile>
#include <QSignalSpy>
#include <QTest>

namespace {

// The order of the members matters. They are built in declaration order, and h takes the raw
// client pointer out of rig, so rig has to exist first. It is also destroyed last, which keeps
// that pointer valid for as long as h lives.
struct SignedOut {
    SignedOut() : rig(false), h(nullptr, rig.client.get()) {}
    // Exact match on both method and path, in the order the server recorded them. No match gives
    // an empty list, so a test can check that a request was not made as well as how often it was.
    QList<RecordedRequest> requests(const QByteArray &method, const QByteArray &path) const
    {
        QList<RecordedRequest> found;
        for (const RecordedRequest &r : rig.server.requests()) {
            if (r.method == method && r.path == path)
                found << r;
        }
        return found;
    }
    // The whole command lines are returned, not the bare numbers. Comparing the result with a list
    // therefore checks the numbers, their order and the absence of further calls in one step.
    QStringList placed() const { return h.sip.commands.filter(QStringLiteral("place ")); }
    // One pass is not enough when the work it runs queues more work. Five passes follow such a
    // chain a few steps, but they do not wait for time to go by: results that may come later are
    // checked with QTRY_COMPARE instead.
    void settle()
    {
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }
    ServiceRig rig;
    AppHarness h;
};

// Expected messages are looked up by key, so the tests hold which message is shown and not its
// wording.
QString fr(const char *key)
{
    return AppHarness::text(key);
}

} // namespace

// Qt Test runs a slot once per row of the slot with the same name plus "_data". Each run builds
// its own SignedOut, so no server script, clock or session carries over from one row to the next.
class TestAppModelSignIn : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // An empty "sent" means the code is refused. Otherwise blanks and hyphens are dropped, letters
    // go to upper case and the ten characters are grouped five and five: "ab-cde-123-45" becomes
    // "abcde12345", then "ABCDE-12345". Nine and eleven characters sit on either side of the
    // accepted length.
    void pairingCode_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("sent");
        QTest::newRow("lower case with a blank") << "abcde 12345"
                                                 << "ABCDE-12345";
        QTest::newRow("hyphens") << "ab-cde-123-45"
                                 << "ABCDE-12345";
        QTest::newRow("displayed form") << "XYZ12-9QW3E"
                                        << "XYZ12-9QW3E";
        QTest::newRow("nine") << "abcde1234"
                              << "";
        QTest::newRow("eleven") << "abcde123456"
                                << "";
        QTest::newRow("empty") << ""
                               << "";
    }
    void pairingCode()
    {
        QFETCH(QString, typed);
        QFETCH(QString, sent);
        SignedOut s;
        // The spy is set up before the submit, because a change made while the code is being sent
        // would otherwise be missed.
        QSignalSpy busy(&s.h.model.session(), &SessionState::busyChanged);
        QCoro::waitFor(s.h.model.submitCode(typed));
        s.settle();
        const QList<RecordedRequest> pairs = s.requests("POST", "/auth/pair");
        // A malformed code is refused before the network. The whole request log has to be empty,
        // not just the pairing path, and busy must not even flicker.
        if (sent.isEmpty()) {
            QVERIFY(s.rig.server.requests().isEmpty());
            QCOMPARE(s.h.model.session().banner(),
                     std::optional<QString>(fr("errors.invalid_code")));
            QCOMPARE(busy.count(), 0);
            QVERIFY(!s.h.model.session().signedIn());
            return;
        }
        QCOMPARE(pairs.size(), 1);
        const QJsonObject body = pairs.first().json().toObject();
        QCOMPARE(body[QLatin1String("code")].toString(), sent);
        QCOMPARE(body[QLatin1String("device_name")].toString(), QStringLiteral("Office-3"));
        // The identifier sent is the one kept in the secrets store, so the server can tie the
        // pairing to the same device later on.
        QCOMPARE(body[QLatin1String("device_uuid")].toString(),
                 s.h.secrets.string(QStringLiteral("device_id")).value_or(QString()));
        QVERIFY(s.h.model.session().signedIn());
        // Two changes are busy going up and coming down. The line after it makes sure that the
        // last one was the fall.
        QCOMPARE(busy.count(), 2);
        QVERIFY(!s.h.model.session().busy());
    }

    void accountLoginForcesDeviceRegistration()
    {
        SignedOut s;
        // Registered a minute ago with the same payload: a sign-in registers all the same.
        s.h.defaults.setValue(QStringLiteral("devicePayload"), QStringLiteral("Office-3|1.0.12"));
        // The stamp is set against the harness clock, not the system clock, so the record is
        // exactly 60 s old for the test whatever the time of the run.
        s.h.defaults.setValue(QStringLiteral("devicePayloadAt"), s.h.clock.now().addSecs(-60));
        // One list takes the busy flag at both signals, which makes the order visible. The middle
        // true comes from signedInChanged. Had busy dropped before the sign-in was announced, the
        // list would read true, false, false.
        QList<bool> busyDuring;
        connect(&s.h.model.session(), &SessionState::busyChanged, this,
                [&] { busyDuring << s.h.model.session().busy(); });
        connect(&s.h.model.session(), &SessionState::signedInChanged, this,
                [&] { busyDuring << s.h.model.session().busy(); });
        QCoro::waitFor(s.h.model.submitLogin(QStringLiteral(" julie "), QStringLiteral("p w")));
        s.settle();
        // busy goes up, stays up while the account is applied, and comes down last.
        QCOMPARE(busyDuring, (QList<bool>{true, true, false}));
        const QList<RecordedRequest> logins = s.requests("POST", "/auth/login");
        QCOMPARE(logins.size(), 1);
        const QJsonObject body = logins.first().json().toObject();
        // Unlike a pairing code, the account and the password go out exactly as typed: the blanks
        // around "julie" and inside "p w" must survive.
        QCOMPARE(body[QLatin1String("account")].toString(), QStringLiteral(" julie "));
        QCOMPARE(body[QLatin1String("password")].toString(), QStringLiteral("p w"));
        QCOMPARE(s.requests("POST", "/devices").size(), 1);
        QCOMPARE(s.requests("GET", "/me").size(), 1);
        // Signing in alone gets no further than Connecting. No registration word from the engine
        // has been played here.
        QCOMPARE(s.h.model.session().registration(), Registration::Connecting);
        // The token loop sleeps beside the inbox poll.
        QCOMPARE(s.h.clock.pendingSleeps(), 2);
    }

    // Each row pairs an HTTP status and error code from the server with the message the user must
    // see.
    void failedSignIn_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("banner");
        QTest::newRow("credentials")
            << 401 << "invalid_credentials" << fr("errors.invalid_credentials");
        QTest::newRow("locked") << 423 << "account_lock" << fr("errors.locked");
        QTest::newRow("server") << 502 << "bad_gateway" << fr("errors.server");
    }
    // A refused sign-in must leave nothing behind: no stored tokens, no profile request and no
    // change of screen, so the user can try again from where they are. The second half does so on
    // the same model, which shows that the failure does not block a later success.
    void failedSignIn()
    {
        QFETCH(int, status);
        QFETCH(QString, code);
        QFETCH(QString, banner);
        SignedOut s;
        s.rig.server.on("POST", "/auth/login",
                        ScriptedReply::error(status, code, QStringLiteral("refused")));
        seed(s.h.model).setRoute(WelcomeRoute::Login);
        QCoro::waitFor(s.h.model.submitLogin(QStringLiteral("julie"), QStringLiteral("pw")));
        QCOMPARE(s.h.model.session().banner(), std::optional<QString>(banner));
        QVERIFY(!s.h.model.session().busy());
        QVERIFY(!s.h.model.session().signedIn());
        QCOMPARE(s.h.model.session().route(), WelcomeRoute::Login);
        QVERIFY(!s.rig.store.peek());
        QVERIFY(s.requests("GET", "/me").isEmpty());
        QFile log(s.h.log.path());
        QVERIFY(log.open(QIODevice::ReadOnly));
        // The log repeats the text of the banner, so what a user reports can be found there word
        // for word.
        QVERIFY(QString::fromUtf8(log.readAll()).contains(QStringLiteral("auth failed ") + banner));

        // The next attempt clears the banner when it starts, and succeeds.
        s.rig.server.replace("POST", "/auth/login",
                             ScriptedReply::file(200, QStringLiteral("tokens.json")));
        // Connected after the first attempt, so its banner is not in the list. Entry 0 is the
        // first change made by the second attempt.
        QList<std::optional<QString>> banners;
        connect(&s.h.model.session(), &SessionState::bannerChanged, this,
                [&] { banners << s.h.model.session().banner(); });
        QCoro::waitFor(s.h.model.submitLogin(QStringLiteral("julie"), QStringLiteral("pw")));
        QCOMPARE(banners.value(0), std::nullopt);
        QVERIFY(s.h.model.session().signedIn());
        // Success moves the route from Login back to Welcome, which the refused attempt did not.
        QCOMPARE(s.h.model.session().route(), WelcomeRoute::Welcome);
    }

    // An empty code means the link is refused. Scheme and host match in either case, and the code
    // is put in the same form as a typed one. The refused rows each spoil one part: the parameter,
    // the length of the code, the host or the scheme.
    void pairingLinks_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<QString>("code");
        QTest::newRow("link") << "redevovavir://pair?code=abcde12345"
                              << "ABCDE-12345";
        QTest::newRow("capitals") << "REDEVOVAVIR://PAIR?code=ABCDE-12345"
                                  << "ABCDE-12345";
        QTest::newRow("no code") << "redevovavir://pair?x=1"
                                 << "";
        QTest::newRow("short code") << "redevovavir://pair?code=abc"
                                    << "";
        QTest::newRow("other host") << "redevovavir://other?code=abcde12345"
                                    << "";
        QTest::newRow("no scheme") << "pair?code=abcde12345"
                                   << "";
        QTest::newRow("web link") << "https://example.test/pair?code=abcde12345"
                                  << "";
    }
    void pairingLinks()
    {
        QFETCH(QString, link);
        QFETCH(QString, code);
        SignedOut s;
        // The old banner and the Login route are there to be replaced. A good link clears the
        // banner and goes to Code, a bad one puts its own message up and goes to Welcome, so an
        // ignored link would fail in both cases.
        seed(s.h.model).setBanner(QStringLiteral("old"));
        seed(s.h.model).setRoute(WelcomeRoute::Login);
        s.h.model.openURL(link);
        if (code.isEmpty()) {
            QCOMPARE(s.h.model.session().banner(),
                     std::optional<QString>(fr("onboarding.invalidQr")));
            QCOMPARE(s.h.model.session().route(), WelcomeRoute::Welcome);
            QCOMPARE(s.h.model.session().prefilledCode(), QString());
        } else {
            QCOMPARE(s.h.model.session().banner(), std::nullopt);
            QCOMPARE(s.h.model.session().route(), WelcomeRoute::Code);
            QCOMPARE(s.h.model.session().prefilledCode(), code);
        }
        s.settle();
        // A link only fills in the code. Nothing is sent until the user submits it.
        QVERIFY(s.rig.server.requests().isEmpty());
    }

    void qrText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("code");
        // The route needs a column of its own: refused texts do not all end on the same screen,
        // though they show the same banner.
        QTest::addColumn<WelcomeRoute>("route");
        QTest::newRow("pairing link") << "redevovavir://pair?code=abcde12345"
                                      << "ABCDE-12345" << WelcomeRoute::Code;
        // Plain words that still form a relative reference: back to the welcome screen.
        QTest::newRow("one word") << "bonjour"
                                  << "" << WelcomeRoute::Welcome;
        // Not a URL reference at all: the screen stays.
        QTest::newRow("words") << "bonjour tout le monde"
                               << "" << WelcomeRoute::Scan;
        QTest::newRow("empty") << ""
                               << "" << WelcomeRoute::Scan;
    }
    void qrText()
    {
        QFETCH(QString, text);
        QFETCH(QString, code);
        QFETCH(WelcomeRoute, route);
        SignedOut s;
        // Starting on Scan gives a row that expects Scan its meaning: the screen was left alone.
        seed(s.h.model).setRoute(WelcomeRoute::Scan);
        s.h.model.acceptQR(text);
        QCOMPARE(s.h.model.session().route(), route);
        QCOMPARE(s.h.model.session().prefilledCode(), code);
        QCOMPARE(s.h.model.session().banner(),
                 code.isEmpty() ? std::optional<QString>(fr("onboarding.invalidQr"))
                                : std::nullopt);
    }

    // An empty number means the link is ignored. Otherwise the scheme matches in any case, and
    // what is left is a leading plus, if there is one, and the digits.
    void telNumbers_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<QString>("number");
        QTest::newRow("plain") << "tel:5145550199"
                               << "5145550199";
        QTest::newRow("capitals") << "TEL:5145550199"
                                  << "5145550199";
        QTest::newRow("mixed case") << "Tel:5145550199"
                                    << "5145550199";
        // Percent codes are decoded before the punctuation is dropped: "%2B1%20(514)%20555-0199"
        // gives "+1 (514) 555-0199", then "+15145550199". In the other order the digits of "%2B"
        // and "%20" would end up in the number.
        QTest::newRow("encoded") << "tel:%2B1%20(514)%20555-0199"
                                 << "+15145550199";
        QTest::newRow("slashes") << "tel://+1-514-555-0199"
                                 << "+15145550199";
        // The number ends at the semicolon, so here it is empty. The parameter after it must not
        // be taken for a number.
        QTest::newRow("empty before ;") << "tel:;phone-context=x"
                                        << "";
        QTest::newRow("only plus") << "tel:+"
                                   << "";
    }
    void telNumbers()
    {
        QFETCH(QString, link);
        QFETCH(QString, number);
        SignedOut s;
        // Contacts is neither result of an accepted link nor touched by an ignored one, so it
        // tells the two apart: accepted links move to Keypad.
        s.h.model.session().setSection(SidebarItem::Contacts);
        s.h.model.openURL(link);
        if (number.isEmpty()) {
            // Silently ignored: nothing shown, nothing fronted.
            QCOMPARE(s.h.activations, 0);
            QCOMPARE(s.h.model.session().banner(), std::nullopt);
            QCOMPARE(s.h.model.session().section(), SidebarItem::Contacts);
            // Nothing waits for the SIP start either.
            QCoro::waitFor(s.h.model.submitCode(QStringLiteral("abcde12345")));
            s.settle();
            QVERIFY(s.placed().isEmpty());
            return;
        }
        QCOMPARE(s.h.activations, 1);
        QCOMPARE(s.h.model.session().section(), SidebarItem::Keypad);
        QCOMPARE(s.h.model.call().dial(), number);
        // Signed out: the number waits for the SIP start.
        s.settle();
        QVERIFY(s.placed().isEmpty());
        QCoro::waitFor(s.h.model.submitCode(QStringLiteral("abcde12345")));
        // The dial field keeps the number as read from the link, while the command carries the
        // form DialString::forSIP makes of it. The wait is there because the call goes out only
        // once sign-in has started the engine.
        QTRY_COMPARE(s.placed(),
                     QStringList{QStringLiteral("place %1 false").arg(DialString::forSIP(number))});
    }

    // The second is counted from the last link that acted. The link at 0.5 s is ignored and does
    // not restart the count, otherwise the one at 1.0 s would come only 0.5 s later and be ignored
    // too. The fourth, at 1.2 s, is well within a second but has another number.
    void telRepeatWithinOneSecond()
    {
        SignedOut s;
        AppModel &m = s.h.model;
        const QString link = QStringLiteral("tel:5145550199");
        m.openURL(link);
        s.h.clock.advance(0.5);
        // The field is emptied by hand so that the repeat can be seen to do nothing: if the link
        // acted, the number would be back.
        m.call().setDial(QString());
        m.openURL(link); // ignored
        QCOMPARE(s.h.activations, 1);
        QCOMPARE(m.call().dial(), QString());
        s.h.clock.advance(0.5); // 1.0 s after the first: acts again
        m.openURL(link);
        QCOMPARE(s.h.activations, 2);
        s.h.clock.advance(0.2);
        m.openURL(QStringLiteral("tel:5145550100")); // another number acts at once
        QCOMPARE(s.h.activations, 3);
        QCOMPARE(m.call().dial(), QStringLiteral("5145550100"));
    }

    // The waiting number is used up by the call it makes. Signing in starts the engine once, then
    // a launch with another SIP server starts it again, and the count of calls must stay at one.
    void telWaitsForSipThenDials()
    {
        SignedOut s;
        s.h.model.openURL(QStringLiteral("tel:5145550199"));
        QCoro::waitFor(s.h.model.submitCode(QStringLiteral("abcde12345")));
        QTRY_COMPARE(s.placed(), QStringList{QStringLiteral("place 5145550199 false")});
        QCOMPARE(s.h.model.call().dial(), QStringLiteral("5145550199"));
        // The number was taken: the next start of the engine (another SIP account at the next
        // restore) dials nothing.
        s.rig.server.replace(
            "GET", "/me",
            FakeService::me(QStringLiteral("sip2.example.test"), 5061, QStringLiteral("u204")));
        QCoro::waitFor(s.h.model.launch());
        s.settle();
        // Proves that the engine did register with the new server. Without this, the single call
        // checked next could just mean that no second start took place.
        QCOMPARE(s.h.sip.commands.filter(QStringLiteral("register sip2.example.test")).size(), 1);
        QCOMPARE(s.placed().size(), 1);
    }

    // A number left waiting belongs to the session that got it. Signing out drops it even though
    // nobody had signed in yet, so the next sign-in does not place a call nobody asked for.
    void signOutDiscardsWaitingTel()
    {
        SignedOut s;
        s.h.model.openURL(QStringLiteral("tel:5145550199"));
        QVERIFY(s.h.signOut());
        QCoro::waitFor(s.h.model.submitCode(QStringLiteral("abcde12345")));
        s.settle();
        QVERIFY(s.placed().isEmpty());
    }

    // The links arrive while the engine is started but still registering. There is room for one
    // waiting number, not a queue, so each link replaces the one before it.
    void lastOfABatchWins()
    {
        SignedOut s;
        QCoro::waitFor(s.h.model.submitCode(QStringLiteral("abcde12345")));
        s.settle();
        QCOMPARE(s.h.model.session().registration(), Registration::Connecting);
        QCOMPARE(s.h.sip.commands.filter(QStringLiteral("register ")).size(), 1);
        // No events are processed between the links, so they count as one batch. The numbers
        // differ, which keeps the one-second repeat rule out of play.
        for (const char *link : {"tel:5145550101", "tel:5145550102", "tel:5145550103"})
            s.h.model.openURL(QString::fromLatin1(link));
        s.settle();
        QTRY_COMPARE(s.placed(), QStringList{QStringLiteral("place 5145550103 false")});
    }
};

// The guiless main creates a QCoreApplication, so these tests run without a display.
QTEST_GUILESS_MAIN(TestAppModelSignIn)
#include "tst_app_model_signin.moc"
