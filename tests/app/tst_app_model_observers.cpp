/*
 * Checks how the app's state object reacts to changes around it: a new network path, a language
 * choice, an expired session and a local wipe. Apart from the path table, each test builds its own
 * AppHarness, drives its model directly or through an observer, then reads back the model's state
 * and what the harness recorded: engine commands, erased stores, sounds and user defaults. Harness
 * state ends with the test, but Localizer::shared() belongs to the process, so the tests that
 * switch language finish by applying French. Work handed to the event loop shows only after the
 * test lets posted events run.
 */
#include "app_harness.h"
#include "platform/system_observers.h"

#include <QSignalSpy>
#include <QTest>

#include <thread>

// The network path, the language and the local wipe.
class TestAppModelObservers : public QObject
{
    Q_OBJECT

    static const QString wifi;
    // These two keys stand for free wi-fi and ethernet. The tests pass them to notePath together
    // with the matching flag, true for wifi and false for wired, so key and flag never contradict
    // each other.
    static const QString wired;

private Q_SLOTS:
    // Qt Test calls pathReports once for each row added here. The columns are fetched by name and
    // type, and the values of a row must follow the order in which the columns were added.
    void pathReports_data()
    {
        using R = QNetworkInformation::Reachability;
        using M = QNetworkInformation::TransportMedium;
        QTest::addColumn<R>("reachability");
        QTest::addColumn<M>("medium");
        QTest::addColumn<bool>("metered");
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("wifi");
        // The two wi-fi rows differ only in metering. Unmetered gives "satisfied|false|false|true"
        // with the flag set; metered gives "satisfied|true|false|false" with the flag off, so the
        // flag means usable and unmetered wi-fi, not merely the wi-fi medium.
        QTest::newRow("free wi-fi") << R::Online << M::WiFi << false << wifi << true;
        QTest::newRow("metered wi-fi") << R::Online << M::WiFi << true
                                       << QStringLiteral("satisfied|true|false|false") << false;
        QTest::newRow("ethernet") << R::Online << M::Ethernet << false << wired << false;
        // The medium is wi-fi here too, yet the flag stays off because reachability is only Local:
        // both the medium and an Online state are needed.
        QTest::newRow("wi-fi without internet")
            << R::Local << M::WiFi << false << QStringLiteral("local|false|false|false") << false;
        QTest::newRow("offline") << R::Disconnected << M::Unknown << false
                                 << QStringLiteral("unsatisfied|false|false|false") << false;
        QTest::newRow("unknown") << R::Unknown << M::Unknown << false
                                 << QStringLiteral("unknown|false|false|false") << false;
    }
    void pathReports()
    {
        QFETCH(QNetworkInformation::Reachability, reachability);
        QFETCH(QNetworkInformation::TransportMedium, medium);
        QFETCH(bool, metered);
        QFETCH(QString, key);
        // This local bool hides the class's static string of the same name, so the expected text
        // has to come in through the key column.
        QFETCH(bool, wifi);
        QCOMPARE(NetworkPaths::describe(reachability, medium, metered), (NetworkPath{key, wifi}));
    }

    // The first report has nothing to be compared with: it sets the key that later reports are
    // measured against and sends nothing, even though the session is signed in.
    void firstPathReportIsNeverAChange()
    {
        AppHarness h;
        h.model.setSignedIn(true);
        h.model.notePath(wired, false);
        QVERIFY(h.sip.commands.isEmpty());
        QVERIFY(!h.model.onWifi());
        QCOMPARE(h.model.lastPathKey, wired);
    }

    void changedPathWhileSignedInTellsTheEngine()
    {
        AppHarness h;
        h.model.setSignedIn(true);
        h.model.notePath(wired, false);
        // The same key again is no change, so still no command goes out; only the different key
        // below sends one.
        h.model.notePath(wired, false);
        QVERIFY(h.sip.commands.isEmpty());
        h.model.notePath(wifi, true);
        QCOMPARE(h.sip.take(), QStringList{QStringLiteral("network-change")});
        QVERIFY(h.model.onWifi());
    }

    // Signed out, the key and the wi-fi flag still follow the path, but nothing is sent and
    // nothing is left pending for later.
    void changedPathWhileSignedOutOnlyUpdatesTheFlags()
    {
        AppHarness h;
        h.model.notePath(wired, false);
        h.model.notePath(wifi, true);
        QVERIFY(h.sip.commands.isEmpty());
        QVERIFY(h.model.onWifi());
        QCOMPARE(h.model.lastPathKey, wifi);
        QVERIFY(!h.model.pendingNetworkChange);
    }

    // During a call the change waits; it reaches the engine once, when the last call has ended.
    void changeDuringACallWaitsForTheLastCall()
    {
        AppHarness h;
        h.model.setSignedIn(true);
        h.model.notePath(wired, false);
        h.model.updateCall(QStringLiteral("a"), QStringLiteral("active"), 200,
                           QStringLiteral("1001"));
        h.model.updateCall(QStringLiteral("b"), QStringLiteral("active"), 200,
                           QStringLiteral("1002"));
        // Empties the record of whatever the two calls sent, so that the check for no commands
        // below concerns the path changes alone.
        h.sip.take();
        h.model.notePath(wifi, true);
        // The path is back where it began, wired to wi-fi to wired, and the change still stays
        // pending. Two changes during the calls end in a single report, not in two or none.
        h.model.notePath(wired, false);
        QVERIFY(h.model.pendingNetworkChange);
        QVERIFY(h.sip.commands.isEmpty());
        h.model.updateCall(QStringLiteral("a"), QStringLiteral("ended"), 200, QString());
        // Call "b" is still active, so the end of "a" alone must not release the pending change.
        QVERIFY(!h.sip.take().contains(QStringLiteral("network-change")));
        h.model.updateCall(QStringLiteral("b"), QStringLiteral("ended"), 200, QString());
        // Filtered by name because the end of a call may send other commands as well; only the
        // number of network changes matters here.
        QCOMPARE(h.sip.take().filter(QStringLiteral("network-change")).size(), 1);
        QVERIFY(!h.model.pendingNetworkChange);
        // take() has emptied the record, so a second report made as the clock moves on would be
        // seen here.
        h.clock.advance(2);
        QVERIFY(!h.sip.commands.contains(QStringLiteral("network-change")));
    }

    void applyLanguageResolvesStoresAndAnnounces()
    {
        AppHarness h;
        QSignalSpy texts(&h.model, &AppModel::textsChanged);
        // Whoever hears of the new language reads its texts already.
        QStringList heard;
        // The text is read inside the signal handler, at the moment of the announcement. Comparing
        // it afterwards with the text of the settled language shows that the localizer was
        // switched before the signal, and the single entry shows that the signal came once.
        QObject::connect(&h.model, &AppModel::languageChanged, &h.model, [&] {
            heard << h.model.localizer().text(QStringLiteral("messages.loadEarlier"));
        });
        // With the preference on "system" the language comes from this list: "es-MX" comes first
        // and resolves to "es", ahead of "en-US".
        h.preferredLanguages = {QStringLiteral("es-MX"), QStringLiteral("en-US")};
        h.model.applyLanguage();
        QCOMPARE(h.model.language(), QStringLiteral("es"));
        QCOMPARE(heard,
                 QStringList{h.model.localizer().text(QStringLiteral("messages.loadEarlier"))});
        // Rules out the French text, which would mean that the handler had heard the language from
        // before the switch.
        QVERIFY(heard.first() != QStringLiteral("Afficher les messages précédents"));
        QCOMPARE(Localizer::shared().language(), QStringLiteral("es"));
        QCOMPARE(h.defaults.value(QStringLiteral("languagePreference")).toString(),
                 QStringLiteral("system"));
        QCOMPARE(texts.size(), 1);
        h.model.setPreference(LanguagePreference::En);
        h.model.applyLanguage();
        QCOMPARE(h.model.language(), QStringLiteral("en"));
        QCOMPARE(h.defaults.value(QStringLiteral("languagePreference")).toString(),
                 QStringLiteral("en"));
        QCOMPARE(texts.size(), 2);
        // The shared localizer outlives this harness, so without this step the tests that run next
        // would start in English.
        h.model.setPreference(LanguagePreference::Fr);
        h.model.applyLanguage();
    }

    // The wipe returns the session to signed out and erases the stores and everything of the
    // account (unread counts, what was typed and dialled, line states); it leaves the navigation,
    // the devices and the other user defaults alone.
    void wipeErasesTheSessionOnly()
    {
        AppHarness h;
        h.defaults.setValue(QStringLiteral("lastDialed"), QStringLiteral("204"));
        h.defaults.setValue(QStringLiteral("audioInput"), 2);
        AccountProfile profile;
        profile.name = QStringLiteral("Ann");
        h.model.setProfile(profile);
        h.model.setSignedIn(true);
        h.model.setSmsOn(true);
        h.model.setChatOn(true);
        h.model.setVoicemailOn(true);
        h.model.setFavorites({QStringLiteral("204")});
        h.model.setExtensions({ExtensionRow{}});
        h.model.setContacts({Contact{}});
        h.model.setThreadContact(QStringLiteral("5145550199"));
        h.model.setComposingMessage(true);
        h.model.setComposeRecipient(QStringLiteral("514"));
        h.model.setTemplates({SMSTemplate{}});
        h.model.setRegistration(QStringLiteral("online"));
        h.model.setHideNumber(true);
        h.model.setCallerIDDraft(QStringLiteral("ACME"));
        h.model.setHasCallerIDOverride(true);
        h.model.sipReady = true;
        h.model.pendingTel = QStringLiteral("204");
        h.model.seenSMS.insert(QStringLiteral("514"), 2);
        h.model.seenChat.insert(7, 1);
        h.model.inboxTask = makeCancelToken();
        // Keeps a second handle on the token. The wipe empties inboxTask, and only through this
        // copy can the test still see that the task was cancelled and not just dropped.
        const CancelToken inbox = h.model.inboxTask;
        h.model.setDial(QStringLiteral("514"));
        h.model.setDraft(QStringLiteral("draft"));
        h.model.setUnreadSMS(3);
        h.model.setUnreadChat(4);
        h.model.setSipStates({{QStringLiteral("204"), QStringLiteral("busy")}});
        h.model.setPolledStates({{QStringLiteral("204"), QStringLiteral("idle")}});
        h.model.setConference(true);
        // Left as they are:
        h.model.setRoute(WelcomeRoute::Code);
        h.model.setSection(SidebarItem::Contacts);
        h.model.setInputID(2);
        // A ringing call gives the wipe a call to remove and a ringtone to stop, which soundStops
        // and the empty call list confirm below.
        h.model.incoming(QStringLiteral("c"), QStringLiteral("1002"), QString(), false);
        QCOMPARE(h.ringtonesStarted, 1);
        // Drops the commands sent so far, so that the comparison after the wipe sees "stop" as the
        // only one.
        h.sip.take();

        h.model.wipeLocal(AppHarness::text("errors.session_expired"));

        QCOMPARE(h.sip.take(), QStringList{QStringLiteral("stop")});
        // The list is compared whole, so both the order and the absence of "tokens" at this point
        // are part of the check.
        QCOMPARE(h.localData.erased,
                 (QStringList{QStringLiteral("secrets"), QStringLiteral("snapshots"),
                              QStringLiteral("media"), QStringLiteral("badge")}));
        // The erasing of "tokens" is only posted by the wipe; it joins the list once the posted
        // events are delivered.
        QCoreApplication::sendPostedEvents();
        QCOMPARE(h.localData.erased.last(), QStringLiteral("tokens"));

        QVERIFY(!h.model.signedIn());
        QCOMPARE(h.model.profile(), std::nullopt);
        QVERIFY(!h.model.smsOn() && !h.model.chatOn() && !h.model.voicemailOn());
        QVERIFY(h.model.favorites().isEmpty());
        QVERIFY(h.model.calls().isEmpty());
        QCOMPARE(h.soundStops, 1);
        QVERIFY(h.model.extensions().isEmpty());
        QVERIFY(h.model.contacts().isEmpty());
        QCOMPARE(h.model.threadContact(), std::nullopt);
        QVERIFY(!h.model.composingMessage());
        QCOMPARE(h.model.composeRecipient(), QString());
        QVERIFY(h.model.templates().isEmpty());
        QCOMPARE(h.model.registration(), QStringLiteral("offline"));
        QCOMPARE(h.model.banner(),
                 std::optional<QString>(AppHarness::text("errors.session_expired")));
        QVERIFY(!h.model.hideNumber());
        QCOMPARE(h.model.callerIDDraft(), QString());
        QVERIFY(!h.model.hasCallerIDOverride());
        QVERIFY(!h.model.sipReady);
        QCOMPARE(h.model.pendingTel, std::nullopt);
        QVERIFY(h.model.seenSMS.isEmpty() && h.model.seenChat.isEmpty());
        QVERIFY(h.model.polledStates().isEmpty());
        QVERIFY(inbox->isCancelled());
        QVERIFY(!h.model.inboxTask);
        QCOMPARE(h.model.dial(), QString());
        QCOMPARE(h.model.draft(), QString());
        QCOMPARE(h.model.unreadSMS(), 0);
        QCOMPARE(h.model.unreadChat(), 0);
        QVERIFY(h.model.sipStates().isEmpty());
        QVERIFY(!h.model.conference());
        QVERIFY(!h.defaults.contains(QStringLiteral("lastDialed")));

        QCOMPARE(h.model.route(), WelcomeRoute::Code);
        QCOMPARE(h.model.section(), SidebarItem::Contacts);
        QCOMPARE(h.model.inputID(), 2);
        QCOMPARE(h.defaults.value(QStringLiteral("audioInput")).toInt(), 2);
    }

    // An unknown stored language counts as "system", and is stored back as such.
    void storedLanguageIsReadAtConstruction_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<LanguagePreference>("preference");
        QTest::addColumn<QString>("storedBack");
        QTest::newRow("en") << QStringLiteral("en") << LanguagePreference::En
                            << QStringLiteral("en");
        QTest::newRow("de") << QStringLiteral("de") << LanguagePreference::System
                            << QStringLiteral("system");
        // The match is case-sensitive: "ES" is not taken for "es" and falls back to "system".
        QTest::newRow("upper case")
            << QStringLiteral("ES") << LanguagePreference::System << QStringLiteral("system");
    }
    void storedLanguageIsReadAtConstruction()
    {
        QFETCH(QString, stored);
        QFETCH(LanguagePreference, preference);
        QFETCH(QString, storedBack);
        AppHarness h;
        // The harness has already built its own model by now, too early to read this value. A
        // second model is therefore built below over the same defaults, and it uses objects inside
        // h, so h must be declared first and outlive it.
        h.defaults.setValue(QStringLiteral("languagePreference"), stored);
        AppServices services;
        services.sip = &h.sip;
        services.clock = &h.clock;
        services.defaults = &h.defaults;
        services.preferredLanguages = [] { return QStringList{QStringLiteral("fr-CA")}; };
        AppModel model(services);
        QCOMPARE(model.preference(), preference);
        model.applyLanguage();
        QCOMPARE(h.defaults.value(QStringLiteral("languagePreference")).toString(), storedBack);
        // Puts the shared localizer back to French, which matters after the "en" row.
        model.setPreference(LanguagePreference::Fr);
        model.applyLanguage();
    }

    // Called from the REST client's thread: the wipe happens on the main thread, with the
    // expired-session text; the device identifier, the route and the section stay.
    void expiredSessionWipesOnTheMainThread()
    {
        AppHarness h;
        h.model.setSignedIn(true);
        h.model.setRoute(WelcomeRoute::Login);
        h.model.setSection(SidebarItem::Recents);
        std::thread other([&h] { h.model.sessionExpired(); });
        // Joining first guarantees that sessionExpired() has returned before the state is read,
        // and a std::thread still joinable when destroyed would end the program.
        other.join();
        // The main event loop has not run since the call, so the session must still be signed in;
        // a wipe done on the calling thread would fail here. QTRY_VERIFY then runs the loop and
        // lets the wipe happen.
        QVERIFY(h.model.signedIn());
        QTRY_VERIFY(!h.model.signedIn());
        QCOMPARE(h.model.banner(),
                 std::optional<QString>(AppHarness::text("errors.session_expired")));
        QVERIFY(h.localData.erased.contains(QStringLiteral("secrets"))); // all but the device id
        QCOMPARE(h.model.route(), WelcomeRoute::Login);
        QCOMPARE(h.model.section(), SidebarItem::Recents);
    }

    // The locale observer applies the language again.
    void localeChangeAppliesTheLanguage()
    {
        AppHarness h;
        SystemObservers observers(&h.model);
        observers.start();
        // The spy is created after start(), so that it counts only what the locale event causes.
        QSignalSpy texts(&h.model, &AppModel::textsChanged);
        QEvent change(QEvent::LocaleChange);
        // sendEvent delivers at once and does not take ownership, which is why the event may live
        // on the stack.
        QCoreApplication::sendEvent(QCoreApplication::instance(), &change);
        QTRY_COMPARE(texts.size(), 1);
    }

    // A wipe without a reason removes the earlier banner instead of leaving it on screen.
    void wipeWithoutReasonClearsTheBanner()
    {
        AppHarness h;
        h.model.setBanner(QStringLiteral("old"));
        h.model.wipeLocal(std::nullopt);
        QCOMPARE(h.model.banner(), std::nullopt);
    }
};

// pathReports compares these strings with what NetworkPaths::describe builds, so a change to the
// key format has to be made here as well.
const QString TestAppModelObservers::wifi = QStringLiteral("satisfied|false|false|true");
const QString TestAppModelObservers::wired = QStringLiteral("satisfied|false|false|false");

// Runs the tests under a QCoreApplication, which needs no display but still provides the event
// loop that the posted work depends on.
QTEST_GUILESS_MAIN(TestAppModelObservers)
#include "tst_app_model_observers.moc"
