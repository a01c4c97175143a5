/*
 * Pins down two pure decisions: what to do with an incoming invite, and which presence state to
 * show for a dialog. The invite tests fix an order of precedence: a Call-ID that is already bound,
 * then a pending decline, then a pending answer, and ringing when none applies. The dialog tests
 * fix a mapping from reported state texts to idle, ringing, busy or unknown. No state is kept
 * between rows.
 */
#include "rules/call_policy.h"

#include <QTest>

Q_DECLARE_METATYPE(InviteAction)

class TestCallPolicy : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void onInvite_data()
    {
        QTest::addColumn<QString>("callID");
        QTest::addColumn<QStringList>("bound");
        QTest::addColumn<bool>("pendingAnswer");
        QTest::addColumn<bool>("declined");
        QTest::addColumn<InviteAction>("expected");
        const QStringList bound{QStringLiteral("abc@host"), QStringLiteral("def@host")};
        QTest::newRow("nothing pending")
            << "new@host" << QStringList() << false << false << InviteAction::Ring;
        QTest::newRow("other calls bound")
            << "new@host" << bound << false << false << InviteAction::Ring;
        QTest::newRow("bound is a loop")
            << "abc@host" << bound << false << false << InviteAction::RejectLoop;
        // All three conditions hold at once, so the row proves that the loop check comes first. If
        // the answer were tried first, a call could be connected to itself.
        QTest::newRow("loop wins over a pending decline and answer")
            << "def@host" << bound << true << true << InviteAction::RejectLoop;
        QTest::newRow("decline wins over answer")
            << "new@host" << bound << true << true << InviteAction::RejectBusy;
        QTest::newRow("pending decline")
            << "new@host" << QStringList() << false << true << InviteAction::RejectBusy;
        QTest::newRow("pending answer")
            << "new@host" << QStringList() << true << false << InviteAction::Answer;
        // Call-IDs are compared with case intact, so ABC@host does not equal the bound abc@host
        // and the invite rings.
        QTest::newRow("letter case differs: not bound")
            << "ABC@host" << bound << false << false << InviteAction::Ring;
        QTest::newRow("empty Call-ID bound")
            << "" << QStringList{QString()} << false << false << InviteAction::RejectLoop;
    }
    void onInvite()
    {
        QFETCH(QString, callID);
        QFETCH(QStringList, bound);
        QFETCH(bool, pendingAnswer);
        QFETCH(bool, declined);
        QFETCH(InviteAction, expected);
        // The rows use a QStringList because it is a ready-made meta type; the policy itself takes
        // a set, so order and duplicates in a row have no effect.
        const QSet<QString> boundSet(bound.begin(), bound.end());
        QCOMPARE(CallPolicy::onInvite(callID, boundSet, pendingAnswer, declined), expected);
    }

    // Case is ignored in the state text, and an inactive subscription gives unknown even when the
    // text says confirmed. An absent and an empty state behave alike: idle while active, unknown
    // otherwise.
    void dialogState_data()
    {
        QTest::addColumn<bool>("hasState");
        QTest::addColumn<QString>("dialogState");
        QTest::addColumn<bool>("active");
        QTest::addColumn<QString>("expected");
        QTest::newRow("absent, active") << false << "" << true << "idle";
        QTest::newRow("absent, inactive") << false << "" << false << "unknown";
        QTest::newRow("empty, active") << true << "" << true << "idle";
        QTest::newRow("empty, inactive") << true << "" << false << "unknown";
        QTest::newRow("terminated") << true << "terminated" << true << "idle";
        QTest::newRow("Terminated") << true << "Terminated" << true << "idle";
        QTest::newRow("idle") << true << "idle" << true << "idle";
        QTest::newRow("trying") << true << "trying" << true << "ringing";
        QTest::newRow("proceeding") << true << "proceeding" << true << "ringing";
        QTest::newRow("Early") << true << "Early" << true << "ringing";
        QTest::newRow("ringing") << true << "ringing" << true << "ringing";
        QTest::newRow("confirmed") << true << "confirmed" << true << "busy";
        QTest::newRow("CONFIRMED") << true << "CONFIRMED" << true << "busy";
        QTest::newRow("Confirmed") << true << "Confirmed" << true << "busy";
        QTest::newRow("busy") << true << "busy" << true << "busy";
        QTest::newRow("confirmed, inactive") << true << "confirmed" << false << "unknown";
        // The text is not trimmed before the lookup, so one leading blank makes a known state
        // unknown.
        QTest::newRow("blank before confirmed") << true << " confirmed" << true << "unknown";
        QTest::newRow("incoming") << true << "incoming" << true << "unknown";
        QTest::newRow("offline is not a dialog state") << true << "offline" << true << "unknown";
    }
    void dialogState()
    {
        QFETCH(bool, hasState);
        QFETCH(QString, dialogState);
        QFETCH(bool, active);
        QFETCH(QString, expected);
        // The extra hasState column is needed to tell an absent state from an empty one, since a
        // QString column alone cannot express nullopt.
        const auto state = hasState ? std::optional<QString>(dialogState) : std::nullopt;
        QCOMPARE(DialogPresence::state(state, active), expected);
    }
};

QTEST_GUILESS_MAIN(TestCallPolicy)
#include "tst_call_policy.moc"
