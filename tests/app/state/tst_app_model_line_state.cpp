/*
 * Exercises how the directory controller turns extension rows into line states, SIP subscriptions,
 * HTTP polls and the grouped or searched list. A typical case seeds the model through a harness,
 * calls updateBLF(), moves the harness clock forward, then reads what the SIP double, the test
 * server and the directory state recorded. Section, registration and the active flag have to be
 * set before updateBLF(), since that call decides whether watching starts. Requests and replies
 * travel through the event loop, so their effects are awaited with the QTRY macros, while SIP
 * calls and pending sleeps caused by updateBLF() are checked directly.
 */
#include "service_app_harness.h"

#include <QTest>

namespace {

ExtensionRow row(ExtensionType type, const QString &number, const QString &name, bool blf = true)
{
    ExtensionRow r;
    r.type = type;
    r.number = number;
    r.name = name;
    // Defaults to true, so every row of directory() carries the flag. The forwarding 300 is
    // therefore left out of subscriptions because of its type, not because of this flag.
    r.blf = blf;
    return r;
}

// Stored in the SIP snapshot and expected again at the end of the recorded subscribe call, so both
// sides of the comparison use one value.
const QString domain = QStringLiteral("sip.example.test");

// A directory of every kind: two extensions, a parking slot, a forwarding (watchable but never
// watched) and a number that must not go into a SIP address.
QList<ExtensionRow> directory()
{
    // The order matters to the list tests: the forwarding stands second here but its section is
    // expected last, while rows inside a section keep the order given here.
    return {row(ExtensionType::Station, QStringLiteral("201"), QStringLiteral("Marc Roy")),
            row(ExtensionType::Forwarding, QStringLiteral("300"), QStringLiteral("Support")),
            row(ExtensionType::Park, QStringLiteral("701"), QStringLiteral("Parking 1")),
            row(ExtensionType::Station, QStringLiteral("203"), QStringLiteral("Élise Côté")),
            row(ExtensionType::Station, QStringLiteral("20;x=1"), QStringLiteral("Odd"))};
}

// The harness watching: extensions section, registered, directory loaded, SIP domain stored.
void watch(ServiceAppHarness &h, bool withDomain = true)
{
    seed(h.model).setExtensions(directory());
    // Without a stored domain no subscription is made, so tests that pass false depend on the poll
    // alone for line states.
    if (withDomain)
        h.snapshot(QStringLiteral("sip-public"), SipPublic{domain, 5061, QStringLiteral("2001")});
    h.model.session().setSection(SidebarItem::Extensions);
    seed(h.model).setRegistration(Registration::Online);
    // Must come last: it acts on the rows, snapshot, section and registration as they are at this
    // moment. A registration set afterwards does not subscribe by itself.
    h.model.directoryController().updateBLF();
}

// Counts the requests since the harness was built, across sign-outs too, so a test that signs in
// twice has to expect the sum.
int statusRequests(const ServiceAppHarness &h)
{
    return h.server.count("GET", "/extensions/status");
}

} // namespace

// Each test function builds its own harness, so rows, clock, cache and request counts start afresh
// for each data row. The interface language is the exception to watch: the test that changes it
// puts it back.
class TestAppModelLineState : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void subscribesTheWatchedRows()
    {
        ServiceAppHarness h;
        watch(h);
        // The forwarding is never watched; a number with other characters never reaches SIP.
        QCOMPARE(h.app.sip.take(),
                 QStringList{QStringLiteral("subscribe [201,701,203] ") + domain});
        // The poll's sleep is pending even though SIP has subscribed. Whether a request is needed
        // is decided when the sleep ends, not when watching starts.
        QCOMPARE(h.app.clock.pendingSleeps(), 1);
    }

    // The three conditions of watching; any one missing unsubscribes and starts no poll.
    void notWatching_data()
    {
        // Holds the index of the condition to break: 0 for the section, 1 for the registration, 2
        // for the active flag. The other two stay fulfilled, so each row tests one condition
        // alone.
        QTest::addColumn<int>("missing");
        QTest::newRow("another section") << 0;
        QTest::newRow("still connecting") << 1;
        QTest::newRow("application inactive") << 2;
    }
    void notWatching()
    {
        QFETCH(int, missing);
        ServiceAppHarness h;
        seed(h.model).setExtensions(directory());
        h.snapshot(QStringLiteral("sip-public"), SipPublic{domain, 5061, QStringLiteral("u")});
        h.model.session().setSection(missing == 0 ? SidebarItem::Contacts
                                                  : SidebarItem::Extensions);
        seed(h.model).setRegistration(missing == 1 ? Registration::Connecting
                                                   : Registration::Online);
        h.app.active = missing != 2;
        h.model.directoryController().updateBLF();
        // take() also empties the record, so the later isEmpty() check sees only calls made after
        // this point.
        QCOMPARE(h.app.sip.take(), QStringList{QStringLiteral("unsubscribe")});
        QCOMPARE(h.app.clock.pendingSleeps(), 0);
        // Registering later subscribes nothing until the next update.
        seed(h.model).setRegistration(Registration::Online);
        // Thirty seconds would cover six poll intervals, so a poll started by the registration
        // alone would show up in the request count.
        h.app.clock.advance(30);
        QVERIFY(h.app.sip.take().isEmpty());
        QCOMPARE(statusRequests(h), 0);
    }

    void unreadableSipSnapshotSubscribesNothing()
    {
        ServiceAppHarness h;
        // Saves a plain string under the key where a SipPublic record is expected, so reading it
        // back as that record fails.
        h.app.cache.save(QStringLiteral("not a record"), QStringLiteral("sip-public"),
                         h.app.clock.now());
        watch(h, false);
        // Not even an unsubscribe is recorded, unlike when a watching condition is missing. The
        // poll still starts and can supply the states that SIP cannot.
        QVERIFY(h.app.sip.take().isEmpty());
        QCOMPARE(h.app.clock.pendingSleeps(), 1);
    }

    // Without SIP states the poll asks the service every 5 s, the first time after 5 s.
    void pollsEveryFiveSeconds()
    {
        ServiceAppHarness h;
        // A state for a number outside the directory, seeded to show that a poll reply is merged
        // into the map instead of replacing it.
        seed(h.model).setPolledStates({{QStringLiteral("999"), QStringLiteral("idle")}});
        watch(h, false);
        // Stops just short of the interval: nothing may be sent at 4.9 s, and the next 0.1 s
        // completes the 5 s.
        h.app.clock.advance(4.9);
        QCOMPARE(statusRequests(h), 0);
        h.app.clock.advance(0.1);
        QTRY_COMPARE(statusRequests(h), 1);
        // 999 survives from the seed, and 202 is kept although the directory has no such row: the
        // reply is stored without being filtered by the rows.
        const TextMap expected{{QStringLiteral("201"), QStringLiteral("busy")},
                               {QStringLiteral("202"), QStringLiteral("unknown")},
                               {QStringLiteral("203"), QStringLiteral("idle")},
                               {QStringLiteral("999"), QStringLiteral("idle")}};
        QTRY_COMPARE(h.model.directory().polledStates(), expected);
        // The next sleep begins once the reply is handled. Moving the clock before that would not
        // count towards the new sleep, and the second request would not come.
        QTRY_COMPARE(h.app.clock.pendingSleeps(), 1);
        h.app.clock.advance(5);
        QTRY_COMPARE(statusRequests(h), 2);
    }

    // The poll asks only while some watched row has no usable SIP state.
    void pollsOnlyForRowsWithoutSipState_data()
    {
        QTest::addColumn<TextMap>("sip");
        QTest::addColumn<int>("requests");
        const QString idle = QStringLiteral("idle");
        // The row 20;x=1 needs a state here as well. It is never subscribed over SIP because of
        // its characters, yet it counts as watched for the poll, so leaving it out would cause a
        // request. The forwarding 300 has no state and causes none.
        QTest::newRow("every watched row known") << TextMap{{QStringLiteral("201"), idle},
                                                            {QStringLiteral("701"), idle},
                                                            {QStringLiteral("203"), idle},
                                                            {QStringLiteral("20;x=1"), idle}}
                                                 << 0;
        QTest::newRow("one row unknown")
            << TextMap{{QStringLiteral("201"), idle},
                       {QStringLiteral("701"), QStringLiteral("unknown")},
                       {QStringLiteral("203"), idle},
                       {QStringLiteral("20;x=1"), idle}}
            << 1;
        QTest::newRow("one row missing") << TextMap{{QStringLiteral("201"), idle}} << 1;
    }
    void pollsOnlyForRowsWithoutSipState()
    {
        QFETCH(TextMap, sip);
        QFETCH(int, requests);
        ServiceAppHarness h;
        seed(h.model).setSipStates(sip);
        watch(h);
        h.app.clock.advance(5);
        // Waits until the poll sleeps again, which means its pass is over. Without this, a count
        // of 0 could simply mean that the request had not been sent yet.
        QTRY_COMPARE(h.app.clock.pendingSleeps(), 1);
        QCOMPARE(statusRequests(h), requests);
    }

    void leavingTheSectionStopsThePoll()
    {
        ServiceAppHarness h;
        watch(h, false);
        h.model.session().setSection(SidebarItem::Contacts);
        h.model.directoryController().updateBLF();
        // The unsubscribe is the sole entry because watch() without a domain made no SIP call.
        QCOMPARE(h.app.sip.take(), QStringList{QStringLiteral("unsubscribe")});
        h.app.clock.advance(60);
        // Gives a request that was already queued the chance to go out, so the zero below is
        // meaningful.
        QCoreApplication::processEvents();
        QCOMPARE(statusRequests(h), 0);
        QCOMPARE(h.app.clock.pendingSleeps(), 0);
    }

    void pollIdlesWhileNotRegistered()
    {
        ServiceAppHarness h;
        watch(h, false);
        // updateBLF() is deliberately not called after this change or the one back to Online: the
        // running poll has to notice the registration itself, skip its requests meanwhile and
        // resume on its own.
        seed(h.model).setRegistration(Registration::Connecting);
        h.app.clock.advance(20);
        QCOMPARE(statusRequests(h), 0);
        seed(h.model).setRegistration(Registration::Online);
        h.app.clock.advance(5);
        QTRY_COMPARE(statusRequests(h), 1);
    }

    void failedPollTriesAgain()
    {
        ServiceAppHarness h;
        h.server.on("GET", "/extensions/status", ScriptedReply::error(500, "x", "X"));
        watch(h, false);
        h.app.clock.advance(5);
        QTRY_COMPARE(statusRequests(h), 1);
        // A failed request leaves the loop alive with its usual sleep, so the second attempt comes
        // after another 5 s, with no longer delay.
        QTRY_COMPARE(h.app.clock.pendingSleeps(), 1);
        QVERIFY(h.model.directory().polledStates().isEmpty());
        h.app.clock.advance(5);
        QTRY_COMPARE(statusRequests(h), 2);
    }

    // Line states of one account are never shown to the next.
    void signOutForgetsPolledStates()
    {
        ServiceAppHarness h;
        watch(h, false);
        h.app.clock.advance(5);
        QTRY_VERIFY(!h.model.directory().polledStates().isEmpty());
        QVERIFY(h.app.signOut());
        QVERIFY(h.model.directory().polledStates().isEmpty());

        // The poll ended with the session. The next account's poll: a reply that arrives after
        // its wipe writes nothing either, and no poll goes on.
        QCOMPARE(h.app.clock.pendingSleeps(), 0);
        // Sets everything up again, because signing out ended the watching and the test now needs
        // a second running poll.
        watch(h, false);
        h.server.hold("GET", "/extensions/status");
        h.app.clock.advance(5); // the request is on its way
        // Makes sure the request has reached the server before signing out. Otherwise the test
        // could pass without a late reply ever existing.
        QTRY_COMPARE(h.server.heldCount(), 1);
        QVERIFY(h.app.signOut());
        h.server.release();
        QVERIFY(h.waitUntilQuiet()); // the reply has come
        // One request from the first session plus the held one from the second; a third would mean
        // the poll had continued after sign-out.
        QTRY_COMPARE(statusRequests(h), 2);
        QTRY_COMPARE(h.app.clock.pendingSleeps(), 0);
        QVERIFY(h.model.directory().polledStates().isEmpty());
    }

    void presence_data()
    {
        // The type travels as an int and is cast back to ExtensionType in presence().
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("blf");
        QTest::addColumn<QString>("sip");    // empty: none
        QTest::addColumn<QString>("polled"); // empty: none
        QTest::addColumn<QString>("expected");
        const int station = int(ExtensionType::Station);
        QTest::newRow("sip wins") << station << true << "idle"
                                  << "busy"
                                  << "idle";
        // A SIP state of "unknown" counts as no answer, so the polled "busy" is used; in the row
        // above, a real SIP state "idle" beats the same polled value.
        QTest::newRow("sip unknown, polled") << station << true << "unknown"
                                             << "busy"
                                             << "busy";
        QTest::newRow("polled unknown") << station << true << ""
                                        << "unknown"
                                        << "unknown";
        QTest::newRow("neither") << station << true << ""
                                 << ""
                                 << "unknown";
        // Both sources say "busy", yet the result is "unknown": the flag, and in the next row the
        // type, is decided before any state is looked up.
        QTest::newRow("not watchable") << station << false << "busy"
                                       << "busy"
                                       << "unknown";
        QTest::newRow("forwarding") << int(ExtensionType::Forwarding) << true << "busy"
                                    << "busy"
                                    << "unknown";
        QTest::newRow("parking slot") << int(ExtensionType::Park) << true << "ringing"
                                      << ""
                                      << "ringing";
    }
    void presence()
    {
        QFETCH(int, type);
        QFETCH(bool, blf);
        QFETCH(QString, sip);
        QFETCH(QString, polled);
        QFETCH(QString, expected);
        ServiceAppHarness h;
        const QString number = QStringLiteral("201");
        // An empty column leaves the number out of the map altogether, which is a different case
        // from a stored "unknown".
        if (!sip.isEmpty())
            seed(h.model).setSipStates({{number, sip}});
        if (!polled.isEmpty())
            seed(h.model).setPolledStates({{number, polled}});
        QCOMPARE(h.model.directoryController().presence(
                     row(ExtensionType(type), number, QString(), blf)),
                 expected);
    }

    void filteredExtensions_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("favorites");
        QTest::addColumn<QStringList>("sections"); // "title: numbers"
        const QString favorites = AppHarness::text("extensions.favorites");
        const QString stations = AppHarness::text("extensions.types.extension");
        const QString parks = AppHarness::text("extensions.types.park");
        const QString forwardings = AppHarness::text("extensions.types.forwarding");
        QTest::newRow("grouped, no favourites")
            << QString() << QStringList{}
            << QStringList{stations + QStringLiteral(": 201,203,20;x=1"),
                           parks + QStringLiteral(": 701"), forwardings + QStringLiteral(": 300")};
        // A query of blanks counts as no query, so the list stays grouped. The favourite 203
        // appears in its own section and again among the stations.
        QTest::newRow("a favourite is listed twice")
            << QStringLiteral(" \t ") << QStringList{QStringLiteral("203")}
            << QStringList{favorites + QStringLiteral(": 203"),
                           stations + QStringLiteral(": 201,203,20;x=1"),
                           parks + QStringLiteral(": 701"), forwardings + QStringLiteral(": 300")};
        // The query is trimmed and matched without accents, so " cote " finds "Élise Côté". While
        // searching there is no favourites section, although 203 is a favourite, and the empty
        // title leaves ": 203".
        QTest::newRow("query: one untitled section")
            << QStringLiteral(" cote ") << QStringList{QStringLiteral("203")}
            << QStringList{QStringLiteral(": 203")};
        QTest::newRow("digits of the number")
            << QStringLiteral("70") << QStringList{} << QStringList{QStringLiteral(": 701")};
        QTest::newRow("nothing matches") << QStringLiteral("zzz") << QStringList{} << QStringList{};
    }
    void filteredExtensions()
    {
        QFETCH(QString, query);
        QFETCH(QStringList, favorites);
        QFETCH(QStringList, sections);
        ServiceAppHarness h;
        seed(h.model).setExtensions(directory());
        seed(h.model).setFavorites(QSet<QString>(favorites.begin(), favorites.end()));
        h.model.directory().setExtensionQuery(query);
        QStringList shown;
        for (const ExtensionSection &section : h.model.directoryController().filteredExtensions()) {
            QStringList numbers;
            for (const ExtensionRow &r : section.rows)
                numbers << r.number;
            // Flattens a section into one string, so a single comparison checks titles, section
            // order and row order together.
            shown << section.title + QStringLiteral(": ") + numbers.join(QLatin1Char(','));
        }
        QCOMPARE(shown, sections);
    }

    // The grouped list, kept between calls, follows a change of the rows, the favourites or the
    // language made after it was first shown.
    void groupedListFollowsChanges_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QStringList>("sections"); // "title: numbers"
        const QString stations = AppHarness::text("extensions.types.extension");
        const QString parks = AppHarness::text("extensions.types.park");
        const QString forwardings = AppHarness::text("extensions.types.forwarding");
        // 209 is expected after 20;x=1, where it was appended; sorting by number would put it
        // before.
        QTest::newRow("a new row")
            << "rows"
            << QStringList{stations + QStringLiteral(": 201,203,20;x=1,209"),
                           parks + QStringLiteral(": 701"), forwardings + QStringLiteral(": 300")};
        QTest::newRow("a new favourite")
            << "favorites"
            << QStringList{AppHarness::text("extensions.favorites") + QStringLiteral(": 701"),
                           stations + QStringLiteral(": 201,203,20;x=1"),
                           parks + QStringLiteral(": 701"), forwardings + QStringLiteral(": 300")};
        // The titles are written out in English because this data function runs before the test
        // switches the language, so text() is not read under the new one here.
        QTest::newRow("another language")
            << "language"
            << QStringList{QStringLiteral("Extensions: 201,203,20;x=1"),
                           QStringLiteral("Call parking: 701"),
                           QStringLiteral("Forwarding numbers: 300")};
    }
    void groupedListFollowsChanges()
    {
        QFETCH(QString, change);
        QFETCH(QStringList, sections);
        ServiceAppHarness h;
        seed(h.model).setExtensions(directory());
        const auto shown = [&h] {
            QStringList lines;
            for (const ExtensionSection &section :
                 h.model.directoryController().filteredExtensions()) {
                QStringList numbers;
                for (const ExtensionRow &r : section.rows)
                    numbers << r.number;
                lines << section.title + QStringLiteral(": ") + numbers.join(QLatin1Char(','));
            }
            return lines;
        };
        // The first call fills the kept list and the second reads it unchanged. Without them the
        // change below would meet no kept list, and a stale one would go unnoticed.
        const QStringList before = shown();
        QCOMPARE(shown(), before);
        if (change == QLatin1String("rows")) {
            QList<ExtensionRow> rows = directory();
            rows << row(ExtensionType::Station, QStringLiteral("209"), QStringLiteral("Zoé"));
            seed(h.model).setExtensions(rows);
        } else if (change == QLatin1String("favorites")) {
            // Goes through the controller rather than a seed, so the toggle itself must make the
            // kept list give way.
            h.model.directoryController().toggleFavorite(QStringLiteral("701"));
        } else {
            // Any change name other than "rows" and "favorites" ends up in this branch. Setting
            // the preference is followed by applyLanguage() to put it into effect.
            h.model.settings().setPreference(LanguagePreference::En);
            h.model.applyLanguage();
        }
        const QStringList after = shown();
        // French is restored before the comparison because a failing QCOMPARE leaves the function
        // at once, and English would then remain for the tests that follow.
        if (change == QLatin1String("language")) {
            h.model.settings().setPreference(LanguagePreference::Fr);
            h.model.applyLanguage();
        }
        QCOMPARE(after, sections);
    }

    // The rows are folded once, and again after the list changes.
    void searchFollowsANewList()
    {
        ServiceAppHarness h;
        seed(h.model).setExtensions(directory());
        h.model.directory().setExtensionQuery(QStringLiteral("zoé"));
        // Besides showing that nothing matches yet, this search makes the controller fold the old
        // rows, so the next one has to notice that they were replaced.
        QVERIFY(h.model.directoryController().filteredExtensions().isEmpty());
        QList<ExtensionRow> rows = directory();
        // The name has no accent while the query "zoé" has one, so the match needs both sides to
        // be folded.
        rows << row(ExtensionType::Station, QStringLiteral("209"), QStringLiteral("Zoe Lavoie"));
        seed(h.model).setExtensions(rows);
        const auto found = h.model.directoryController().filteredExtensions();
        QCOMPARE(found.size(), 1);
        QCOMPARE(found.first().rows.first().number, QStringLiteral("209"));
    }

    void toggleFavoriteTwice()
    {
        ServiceAppHarness h;
        const QString key = QStringLiteral("favorites");
        h.model.directoryController().toggleFavorite(QStringLiteral("201"));
        QCOMPARE(h.model.directory().favorites(), QSet<QString>{QStringLiteral("201")});
        QCOMPARE(h.stored<QList<QString>>(key)->value, QList<QString>{QStringLiteral("201")});
        // Moves the clock so that the second save gets a different time from the first. The
        // savedAt check below then proves that removing the last favourite writes an empty list.
        h.app.clock.advance(1);
        h.model.directoryController().toggleFavorite(QStringLiteral("201"));
        QVERIFY(h.model.directory().favorites().isEmpty());
        const auto stored = h.stored<QList<QString>>(key);
        QVERIFY(stored->value.isEmpty());
        QCOMPARE(stored->savedAt, h.app.clock.now());

        // A new state object starts with the stored favourites.
        h.model.directoryController().toggleFavorite(QStringLiteral("203"));
        // The second model shares the harness cache but not its directory state, so 203 can reach
        // it only through what the toggle saved. It is read at construction, with no further call.
        AppServices services;
        services.sip = &h.app.sip;
        services.cache = &h.app.cache;
        services.defaults = &h.app.defaults;
        AppModel next(services);
        QCOMPARE(next.directory().favorites(), QSet<QString>{QStringLiteral("203")});
    }
};

// Runs with a QCoreApplication and no GUI; the event loop is still there for the QTRY waits. The
// .moc include below is needed because a Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestAppModelLineState)
#include "tst_app_model_line_state.moc"
