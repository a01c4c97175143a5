/*
 * Follows calls from invitation or placement to clean-up and checks what the controller lists,
 * sends and announces. Engine events enter by incoming(), updateCall() and updateMedia(), or
 * through an engine handle after wireSIP(); user actions enter by the controls, such as answer(),
 * hold() and merge(). Results are read from the model's call list, from the ordered commands in
 * h.sip and from the counters of the fakes. Queued work has to be let through with settle(),
 * runQueuedTurns() or a QTRY macro before its effect is compared, and timed work runs when h.clock
 * is advanced.
 */
#include "app_harness.h"
#include "sip_engine.h"

#include <QTest>

#include <qcoro/qcorotask.h>

// Incoming calls, engine events and the in-call controls, against a recording engine and a
// clock that only moves when told.
class TestAppModelCalls : public QObject
{
    Q_OBJECT

    static QString t(const char *key) { return AppHarness::text(key); }

    // Runs the queued main-thread work and lets a pending task start.
    static void settle() { QCoreApplication::sendPostedEvents(); }

    // Waits until the work queued on the main thread so far has run, and what it queued in turn.
    static void runQueuedTurns()
    {
        // Two queued calls are nested. The inner one is posted during the first turn, behind
        // whatever that turn's earlier work queued, so when it sets the flag both rounds have run.
        bool done = false;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [&done] {
                QMetaObject::invokeMethod(
                    QCoreApplication::instance(), [&done] { done = true; }, Qt::QueuedConnection);
            },
            Qt::QueuedConnection);
        QTRY_VERIFY(done);
    }

    // Waits for the whole answer, including the microphone check. Waiting runs an event loop, so
    // other queued work, such as the start of a ringtone, can happen before this returns.
    static void answerNow(AppHarness &h, const LiveCall &call)
    {
        auto task = h.model.callController().answer(call);
        QCoro::waitFor(task);
    }

    // Returns a copy that does not follow later changes, so tests fetch the call again after each
    // step. An unknown identifier gives a default-built call rather than an error.
    static LiveCall callWith(const AppHarness &h, const QString &id)
    {
        for (const LiveCall &call : h.model.call().calls()) {
            if (call.id == id)
                return call;
        }
        return {};
    }

    // Two talking calls, "a" held and "b" active.
    static void twoCalls(AppHarness &h)
    {
        h.model.callController().updateCall(QStringLiteral("a"), CallPhase::Active, 200,
                                            QStringLiteral("1001"));
        h.model.callController().updateCall(QStringLiteral("b"), CallPhase::Active, 200,
                                            QStringLiteral("1002"));
        // Held is written into the list instead of going through hold(), which would send commands
        // and start waiting for the engine's confirmation.
        QList<LiveCall> calls = h.model.call().calls();
        calls[0].held = true;
        seed(h.model).setCalls(calls);
        // Drops the commands of the two state events, so a test starts from an empty record.
        h.sip.take();
    }

private Q_SLOTS:
    // Events go through the engine handle in the order the engine emitted them: the invitation
    // before any state of its call, so a new call is never taken for a loop.
    void engineEventsReachTheStateObjectInOrder()
    {
        AppHarness h;
        SipEngine engine;
        h.model.wireSIP(engine);
        engine.sipIncomingCall(QStringLiteral("c1"), QStringLiteral("1001"), QStringLiteral("Ann"),
                               false);
        // If this state were delivered first, it would list the call, and the invitation would
        // then look like a repeat and be refused with 482.
        engine.sipCall(QStringLiteral("c1"), QStringLiteral("incoming"), 180,
                       QStringLiteral("1001"));
        engine.sipRegistrationState(QStringLiteral("online"));
        engine.sipBLF(QStringLiteral("204"), QStringLiteral("confirmed"), true);
        QVERIFY(h.model.call().calls().isEmpty()); // delivered later, never inline
        // Registration was emitted after both call events. Once it shows as online, those have
        // been handled too, and the call list can be compared without waiting.
        QTRY_COMPARE(h.model.session().registration(), Registration::Online);
        QCOMPARE(h.model.call().calls().size(), 1);
        QCOMPARE(h.model.call().calls()[0].phase, CallPhase::Incoming);
        QVERIFY(!h.sip.commands.contains(QStringLiteral("hangup c1 482 Loop Detected")));
        // The engine's word "confirmed" is stored as the directory's own word "busy".
        QCOMPARE(h.model.directory().sipStates().value(QStringLiteral("204")),
                 QStringLiteral("busy"));
    }

    // The engine names a call's phase with a word: each of its six words is one phase, and a call
    // reported in any other word is not listed.
    void engineWordsArePhases_data()
    {
        QTest::addColumn<QString>("word");
        QTest::addColumn<std::optional<CallPhase>>("phase");
        QTest::newRow("calling") << "calling" << std::optional(CallPhase::Calling);
        QTest::newRow("ringing") << "ringing" << std::optional(CallPhase::Ringing);
        QTest::newRow("incoming") << "incoming" << std::optional(CallPhase::Incoming);
        QTest::newRow("connecting") << "connecting" << std::optional(CallPhase::Connecting);
        QTest::newRow("active") << "active" << std::optional(CallPhase::Active);
        // A word outside the six has no phase, and the match is case-sensitive: "Active" is as
        // unknown as "early".
        QTest::newRow("unknown word") << "early" << std::optional<CallPhase>();
        QTest::newRow("other case") << "Active" << std::optional<CallPhase>();
    }
    void engineWordsArePhases()
    {
        QFETCH(QString, word);
        QFETCH(std::optional<CallPhase>, phase);
        // Checked in both directions, so that a word turned into a phase gives the same word back.
        QCOMPARE(CallPhases::fromRawValue(word), phase);
        if (phase)
            QCOMPARE(CallPhases::rawValue(*phase), word);
        AppHarness h;
        // Here the handler is called directly instead of through a running engine, so the call is
        // listed by the time onCall() returns and no waiting is needed.
        SipEvents engine;
        h.model.wireSIP(engine);
        engine.onCall(QStringLiteral("c1"), word, 0, QStringLiteral("1001"));
        QCOMPARE(h.model.call().calls().size(), phase ? 1 : 0);
        if (phase)
            QCOMPARE(h.model.call().calls()[0].phase, *phase);
    }

    void autoAnswerInvitationIsDeclined()
    {
        AppHarness h;
        // With the last argument true the invitation is refused with 603 at once: it is not listed
        // and no window is shown. The other tests pass false.
        h.model.callController().incoming(QStringLiteral("c1"), QStringLiteral("1001"),
                                          QStringLiteral("Ann"), true);
        QCOMPARE(h.sip.take(), QStringList{QStringLiteral("hangup c1 603 Decline")});
        QVERIFY(h.model.call().calls().isEmpty());
        QCOMPARE(h.presenter.presented, 0);
        // Not bound: an ordinary invitation with the same identifier rings.
        h.model.callController().incoming(QStringLiteral("c1"), QStringLiteral("1001"),
                                          QStringLiteral("Ann"), false);
        QVERIFY(h.sip.take().isEmpty());
        QCOMPARE(callWith(h, QStringLiteral("c1")).phase, CallPhase::Incoming);
    }

    void boundCallIDIsALoop()
    {
        AppHarness h;
        h.model.callController().incoming(QStringLiteral("c1"), QStringLiteral("1001"), QString(),
                                          false);
        h.sip.take();
        // The identifier already belongs to a listed call, so the second invitation is refused
        // with 482 and the first call stays as it is.
        h.model.callController().incoming(QStringLiteral("c1"), QStringLiteral("1001"), QString(),
                                          false);
        QCOMPARE(h.sip.take(), QStringList{QStringLiteral("hangup c1 482 Loop Detected")});
        QCOMPARE(h.model.call().calls().size(), 1);
    }

    void pendingDeclineTurnsAwayOneInvitation()
    {
        AppHarness h;
        // "u1" was never invited, so there is no call to hang up yet and nothing is sent. The
        // decline is kept for up to 30 s for an invitation to come.
        h.model.callController().decline(LiveCall{QStringLiteral("u1"), QStringLiteral("1001"),
                                                  QString(), false, CallPhase::Incoming});
        h.model.callController().incoming(QStringLiteral("c1"), QStringLiteral("1001"), QString(),
                                          false);
        // "c1" is turned away although "u1" was declined: the waiting decline applies to the next
        // invitation, whatever its identifier.
        QCOMPARE(h.sip.take(), QStringList{QStringLiteral("hangup c1 486 Busy Here")});
        QCOMPARE(h.clock.pendingSleeps(), 0); // its 30 s ended with it
        // Used up: the next invitation rings.
        h.model.callController().incoming(QStringLiteral("c2"), QStringLiteral("1002"), QString(),
                                          false);
        QCOMPARE(callWith(h, QStringLiteral("c2")).phase, CallPhase::Incoming);
        // The one turned away was not bound: it may come again, and rings then.
        h.model.callController().incoming(QStringLiteral("c1"), QStringLiteral("1001"), QString(),
                                          false);
        QVERIFY(h.sip.take().isEmpty());
        QCOMPARE(callWith(h, QStringLiteral("c1")).phase, CallPhase::Incoming);
    }

    void pendingAnswerAnswersAtOnce()
    {
        AppHarness h;
        // Answered from its row before its invitation was bound.
        const LiveCall early{QStringLiteral("c1"), QStringLiteral("5145550100"), QString(), false,
                             CallPhase::Incoming};
        // Puts a ringing row in the list without calling incoming(). The row can be answered, but
        // no invitation is bound to it yet.
        seed(h.model).setCalls({early});
        answerNow(h, early);
        settle();                             // its wait starts on the main thread
        QCOMPARE(h.clock.pendingSleeps(), 1); // the answer waits 30 s for its invitation
        h.sip.take();
        // Uses up the waiting answer: the invitation is answered on arrival and joins the existing
        // row instead of adding a second one.
        h.model.callController().incoming(QStringLiteral("c1"), QStringLiteral("5145550100"),
                                          QString(), false);
        QCOMPARE(h.sip.take(), QStringList{QStringLiteral("answer c1")});
        QCOMPARE(h.clock.pendingSleeps(), 0); // its 30 s ended with it
        QCOMPARE(h.model.call().calls().size(), 1);
        QCOMPARE(callWith(h, QStringLiteral("c1")).phase, CallPhase::Connecting);
        // The user has already answered, so nothing announces the call: no notification, no
        // ringtone and no window.
        QVERIFY(h.notifier.posted.isEmpty());
        QCOMPARE(h.ringtonesStarted, 0);
        QCOMPARE(h.presenter.presented, 0);
        // Used up: the next invitation rings.
        h.model.callController().incoming(QStringLiteral("c2"), QStringLiteral("5145550101"),
                                          QString(), false);
        QVERIFY(h.sip.take().filter(QStringLiteral("answer")).isEmpty());
        QCOMPARE(callWith(h, QStringLiteral("c2")).phase, CallPhase::Incoming);
    }

    void ringingCallNotifiesPresentsAndRingsOnce()
    {
        AppHarness h;
        // The application is not in front, which is what makes an incoming call post a
        // notification.
        h.active = false;
        h.model.callController().incoming(QStringLiteral("c1"), QStringLiteral("5145550100"),
                                          QStringLiteral("  Ann Smith \n"), false);
        const LiveCall call = callWith(h, QStringLiteral("c1"));
        // The blanks and the line break around the caller's name are removed before it is listed
        // and shown.
        QCOMPARE(call.name, QStringLiteral("Ann Smith"));
        QVERIFY(!call.outgoing);
        QCOMPARE(h.notifier.posted.size(), 1);
        QCOMPARE(h.notifier.posted[0].identifier, QStringLiteral("call-c1"));
        QCOMPARE(h.notifier.posted[0].title, QStringLiteral("Ann Smith"));
        QCOMPARE(h.notifier.posted[0].body, t("call.incoming"));
        // The turn that takes the call only lists and announces it: the window is shown in the
        // next turn, the ringtone starts in the one after.
        QCOMPARE(h.presenter.presented, 0);
        QCOMPARE(h.ringtonesStarted, 0);
        QTRY_COMPARE(h.presenter.presented, 1);
        QTRY_COMPARE(h.ringtonesStarted, 1);
        // A second call while the first still rings. With neither a number nor a name, it is
        // listed and announced under the text for an unknown caller.
        h.model.callController().incoming(QStringLiteral("c2"), QString(), QString(), false);
        // Two turns are as long as the first call needed for its ringtone, so a count still at 1
        // means that no second one was started.
        runQueuedTurns();
        QCOMPARE(h.ringtonesStarted, 1);
        QCOMPARE(h.notifier.posted[1].title, t("common.unknown"));
        QCOMPARE(callWith(h, QStringLiteral("c2")).name, t("common.unknown"));
    }

    // A call that cannot ring aloud (no sound player) still rings on screen, and the audio slice
    // says that sound is unavailable, so that the window can say why it is silent.
    void ringingWithoutSoundIsSaid()
    {
        AppHarness h;
        h.soundAvailable = false;
        // The flag is false until ringing is tried. The attempt is queued, which is why the later
        // check has to wait for it.
        QVERIFY(!h.model.audio().soundUnavailable());
        h.model.callController().incoming(QStringLiteral("c1"), QStringLiteral("5145550100"),
                                          QStringLiteral("Ann"), false);
        QCOMPARE(callWith(h, QStringLiteral("c1")).phase, CallPhase::Incoming);
        QTRY_COMPARE(h.presenter.presented, 1);
        QTRY_VERIFY(h.model.audio().soundUnavailable());
    }

    // In front of the user the call window and the ringtone announce the call: no notification
    // is posted over them.
    // A call settled in the turn that took it, before its window was shown and its ringtone
    // started: the window shows how it ended (or that it is being answered), and no ringtone
    // starts, or one that started is stopped.
    void aCallSettledBeforeItsAnnouncement_data()
    {
        QTest::addColumn<QString>("settled");
        QTest::addColumn<CallPhase>("phase");
        QTest::newRow("declined") << "declined" << CallPhase::Ended;
        QTest::newRow("ended by the caller") << "ended" << CallPhase::Ended;
        QTest::newRow("answered") << "answered" << CallPhase::Connecting;
    }
    void aCallSettledBeforeItsAnnouncement()
    {
        QFETCH(QString, settled);
        QFETCH(CallPhase, phase);
        AppHarness h;
        h.model.callController().incoming(QStringLiteral("c1"), QStringLiteral("5145550100"),
                                          QStringLiteral("Ann"), false);
        // The call is settled with no event processing in between, so its window and ringtone are
        // still queued. Only the answered row may run events, while the answer is awaited.
        if (settled == QStringLiteral("declined"))
            h.model.callController().decline(callWith(h, QStringLiteral("c1")));
        else if (settled == QStringLiteral("ended"))
            h.model.callController().updateCall(QStringLiteral("c1"), CallPhase::Ended, 487,
                                                QString());
        else
            answerNow(h, callWith(h, QStringLiteral("c1")));
        runQueuedTurns();
        QCOMPARE(callWith(h, QStringLiteral("c1")).phase, phase);
        QVERIFY(h.presenter.presented >= 1);
        // The window must not be hidden: it stays up to show how the call ended, or that it is
        // connecting.
        QCOMPARE(h.presenter.hidden, 0);
        // Answering waits a while (the microphone), during which the call may ring.
        if (settled != QStringLiteral("answered"))
            QCOMPARE(h.ringtonesStarted, 0);
        // Starts and stops have to match: none of either, or one of each if the call rang while
        // being answered.
        QCOMPARE(h.soundStops, h.ringtonesStarted);
    }

    void ringingCallInFrontPostsNoNotification()
    {
        AppHarness h;
        // In front, the window and the ringtone still come, but no notification does.
        h.active = true;
        h.model.callController().incoming(QStringLiteral("c1"), QStringLiteral("5145550100"),
                                          QStringLiteral("Ann"), false);
        QVERIFY(h.notifier.posted.isEmpty());
        QTRY_COMPARE(h.presenter.presented, 1);
        QTRY_COMPARE(h.ringtonesStarted, 1);
        // Gone to the background: the next call is announced.
        h.active = false;
        h.model.callController().incoming(QStringLiteral("c2"), QStringLiteral("5145550101"),
                                          QString(), false);
        QCOMPARE(h.notifier.posted.size(), 1);
        QCOMPARE(h.notifier.posted[0].identifier, QStringLiteral("call-c2"));
    }

    void outgoingCallTakesPendingNumber()
    {
        AppHarness h;
        // The number is kept when the call is placed, because the engine's first report of the
        // call below arrives without one.
        QCoro::waitFor(h.model.callController().placeCall(QStringLiteral("5145550100")));
        h.model.callController().updateCall(QStringLiteral("o1"), CallPhase::Calling, 0, QString());
        const LiveCall call = callWith(h, QStringLiteral("o1"));
        QCOMPARE(call.number, QStringLiteral("5145550100"));
        // A call first seen in a state event rather than an invitation is listed as outgoing.
        QVERIFY(call.outgoing);
        // Taken: the next call the engine reports without its number gets none.
        QCOMPARE(h.numberOfNewCall(QStringLiteral("o2")), QString());
        // Bound: an invitation with the call's identifier is a loop.
        h.sip.take();
        h.model.callController().incoming(QStringLiteral("o1"), QStringLiteral("1001"), QString(),
                                          false);
        QCOMPARE(h.sip.take(), QStringList{QStringLiteral("hangup o1 482 Loop Detected")});
    }

    void failedPlacementShowsBanner()
    {
        AppHarness h;
        QCoro::waitFor(h.model.callController().placeCall(QStringLiteral("123")));
        // The false is the hidden-number flag of the place command.
        QCOMPARE(h.sip.take(), QStringList{QStringLiteral("place 123 false")});
        SipEvents engine;
        h.model.wireSIP(engine);
        // The engine reports that no call was made, so there is no row to show a reason on. The
        // session's banner carries the message instead, and no command is sent.
        engine.onCallNotPlaced(0);
        QCOMPARE(h.model.session().banner(), std::optional<QString>(t("errors.call_failed")));
        QVERIFY(h.model.call().calls().isEmpty());
        QVERIFY(h.sip.commands.isEmpty());
        // The number is forgotten: a call the engine reports later without one gets none.
        QCOMPARE(h.numberOfNewCall(QStringLiteral("o1")), QString());
    }

    void endedEventForUnknownCallCreatesNothing()
    {
        AppHarness h;
        // An ended report for an identifier that is not listed must not create a row. It still
        // rewires with empty lists and hides the call window once, as the end of a listed call
        // does.
        h.model.callController().updateCall(QStringLiteral("x"), CallPhase::Ended, 200,
                                            QStringLiteral("1"));
        QVERIFY(h.model.call().calls().isEmpty());
        QCOMPARE(h.sip.take(), QStringList{QStringLiteral(
                                   "wire muted=false active=[] held=[] conference=false")});
        QCOMPARE(h.presenter.hidden, 1);
    }

    void startTimeIsSetOnce()
    {
        AppHarness h;
        h.model.callController().updateCall(QStringLiteral("c1"), CallPhase::Calling, 0,
                                            QStringLiteral("1"));
        // The 3 s spent calling do not count: the start time is taken when the call first becomes
        // active.
        h.clock.advance(3);
        h.model.callController().updateCall(QStringLiteral("c1"), CallPhase::Active, 200,
                                            QStringLiteral("1"));
        const QDateTime first = h.clock.now();
        // A repeated active report 10 s later must not move the start, or the elapsed time would
        // read 0:00 instead of 0:10.
        h.clock.advance(10);
        h.model.callController().updateCall(QStringLiteral("c1"), CallPhase::Active, 200,
                                            QString());
        QCOMPARE(callWith(h, QStringLiteral("c1")).started, std::optional<QDateTime>(first));
        QCOMPARE(h.model.callController().elapsed(callWith(h, QStringLiteral("c1"))),
                 QStringLiteral("0:10"));
    }

    // The reason shown with an ended call, and how long the call window keeps showing it.
    void endReasons_data()
    {
        QTest::addColumn<bool>("outgoing");
        QTest::addColumn<bool>("hungUpHere");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("reasonKey"); // empty: no reason, "Appel terminé"
        QTest::addColumn<double>("shownSeconds");
        // The reason depends on the direction as well as the code: 486 means busy for an outgoing
        // call but gives no reason for an incoming one. A call with a reason stays on screen for 5
        // s, one without for 1.5 s.
        QTest::newRow("outgoing 486") << true << false << 486 << "extensions.states.busy" << 5.0;
        QTest::newRow("outgoing 600") << true << false << 600 << "extensions.states.busy" << 5.0;
        QTest::newRow("incoming 486") << false << false << 486 << "" << 1.5;
        QTest::newRow("outgoing 404") << true << false << 404 << "call.endReasons.failed" << 5.0;
        QTest::newRow("outgoing 408") << true << false << 408 << "call.endReasons.timeout" << 5.0;
        QTest::newRow("incoming 480") << false << false << 480 << "call.endReasons.timeout" << 5.0;
        QTest::newRow("outgoing 200") << true << false << 200 << "" << 1.5;
        QTest::newRow("outgoing 603") << true << false << 603 << "call.endReasons.failed" << 5.0;
        // Cancelled by the user while it rang: the INVITE's 487 is no failure.
        QTest::newRow("outgoing hung up, 487") << true << true << 487 << "" << 1.5;
    }
    void endReasons()
    {
        QFETCH(bool, outgoing);
        QFETCH(bool, hungUpHere);
        QFETCH(int, code);
        QFETCH(QString, reasonKey);
        QFETCH(double, shownSeconds);
        AppHarness h;
        // The direction comes from how the call first appears: a state event makes it outgoing, an
        // invitation makes it incoming.
        if (outgoing)
            h.model.callController().updateCall(QStringLiteral("c1"), CallPhase::Calling, 0,
                                                QStringLiteral("1001"));
        else
            h.model.callController().incoming(QStringLiteral("c1"), QStringLiteral("1001"),
                                              QString(), false);
        // Hanging up first marks the end as the user's own, so the 487 that follows is not shown
        // as a failure.
        if (hungUpHere)
            h.model.callController().hangup(callWith(h, QStringLiteral("c1")));
        // The count is taken before the call ends, so the checks below measure the change alone,
        // whatever was hidden earlier.
        const int hidden = h.presenter.hidden;
        h.model.callController().updateCall(QStringLiteral("c1"), CallPhase::Ended, code,
                                            QString());
        const LiveCall call = callWith(h, QStringLiteral("c1"));
        QCOMPARE(call.phase, CallPhase::Ended);
        const auto expected = reasonKey.isEmpty()
                                  ? std::optional<QString>()
                                  : std::optional<QString>(t(reasonKey.toLatin1().constData()));
        QCOMPARE(call.failure, expected);
        // The phase text is the failure reason if there is one, otherwise the plain text for an
        // ended call.
        QCOMPARE(h.model.callController().callPhaseText(call), expected.value_or(t("call.ended")));
        QVERIFY(h.notifier.removed.contains(QStringLiteral("call-c1")));

        // The window shows the ended call until the clean-up, then goes.
        h.clock.advance(shownSeconds - 0.1);
        QCOMPARE(h.model.call().calls().size(), 1);
        QCOMPARE(h.presenter.hidden, hidden);
        h.clock.advance(0.1);
        QVERIFY(h.model.call().calls().isEmpty());
        QCOMPARE(h.presenter.hidden, hidden + 1);
    }

    void insecureMediaEndsTheCallAndKeepsItsReason()
    {
        AppHarness h;
        h.model.callController().incoming(QStringLiteral("c1"), QStringLiteral("1001"), QString(),
                                          false);
        h.sip.take();
        // False reports media that is not secure. The call is hung up with 488 and marked ended at
        // once, without waiting for the engine.
        h.model.callController().updateMedia(QStringLiteral("c1"), false);
        QCOMPARE(h.sip.take().first(), QStringLiteral("hangup c1 488 insecure"));
        QCOMPARE(callWith(h, QStringLiteral("c1")).phase, CallPhase::Ended);
        // The engine's own ended event arrives afterwards with the same code. It must not replace
        // the reason already set with the general failure text.
        h.model.callController().updateCall(QStringLiteral("c1"), CallPhase::Ended, 488, QString());
        QCOMPARE(callWith(h, QStringLiteral("c1")).failure,
                 std::optional<QString>(t("call.endReasons.insecure")));
        // An unknown identifier sends nothing, so the record holds just the rewire caused by the
        // ended event above.
        h.model.callController().updateMedia(QStringLiteral("unknown"), false);
        QVERIFY(h.sip.take().size() == 1); // the rewire of the ended event only
    }

    void secureMediaMarksTheCall()
    {
        AppHarness h;
        h.model.callController().updateCall(QStringLiteral("c1"), CallPhase::Active, 200,
                                            QStringLiteral("1"));
        // True only marks the call as secure; it stays active.
        h.model.callController().updateMedia(QStringLiteral("c1"), true);
        QVERIFY(callWith(h, QStringLiteral("c1")).secure);
    }

    void conferenceEndsWhenOneCallEnds()
    {
        AppHarness h;
        twoCalls(h);
        // Ending either of the two calls would leave a conference of one, so the flag is cleared
        // as soon as "a" ends.
        h.model.callController().merge();
        QVERIFY(h.model.call().conference());
        h.model.callController().updateCall(QStringLiteral("a"), CallPhase::Ended, 200, QString());
        QVERIFY(!h.model.call().conference());
    }

    void cleanupAfterLastCall()
    {
        AppHarness h;
        h.model.callController().updateCall(QStringLiteral("c1"), CallPhase::Active, 200,
                                            QStringLiteral("1"));
        // Digits are put in place so that the clean-up has something to clear.
        seed(h.model).setDtmf(QStringLiteral("12"));
        // The network path changed during the call.
        seed(h.model).setSignedIn(true);
        // One path is lost and another comes up during the call. The engine is not told at once,
        // because a call is active; the change is kept until the last call has ended.
        h.model.notePath(QStringLiteral("wired"), false);
        h.model.notePath(QStringLiteral("wifi"), true);
        h.sip.take();
        h.model.callController().updateCall(QStringLiteral("c1"), CallPhase::Ended, 200, QString());
        // The change is handed over when the call ends, not 1.5 s later with the clean-up.
        QVERIFY(h.sip.take().contains(QStringLiteral("network-change")));
        // At 1.4 s the ended call is still listed; at 1.5 s the list and the digits are cleared.
        h.clock.advance(1.4);
        QCOMPARE(h.model.call().calls().size(), 1);
        h.clock.advance(0.1);
        QVERIFY(h.model.call().calls().isEmpty());
        QVERIFY(h.model.call().dtmf().isEmpty());
        QVERIFY(h.presenter.hidden >= 1);
        QVERIFY(!h.sip.commands.contains(QStringLiteral("network-change")));
        // Handed over once: the next call's end hands nothing more.
        h.model.callController().updateCall(QStringLiteral("c2"), CallPhase::Active, 200,
                                            QStringLiteral("2"));
        h.model.callController().updateCall(QStringLiteral("c2"), CallPhase::Ended, 200, QString());
        QVERIFY(!h.sip.take().contains(QStringLiteral("network-change")));
    }

    // A call that ends with a reason after an earlier call's clean-up was planned keeps its
    // reason on screen for its whole 5 s: the earlier clean-up is called off.
    void failedCallOutlivesAnEarlierCleanup()
    {
        AppHarness h;
        h.model.callController().updateCall(QStringLiteral("c1"), CallPhase::Active, 200,
                                            QStringLiteral("1"));
        h.model.callController().updateCall(QStringLiteral("c1"), CallPhase::Ended, 200, QString());
        // Lets the clean-up's wait start on the clock before time is moved; otherwise the 1.5 s
        // would be counted from a later moment.
        settle();
        h.clock.advance(1.0);
        h.model.callController().updateCall(QStringLiteral("c2"), CallPhase::Calling, 0,
                                            QStringLiteral("2"));
        h.model.callController().updateCall(QStringLiteral("c2"), CallPhase::Ended, 486, QString());
        settle();
        // "c1" ended at 0 s and its clean-up was due at 1.5 s; "c2" failed at 1.0 s and is due at
        // 6.0 s. This reaches 5.9 s, so the first clean-up would have removed "c2" long before.
        h.clock.advance(4.9);
        QCOMPARE(callWith(h, QStringLiteral("c2")).failure,
                 std::optional<QString>(t("extensions.states.busy")));
        // At 6.0 s the one remaining clean-up clears both ended calls together.
        h.clock.advance(0.1);
        QVERIFY(h.model.call().calls().isEmpty());
    }

    void callThatBecomesLiveKeepsTheList()
    {
        AppHarness h;
        h.model.callController().updateCall(QStringLiteral("c1"), CallPhase::Active, 200,
                                            QStringLiteral("1"));
        h.model.callController().updateCall(QStringLiteral("c1"), CallPhase::Ended, 200, QString());
        h.clock.advance(1.0);
        // The clean-up of "c1" is due at 1.5 s, but "c2" starts ringing at 1.0 s. At 2.0 s both
        // are still listed: a live call keeps the list from being cleared.
        h.model.callController().incoming(QStringLiteral("c2"), QStringLiteral("2"), QString(),
                                          false);
        h.clock.advance(1.0);
        QCOMPARE(h.model.call().calls().size(), 2);
    }

    void endOfActiveCallResumesTheHeldOne()
    {
        AppHarness h;
        twoCalls(h);
        // The other side ends the call, so no hang-up is sent. The held call is resumed first and
        // then wired, which is why it already counts as active in the wire command.
        h.model.callController().updateCall(QStringLiteral("b"), CallPhase::Ended, 200, QString());
        QCOMPARE(
            h.sip.take(),
            (QStringList{QStringLiteral("held false a"),
                         QStringLiteral("wire muted=false active=[a] held=[] conference=false")}));
        QVERIFY(!callWith(h, QStringLiteral("a")).held);
    }

    void holdSettledFollowsTheEngine()
    {
        AppHarness h;
        h.model.callController().updateCall(QStringLiteral("c1"), CallPhase::Active, 200,
                                            QStringLiteral("1"));
        // The row shows the hold at once, but it counts as settled only when the engine confirms
        // it.
        h.model.callController().hold(callWith(h, QStringLiteral("c1")), true);
        QVERIFY(!callWith(h, QStringLiteral("c1")).holdSettled);
        h.model.callController().noteHoldSettled(QStringLiteral("c1"));
        QVERIFY(callWith(h, QStringLiteral("c1")).holdSettled);
        const auto before = h.model.call().calls();
        // A confirmation for an unknown identifier leaves the list exactly as it was.
        h.model.callController().noteHoldSettled(QStringLiteral("nope"));
        QCOMPARE(h.model.call().calls(), before);

        // Resumed before the engine confirmed the hold: the late confirmation changes nothing.
        h.model.callController().hold(callWith(h, QStringLiteral("c1")), false);
        h.model.callController().hold(callWith(h, QStringLiteral("c1")), true);
        h.model.callController().hold(callWith(h, QStringLiteral("c1")), false);
        const auto resumed = h.model.call().calls();
        h.model.callController().noteHoldSettled(QStringLiteral("c1"));
        QCOMPARE(h.model.call().calls(), resumed);
        QVERIFY(!callWith(h, QStringLiteral("c1")).held);
    }

    // In-call controls.

    void answerHoldsTheTalkingCall()
    {
        AppHarness h;
        h.model.callController().updateCall(QStringLiteral("a"), CallPhase::Active, 200,
                                            QStringLiteral("1"));
        h.model.callController().incoming(QStringLiteral("b"), QStringLiteral("2"), QString(),
                                          false);
        // The ringtone has to be playing before the answer, so that the single stop counted at the
        // end is the one caused by answering.
        QTRY_COMPARE(h.ringtonesStarted, 1);
        h.sip.take();
        answerNow(h, callWith(h, QStringLiteral("b")));
        // The order matters: the talking call is held and unwired before the new one is answered.
        // "b" is in neither wire list, because it is still connecting and not active.
        QCOMPARE(
            h.sip.take(),
            (QStringList{QStringLiteral("held true a"),
                         QStringLiteral("wire muted=false active=[] held=[a] conference=false"),
                         QStringLiteral("answer b")}));
        QCOMPARE(callWith(h, QStringLiteral("b")).phase, CallPhase::Connecting);
        QVERIFY(callWith(h, QStringLiteral("a")).held);
        QCOMPARE(h.soundStops, 1);
    }

    void answerWithoutMicrophoneDoesNothing()
    {
        AppHarness h;
        // With the microphone refused beforehand, nothing is sent and the call goes on ringing.
        // The flag lets the window say why.
        h.microphone.authorization = MicAuthorization::Denied;
        h.model.callController().incoming(QStringLiteral("c1"), QStringLiteral("1"), QString(),
                                          false);
        h.sip.take();
        answerNow(h, callWith(h, QStringLiteral("c1")));
        QVERIFY(h.sip.commands.isEmpty());
        QCOMPARE(callWith(h, QStringLiteral("c1")).phase, CallPhase::Incoming);
        QVERIFY(h.model.audio().micDenied());
    }

    void answerAsksWhenUndecided()
    {
        AppHarness h;
        h.microphone.authorization = MicAuthorization::NotDetermined;
        // The user says no when asked. The question is put once and the answer is dropped, but
        // this does not raise the denied flag, unlike a refusal that was already on record.
        h.microphone.answer = false;
        h.model.callController().incoming(QStringLiteral("c1"), QStringLiteral("1"), QString(),
                                          false);
        h.sip.take();
        answerNow(h, callWith(h, QStringLiteral("c1")));
        QCOMPARE(h.microphone.requests, 1);
        QVERIFY(h.sip.commands.isEmpty());
        QVERIFY(!h.model.audio().micDenied());
    }

    void answerBeforeInvitationIsPendingFor30s()
    {
        AppHarness h;
        // The row is listed without an invitation, so the answer has to wait for one. It shows as
        // connecting straight away although no answer command has been sent.
        LiveCall early{QStringLiteral("e1"), QStringLiteral("1"), QString(), false,
                       CallPhase::Incoming};
        seed(h.model).setCalls({early});
        answerNow(h, early);
        settle();                             // its wait starts on the main thread
        QCOMPARE(h.clock.pendingSleeps(), 1); // the answer waits for its invitation
        QVERIFY(!h.sip.commands.contains(QStringLiteral("answer e1")));
        QCOMPARE(callWith(h, QStringLiteral("e1")).phase, CallPhase::Connecting);
        // At 29.9 s the answer is still waiting. At 30 s the wait ends and the row is marked
        // ended, since no invitation came for it.
        h.clock.advance(29.9);
        QCOMPARE(h.clock.pendingSleeps(), 1);
        QCOMPARE(callWith(h, QStringLiteral("e1")).phase, CallPhase::Connecting);
        h.clock.advance(0.1);
        QCOMPARE(h.clock.pendingSleeps(), 0);
        QCOMPARE(callWith(h, QStringLiteral("e1")).phase, CallPhase::Ended);
        // Given up: the next invitation rings rather than being answered.
        h.sip.take();
        h.model.callController().incoming(QStringLiteral("e2"), QStringLiteral("2"), QString(),
                                          false);
        QVERIFY(h.sip.take().filter(QStringLiteral("answer")).isEmpty());
        QCOMPARE(callWith(h, QStringLiteral("e2")).phase, CallPhase::Incoming);
    }

    // The answer runs after a hop (queued by the call window and the headset, or waiting for
    // the microphone question): a call that stopped ringing meanwhile is not answered, and the
    // talking call is not put on hold for it.
    void answerOfACallThatStoppedRinging_data()
    {
        QTest::addColumn<bool>("askingMicrophone");
        QTest::newRow("cancelled before the queued answer") << false;
        QTest::newRow("cancelled while the microphone is asked") << true;
    }
    void answerOfACallThatStoppedRinging()
    {
        QFETCH(bool, askingMicrophone);
        AppHarness h;
        h.model.callController().updateCall(QStringLiteral("a"), CallPhase::Active, 200,
                                            QStringLiteral("1"));
        h.model.callController().incoming(QStringLiteral("b"), QStringLiteral("2"), QString(),
                                          false);
        h.sip.take();
        if (askingMicrophone) {
            // The question takes 2 s on the fake clock, which keeps the answer suspended while the
            // caller gives up.
            h.microphone.authorization = MicAuthorization::NotDetermined;
            h.microphone.answerSeconds = 2;
            // The task is deliberately not waited for: the answer stays in progress while the next
            // lines end the call.
            h.model.callController().answer(callWith(h, QStringLiteral("b")));
        } else {
            h.model.callController().headsetHook(); // the answer is queued
        }
        // The caller gives up before the answer goes on.
        h.model.callController().updateCall(QStringLiteral("b"), CallPhase::Ended, 487, QString());
        h.sip.take();
        settle();
        // Lets the microphone question finish, so that the suspended answer goes on and finds the
        // call ended. In the other row nothing is waiting on the clock.
        h.clock.advance(2);
        settle();
        QCOMPARE(callWith(h, QStringLiteral("b")).phase, CallPhase::Ended);
        QVERIFY(!callWith(h, QStringLiteral("a")).held);
        QCOMPARE(callWith(h, QStringLiteral("a")).phase, CallPhase::Active);
        // Neither a hold for "a" nor an answer for "b" may be sent: the phase is checked again
        // after the wait and before any command.
        QVERIFY(h.sip.commands.isEmpty());
    }

    // An answer given before the invitation is bound goes with its call: hung up meanwhile, the
    // next invitation rings instead of being picked up without the user.
    void pendingAnswerGoesWithItsCall()
    {
        AppHarness h;
        LiveCall early{QStringLiteral("e1"), QStringLiteral("1"), QString(), false,
                       CallPhase::Incoming};
        seed(h.model).setCalls({early});
        answerNow(h, early);
        // Ending the row drops its waiting answer and stops the timer. Otherwise "c2", a different
        // caller, would be picked up within the 30 s.
        h.model.callController().hangup(callWith(h, QStringLiteral("e1")));
        h.sip.take();
        h.model.callController().incoming(QStringLiteral("c2"), QStringLiteral("2"), QString(),
                                          false);
        QCOMPARE(callWith(h, QStringLiteral("c2")).phase, CallPhase::Incoming);
        QVERIFY(!h.sip.commands.contains(QStringLiteral("answer c2")));
        QCOMPARE(h.clock.pendingSleeps(), 0); // its timer went with it
    }

    // Each decline given before its invitation is bound lasts its own 30 s: the end of an earlier
    // one does not take a later one with it.
    void eachDeclineLastsItsOwn30s()
    {
        AppHarness h;
        h.model.callController().decline(LiveCall{QStringLiteral("u1"), QStringLiteral("1"),
                                                  QString(), false, CallPhase::Incoming});
        // The first decline runs from 0 to 30 s, the second from 20 to 50 s. At 35 s only the
        // second is left, so one invitation is refused and the next one rings.
        h.clock.advance(20);
        h.model.callController().decline(LiveCall{QStringLiteral("u2"), QStringLiteral("2"),
                                                  QString(), false, CallPhase::Incoming});
        h.clock.advance(15); // the first one ran out, the second did not
        h.model.callController().incoming(QStringLiteral("c1"), QStringLiteral("3"), QString(),
                                          false);
        QCOMPARE(h.sip.take(), QStringList{QStringLiteral("hangup c1 486 Busy Here")});
        h.model.callController().incoming(QStringLiteral("c2"), QStringLiteral("4"), QString(),
                                          false);
        QCOMPARE(callWith(h, QStringLiteral("c2")).phase, CallPhase::Incoming);
        QCOMPARE(h.clock.pendingSleeps(), 0); // the one taken stopped its timer
    }

    void declineBoundAndUnbound()
    {
        AppHarness h;
        h.model.callController().incoming(QStringLiteral("c1"), QStringLiteral("1"), QString(),
                                          false);
        // Waits for the ringtone, so that declining has one to stop.
        QTRY_COMPARE(h.ringtonesStarted, 1);
        h.sip.take();
        // A bound call is refused at once with 486 and the audio is wired again. The row is marked
        // ended without waiting for the engine to report it.
        h.model.callController().decline(callWith(h, QStringLiteral("c1")));
        QCOMPARE(h.sip.take(), (QStringList{QStringLiteral("hangup c1 486 Busy Here"),
                                            QStringLiteral("wire muted=false active=[] held=[] "
                                                           "conference=false")}));
        QCOMPARE(callWith(h, QStringLiteral("c1")).phase, CallPhase::Ended);
        QCOMPARE(h.soundStops, 1);

        // This call is not in the list and has no invitation, so declining it sends nothing and
        // starts the 30 s wait instead.
        LiveCall unbound{QStringLiteral("u1"), QStringLiteral("2"), QString(), false,
                         CallPhase::Incoming};
        h.model.callController().decline(unbound);
        QVERIFY(h.sip.commands.isEmpty());
        settle();                             // its wait starts on the main thread
        QCOMPARE(h.clock.pendingSleeps(), 1); // the decline waits for its invitation
        h.model.callController().incoming(QStringLiteral("c2"), QStringLiteral("3"), QString(),
                                          false);
        QCOMPARE(h.sip.take(), QStringList{QStringLiteral("hangup c2 486 Busy Here")});
        QCOMPARE(h.clock.pendingSleeps(), 0);

        // Declined once more, this time with no invitation coming: the wait still holds at 29.9 s
        // and is gone at 30 s.
        h.model.callController().decline(unbound);
        h.clock.advance(29.9);
        QCOMPARE(h.clock.pendingSleeps(), 1);
        h.clock.advance(0.1);
        QCOMPARE(h.clock.pendingSleeps(), 0);
        // Given up: the next invitation rings.
        h.model.callController().incoming(QStringLiteral("c3"), QStringLiteral("4"), QString(),
                                          false);
        QVERIFY(h.sip.take().filter(QStringLiteral("hangup c3")).isEmpty());
        QCOMPARE(callWith(h, QStringLiteral("c3")).phase, CallPhase::Incoming);
    }

    // Decline acts on the call as listed now: a copy of a call that stopped ringing (answered
    // at the headset, ended by the caller) declines nothing.
    void declineOfACallThatStoppedRinging_data()
    {
        QTest::addColumn<int>("phase");
        QTest::newRow("answered") << int(CallPhase::Connecting);
        QTest::newRow("talking") << int(CallPhase::Active);
        QTest::newRow("ended") << int(CallPhase::Ended);
    }

    void declineOfACallThatStoppedRinging()
    {
        QFETCH(int, phase);
        AppHarness h;
        h.model.callController().incoming(QStringLiteral("c1"), QStringLiteral("1"), QString(),
                                          false);
        // A copy taken while the call rang. It keeps saying incoming after the listed call has
        // moved on, like a button pressed on an outdated row.
        const LiveCall shown = callWith(h, QStringLiteral("c1"));
        h.model.callController().updateCall(QStringLiteral("c1"), CallPhase(phase), 200, QString());
        h.sip.take();
        const LiveCall before = callWith(h, QStringLiteral("c1"));
        h.model.callController().decline(shown);
        QVERIFY(h.sip.commands.isEmpty());
        QCOMPARE(callWith(h, QStringLiteral("c1")), before);
        // Nothing waits to turn the next invitation away.
        QCOMPARE(h.clock.pendingSleeps(), 0);
        h.model.callController().incoming(QStringLiteral("c2"), QStringLiteral("2"), QString(),
                                          false);
        QVERIFY(h.sip.take().filter(QStringLiteral("hangup c2")).isEmpty());
    }

    // Declining the call that rang beside a held one gives the held call back, as a hang-up
    // does, and rewires the audio.
    void declineResumesTheLoneHeldCall()
    {
        AppHarness h;
        h.model.callController().updateCall(QStringLiteral("a"), CallPhase::Active, 200,
                                            QStringLiteral("1001"));
        // Uses the real hold control, so that "a" is the lone held call when "c1" starts ringing.
        h.model.callController().hold(callWith(h, QStringLiteral("a")), true);
        h.model.callController().incoming(QStringLiteral("c1"), QStringLiteral("1"), QString(),
                                          false);
        QTRY_COMPARE(h.ringtonesStarted, 1);
        h.sip.take();
        h.model.callController().decline(callWith(h, QStringLiteral("c1")));
        // Refuse, resume, then wire: by the time of the wire command "a" is no longer held and is
        // listed as active.
        QCOMPARE(h.sip.take(), (QStringList{QStringLiteral("hangup c1 486 Busy Here"),
                                            QStringLiteral("held false a"),
                                            QStringLiteral("wire muted=false active=[a] held=[] "
                                                           "conference=false")}));
        QVERIFY(!callWith(h, QStringLiteral("a")).held);
    }

    // An ended call counts for no control: the held call that ended beside a talking one is
    // neither merged nor held, nor hung up again.
    void endedHeldCallCountsForNoControl()
    {
        AppHarness h;
        twoCalls(h);
        h.model.callController().updateCall(QStringLiteral("a"), CallPhase::Ended, 200, QString());
        h.sip.take();
        const LiveCall ended = callWith(h, QStringLiteral("a"));
        // An ended call keeps its held flag, so the controls cannot judge by that flag alone and
        // have to look at the phase too.
        QVERIFY(ended.held);
        // Two calls are listed but only "b" is live, so there is no pair to merge.
        h.model.callController().merge();
        QVERIFY(!h.model.call().conference());
        h.model.callController().hold(ended, false);
        h.model.callController().hangup(ended);
        QVERIFY(h.sip.commands.isEmpty());
        QCOMPARE(callWith(h, QStringLiteral("a")), ended);
        // The wire command lists "b" alone: the ended "a" appears neither as active nor as held.
        h.model.callController().toggleMute();
        QCOMPARE(h.sip.take(), QStringList{QStringLiteral(
                                   "wire muted=true active=[b] held=[] conference=false")});
    }

    void hangupResumesTheHeldCall()
    {
        AppHarness h;
        twoCalls(h);
        h.model.callController().hangup(callWith(h, QStringLiteral("b")));
        // The hang-up comes first and the held call is resumed after it, so the two are not
        // connected to the user at the same time.
        QCOMPARE(
            h.sip.take(),
            (QStringList{QStringLiteral("hangup b 603 Decline"), QStringLiteral("held false a"),
                         QStringLiteral("wire muted=false active=[a] held=[] conference=false")}));
    }

    void hangupClearsConsultation_data()
    {
        QTest::addColumn<QString>("consult");
        QTest::addColumn<QString>("hungUp");
        QTest::addColumn<bool>("cleared");
        // The consultation ends when the consulted call itself is hung up. It also ends when the
        // other call goes, because a single call leaves nobody to consult about.
        QTest::newRow("the consulted call") << "a"
                                            << "a" << true;
        QTest::newRow("last other call") << "a"
                                         << "b" << true;
    }
    void hangupClearsConsultation()
    {
        QFETCH(QString, consult);
        QFETCH(QString, hungUp);
        QFETCH(bool, cleared);
        AppHarness h;
        twoCalls(h);
        seed(h.model).setConsultID(consult);
        h.model.callController().hangup(callWith(h, hungUp));
        QCOMPARE(!h.model.call().consultID().has_value(), cleared);
    }

    void swapExchangesTheCalls()
    {
        AppHarness h;
        twoCalls(h); // a held, b talking
        // The held call is resumed before the talking one is held, and one wire command then
        // covers both changes.
        h.model.callController().swap();
        QCOMPARE(
            h.sip.take(),
            (QStringList{QStringLiteral("held false a"), QStringLiteral("held true b"),
                         QStringLiteral("wire muted=false active=[a] held=[b] conference=false")}));
        // Both held: the second becomes the talking one.
        QList<LiveCall> calls = h.model.call().calls();
        // With both held there is no talking call to swap out. The first is sent a hold again
        // although it is held already, and the second is resumed.
        calls[0].held = calls[1].held = true;
        seed(h.model).setCalls(calls);
        h.model.callController().swap();
        QCOMPARE(h.sip.take().mid(0, 2),
                 (QStringList{QStringLiteral("held true a"), QStringLiteral("held false b")}));
        // In a conference both calls talk together, so a swap sends nothing.
        seed(h.model).setConference(true);
        h.model.callController().swap();
        QVERIFY(h.sip.commands.isEmpty());
    }

    void swapNeedsTwoLiveCalls()
    {
        AppHarness h;
        h.model.callController().updateCall(QStringLiteral("a"), CallPhase::Active, 200,
                                            QStringLiteral("1"));
        h.sip.take();
        // A single call has no partner to trade places with, so nothing is sent and the call goes
        // on talking.
        h.model.callController().swap();
        QVERIFY(h.sip.commands.isEmpty());
    }

    void mergeBridgesTwoCalls()
    {
        AppHarness h;
        twoCalls(h);
        h.model.callController().merge();
        QVERIFY(h.model.call().conference());
        const QStringList sent = h.sip.take();
        // Each call is told twice that it is not held, also "b", which was already talking. Only
        // the counts are checked, not the order among these four commands.
        QCOMPARE(sent.count(QStringLiteral("held false a")), 2);
        QCOMPARE(sent.count(QStringLiteral("held false b")), 2);
        // The wire command has to come last, when both calls are off hold, since it lists them
        // together as active.
        QCOMPARE(sent.last(),
                 QStringLiteral("wire muted=false active=[a,b] held=[] conference=true"));
        QCOMPARE(h.model.callController().callPhaseText(callWith(h, QStringLiteral("a"))),
                 t("call.conference"));
        // Two calls and the user make three participants.
        QCOMPARE(h.model.call().participantCount(), 3);
    }

    void mergeNeedsExactlyTwo()
    {
        AppHarness h;
        twoCalls(h);
        // A third live call makes the pair ambiguous, so the merge is refused without sending
        // anything.
        h.model.callController().updateCall(QStringLiteral("c"), CallPhase::Active, 200,
                                            QStringLiteral("3"));
        h.sip.take();
        h.model.callController().merge();
        QVERIFY(!h.model.call().conference());
        QVERIFY(h.sip.commands.isEmpty());
    }

    void holdInConferenceHoldsBoth()
    {
        AppHarness h;
        twoCalls(h);
        h.model.callController().merge();
        h.sip.take();
        // Holding one member holds the other as well. The wire command still lists both as active
        // and the conference as on, so here the hold shows only in the held commands and in the
        // phase text.
        h.model.callController().hold(callWith(h, QStringLiteral("a")), true);
        QCOMPARE(
            h.sip.take(),
            (QStringList{QStringLiteral("held true a"), QStringLiteral("held true b"),
                         QStringLiteral("wire muted=false active=[a,b] held=[] conference=true")}));
        QCOMPARE(h.model.callController().callPhaseText(callWith(h, QStringLiteral("a"))),
                 t("call.onHold"));
    }

    void splitKeepsOneCall()
    {
        AppHarness h;
        twoCalls(h);
        h.model.callController().merge();
        h.sip.take();
        // The identifier names the call to go on talking with. The other one is put on hold, not
        // hung up, and the conference is over.
        h.model.callController().split(QStringLiteral("b"));
        QVERIFY(!h.model.call().conference());
        QVERIFY(callWith(h, QStringLiteral("a")).held);
        QVERIFY(!callWith(h, QStringLiteral("b")).held);
        QCOMPARE(h.sip.take().last(),
                 QStringLiteral("wire muted=false active=[b] held=[a] conference=false"));
    }

    void muteWithoutCallStillWires()
    {
        AppHarness h;
        // Unlike the headset's mute button, which does nothing without a call, this control flips
        // mute at any time and passes it on to the engine.
        h.model.callController().toggleMute();
        QVERIFY(h.model.call().muted());
        QCOMPARE(h.sip.take(),
                 QStringList{QStringLiteral("wire muted=true active=[] held=[] conference=false")});
    }
};

// Creates an application object without a GUI: the queued turns and the waiting on tasks in these
// tests depend on its event handling.
QTEST_GUILESS_MAIN(TestAppModelCalls)
#include "tst_app_model_calls.moc"
