#include "platform/system_observers.h"
#include "service_app_harness.h"

#include <QSignalSpy>
#include <QTest>

#include <thread>

// The network path, the language and the local wipe.
class TestAppModelObservers : public QObject
{
    Q_OBJECT

    static const QString wifi;
    static const QString wired;

private Q_SLOTS:
    void pathReports_data()
    {
        using R = QNetworkInformation::Reachability;
        using M = QNetworkInformation::TransportMedium;
        QTest::addColumn<R>("reachability");
        QTest::addColumn<M>("medium");
        QTest::addColumn<bool>("metered");
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("wifi");
        QTest::newRow("free wi-fi") << R::Online << M::WiFi << false << wifi << true;
        QTest::newRow("metered wi-fi") << R::Online << M::WiFi << true
                                       << QStringLiteral("satisfied|true|false|false") << false;
        QTest::newRow("ethernet") << R::Online << M::Ethernet << false << wired << false;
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
        QFETCH(bool, wifi);
        QCOMPARE(NetworkPaths::describe(reachability, medium, metered), (NetworkPath{key, wifi}));
    }

    void firstPathReportIsNeverAChange()
    {
        AppHarness h;
        seed(h.model).setSignedIn(true);
        h.model.notePath(wired, false);
        QVERIFY(h.sip.commands.isEmpty());
        QVERIFY(!h.model.session().onWifi());
        // The first report is the path the next ones are compared with.
        h.model.notePath(wired, false);
        QVERIFY(h.sip.commands.isEmpty());
        h.model.notePath(wifi, true);
        QCOMPARE(h.sip.take(), QStringList{QStringLiteral("network-change")});
    }

    void changedPathWhileSignedInTellsTheEngine()
    {
        AppHarness h;
        seed(h.model).setSignedIn(true);
        h.model.notePath(wired, false);
        h.model.notePath(wired, false);
        QVERIFY(h.sip.commands.isEmpty());
        h.model.notePath(wifi, true);
        QCOMPARE(h.sip.take(), QStringList{QStringLiteral("network-change")});
        QVERIFY(h.model.session().onWifi());
    }

    void changedPathWhileSignedOutOnlyUpdatesTheFlags()
    {
        AppHarness h;
        h.model.notePath(wired, false);
        h.model.notePath(wifi, true);
        QVERIFY(h.sip.commands.isEmpty());
        QVERIFY(h.model.session().onWifi());
        // The path noted while signed out is the one a later report is compared with.
        seed(h.model).setSignedIn(true);
        // Nothing was kept for the end of a call either.
        h.model.callController().updateCall(QStringLiteral("a"), CallPhase::Active, 200,
                                            QStringLiteral("1001"));
        h.model.callController().updateCall(QStringLiteral("a"), CallPhase::Ended, 200, QString());
        QVERIFY(!h.sip.take().contains(QStringLiteral("network-change")));
        h.model.notePath(wifi, true);
        QVERIFY(h.sip.commands.isEmpty());
        h.model.notePath(wired, false);
        QCOMPARE(h.sip.take(), QStringList{QStringLiteral("network-change")});
    }

    // During a call the change waits; it reaches the engine once, when the last call has ended.
    void changeDuringACallWaitsForTheLastCall()
    {
        AppHarness h;
        seed(h.model).setSignedIn(true);
        h.model.notePath(wired, false);
        h.model.callController().updateCall(QStringLiteral("a"), CallPhase::Active, 200,
                                            QStringLiteral("1001"));
        h.model.callController().updateCall(QStringLiteral("b"), CallPhase::Active, 200,
                                            QStringLiteral("1002"));
        h.sip.take();
        h.model.notePath(wifi, true);
        h.model.notePath(wired, false);
        // Kept for the end of the calls.
        QVERIFY(h.sip.commands.isEmpty());
        h.model.callController().updateCall(QStringLiteral("a"), CallPhase::Ended, 200, QString());
        QVERIFY(!h.sip.take().contains(QStringLiteral("network-change")));
        h.model.callController().updateCall(QStringLiteral("b"), CallPhase::Ended, 200, QString());
        QCOMPARE(h.sip.take().filter(QStringLiteral("network-change")).size(), 1);
        h.clock.advance(2);
        QVERIFY(!h.sip.commands.contains(QStringLiteral("network-change")));
        // Handed over once: the next call's end hands nothing more.
        h.model.callController().updateCall(QStringLiteral("c"), CallPhase::Active, 200,
                                            QStringLiteral("1003"));
        h.model.callController().updateCall(QStringLiteral("c"), CallPhase::Ended, 200, QString());
        QVERIFY(!h.sip.take().contains(QStringLiteral("network-change")));
    }

    // A change noted during a call belongs to the account signed in then: once it signs out,
    // the next account's calls hand nothing to the engine when they end.
    void changeNotedBeforeSignOutLeavesWithTheAccount()
    {
        AppHarness h;
        seed(h.model).setSignedIn(true);
        h.model.notePath(wired, false);
        h.model.callController().updateCall(QStringLiteral("a"), CallPhase::Active, 200,
                                            QStringLiteral("1001"));
        h.model.notePath(wifi, true);
        QVERIFY(!h.sip.commands.contains(QStringLiteral("network-change")));
        QVERIFY(h.signOut());
        QVERIFY(!h.model.call().hasLiveCall());
        h.sip.take();

        seed(h.model).setSignedIn(true);
        h.model.callController().updateCall(QStringLiteral("b"), CallPhase::Active, 200,
                                            QStringLiteral("1002"));
        h.model.callController().updateCall(QStringLiteral("b"), CallPhase::Ended, 200, QString());
        QVERIFY(!h.sip.take().contains(QStringLiteral("network-change")));
    }

    void applyLanguageResolvesStoresAndAnnounces()
    {
        AppHarness h;
        QSignalSpy texts(&h.model, &AppModel::textsChanged);
        // Whoever hears of the new language reads its texts already.
        QStringList heard;
        QObject::connect(&h.model.settings(), &SettingsState::languageChanged, &h.model, [&] {
            heard << h.model.localizer().text(QStringLiteral("messages.loadEarlier"));
        });
        h.preferredLanguages = {QStringLiteral("es-MX"), QStringLiteral("en-US")};
        h.model.applyLanguage();
        QCOMPARE(h.model.settings().language(), QStringLiteral("es"));
        QCOMPARE(heard,
                 QStringList{h.model.localizer().text(QStringLiteral("messages.loadEarlier"))});
        QVERIFY(heard.first() != QStringLiteral("Afficher les messages précédents"));
        QCOMPARE(Localizer::shared().language(), QStringLiteral("es"));
        QCOMPARE(h.defaults.value(QStringLiteral("languagePreference")).toString(),
                 QStringLiteral("system"));
        QCOMPARE(texts.size(), 1);
        h.model.settings().setPreference(LanguagePreference::En);
        h.model.applyLanguage();
        QCOMPARE(h.model.settings().language(), QStringLiteral("en"));
        QCOMPARE(h.defaults.value(QStringLiteral("languagePreference")).toString(),
                 QStringLiteral("en"));
        QCOMPARE(texts.size(), 2);
        h.model.settings().setPreference(LanguagePreference::Fr);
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
        seed(h.model).setProfile(profile);
        seed(h.model).setSignedIn(true);
        seed(h.model).setSmsOn(true);
        seed(h.model).setChatOn(true);
        seed(h.model).setVoicemailOn(true);
        seed(h.model).setFavorites({QStringLiteral("204")});
        seed(h.model).setExtensions({ExtensionRow{}});
        seed(h.model).setContacts({Contact{}});
        seed(h.model).setThreadContact(QStringLiteral("5145550199"));
        seed(h.model).setComposingMessage(true);
        h.model.sms().setComposeRecipient(QStringLiteral("514"));
        seed(h.model).setTemplates({SMSTemplate{}});
        seed(h.model).setRegistration(Registration::Online);
        seed(h.model).setHideNumber(true);
        h.model.settings().setCallerIDDraft(QStringLiteral("ACME"));
        seed(h.model).setHasCallerIDOverride(true);
        const CancelToken task = seed(h.model).account().task();
        h.model.call().setDial(QStringLiteral("514"));
        h.model.sms().setDraft(QStringLiteral("draft"));
        seed(h.model).setUnreadSMS(3);
        seed(h.model).setUnreadChat(4);
        seed(h.model).setSipStates({{QStringLiteral("204"), QStringLiteral("busy")}});
        seed(h.model).setPolledStates({{QStringLiteral("204"), QStringLiteral("idle")}});
        seed(h.model).setConference(true);
        h.model.session().setSection(SidebarItem::Contacts);
        // Left as they are:
        seed(h.model).setRoute(WelcomeRoute::Code);
        h.model.audioController().chooseInput(2);
        h.model.callController().incoming(QStringLiteral("c"), QStringLiteral("1002"), QString(),
                                          false);
        QTRY_COMPARE(h.ringtonesStarted, 1);
        h.sip.take();

        // The service ends the session.
        h.model.sessionExpired();

        // The tokens are forgotten last, after the wipe, on the main thread.
        QTRY_COMPARE(h.localData.erased,
                     (QStringList{QStringLiteral("secrets"), QStringLiteral("snapshots"),
                                  QStringLiteral("media"), QStringLiteral("badge"),
                                  QStringLiteral("tokens")}));
        QCOMPARE(h.sip.take(), QStringList{QStringLiteral("stop")});

        QVERIFY(!h.model.session().signedIn());
        QCOMPARE(h.model.session().profile(), std::nullopt);
        QVERIFY(!h.model.session().smsOn() && !h.model.session().chatOn() &&
                !h.model.session().voicemailOn());
        QVERIFY(h.model.directory().favorites().isEmpty());
        QVERIFY(h.model.call().calls().isEmpty());
        QCOMPARE(h.soundStops, 1);
        QVERIFY(h.model.directory().extensions().isEmpty());
        QVERIFY(h.model.directory().contacts().isEmpty());
        QCOMPARE(h.model.sms().threadContact(), std::nullopt);
        QVERIFY(!h.model.sms().composingMessage());
        QCOMPARE(h.model.sms().composeRecipient(), QString());
        QVERIFY(h.model.sms().templates().isEmpty());
        QCOMPARE(h.model.session().registration(), Registration::Offline);
        QCOMPARE(h.model.session().banner(),
                 std::optional<QString>(AppHarness::text("errors.session_expired")));
        QVERIFY(!h.model.settings().hideNumber());
        QCOMPARE(h.model.settings().callerIDDraft(), QString());
        QVERIFY(!h.model.settings().hasCallerIDOverride());
        QVERIFY(h.model.directory().polledStates().isEmpty());
        QVERIFY(task->isCancelled());
        QCOMPARE(h.model.call().dial(), QString());
        QCOMPARE(h.model.sms().draft(), QString());
        QCOMPARE(h.model.sms().unreadSMS(), 0);
        QCOMPARE(h.model.chat().unreadChat(), 0);
        QVERIFY(h.model.directory().sipStates().isEmpty());
        QVERIFY(!h.model.call().conference());
        QVERIFY(!h.defaults.contains(QStringLiteral("lastDialed")));
        // The next account opens where any account opens.
        QCOMPARE(h.model.session().section(), SidebarItem::Keypad);

        QCOMPARE(h.model.session().route(), WelcomeRoute::Code);
        QCOMPARE(h.model.audio().inputID(), 2);
        QCOMPARE(h.defaults.value(QStringLiteral("audioInput")).toInt(), 2);
    }

    // The wipe forgets the engine its session started and a number from a "tel" link that
    // waited for the engine: after it, a link waits for the next account's engine, and a link
    // that waited in the wiped session is never called.
    void wipeForgetsTheEngineAndTheWaitingLink()
    {
        ServiceAppHarness s;
        AppHarness &h = s.app;
        const auto wipes = [&h] { return h.localData.erased.count(QStringLiteral("tokens")); };
        const auto placed = [&h] { return h.sip.commands.filter(QStringLiteral("place ")); };
        // The stored session starts with its engine; the service then ends it.
        s.run(s.model.launch());
        QCOMPARE(h.sip.commands.filter(QStringLiteral("register ")).size(), 1);
        s.model.sessionExpired();
        QVERIFY(QTest::qWaitFor([&] { return wipes() == 1; }, 10000));
        // Signed out, a link waits for whoever signs in.
        s.model.openURL(QStringLiteral("tel:204"));
        QVERIFY(s.waitUntilQuiet());
        QCOMPARE(placed(), QStringList());

        // A sign-in whose account answer is slow: its session has no engine yet when it ends.
        s.server.hold("GET", "/me");
        QCoro::Task<> signingIn =
            s.model.submitLogin(QStringLiteral("julie"), QStringLiteral("pw"));
        QVERIFY(QTest::qWaitFor([&] { return s.server.heldCount() == 1; }, 10000));
        s.model.sessionExpired();
        QVERIFY(QTest::qWaitFor([&] { return wipes() == 2; }, 10000));
        s.server.release();
        s.run(std::move(signingIn));

        // The next sign-in starts its engine and calls nothing.
        s.run(s.model.submitLogin(QStringLiteral("julie"), QStringLiteral("pw")));
        QVERIFY(s.model.session().signedIn());
        QCOMPARE(h.sip.commands.filter(QStringLiteral("register ")).size(), 2);
        QVERIFY(s.waitUntilQuiet());
        QCOMPARE(placed(), QStringList());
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
        QTest::newRow("upper case")
            << QStringLiteral("ES") << LanguagePreference::System << QStringLiteral("system");
    }
    void storedLanguageIsReadAtConstruction()
    {
        QFETCH(QString, stored);
        QFETCH(LanguagePreference, preference);
        QFETCH(QString, storedBack);
        AppHarness h;
        h.defaults.setValue(QStringLiteral("languagePreference"), stored);
        AppServices services;
        services.sip = &h.sip;
        services.clock = &h.clock;
        services.defaults = &h.defaults;
        services.preferredLanguages = [] { return QStringList{QStringLiteral("fr-CA")}; };
        AppModel model(services);
        QCOMPARE(model.settings().preference(), preference);
        model.applyLanguage();
        QCOMPARE(h.defaults.value(QStringLiteral("languagePreference")).toString(), storedBack);
        model.settings().setPreference(LanguagePreference::Fr);
        model.applyLanguage();
    }

    // Called from the REST client's thread: the wipe happens on the main thread, with the
    // expired-session text; the device identifier and the route stay, the section goes back to
    // the keypad.
    void expiredSessionWipesOnTheMainThread()
    {
        AppHarness h;
        seed(h.model).setSignedIn(true);
        seed(h.model).setRoute(WelcomeRoute::Login);
        h.model.session().setSection(SidebarItem::Recents);
        std::thread other([&h] { h.model.sessionExpired(); });
        other.join();
        QVERIFY(h.model.session().signedIn());
        QTRY_VERIFY(!h.model.session().signedIn());
        QCOMPARE(h.model.session().banner(),
                 std::optional<QString>(AppHarness::text("errors.session_expired")));
        QVERIFY(h.localData.erased.contains(QStringLiteral("secrets"))); // all but the device id
        QCOMPARE(h.model.session().route(), WelcomeRoute::Login);
        QCOMPARE(h.model.session().section(), SidebarItem::Keypad);
    }

    // The expired-session banner follows a change of language; another banner shown since
    // is left alone.
    void expiredSessionBannerFollowsTheLanguage()
    {
        AppHarness h;
        seed(h.model).setSignedIn(true);
        h.model.sessionExpired();
        QTRY_VERIFY(!h.model.session().signedIn());
        const std::optional<QString> french = h.model.session().banner();
        QCOMPARE(french, std::optional<QString>(AppHarness::text("errors.session_expired")));
        h.model.settings().setPreference(LanguagePreference::Es);
        h.model.applyLanguage();
        const QString spanish = h.model.localizer().text(QStringLiteral("errors.session_expired"));
        QVERIFY(spanish != *french);
        QCOMPARE(h.model.session().banner(), std::optional<QString>(spanish));
        seed(h.model).setBanner(QStringLiteral("autre"));
        h.model.settings().setPreference(LanguagePreference::Fr);
        h.model.applyLanguage();
        QCOMPARE(h.model.session().banner(), std::optional<QString>("autre"));
    }

    // The locale observer applies the language again.
    void localeChangeAppliesTheLanguage()
    {
        AppHarness h;
        SystemObservers observers(&h.model);
        observers.start();
        QSignalSpy texts(&h.model, &AppModel::textsChanged);
        QEvent change(QEvent::LocaleChange);
        QCoreApplication::sendEvent(QCoreApplication::instance(), &change);
        QTRY_COMPARE(texts.size(), 1);
    }

    void wipeWithoutReasonClearsTheBanner()
    {
        AppHarness h;
        seed(h.model).setBanner(QStringLiteral("old"));
        QVERIFY(h.signOut());
        QCOMPARE(h.model.session().banner(), std::nullopt);
    }
};

const QString TestAppModelObservers::wifi = QStringLiteral("satisfied|false|false|true");
const QString TestAppModelObservers::wired = QStringLiteral("satisfied|false|false|false");

QTEST_GUILESS_MAIN(TestAppModelObservers)
#include "tst_app_model_observers.moc"
