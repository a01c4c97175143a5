/*
 * Drives the call controller through an AppHarness and compares the dial field, the live calls and
 * the text commands the recording engine collected. Each test builds its own harness, so no state
 * passes from one to the next. Placing a call is a coroutine that runs as far as it can at once
 * and then waits for the microphone answer or for a hold. Tests of such waits keep the task,
 * change the state or move the fake clock while it is suspended, and then check that it finished.
 * Calling take() on the engine empties its record, so later checks see only newer commands.
 */
#include "app_harness.h"
#include "rules/phone_rules.h"

#include <QTest>

#include <qcoro/qcorotask.h>

// Whether the state object's root declares a dial display of its own.
template <typename Model>
concept RootHasDialDisplay = requires(const Model &model)
{
    // A requires expression only asks whether this call would compile; nothing is run. That lets
    // the static_assert in dialDisplayFormats turn a second declaration into a build error.
    model.dialDisplay();
};

// The dial field, the call button and placing calls, against a recording engine and a clock
// that only moves when told.
class TestAppModelDialling : public QObject
{
    Q_OBJECT

    static LiveCall callWith(const AppHarness &h, const QString &id)
    {
        for (const LiveCall &call : h.model.call().calls()) {
            if (call.id == id)
                return call;
        }
        // An unknown id gives a default LiveCall, so a missing call shows up as a failed
        // comparison of its fields.
        return {};
    }

    // Sets the flag in the state directly, without asking the controller for a hold. It edits a
    // copy of the list and writes the whole list back; an id that is not found leaves the list as
    // it was.
    static void setHeldFlag(AppHarness &h, const QString &id)
    {
        QList<LiveCall> calls = h.model.call().calls();
        for (LiveCall &call : calls) {
            if (call.id == id)
                call.held = true;
        }
        seed(h.model).setCalls(calls);
    }

    // Drops the "held" and "wire" commands that accompany a hold, for tests that only care whether
    // a call went out. The pattern is anchored, so "place" must be the first word.
    static QStringList places(const QStringList &commands)
    {
        return commands.filter(QRegularExpression(QStringLiteral("^place ")));
    }

private Q_SLOTS:
    void pasteKeepsWhatCanBeDialled_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("pasted");
        QTest::addColumn<QString>("after");
        // The scheme is matched whatever its case, and everything from the semicolon on is cut
        // before digits are collected. Otherwise the 12 of the extension would end up behind 0199.
        QTest::newRow("tel link") << QString()
                                  << QStringLiteral("  TEL:+1 (514) 555-0199;ext=12 \n")
                                  << QStringLiteral("+15145550199");
        // The query is cut at the question mark, so its 1 does not become an eleventh digit.
        QTest::newRow("query") << QString() << QStringLiteral("tel:5145550199?x=1")
                               << QStringLiteral("5145550199");
        QTest::newRow("later plus dropped")
            << QString() << QStringLiteral("12+34") << QStringLiteral("1234");
        QTest::newRow("feature code")
            << QString() << QStringLiteral("*72 #") << QStringLiteral("*72#");
        // When nothing in the pasted text can be dialled, the old content stays; the field is not
        // emptied.
        QTest::newRow("nothing kept")
            << QStringLiteral("204") << QStringLiteral("hello, world") << QStringLiteral("204");
        // Arabic-Indic digits count as digits in Unicode, so a plain Unicode digit test would let
        // them in. Only ASCII digits may reach the field.
        QTest::newRow("other scripts dropped")
            << QStringLiteral("204") << QStringLiteral("\u0665\u0661\u0664")
            << QStringLiteral("204");
        QTest::newRow("replaces the field")
            << QStringLiteral("999") << QStringLiteral("204") << QStringLiteral("204");
        // The field holds at most 64 characters: of 70 pasted sevens the last six are dropped.
        QTest::newRow("70 digits")
            << QString() << QString(70, QLatin1Char('7')) << QString(64, QLatin1Char('7'));
        // A link copied from a web page reads as the link does: its escapes are decoded, and
        // their hex digits never join the number.
        QTest::newRow("encoded link") << QString() << QStringLiteral("tel:%2B1-514-555-0199")
                                      << QStringLiteral("+15145550199");
        // A lone A0 byte is not valid UTF-8. It must vanish as a whole: kept as text, its 0 would
        // slip in between 33 and 612345678.
        QTest::newRow("encoded link, undecodable byte")
            << QString() << QStringLiteral("tel:%2B33%A0612345678")
            << QStringLiteral("+33612345678");
        // A zero-width joiner, a combining accent and a tag character sit between the digits. The
        // tag character lies outside the BMP and takes two UTF-16 units, both of which have to go.
        QTest::newRow("invisible characters")
            << QString() << QStringLiteral("514\u200D555\u03010100\U000E0041")
            << QStringLiteral("5145550100");
        // The joiner and the accent again, as percent-encoded UTF-8. Decoding has to come before
        // filtering, or the 8, 0, 8 of the first escape and the 8, 1 of the second would join the
        // number.
        QTest::newRow("encoded invisible characters")
            << QString() << QStringLiteral("tel:51455501%E2%80%8D00%CC%81")
            << QStringLiteral("5145550100");
    }
    void pasteKeepsWhatCanBeDialled()
    {
        QFETCH(QString, before);
        QFETCH(QString, pasted);
        QFETCH(QString, after);
        AppHarness h;
        h.model.call().setDial(before);
        h.model.callController().pasteDial(pasted);
        QCOMPARE(h.model.call().dial(), after);
    }

    void backspaceRemovesTheLastCharacter()
    {
        AppHarness h;
        // Backspace on an empty field is allowed and leaves it empty.
        h.model.callController().backspace();
        QCOMPARE(h.model.call().dial(), QString());
        h.model.call().setDial(QStringLiteral("51#"));
        h.model.callController().backspace();
        QCOMPARE(h.model.call().dial(), QStringLiteral("51"));
        // The emoji is a surrogate pair. Removing a single QChar would leave half of it behind the
        // 1.
        h.model.call().setDial(QStringLiteral("1\U0001F600"));
        h.model.callController().backspace();
        QCOMPARE(h.model.call().dial(), QStringLiteral("1"));
    }

    void dialDisplayFormats()
    {
        // The dial field as shown is the call slice's alone: the root declares no second one
        // (one was declared and never defined, and a caller failed to link).
        static_assert(!RootHasDialDisplay<AppModel>);
        AppHarness h;
        QCOMPARE(h.model.call().dialDisplay(), QString());
        // Ten digits are grouped 3-3-4 for display, while a short number such as 204 is shown as
        // typed.
        h.model.call().setDial(QStringLiteral("5145550199"));
        QCOMPARE(h.model.call().dialDisplay(), QStringLiteral("(514) 555-0199"));
        h.model.call().setDial(QStringLiteral("204"));
        QCOMPARE(h.model.call().dialDisplay(), QStringLiteral("204"));
    }

    // An empty field is filled with the last number placed; a second press places it.
    void callButtonRedials()
    {
        AppHarness h;
        QCoro::waitFor(h.model.callController().pressCall());
        QCOMPARE(h.model.call().dial(), QString());
        QVERIFY(h.sip.commands.isEmpty());

        // The stored number is put into the field as it stands, plus and blanks included. It is
        // turned into the dial string only when the second press places it.
        h.defaults.setValue(QStringLiteral("lastDialed"), QStringLiteral("+1 514 555 0199"));
        QCoro::waitFor(h.model.callController().pressCall());
        QCOMPARE(h.model.call().dial(), QStringLiteral("+1 514 555 0199"));
        QVERIFY(h.sip.commands.isEmpty());

        QCoro::waitFor(h.model.callController().pressCall());
        QCOMPARE(h.sip.take(), QStringList{QStringLiteral("place 15145550199 false")});
    }

    // The engine gets the dial string, hidden when the rule says so; "lastDialed" keeps the number
    // as it was given.
    void placesTheDialString_data()
    {
        QTest::addColumn<QString>("number");
        QTest::addColumn<bool>("hide");
        QTest::addColumn<QString>("command");
        QTest::newRow("hidden") << QStringLiteral(" +1 514 555 0199 ") << true
                                << QStringLiteral("place 15145550199 true");
        QTest::newRow("shown") << QStringLiteral("+1 514 555 0199") << false
                               << QStringLiteral("place 15145550199 false");
        // A plus with a country code other than 1 becomes the prefix 011: +33 1 23 45 67 89 gives
        // 011 followed by 33123456789. With +1, as in the rows above, just the plus and the blanks
        // go.
        QTest::newRow("international") << QStringLiteral("+33 1 23 45 67 89") << true
                                       << QStringLiteral("place 01133123456789 true");
        // Seven digits is the shortest number here that is still hidden; the next row, with six,
        // goes out with false although hiding is on.
        QTest::newRow("seven digits hidden")
            << QStringLiteral("5550199") << true << QStringLiteral("place 5550199 true");
        QTest::newRow("extension never hidden")
            << QStringLiteral("555019") << true << QStringLiteral("place 555019 false");
        // The star marks a feature code, which overrides the hide setting however many digits
        // follow.
        QTest::newRow("feature code never hidden") << QStringLiteral("*675145550199") << true
                                                   << QStringLiteral("place *675145550199 false");
        QTest::newRow("blanks kept without plus") << QStringLiteral("514 555 0199") << false
                                                  << QStringLiteral("place 514 555 0199 false");
    }
    void placesTheDialString()
    {
        QFETCH(QString, number);
        QFETCH(bool, hide);
        QFETCH(QString, command);
        AppHarness h;
        seed(h.model).setHideNumber(hide);
        // No other call is live, so there is no hold to wait for and the task finishes without the
        // clock moving.
        QCoro::waitFor(h.model.callController().placeCall(number));
        QCOMPARE(h.sip.take(), QStringList{command});
        QCOMPARE(h.defaults.value(QStringLiteral("lastDialed")).toString(), number);
        // The engine's first report of the call carries no number: it takes the one placed.
        QCOMPARE(h.numberOfNewCall(QStringLiteral("c1")), DialString::forSIP(number));
    }

    void nothingToDialPlacesNothing()
    {
        AppHarness h;
        // With the permission still undecided, placing a real number would ask for it. The count
        // of 0 requests below shows that the blank check comes before the question.
        h.microphone.authorization = MicAuthorization::NotDetermined;
        QCoro::waitFor(h.model.callController().placeCall(QStringLiteral(" \n ")));
        QVERIFY(h.sip.commands.isEmpty());
        QCOMPARE(h.microphone.requests, 0);
        QVERIFY(!h.defaults.contains(QStringLiteral("lastDialed")));
    }

    void refusedMicrophonePlacesNothing()
    {
        AppHarness h;
        h.microphone.authorization = MicAuthorization::Denied;
        QCoro::waitFor(h.model.callController().placeCall(QStringLiteral("204")));
        QVERIFY(h.sip.commands.isEmpty());
        // The refusal is kept in the audio state, and the number is not remembered for redial.
        QVERIFY(h.model.audio().micDenied());
        QVERIFY(!h.defaults.contains(QStringLiteral("lastDialed")));
    }

    // The engine's first event has no remote user: the call takes the number being placed.
    void newCallTakesThePlacedNumber()
    {
        AppHarness h;
        QCoro::waitFor(h.model.callController().placeCall(QStringLiteral("+1 514 555 0199")));
        h.model.callController().updateCall(QStringLiteral("c1"), CallPhase::Calling, 0, QString());
        const LiveCall call = callWith(h, QStringLiteral("c1"));
        QCOMPARE(call.number, QStringLiteral("15145550199"));
        QVERIFY(call.outgoing);
        // Taken: the next call reported without its number gets none.
        QCOMPARE(h.numberOfNewCall(QStringLiteral("c2")), QString());
    }

    // A talking call is held first; the new call goes out once the engine confirms the hold.
    void holdsTheTalkingCallFirst()
    {
        AppHarness h;
        h.model.callController().updateCall(QStringLiteral("a"), CallPhase::Active, 200,
                                            QStringLiteral("1001"));
        h.sip.take();
        // The coroutine runs up to its wait for the hold before this returns, so the hold commands
        // are already recorded on the next line.
        auto task = h.model.callController().placeCall(QStringLiteral("204"));
        QCOMPARE(h.sip.take(), (QStringList{QStringLiteral("held true a"),
                                            QStringLiteral("wire muted=false active=[] "
                                                           "held=[a] conference=false")}));
        h.clock.advance(0.5);
        QVERIFY(h.sip.commands.isEmpty());
        QVERIFY(!task.isReady());
        h.model.callController().noteHoldSettled(QStringLiteral("a"));
        h.clock.advance(0.02);
        QVERIFY(task.isReady());
        QCOMPARE(h.sip.take(), QStringList{QStringLiteral("place 204 false")});
    }

    // The wait for the hold is woken by the engine's confirmation itself, with no clock turn.
    void holdConfirmationWakesTheWaitAtOnce()
    {
        AppHarness h;
        h.model.callController().updateCall(QStringLiteral("a"), CallPhase::Active, 200,
                                            QStringLiteral("1001"));
        h.sip.take();
        auto task = h.model.callController().placeCall(QStringLiteral("204"));
        // The one sleep is the time limit of the hold wait.
        QCOMPARE(h.clock.pendingSleeps(), 1);
        h.model.callController().noteHoldSettled(QStringLiteral("a"));
        // Delivers the queued wake-up, as no event loop is running here.
        QCoreApplication::sendPostedEvents();
        QVERIFY(task.isReady());
        QCOMPARE(places(h.sip.take()), QStringList{QStringLiteral("place 204 false")});
        // The time limit must be cancelled once the hold is confirmed, not left sleeping.
        QCOMPARE(h.clock.pendingSleeps(), 0);
    }

    // A sign-out while the microphone question is open ends the placing: nothing is dialled
    // on the account signed in next, and nothing is remembered for redial.
    void signOutDuringTheMicrophoneQuestionPlacesNothing()
    {
        AppHarness h;
        seed(h.model).setSignedIn(true);
        h.microphone.authorization = MicAuthorization::NotDetermined;
        // The answer comes after one second of the harness clock, which leaves room to sign out
        // while the question is open.
        h.microphone.clock = &h.clock;
        h.microphone.answerSeconds = 1;
        auto task = h.model.callController().placeCall(QStringLiteral("204"));
        QVERIFY(!task.isReady());
        QVERIFY(h.signOut());
        // Someone is signed in again before the answer arrives, so checking merely that a session
        // exists would not stop the old placing.
        seed(h.model).setSignedIn(true);
        h.clock.advance(1);
        QCoreApplication::sendPostedEvents();
        QVERIFY(task.isReady());
        QVERIFY(places(h.sip.commands).isEmpty());
        QVERIFY(!h.defaults.contains(QStringLiteral("lastDialed")));
        // The placed number was not kept either, or this call would have taken 204.
        QCOMPARE(h.numberOfNewCall(QStringLiteral("c1")), QString());
    }

    void unconfirmedHoldStillPlacesAfterTwoSeconds()
    {
        AppHarness h;
        h.model.callController().updateCall(QStringLiteral("a"), CallPhase::Ringing, 180,
                                            QStringLiteral("1001"));
        h.sip.take();
        auto task = h.model.callController().placeCall(QStringLiteral("204"));
        h.sip.take();
        // The limit is two seconds: at 1.98 nothing has gone out, at 2.02 the call is placed
        // without a confirmation.
        h.clock.advance(1.98);
        QVERIFY(places(h.sip.commands).isEmpty());
        h.clock.advance(0.04);
        QVERIFY(task.isReady());
        QCOMPARE(places(h.sip.take()), QStringList{QStringLiteral("place 204 false")});
    }

    void callEndingDuringTheHoldPlacesNothing()
    {
        AppHarness h;
        h.model.callController().updateCall(QStringLiteral("a"), CallPhase::Active, 200,
                                            QStringLiteral("1001"));
        auto task = h.model.callController().placeCall(QStringLiteral("204"));
        h.clock.advance(0.1);
        h.model.callController().updateCall(QStringLiteral("a"), CallPhase::Ended, 200, QString());
        h.clock.advance(0.02);
        QVERIFY(task.isReady());
        // Moves well past the two-second limit to show that the placing was given up, not just
        // delayed.
        h.clock.advance(3);
        QVERIFY(places(h.sip.commands).isEmpty());
        QVERIFY(!h.defaults.contains(QStringLiteral("lastDialed")));
    }

    // An invitation that rings during the hold wait makes two live calls: no third goes out.
    void callArrivingDuringTheHoldRefusesTheNewCall()
    {
        AppHarness h;
        h.model.callController().updateCall(QStringLiteral("a"), CallPhase::Active, 200,
                                            QStringLiteral("1001"));
        auto task = h.model.callController().placeCall(QStringLiteral("204"));
        h.model.callController().incoming(QStringLiteral("c"), QStringLiteral("1002"), QString(),
                                          false);
        // The hold succeeds, yet the call is refused: the live calls have to be counted again
        // after the wait, not just before it.
        h.model.callController().noteHoldSettled(QStringLiteral("a"));
        h.clock.advance(0.02);
        QVERIFY(task.isReady());
        QVERIFY(places(h.sip.commands).isEmpty());
        QVERIFY(!h.defaults.contains(QStringLiteral("lastDialed")));
    }

    void heldCallIsNotHeldAgain()
    {
        AppHarness h;
        h.model.callController().updateCall(QStringLiteral("a"), CallPhase::Active, 200,
                                            QStringLiteral("1001"));
        setHeldFlag(h, QStringLiteral("a"));
        h.sip.take();
        // Finishing without a clock move or a confirmation shows that a call already held causes
        // no wait.
        QCoro::waitFor(h.model.callController().placeCall(QStringLiteral("204")));
        QCOMPARE(h.sip.take(), QStringList{QStringLiteral("place 204 false")});
    }

    // With two live calls a third is refused, silently.
    void thirdCallIsRefused()
    {
        AppHarness h;
        h.model.callController().updateCall(QStringLiteral("a"), CallPhase::Active, 200,
                                            QStringLiteral("1001"));
        setHeldFlag(h, QStringLiteral("a"));
        h.model.callController().updateCall(QStringLiteral("b"), CallPhase::Calling, 0,
                                            QStringLiteral("1002"));
        h.sip.take();
        const QList<LiveCall> before = h.model.call().calls();
        QCoro::waitFor(h.model.callController().placeCall(QStringLiteral("204")));
        QVERIFY(h.sip.commands.isEmpty());
        QCOMPARE(h.model.call().calls(), before);
        QVERIFY(!h.model.session().banner());
        QVERIFY(!h.defaults.contains(QStringLiteral("lastDialed")));

        // Once one of them has ended (the held one is resumed), a new call may go out again.
        h.model.callController().updateCall(QStringLiteral("b"), CallPhase::Ended, 487, QString());
        h.sip.take();
        // Call a is talking again after its resumption, so it has to be held and confirmed once
        // more before 204 goes out.
        auto task = h.model.callController().placeCall(QStringLiteral("204"));
        h.model.callController().noteHoldSettled(QStringLiteral("a"));
        h.clock.advance(0.02);
        QVERIFY(task.isReady());
        QCOMPARE(places(h.sip.take()), QStringList{QStringLiteral("place 204 false")});
    }
};

// Runs the tests under a QCoreApplication, which gives the coroutines an event loop without
// needing a display.
QTEST_GUILESS_MAIN(TestAppModelDialling)
#include "tst_app_model_dialling.moc"
