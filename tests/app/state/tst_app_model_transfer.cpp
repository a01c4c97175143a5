#include "app_harness.h"

#include <QTest>

#include <qcoro/qcorotask.h>

// Blind and attended transfers: the engine commands they send and how the calls' own events
// end them.
class TestAppModelTransfer : public QObject
{
    Q_OBJECT

    static void active(AppHarness &h, const char *id, const char *number)
    {
        h.model.callController().updateCall(QString::fromLatin1(id), CallPhase::Active, 200,
                                            QString::fromLatin1(number));
    }

    static void markHeld(AppHarness &h, const char *id)
    {
        QList<LiveCall> calls = h.model.call().calls();
        for (LiveCall &call : calls) {
            if (call.id == QLatin1String(id))
                call.held = true;
        }
        seed(h.model).setCalls(calls);
    }

    static QStringList without(const QStringList &commands, const char *prefix)
    {
        QStringList kept;
        for (const QString &command : commands) {
            if (!command.startsWith(QLatin1String(prefix)))
                kept << command;
        }
        return kept;
    }

    // "a" talking, held by a consult that the engine confirmed; the consultation call "b" placed
    // and reported as calling.
    static void consulting(AppHarness &h)
    {
        active(h, "a", "1001");
        auto task = h.model.callController().consult(QStringLiteral("204"));
        h.model.callController().noteHoldSettled(QStringLiteral("a"));
        h.clock.advance(0.02);
        QVERIFY(task.isReady());
        h.model.callController().updateCall(QStringLiteral("b"), CallPhase::Calling, 0, QString());
        h.sip.take();
    }

private Q_SLOTS:
    void blindTransferWithoutCallSendsNothing()
    {
        AppHarness h;
        h.model.callController().directTransfer(QStringLiteral("204"));
        QVERIFY(h.sip.commands.isEmpty());

        h.model.callController().updateCall(QStringLiteral("a"), CallPhase::Active, 200,
                                            QStringLiteral("1001"));
        h.model.callController().updateCall(QStringLiteral("a"), CallPhase::Ended, 200, QString());
        h.sip.take();
        h.model.callController().directTransfer(QStringLiteral("204"));
        QVERIFY(h.sip.commands.isEmpty());
    }

    // The primary call (the talking one, even behind a held one) is referred to the dial string.
    void blindTransferRefersThePrimaryCall()
    {
        AppHarness h;
        active(h, "a", "1001");
        active(h, "b", "1002");
        markHeld(h, "a");
        h.sip.take();
        h.model.callController().directTransfer(QStringLiteral(" +1 (514) 555-0199 "));
        QCOMPARE(h.sip.take(), QStringList{QStringLiteral("transfer b 15145550199")});
        // The call stays as it is until the engine ends it.
        QCOMPARE(h.model.call().calls()[1].phase, CallPhase::Active);
        h.model.callController().updateCall(QStringLiteral("b"), CallPhase::Ended, 200, QString());
        QCOMPARE(h.model.call().calls()[1].phase, CallPhase::Ended);
        QVERIFY(!h.model.call().calls()[1].failure);
    }

    // The party took the blind transfer and the engine ends the call: whatever status the end
    // carries (the library keeps the dialog's last error, a crossed or unsent request's 491 say),
    // the call reads "Call ended" and goes after the usual moment, as any call that ended well.
    // The same end without a transfer is a failure.
    void blindTransferEndsAsTransferredWhateverTheStatus_data()
    {
        QTest::addColumn<CallPhase>("firstPhase");
        QTest::addColumn<int>("status");
        QTest::newRow("placed call, request pending") << CallPhase::Calling << 491;
        QTest::newRow("placed call, busy") << CallPhase::Calling << 486;
        QTest::newRow("placed call, server error") << CallPhase::Calling << 500;
        QTest::newRow("placed call, timed out") << CallPhase::Ringing << 408;
        QTest::newRow("answered call, timed out") << CallPhase::Incoming << 480;
    }
    void blindTransferEndsAsTransferredWhateverTheStatus()
    {
        QFETCH(CallPhase, firstPhase);
        QFETCH(int, status);
        const auto talking = [&firstPhase](AppHarness &h) {
            h.model.callController().updateCall(QStringLiteral("a"), firstPhase, 0,
                                                QStringLiteral("212"));
            active(h, "a", "212");
            h.sip.take();
        };
        const auto end = [status](AppHarness &h) {
            h.model.callController().updateCall(QStringLiteral("a"), CallPhase::Ended, status,
                                                QString());
            return h.model.call().calls().value(0);
        };

        AppHarness h;
        talking(h);
        h.model.callController().directTransfer(QStringLiteral("204"));
        QCOMPARE(without(h.sip.take(), "wire"), QStringList{QStringLiteral("transfer a 204")});
        const LiveCall call = end(h);
        QCOMPARE(call.phase, CallPhase::Ended);
        QCOMPARE(call.failure, std::nullopt);
        QCOMPARE(h.model.callController().callPhaseText(call), AppHarness::text("call.ended"));
        QVERIFY(!h.model.call().hasLiveCall());
        h.clock.advance(1.5);
        QVERIFY(h.model.call().calls().isEmpty());

        AppHarness untransferred;
        talking(untransferred);
        QVERIFY(end(untransferred).failure.has_value());
    }

    // Consult: the call is held, the consultation call goes out once the hold is confirmed,
    // and completing sends the attended transfer, held call first.
    void consultHoldsThenPlacesThenTransfers()
    {
        AppHarness h;
        active(h, "a", "1001");
        h.sip.take();
        auto task = h.model.callController().consult(QStringLiteral("+1 514 555 0199"));
        QCOMPARE(h.model.call().consultID(), std::optional<QString>(QStringLiteral("a")));
        QCOMPARE(without(h.sip.take(), "wire"), QStringList{QStringLiteral("held true a")});
        h.clock.advance(0.2);
        QVERIFY(h.sip.commands.isEmpty());
        h.model.callController().noteHoldSettled(QStringLiteral("a"));
        h.clock.advance(0.02);
        QVERIFY(task.isReady());
        QCOMPARE(h.sip.take(), QStringList{QStringLiteral("place 15145550199 false")});

        h.model.callController().updateCall(QStringLiteral("b"), CallPhase::Calling, 0, QString());
        QVERIFY(!h.model.callController().consultCanFinish());
        h.model.callController().completeConsult();
        h.model.callController().updateCall(QStringLiteral("b"), CallPhase::Ringing, 180,
                                            QString());
        QVERIFY(!h.model.callController().consultCanFinish());
        QVERIFY(without(h.sip.take(), "wire").isEmpty());

        h.model.callController().updateCall(QStringLiteral("b"), CallPhase::Active, 200, QString());
        QVERIFY(h.model.callController().consultCanFinish());
        h.sip.take();
        h.model.callController().completeConsult();
        QCOMPARE(h.sip.take(), QStringList{QStringLiteral("transfer-replacing a b")});
        QCOMPARE(h.model.call().consultID(), std::nullopt);
        QVERIFY(!h.model.callController().consultCanFinish());

        // Both calls then end through the engine's events.
        h.model.callController().updateCall(QStringLiteral("a"), CallPhase::Ended, 200, QString());
        h.model.callController().updateCall(QStringLiteral("b"), CallPhase::Ended, 200, QString());
        QVERIFY(!h.model.call().hasLiveCall());
    }

    // After the attended transfer went out the two calls end through the engine, in either
    // order: nothing is resumed (the held call belongs to the transfer target now), and both end
    // as transferred whatever the held call's dialog last answered.
    void attendedTransferEndsBothCallsAsTransferred_data()
    {
        QTest::addColumn<bool>("consultationEndsFirst");
        QTest::addColumn<int>("heldCallStatus");
        QTest::newRow("consultation call ends first") << true << 200;
        QTest::newRow("held call ends first") << false << 200;
        QTest::newRow("held call ends on a crossed request") << true << 491;
    }
    void attendedTransferEndsBothCallsAsTransferred()
    {
        QFETCH(bool, consultationEndsFirst);
        QFETCH(int, heldCallStatus);
        AppHarness h;
        // "a" is an outgoing call, as when the user dialled the party being handed over.
        h.model.callController().updateCall(QStringLiteral("a"), CallPhase::Calling, 0,
                                            QStringLiteral("212"));
        consulting(h);
        h.model.callController().updateCall(QStringLiteral("b"), CallPhase::Active, 200, QString());
        h.model.callController().completeConsult();
        QCOMPARE(without(h.sip.take(), "wire"),
                 QStringList{QStringLiteral("transfer-replacing a b")});

        const auto end = [&h](const char *id, int status) {
            h.model.callController().updateCall(QString::fromLatin1(id), CallPhase::Ended, status,
                                                QString());
        };
        if (consultationEndsFirst) {
            end("b", 200);
            QVERIFY(h.model.call().calls()[0].held);
            end("a", heldCallStatus);
        } else {
            end("a", heldCallStatus);
            end("b", 200);
        }
        QVERIFY(!h.model.call().hasLiveCall());
        QCOMPARE(without(h.sip.take(), "wire"), QStringList{});
        for (const LiveCall &call : h.model.call().calls()) {
            QCOMPARE(call.failure, std::nullopt);
            QCOMPARE(h.model.callController().callPhaseText(call), AppHarness::text("call.ended"));
        }
        // Gone after the usual moment, as after any call that ended well.
        h.clock.advance(1.5);
        QVERIFY(h.model.call().calls().isEmpty());
    }

    // A transfer the target did not take leaves the held call to the user, who may resume it:
    // its end is then the user's call's own.
    void heldCallResumedByHandAfterATransferIsTheUsersAgain_data()
    {
        QTest::addColumn<bool>("attended");
        QTest::newRow("attended") << true;
        QTest::newRow("blind, from a held call") << false;
    }
    void heldCallResumedByHandAfterATransferIsTheUsersAgain()
    {
        QFETCH(bool, attended);
        AppHarness h;
        if (attended) {
            consulting(h);
            h.model.callController().updateCall(QStringLiteral("b"), CallPhase::Active, 200,
                                                QString());
            h.model.callController().completeConsult();
            h.model.callController().hangup(h.model.call().calls()[1]);
        } else {
            h.model.callController().updateCall(QStringLiteral("a"), CallPhase::Calling, 0,
                                                QStringLiteral("1001"));
            active(h, "a", "1001");
            h.model.callController().hold(h.model.call().calls()[0], true);
            h.model.callController().directTransfer(QStringLiteral("204"));
            QVERIFY(h.sip.commands.contains(QStringLiteral("transfer a 204")));
        }
        h.sip.take();
        QVERIFY(h.model.call().calls()[0].held);
        h.model.callController().hold(h.model.call().calls()[0], false);
        QCOMPARE(without(h.sip.take(), "wire"), QStringList{QStringLiteral("held false a")});
        h.model.callController().updateCall(QStringLiteral("a"), CallPhase::Ended, 408, QString());
        QCOMPARE(h.model.call().calls()[0].failure,
                 std::optional<QString>(AppHarness::text("call.endReasons.timeout")));
    }

    // A target with nothing to dial (blanks, empty) starts no transfer of either kind: the call
    // is not held and nothing is placed.
    void blankTargetTransfersNothing_data()
    {
        QTest::addColumn<QString>("target");
        QTest::newRow("empty") << QString();
        QTest::newRow("spaces") << QStringLiteral("   ");
        QTest::newRow("tab and newline") << QStringLiteral("\t\n");
        QTest::newRow("no-break spaces") << QStringLiteral("\u00A0\u2009");
    }
    void blankTargetTransfersNothing()
    {
        QFETCH(QString, target);
        AppHarness h;
        active(h, "a", "1001");
        h.sip.take();
        auto task = h.model.callController().consult(target);
        h.clock.advance(3);
        QVERIFY(task.isReady());
        h.model.callController().directTransfer(target);
        QVERIFY(h.sip.commands.isEmpty());
        QCOMPARE(h.model.call().consultID(), std::nullopt);
        QVERIFY(!h.model.call().calls()[0].held);
    }

    void consultWithoutConfirmationPlacesAfterTwoSeconds()
    {
        AppHarness h;
        active(h, "a", "1001");
        auto task = h.model.callController().consult(QStringLiteral("204"));
        h.clock.advance(1.9);
        QVERIFY(!h.sip.commands.contains(QStringLiteral("place 204 false")));
        h.clock.advance(0.2);
        QVERIFY(task.isReady());
        QVERIFY(h.sip.commands.contains(QStringLiteral("place 204 false")));
    }

    void consultFromAHeldCallPlacesAtOnce()
    {
        AppHarness h;
        active(h, "a", "1001");
        markHeld(h, "a");
        h.sip.take();
        QCoro::waitFor(h.model.callController().consult(QStringLiteral("204")));
        QCOMPARE(h.sip.take(), QStringList{QStringLiteral("place 204 false")});
        QCOMPARE(h.model.call().consultID(), std::optional<QString>(QStringLiteral("a")));
    }

    void consultWithTwoLiveCallsDoesNothing()
    {
        AppHarness h;
        active(h, "a", "1001");
        active(h, "b", "1002");
        markHeld(h, "a");
        h.sip.take();
        QCoro::waitFor(h.model.callController().consult(QStringLiteral("204")));
        QVERIFY(h.sip.commands.isEmpty());
        QCOMPARE(h.model.call().consultID(), std::nullopt);
    }

    void consultWithoutCallDoesNothing()
    {
        AppHarness h;
        QCoro::waitFor(h.model.callController().consult(QStringLiteral("204")));
        QVERIFY(h.sip.commands.isEmpty());
        QCOMPARE(h.model.call().consultID(), std::nullopt);
    }

    // The call being handed over ends while its hold is awaited: no consultation call, and its
    // end clears the consult.
    void callEndingDuringTheConsultHoldPlacesNothing()
    {
        AppHarness h;
        active(h, "a", "1001");
        auto task = h.model.callController().consult(QStringLiteral("204"));
        h.model.callController().updateCall(QStringLiteral("a"), CallPhase::Ended, 200, QString());
        h.clock.advance(0.02);
        QVERIFY(task.isReady());
        h.clock.advance(3);
        QVERIFY(!h.sip.commands.contains(QStringLiteral("place 204 false")));
        QCOMPARE(h.model.call().consultID(), std::nullopt);
    }

    // Hanging up the consultation call abandons the consult and resumes the held call.
    void hangingUpTheConsultationCallResumes()
    {
        AppHarness h;
        consulting(h);
        h.model.callController().updateCall(QStringLiteral("b"), CallPhase::Active, 200, QString());
        h.sip.take();
        h.model.callController().hangup(h.model.call().calls()[1]);
        QCOMPARE(h.model.call().consultID(), std::nullopt);
        const QStringList commands = h.sip.take();
        QCOMPARE(commands.mid(0, 2), (QStringList{QStringLiteral("hangup b 603 Decline"),
                                                  QStringLiteral("held false a")}));
        QVERIFY(!h.model.call().calls()[0].held);
        QVERIFY(!h.model.callController().consultCanFinish());
    }

    // Hanging up the held call leaves the consultation call as an ordinary call.
    void hangingUpTheHeldCallEndsTheConsult()
    {
        AppHarness h;
        consulting(h);
        h.model.callController().hangup(h.model.call().calls()[0]);
        QCOMPARE(h.model.call().consultID(), std::nullopt);
        QCOMPARE(h.model.call().calls()[1].phase, CallPhase::Calling);
        h.model.callController().updateCall(QStringLiteral("b"), CallPhase::Active, 200, QString());
        h.sip.take();
        h.model.callController().completeConsult();
        QVERIFY(h.sip.commands.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestAppModelTransfer)
#include "tst_app_model_transfer.moc"
