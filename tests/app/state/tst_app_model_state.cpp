/*
 * Checks what the app model works out from its state: the call in front, the sidebar, status and
 * registration texts, call durations, and the name shown for a caller. Most tests build a fresh
 * AppHarness, put values into the state through seed() and read the derived value back from the
 * model or one of its controllers. Three go through a working path instead: the login switch
 * through the settings controller and a fake login item, registration through wired SIP events,
 * and party names through updateCall. Where a text is expected, it comes from the string table or
 * from PhoneFormat, so the tests hold the choice and not the wording.
 */
#include "app_harness.h"
#include "rules/phone_rules.h"
#include "sip_events.h"

#include <QTest>

// The derived properties of the state object and the call party names.
class TestAppModelState : public QObject
{
    Q_OBJECT

    static QString t(const char *key) { return AppHarness::text(key); }
    // An unknown phase word makes value() throw, so a misspelt row fails instead of testing some
    // default phase. Fields not set here keep their defaults, among them the start time, which
    // elapsed() relies on.
    static LiveCall call(const char *id, const char *phase, bool held = false)
    {
        LiveCall c;
        c.id = QString::fromLatin1(id);
        c.phase = CallPhases::fromRawValue(QString::fromLatin1(phase)).value();
        c.held = held;
        return c;
    }

private Q_SLOTS:
    // The start-at-login switch: the wanted state asked of the login items, then the real state
    // published; a refused request is said in the banner.
    void startAtLogin_data()
    {
        QTest::addColumn<bool>("registered");
        QTest::addColumn<bool>("on");
        QTest::addColumn<bool>("fail");
        QTest::addColumn<bool>("approval");
        QTest::addColumn<QStringList>("requests");
        QTest::addColumn<bool>("shown");
        QTest::addColumn<bool>("banner");
        QTest::newRow("register") << false << true << false << false << QStringList{"register"}
                                  << true << false;
        QTest::newRow("unregister")
            << true << false << false << false << QStringList{"unregister"} << false << false;
        // The login item is already in the wanted state, so it is not asked again and the request
        // list stays empty.
        QTest::newRow("already on")
            << true << true << false << false << QStringList{} << true << false;
        QTest::newRow("already off")
            << false << false << false << false << QStringList{} << false << false;
        // The request went through but the system still wants the user's approval. The switch
        // shows off, as the item is not active yet, and there is no banner because nothing was
        // refused.
        QTest::newRow("waiting for approval")
            << false << true << false << true << QStringList{"register"} << false << false;
        // The switch goes back to the real state, off, rather than keeping the wanted one, and
        // here the banner tells the user why.
        QTest::newRow("refused") << false << true << true << false << QStringList{"register"}
                                 << false << true;
    }
    void startAtLogin()
    {
        QFETCH(bool, registered);
        QFETCH(bool, on);
        QFETCH(bool, fail);
        QFETCH(bool, approval);
        QFETCH(QStringList, requests);
        QFETCH(bool, shown);
        QFETCH(bool, banner);
        AppHarness h;
        FakeLoginItem &item = h.loginItem;
        item.registered = registered;
        item.failRequests = fail;
        item.needsApproval = approval;
        // The first read publishes the state the item starts in, so the later check on the switch
        // measures the effect of the choice alone.
        h.model.settingsController().readStartAtLogin();
        QCOMPARE(h.model.settings().startAtLogin(), registered);
        h.model.settingsController().chooseStartAtLogin(on);
        QCOMPARE(item.requests, requests);
        QCOMPARE(h.model.settings().startAtLogin(), shown);
        QCOMPARE(h.model.session().banner().has_value(), banner);
    }

    // The first call that is neither ended nor held wins, even behind a held one: a held and b
    // active gives b. If the calls left are on hold, the first of them is taken: a and b both held
    // gives a. An ended call is passed over although it is not held, and it does not count as
    // live.
    void primaryCall_data()
    {
        QTest::addColumn<QList<LiveCall>>("calls");
        QTest::addColumn<QString>("primary"); // empty: none
        QTest::addColumn<bool>("live");
        QTest::newRow("none") << QList<LiveCall>{} << "" << false;
        QTest::newRow("only ended") << QList<LiveCall>{call("a", "ended")} << "" << false;
        QTest::newRow("both held")
            << QList<LiveCall>{call("a", "active", true), call("b", "active", true)} << "a" << true;
        QTest::newRow("held first, active second")
            << QList<LiveCall>{call("a", "active", true), call("b", "active")} << "b" << true;
        QTest::newRow("ended not held first")
            << QList<LiveCall>{call("a", "ended"), call("b", "active", true)} << "b" << true;
    }
    void primaryCall()
    {
        QFETCH(QList<LiveCall>, calls);
        QFETCH(QString, primary);
        QFETCH(bool, live);
        AppHarness h;
        seed(h.model).setCalls(calls);
        const auto found = h.model.call().primaryCall();
        // No primary call is turned into an empty id, which is how the rows write "none".
        QCOMPARE(found ? found->id : QString(), primary);
        QCOMPARE(h.model.call().hasLiveCall(), live);
    }

    // The order is part of the check, since the list is compared as a whole. With chat on and SMS
    // off there are seven entries, and turning SMS on adds exactly one.
    void sections()
    {
        AppHarness h;
        seed(h.model).setChatOn(true);
        QCOMPARE(h.model.sections(),
                 (QList<SidebarItem>{SidebarItem::Extensions, SidebarItem::Recents,
                                     SidebarItem::Keypad, SidebarItem::Chat, SidebarItem::Contacts,
                                     SidebarItem::Microphone, SidebarItem::Settings}));
        seed(h.model).setSmsOn(true);
        QCOMPARE(h.model.sections().size(), 8);
    }

    // Raw words are matched by case: "keypad" is known, "Keypad" is not and gives nullopt rather
    // than a fallback section.
    void sidebarRawValues()
    {
        QCOMPARE(SidebarItems::fromRawValue(QStringLiteral("keypad")),
                 std::optional<SidebarItem>(SidebarItem::Keypad));
        QCOMPARE(SidebarItems::fromRawValue(QStringLiteral("Keypad")), std::nullopt);
        // Going there and back over the whole list also catches two items sharing a word: one of
        // them would come back as the other.
        for (SidebarItem item : SidebarItems::all)
            QCOMPARE(SidebarItems::fromRawValue(SidebarItems::rawValue(item)), item);
    }

    // The engine names the registration with a word: each of its four words is one state, shown
    // with its label; any other word leaves the state as it was (here: registering).
    void registrationLabel_data()
    {
        QTest::addColumn<QString>("word");
        QTest::addColumn<Registration>("state");
        QTest::addColumn<QString>("key");
        QTest::newRow("online") << "online" << Registration::Online << "registration.registered";
        QTest::newRow("connecting")
            << "connecting" << Registration::Connecting << "registration.registering";
        QTest::newRow("failed") << "failed" << Registration::Failed << "registration.failed";
        QTest::newRow("offline") << "offline" << Registration::Offline
                                 << "registration.unregistered";
        // Matching is exact, so a capital letter is enough to make the word unknown and the
        // earlier Connecting stays.
        QTest::newRow("other case")
            << "Online" << Registration::Connecting << "registration.registering";
        QTest::newRow("empty") << "" << Registration::Connecting << "registration.registering";
    }
    void registrationLabel()
    {
        QFETCH(QString, word);
        QFETCH(Registration, state);
        QFETCH(QString, key);
        const std::optional<Registration> known = Registrations::fromRawValue(word);
        if (known)
            QCOMPARE(Registrations::rawValue(*known), word);
        AppHarness h;
        SipEvents engine;
        // The wiring has to come before the first onRegistration, since it is what makes the model
        // listen to this engine.
        h.model.wireSIP(engine);
        // Puts the model in a known state first. Without it, a row with an unknown word would be
        // compared with whatever state the model starts in.
        engine.onRegistration(QStringLiteral("connecting"));
        QCOMPARE(h.model.session().registration(), Registration::Connecting);
        engine.onRegistration(word);
        // Checks the row against itself: a word is known exactly when it is the raw word of the
        // expected state. For "online" both sides are true; for "Online" the lookup fails and
        // "connecting" differs from it, so both are false.
        QCOMPARE(known.has_value(), word == Registrations::rawValue(state));
        QCOMPARE(h.model.session().registration(), state);
        QCOMPARE(h.model.registrationLabel(), t(key.toLatin1().constData()));
    }

    // Name, extension number and registration label are joined by a middle dot. An empty part
    // takes its dot with it: first the label alone, then "204" and the label, then "Ann" in front
    // of both.
    void statusLine()
    {
        AppHarness h;
        seed(h.model).setRegistration(Registration::Online);
        QCOMPARE(h.model.statusLine(), t("registration.registered"));
        AccountProfile profile;
        profile.extensionNumber = QStringLiteral("204");
        seed(h.model).setProfile(profile);
        QCOMPARE(h.model.statusLine(),
                 QStringLiteral("204 \u00B7 ") + t("registration.registered"));
        profile.name = QStringLiteral("Ann");
        seed(h.model).setProfile(profile);
        QCOMPARE(h.model.statusLine(),
                 QStringLiteral("Ann \u00B7 204 \u00B7 ") + t("registration.registered"));
    }

    // Seconds are cut, not rounded, so 59.9 s is still "0:59". From one hour on, the hours get a
    // field of their own. A start in the future, as after a clock change, shows "0:00" and not a
    // negative time.
    void elapsed_data()
    {
        QTest::addColumn<double>("ago");
        QTest::addColumn<QString>("expected");
        QTest::newRow("59.9 s") << 59.9 << "0:59";
        QTest::newRow("one hour") << 3600.0 << "1:00:00";
        QTest::newRow("in the future") << -5.0 << "0:00";
    }
    void elapsed()
    {
        QFETCH(double, ago);
        QFETCH(QString, expected);
        AppHarness h;
        LiveCall c = call("a", "active");
        // Milliseconds keep the fraction of 59.9 s, which whole seconds would lose along with the
        // point of that row. A negative "ago" turns into a start later than now.
        c.started = h.clock.now().addMSecs(qint64(-ago * 1000));
        QCOMPARE(h.model.callController().elapsed(c), expected);
        // A call without a start time shows nothing at all, which is not the same as "0:00".
        QCOMPARE(h.model.callController().elapsed(call("b", "active")), QString());
    }

    // The name given is trimmed and kept if it reads like a name. One that is only digits,
    // contains an at sign or is a SIP address is dropped for the formatted number. A digit among
    // letters does no harm: "Poste2" stays. With neither name nor number left, the text is the one
    // for an unknown caller.
    void displayName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("number");
        QTest::addColumn<QString>("expected"); // "#" + number: the formatted number
        QTest::newRow("blanks, no number") << "   "
                                           << ""
                                           << "common.unknown";
        QTest::newRow("trimmed name") << "  Ann Smith\n"
                                      << "5145550100"
                                      << "Ann Smith";
        QTest::newRow("word and digit") << "Poste2"
                                        << "204"
                                        << "Poste2";
        QTest::newRow("sip uri") << "SIP:204@pbx"
                                 << "204"
                                 << "#204";
        QTest::newRow("at sign") << "ann@example"
                                 << "204"
                                 << "#204";
        QTest::newRow("digits only") << "5145550100"
                                     << "5145550100"
                                     << "#5145550100";
    }
    void displayName()
    {
        QFETCH(QString, name);
        QFETCH(QString, number);
        QFETCH(QString, expected);
        AppHarness h;
        // Turns the short form of the row into the real text: "#204" becomes whatever
        // PhoneFormat::display makes of "204", and the key becomes its translation. Anything else
        // is compared as it stands.
        QString want = expected;
        if (expected.startsWith(QLatin1Char('#')))
            want = PhoneFormat::display(expected.mid(1));
        else if (expected == QLatin1String("common.unknown"))
            want = t("common.unknown");
        QCOMPARE(h.model.callController().displayName(name, number), want);
    }

    void partyName_data()
    {
        QTest::addColumn<QString>("number");
        QTest::addColumn<QString>("expected"); // "#": the formatted number
        // The digits are 15145550100 and the contact has 514-555-0100. The leading 1 is allowed
        // for, so both are the same number.
        QTest::newRow("country prefix, punctuation") << "+1 (514) 555-0100"
                                                     << "Ann Smith";
        QTest::newRow("short extension skips 7-digit phone") << "204"
                                                             << "Front desk";
        // A contact and an extension both have this number, and neither has a name. The match
        // without a name ends the search among the contacts, and the number itself is shown.
        QTest::newRow("empty display name stops contacts") << "5145550999"
                                                           << "#";
        QTest::newRow("no digits") << "abc"
                                   << "common.unknown";
        QTest::newRow("unknown") << "9999"
                                 << "#";
        // Five digits outside the basic plane are five digits, not ten: no prefix match.
        QTest::newRow("five wide digits") << QString::fromUtf8("𝟓𝟏𝟒𝟓𝟓") << "#";
    }
    void partyName()
    {
        QFETCH(QString, number);
        QFETCH(QString, expected);
        AppHarness h;
        Contact ann;
        ann.firstName = QStringLiteral("Ann");
        ann.lastName = QStringLiteral("Smith");
        ann.displayName = QStringLiteral("Ann Smith");
        ann.phone = QStringLiteral("514-555-0100");
        // Its phone ends in 204, the number of the front desk. Comparing endings would give
        // "Seven" for a call from extension 204, so so short a number must not match it.
        Contact seven;
        seven.displayName = QStringLiteral("Seven");
        seven.phone = QStringLiteral("5550204");
        Contact nameless;
        nameless.phone = QStringLiteral("5145550999");
        // The phone is a 1 followed by the same five digits as in the last row. Each of those
        // digits takes two QString units, so their length reads as ten. A rule that went by length
        // would take them for a ten-digit number, allow for the leading 1 and wrongly show "Wide".
        Contact wide;
        wide.displayName = QStringLiteral("Wide");
        wide.phone = QString::fromUtf8("1𝟓𝟏𝟒𝟓𝟓");
        seed(h.model).setContacts({ann, seven, nameless, wide});
        ExtensionRow desk;
        desk.number = QStringLiteral("204");
        desk.name = QStringLiteral("Front desk");
        ExtensionRow other;
        other.number = QStringLiteral("5145550999");
        other.name = QString();
        seed(h.model).setExtensions({desk, other});
        QString want = expected;
        if (expected == QLatin1String("#"))
            want = PhoneFormat::display(number);
        else if (expected == QLatin1String("common.unknown"))
            want = t("common.unknown");
        // The name a call to that number shows.
        h.model.callController().updateCall(QStringLiteral("o1"), CallPhase::Calling, 0, number);
        // Comes before first(), which must not be called on an empty list: a failed QCOMPARE
        // leaves the function here.
        QCOMPARE(h.model.call().calls().size(), 1);
        QCOMPARE(h.model.call().calls().first().name, want);
    }

    // Being on hold goes before being in a conference, so a held call in a conference reads as on
    // hold.
    void phaseText_data()
    {
        QTest::addColumn<QString>("phase");
        QTest::addColumn<bool>("held");
        QTest::addColumn<bool>("conference");
        QTest::addColumn<QString>("key");
        QTest::newRow("incoming") << "incoming" << false << false << "call.incoming";
        QTest::newRow("calling") << "calling" << false << false << "call.calling";
        QTest::newRow("ringing") << "ringing" << false << false << "call.ringing";
        QTest::newRow("connecting") << "connecting" << false << false << "call.connecting";
        QTest::newRow("ended") << "ended" << false << false << "call.ended";
        QTest::newRow("held in conference") << "active" << true << true << "call.onHold";
        QTest::newRow("conference") << "active" << false << true << "call.conference";
    }
    void phaseText()
    {
        QFETCH(QString, phase);
        QFETCH(bool, held);
        QFETCH(bool, conference);
        QFETCH(QString, key);
        AppHarness h;
        seed(h.model).setConference(conference);
        LiveCall c = call("a", "ended", held);
        c.phase = CallPhases::fromRawValue(phase).value();
        QCOMPARE(h.model.callController().callPhaseText(c), t(key.toLatin1().constData()));
        // A failure text replaces the phase text in each of the rows, whatever the phase, the hold
        // or the conference.
        c.failure = QStringLiteral("gone");
        QCOMPARE(h.model.callController().callPhaseText(c), QStringLiteral("gone"));
    }

    // Without a call the count is 1, not 0. Three calls, one of them ended, give 3, which fits one
    // for the user and one for each call still going on.
    void participantCount()
    {
        AppHarness h;
        QCOMPARE(h.model.call().participantCount(), 1);
        seed(h.model).setCalls({call("a", "incoming"), call("b", "calling"), call("c", "ended")});
        QCOMPARE(h.model.call().participantCount(), 3);
    }

    // Each copy differs from its original in one detail, so a comparison that skipped that detail
    // would call the two equal and hide the change. For the outbox item the detail lies deep: one
    // byte in the data of an upload, "ab" against "ac", with the same length and file name.
    void liveCallEquality()
    {
        LiveCall a = call("a", "active");
        LiveCall b = a;
        b.holdSettled = true;
        QVERIFY(!(a == b));
        OutboxItem x;
        x.id = QStringLiteral("1");
        x.uploads = {MultipartFile{QStringLiteral("media"), QStringLiteral("f.png"),
                                   QStringLiteral("image/png"), "ab"}};
        OutboxItem y = x;
        y.uploads.first().data = "ac";
        QVERIFY(!(x == y));
    }
};

// The class with Q_OBJECT is defined in this source file and not in a header, so its generated
// code has to be included at the end, after the class.
QTEST_GUILESS_MAIN(TestAppModelState)
#include "tst_app_model_state.moc"
