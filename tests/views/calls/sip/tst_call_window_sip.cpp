// The call window over the real engine: parties registered at a TLS registrar on loopback, Bob's
// a state object with its call window in this process, Alice (and Carol) in processes of their
// own.
#include "../../../sip/sip_harness.h"

#include "calls/call_controls.h"
#include "calls/call_window.h"
#include "calls/call_window_presenter.h"
#include "calls/in_call_pad.h"
#include "calls/transfer_sheet.h"
#include "kit/theme.h"
#include "localizer.h"
#include "sip/engine_commands.h"
#include "state/app_model.h"
#include "util/clock.h"
#include "view_test.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <optional>

namespace {

// A state object over one party's engine, with real time and private user defaults.
struct PartyModel {
    PartyModel(FileParty &party, const QString &folder, CallPresenter *presenter)
        : commands(party.core()),
          defaults(folder + QStringLiteral("/") + party.user + QStringLiteral(".ini"),
                   QSettings::IniFormat),
          model([&] {
              AppServices services;
              services.sip = &commands;
              services.clock = &clock;
              services.presenter = presenter;
              services.defaults = &defaults;
              return services;
          }())
    {
        model.wireSIP(party.engine);
    }
    EngineCommands commands;
    SystemClock clock;
    QSettings defaults;
    AppModel model;
};

// Alice (and, where a test asks, Carol) in processes of their own and Bob in this process,
// registered at a TLS registrar on loopback; Bob's state object shows its calls in a call window.
struct CallWindowWorld {
    explicit CallWindowWorld(bool withCarol = false)
        : alice(QStringLiteral("alice"), dir.path()), bob(QStringLiteral("bob"), dir.path())
    {
        if (withCarol)
            carol = std::make_unique<ProcessParty>(QStringLiteral("carol"), dir.path());
    }

    // Starts the registrar and registers every party; Bob's state object is made then.
    bool start()
    {
        registrar.addUser(alice.user, alice.password);
        if (carol)
            registrar.addUser(carol->user, carol->password);
        registrar.addUser(bob.user, bob.password);
        if (!registrar.start() || !alice.startAndRegister(registrar) ||
            (carol && !carol->startAndRegister(registrar)) || !bob.startAndRegister(registrar))
            return false;
        user = std::make_unique<PartyModel>(bob, dir.path(), &presenter);
        presenter.setModel(&user->model);
        return true;
    }

    // Bob calls Alice from the state object and she answers: the call is secure and shown in the
    // window. Returns the call's identifier, empty if it did not get that far.
    QString callAliceAnswered()
    {
        placing = user->model.callController().placeCall(alice.user);
        if (!alice.waitForEvent(QStringLiteral("incoming ")))
            return {};
        const QString id = alice.incomingID();
        alice.core().answerCall(id);
        const bool shown = QTest::qWaitFor(
            [this] { return presenter.window() && presenter.window()->isVisible(); }, 10000);
        const bool secure =
            shown &&
            QTest::qWaitFor([this] { return user->model.call().calls().value(0).secure; }, 10000);
        return secure ? id : QString();
    }

    QTemporaryDir dir;
    SipRegistrar registrar;
    ProcessParty alice;
    std::unique_ptr<ProcessParty> carol;
    FileParty bob;
    CallWindowPresenter presenter;
    std::unique_ptr<PartyModel> user;
    std::optional<QCoro::Task<>> placing;
};

// Waits until what `party` hears of call `id` starts with `state` ("StreamsRunning",
// "PausedByRemote", ...), as its engine reports it.
bool hears(ProcessParty &party, const QString &id, const char *state)
{
    return QTest::qWaitFor(
        [&] { return party.core().callDiagnostics(id).startsWith(QLatin1String(state)); }, 20000);
}

// What `party` hears of call `id`, for a failure's message.
QString heard(ProcessParty &party, const QString &id)
{
    return QStringLiteral("%1: %2").arg(party.user, party.core().callDiagnostics(id));
}

void click(QAbstractButton *button)
{
    QVERIFY(button);
    QVERIFY2(button->isVisible(), qPrintable(button->text()));
    QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
}

} // namespace

class TestCallWindowSip : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { ViewTest::useTestFont(); }

    void answerToneHoldAndHangUpFromTheWindow()
    {
        CallWindowWorld world;
        QVERIFY(world.start());
        SipRegistrar &registrar = world.registrar;
        ProcessParty &alice = world.alice;
        FileParty &bob = world.bob;
        CallWindowPresenter &presenter = world.presenter;
        PartyModel &callee = *world.user;
        QStringList digits;
        alice.core().setDtmfObserver(
            [&digits](const QString &, const QString &digit) { digits << digit; });

        // Alice places the call; Bob's window rings.
        alice.core().placeCall(QStringLiteral("bob"), false);
        QTRY_VERIFY_WITH_TIMEOUT(presenter.window() && presenter.window()->isVisible(), 10000);
        CallWindow &window = *presenter.window();
        QTRY_VERIFY_WITH_TIMEOUT(window.answerButton()->isVisible(), 10000);
        QCOMPARE(window.titleLabel()->text(), QStringLiteral("Alice Test"));
        QVERIFY(callee.model.call().callWindowIsKey());
        const QString id = callee.model.call().calls().value(0).id;
        QVERIFY(!id.isEmpty());

        click(window.answerButton());
        QTRY_COMPARE_WITH_TIMEOUT(callee.model.call().calls().value(0).phase, CallPhase::Active,
                                  10000);
        QVERIFY(alice.waitForEvent(QStringLiteral("call %1 active").arg(id)));
        QTRY_VERIFY_WITH_TIMEOUT(callee.model.call().calls().value(0).secure, 10000);
        QVERIFY(window.hangupButton()->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(
            alice.core().callDiagnostics(id).startsWith(QLatin1String("StreamsRunning")), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(
            bob.core().callDiagnostics(id).startsWith(QLatin1String("StreamsRunning")), 10000);
        ViewTest::save(&window, QStringLiteral("calls-window-sip-active"));

        // Tones from the pad reach Alice. (The engine drops a key pressed while the previous
        // tone is still being sent, so each key waits for the one before.)
        click(window.keypadButton());
        click(window.pad()->key(u'4'));
        QTRY_COMPARE_WITH_TIMEOUT(digits.join(QString()), QStringLiteral("4"), 10000);
        click(window.pad()->key(u'#'));
        QCOMPARE(callee.model.call().dtmf(), QStringLiteral("4#"));
        QTRY_COMPARE_WITH_TIMEOUT(digits.join(QString()), QStringLiteral("4#"), 10000);
        click(window.hideKeypadButton());

        // Hold goes over the wire to Alice as a send-only offer.
        click(window.holdButton());
        QVERIFY(registrar.waitForReceived([&id](const QString &m) {
            return m.startsWith(QLatin1String("INVITE ")) &&
                   m.contains(QStringLiteral("Call-ID: ") + id) &&
                   m.contains(QLatin1String("a=sendonly"));
        }));
        QTRY_VERIFY_WITH_TIMEOUT(callee.model.call().calls().value(0).holdSettled, 10000);
        QCOMPARE(window.holdButton()->fill(), QColor(Qt::white));

        // Hang up from the window: Alice's call ends, and Bob's window goes once the ended call
        // has been shown.
        click(window.hangupButton());
        QVERIFY(alice.waitForEvent(QStringLiteral("call %1 ended").arg(id)));
        QVERIFY(!window.controls()->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(!window.isVisible(), 10000);
        QVERIFY(callee.model.call().calls().isEmpty());
        QVERIFY2(alice.finish(), qPrintable(alice.status()));
    }

    // Two calls, driven through the window's buttons as a user does, with what each party hears
    // as the check: Bob talks with Alice, dials Carol (Alice is held), swaps, merges (both talk,
    // nobody held), splits keeping Carol (Carol talks, Alice is held), and Carol hangs up: Alice
    // is taken off hold, alone in the window with no swap or merge left, and Hold holds her.
    void twoCallsSwapMergeAndSplitFromTheWindow()
    {
        CallWindowWorld world(true);
        QVERIFY(world.start());
        ProcessParty &alice = world.alice;
        ProcessParty &carol = *world.carol;
        PartyModel &user = *world.user;

        const QString withAlice = world.callAliceAnswered();
        QVERIFY(!withAlice.isEmpty());
        CallWindow &window = *world.presenter.window();

        // The second call, dialled as the dial pad does: Alice is held first.
        auto second = user.model.callController().placeCall(carol.user);
        QVERIFY(carol.waitForEvent(QStringLiteral("incoming ")));
        const QString withCarol = carol.incomingID();
        carol.core().answerCall(withCarol);
        QVERIFY2(hears(alice, withAlice, "PausedByRemote"), qPrintable(heard(alice, withAlice)));
        QVERIFY2(hears(carol, withCarol, "StreamsRunning"), qPrintable(heard(carol, withCarol)));
        QTRY_VERIFY_WITH_TIMEOUT(window.swapButton()->isVisible(), 10000);
        QVERIFY(window.mergeButton()->isVisible());
        QTRY_COMPARE_WITH_TIMEOUT(window.shownCall()->id, withCarol, 10000);
        ViewTest::save(&window, QStringLiteral("calls-window-sip-two-calls"));

        // Swap: Alice talks again, Carol is held.
        click(window.swapButton());
        QVERIFY2(hears(carol, withCarol, "PausedByRemote"), qPrintable(heard(carol, withCarol)));
        QVERIFY2(hears(alice, withAlice, "StreamsRunning"), qPrintable(heard(alice, withAlice)));
        QTRY_COMPARE_WITH_TIMEOUT(window.shownCall()->id, withAlice, 10000);

        // Merge: both talk, and stay so.
        click(window.mergeButton());
        QTRY_VERIFY_WITH_TIMEOUT(window.conferenceScreen()->isVisible(), 10000);
        QVERIFY2(hears(alice, withAlice, "StreamsRunning"), qPrintable(heard(alice, withAlice)));
        QVERIFY2(hears(carol, withCarol, "StreamsRunning"), qPrintable(heard(carol, withCarol)));
        QTRY_COMPARE_WITH_TIMEOUT(window.conferenceRows().size(), 2, 10000);
        QCOMPARE(window.participantsLabel()->text(),
                 Localizer::shared()
                     .text(QStringLiteral("call.participants"))
                     .replace(QStringLiteral("{{count}}"), QStringLiteral("3")));
        ViewTest::save(&window, QStringLiteral("calls-window-sip-conference"));

        // Split keeping Carol: Carol talks, Alice is held, the window shows Carol.
        QWidget *carolRow = nullptr;
        for (QWidget *row : window.conferenceRows()) {
            if (row->property("callID").toString() == withCarol)
                carolRow = row;
        }
        QVERIFY(carolRow);
        click(carolRow->findChild<PillButton *>(QStringLiteral("split")));
        QVERIFY2(hears(alice, withAlice, "PausedByRemote"), qPrintable(heard(alice, withAlice)));
        QVERIFY2(hears(carol, withCarol, "StreamsRunning"), qPrintable(heard(carol, withCarol)));
        QTRY_VERIFY_WITH_TIMEOUT(window.singleScreen()->isVisible(), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(window.shownCall()->id, withCarol, 10000);
        QCOMPARE(window.heldEntries().size(), 1);
        ViewTest::save(&window, QStringLiteral("calls-window-sip-split"));

        // Carol hangs up: Alice, left alone, is taken off hold and talks again, and the window
        // offers nothing for two calls.
        carol.core().hangupCall(withCarol, 0, QString());
        QVERIFY2(hears(alice, withAlice, "StreamsRunning"), qPrintable(heard(alice, withAlice)));
        QTRY_VERIFY_WITH_TIMEOUT(window.shownCall() && window.shownCall()->id == withAlice, 15000);
        QTRY_VERIFY_WITH_TIMEOUT(!window.swapButton()->isVisible(), 10000);
        QVERIFY(!window.mergeButton()->isVisible());
        QVERIFY(window.heldEntries().isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(window.holdButton()->fill(), CallSurface::control(), 10000);
        ViewTest::save(&window, QStringLiteral("calls-window-sip-left-alone"));

        // Hold and Hold again: she hears each.
        click(window.holdButton());
        QVERIFY2(hears(alice, withAlice, "PausedByRemote"), qPrintable(heard(alice, withAlice)));
        QTRY_COMPARE_WITH_TIMEOUT(window.holdButton()->fill(), QColor(Qt::white), 10000);
        click(window.holdButton());
        QVERIFY2(hears(alice, withAlice, "StreamsRunning"), qPrintable(heard(alice, withAlice)));
        QTRY_COMPARE_WITH_TIMEOUT(window.holdButton()->fill(), CallSurface::control(), 10000);
        click(window.hangupButton());
        QVERIFY(alice.waitForEvent(QStringLiteral("call %1 ended").arg(withAlice)));
        QTRY_VERIFY_WITH_TIMEOUT(!window.isVisible(), 10000);
        QVERIFY2(alice.finish(), qPrintable(alice.status()));
        QVERIFY2(carol.finish(), qPrintable(carol.status()));
    }

    // A second call comes in while Bob talks with Alice: the card shows it over the call, and
    // each of its buttons does what the parties then hear. Answer: Alice is held and Carol
    // talks, and once Carol hangs up Alice talks again. Decline: Carol's call is refused and
    // Alice never stops talking.
    void secondIncomingCallFromTheCard_data()
    {
        QTest::addColumn<bool>("answer");
        QTest::newRow("answer") << true;
        QTest::newRow("decline") << false;
    }

    void secondIncomingCallFromTheCard()
    {
        QFETCH(bool, answer);
        CallWindowWorld world(true);
        QVERIFY(world.start());
        ProcessParty &alice = world.alice;
        ProcessParty &carol = *world.carol;
        const QString withAlice = world.callAliceAnswered();
        QVERIFY(!withAlice.isEmpty());
        CallWindow &window = *world.presenter.window();
        QVERIFY2(hears(alice, withAlice, "StreamsRunning"), qPrintable(heard(alice, withAlice)));
        const qsizetype registrarMark = world.registrar.received().size();

        carol.core().placeCall(QStringLiteral("bob"), false);
        QTRY_VERIFY_WITH_TIMEOUT(window.card()->isVisible(), 15000);
        QCOMPARE(window.cardTitle()->text(), QStringLiteral("Carol Test"));
        QCOMPARE(window.shownCall()->id, withAlice);
        const QString withCarol = window.cardCall()->id;
        ViewTest::save(&window, QStringLiteral("calls-window-sip-second-call-card"));

        if (answer) {
            click(window.cardAnswerButton());
            QVERIFY2(hears(alice, withAlice, "PausedByRemote"),
                     qPrintable(heard(alice, withAlice)));
            QVERIFY2(hears(carol, withCarol, "StreamsRunning"),
                     qPrintable(heard(carol, withCarol)));
            QTRY_VERIFY_WITH_TIMEOUT(!window.card()->isVisible(), 10000);
            QTRY_COMPARE_WITH_TIMEOUT(window.shownCall()->id, withCarol, 10000);
            QCOMPARE(window.heldEntries().size(), 1);
            carol.core().hangupCall(withCarol, 0, QString());
            QVERIFY2(hears(alice, withAlice, "StreamsRunning"),
                     qPrintable(heard(alice, withAlice)));
            QTRY_COMPARE_WITH_TIMEOUT(window.shownCall()->id, withAlice, 15000);
        } else {
            click(window.cardDeclineButton());
            QVERIFY(carol.waitForEvent(QStringLiteral("call %1 ended").arg(withCarol)));
            QTRY_VERIFY_WITH_TIMEOUT(!window.card()->isVisible(), 10000);
            QCOMPARE(window.shownCall()->id, withAlice);
            QVERIFY(alice.core().callDiagnostics(withAlice).startsWith(
                QLatin1String("StreamsRunning")));
            // Alice was never held meanwhile: no offer to hold her went out.
            for (const QString &m : world.registrar.received().mid(registrarMark)) {
                QVERIFY2(!(m.startsWith(QLatin1String("INVITE ")) &&
                           m.contains(QStringLiteral("Call-ID: ") + withAlice) &&
                           m.contains(QLatin1String("a=sendonly"))),
                         qPrintable(m));
            }
        }
        QVERIFY(window.heldEntries().isEmpty());
        QCOMPARE(window.holdButton()->fill(), CallSurface::control());

        click(window.hangupButton());
        QVERIFY(alice.waitForEvent(QStringLiteral("call %1 ended").arg(withAlice)));
        QTRY_VERIFY_WITH_TIMEOUT(!window.isVisible(), 10000);
        QVERIFY2(alice.finish(), qPrintable(alice.status()));
        QVERIFY2(carol.finish(), qPrintable(carol.status()));
    }

    // A consultation whose held party leaves: Bob talks with Alice, consults Carol from the
    // transfer sheet, and Alice hangs up meanwhile. The window shows Carol's call alone, with no
    // swap, merge or completion of a transfer to a call that has gone.
    void heldPartyLeavesDuringAConsultation()
    {
        CallWindowWorld world(true);
        QVERIFY(world.start());
        ProcessParty &alice = world.alice;
        ProcessParty &carol = *world.carol;
        const QString withAlice = world.callAliceAnswered();
        QVERIFY(!withAlice.isEmpty());
        CallWindow &window = *world.presenter.window();

        click(window.transferButton());
        TransferSheet *sheet = window.transferButton()->sheet();
        QVERIFY(sheet);
        sheet->targetField()->setText(carol.user);
        click(sheet->consultButton());
        QVERIFY(carol.waitForEvent(QStringLiteral("incoming ")));
        const QString withCarol = carol.incomingID();
        carol.core().answerCall(withCarol);
        QVERIFY(carol.waitForEvent(QStringLiteral("media %1 secure").arg(withCarol)));
        QTRY_VERIFY_WITH_TIMEOUT(window.completeButton()->isVisible(), 10000);
        ViewTest::save(&window, QStringLiteral("calls-window-sip-consulting"));

        alice.core().hangupCall(withAlice, 0, QString());
        QTRY_VERIFY_WITH_TIMEOUT(window.heldEntries().isEmpty(), 15000);
        QCOMPARE(window.shownCall()->id, withCarol);
        QTRY_VERIFY_WITH_TIMEOUT(!window.completeButton()->isVisible(), 10000);
        QVERIFY(!window.swapButton()->isVisible());
        QVERIFY(!window.mergeButton()->isVisible());
        QVERIFY(
            carol.core().callDiagnostics(withCarol).startsWith(QLatin1String("StreamsRunning")));
        ViewTest::save(&window, QStringLiteral("calls-window-sip-consult-held-left"));

        click(window.hangupButton());
        QVERIFY(carol.waitForEvent(QStringLiteral("call %1 ended").arg(withCarol)));
        QTRY_VERIFY_WITH_TIMEOUT(!window.isVisible(), 10000);
        QVERIFY2(alice.finish(), qPrintable(alice.status()));
        QVERIFY2(carol.finish(), qPrintable(carol.status()));
    }

    // Bob hangs up a call with Alice from the window and at once dials a number nobody has
    // registered: the registrar refuses it (404), and the window shows that refusal, not the
    // call before it.
    void quickRedialShowsItsFailure()
    {
        CallWindowWorld world;
        QVERIFY(world.start());
        const QString id = world.callAliceAnswered();
        QVERIFY(!id.isEmpty());
        SipRegistrar &registrar = world.registrar;
        ProcessParty &alice = world.alice;
        PartyModel &user = *world.user;
        CallWindow &window = *world.presenter.window();

        click(window.hangupButton());
        auto redial = user.model.callController().placeCall(QStringLiteral("299"));
        QVERIFY(alice.waitForEvent(QStringLiteral("call %1 ended").arg(id)));
        QVERIFY(registrar.waitForReceived(
            [](const QString &m) { return m.startsWith(QLatin1String("INVITE sip:299@")); }));
        const QString failed = Localizer::shared().text(QStringLiteral("call.endReasons.failed"));
        QTRY_VERIFY_WITH_TIMEOUT(
            window.shownCall() && window.shownCall()->number == QLatin1String("299"), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(window.phaseLabel()->text(), failed, 10000);
        QVERIFY(window.phaseLabel()->isVisible());
        QVERIFY(registrar.sent().filter(QStringLiteral("SIP/2.0 404 ")).size() >= 1);
        ViewTest::save(&window, QStringLiteral("calls-window-sip-redial-failed"));
        QTRY_VERIFY_WITH_TIMEOUT(!window.isVisible(), 15000);
        QVERIFY2(alice.finish(), qPrintable(alice.status()));
    }

    // Bob hangs up a call with Alice from the window and at once calls her again: the new call
    // is a call of its own. It rings at Alice, is answered and secure, and the window shows it as
    // it goes on, whatever the end of the call before it still sends.
    void quickRedialOfTheSamePartyIsANewCall()
    {
        CallWindowWorld world;
        QVERIFY(world.start());
        const QString first = world.callAliceAnswered();
        QVERIFY(!first.isEmpty());
        ProcessParty &alice = world.alice;
        PartyModel &user = *world.user;
        CallWindow &window = *world.presenter.window();

        const qsizetype mark = alice.events.size();
        click(window.hangupButton());
        auto redial = user.model.callController().placeCall(alice.user);
        QVERIFY(alice.waitForEvent(QStringLiteral("call %1 ended").arg(first)));
        QVERIFY(alice.waitForEvent(QStringLiteral("incoming "), 30000, mark));
        const QString second = alice.incomingID(mark);
        QVERIFY(!second.isEmpty());
        QVERIFY(second != first);
        alice.core().answerCall(second);
        QVERIFY2(hears(alice, second, "StreamsRunning"), qPrintable(heard(alice, second)));
        // One call goes on, secure; the one before it, if still listed, has ended.
        const auto live = [&user] {
            QList<LiveCall> on;
            for (const LiveCall &c : user.model.call().calls()) {
                if (!c.isEnded())
                    on << c;
            }
            return on;
        };
        QTRY_VERIFY_WITH_TIMEOUT(live().size() == 1 && live().first().phase == CallPhase::Active &&
                                     live().first().secure,
                                 10000);
        QTRY_VERIFY_WITH_TIMEOUT(window.isVisible() && window.shownCall() &&
                                     window.shownCall()->id == live().first().id &&
                                     window.shownCall()->phase == CallPhase::Active,
                                 10000);
        QVERIFY(window.hangupButton()->isVisible());
        ViewTest::save(&window, QStringLiteral("calls-window-sip-redial-same-party"));

        alice.core().hangupCall(second, 0, QString());
        QTRY_VERIFY_WITH_TIMEOUT(user.model.call().calls().isEmpty(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!window.isVisible(), 15000);
        QVERIFY2(alice.finish(), qPrintable(alice.status()));
    }

    // Bob hands his call with Alice on to Carol from the transfer sheet, and presses Hold while
    // the transfer goes out (the call stays listed until the target is reached). The library
    // refuses that hold without sending it, as a request is under way in the dialog, and keeps
    // the refusal (491) as the call's last error; the transfer goes through all the same. Once
    // Alice has accepted the transfer, Bob's call ends as passed on: "Call ended", no failure,
    // and the engine reports the end as an ordinary one.
    void blindTransferEndsAsTransferredWhateverTheLastError()
    {
        CallWindowWorld world(true);
        QVERIFY(world.start());
        SipRegistrar &registrar = world.registrar;
        ProcessParty &alice = world.alice;
        ProcessParty &carol = *world.carol;
        FileParty &bob = world.bob;
        PartyModel &user = *world.user;
        // What the engine reports of each call's end, before the state object sees it.
        QStringList endings;
        const auto onCall = bob.engine.onCall;
        bob.engine.onCall = [&endings, onCall](const QString &id, const QString &phase, int code,
                                               const QString &remote) {
            if (phase == QLatin1String("ended"))
                endings << QStringLiteral("%1 %2").arg(id).arg(code);
            onCall(id, phase, code, remote);
        };
        // How the call reads once it has ended (the window clears it soon after), and every
        // failure it shows meanwhile.
        QString endedText;
        QStringList failures;
        connect(&user.model.call(), &CallState::callsChanged, this, [&] {
            for (const LiveCall &c : user.model.call().calls()) {
                if (c.failure && !failures.contains(*c.failure))
                    failures << *c.failure;
                if (c.isEnded() && endedText.isEmpty())
                    endedText = user.model.callController().callPhaseText(c);
            }
        });

        const QString id = world.callAliceAnswered();
        QVERIFY(!id.isEmpty());
        CallWindow &window = *world.presenter.window();
        QCOMPARE(user.model.call().calls().value(0).id, id);

        click(window.transferButton());
        TransferSheet *sheet = window.transferButton()->sheet();
        QVERIFY(sheet);
        sheet->targetField()->setText(carol.user);
        click(sheet->blindButton());
        QTRY_VERIFY(!window.transferButton()->sheet());
        click(window.holdButton());

        // Alice calls Carol, who answers: the two talk.
        QVERIFY(carol.waitForEvent(QStringLiteral("incoming ")));
        const QString forwarded = carol.incomingID();
        QVERIFY2(carol.events.contains(
                     QStringLiteral("incoming %1 alice [Alice Test] -").arg(forwarded)),
                 qPrintable(carol.events.join(u'\n')));
        carol.core().answerCall(forwarded);
        QVERIFY(carol.waitForEvent(QStringLiteral("media %1 secure").arg(forwarded)));
        QVERIFY(registrar.waitForReceived([](const QString &m) {
            return m.startsWith(QLatin1String("SIP/2.0 202 ")) &&
                   m.contains(QLatin1String(" REFER\r\n"));
        }));

        QTRY_VERIFY_WITH_TIMEOUT(!endedText.isEmpty(), 10000);
        QVERIFY2(failures.isEmpty(), qPrintable(failures.join(u'\n')));
        QCOMPARE(endedText, Localizer::shared().text(QStringLiteral("call.ended")));
        QCOMPARE(endings, QStringList{id + QStringLiteral(" 200")});
        QTRY_VERIFY_WITH_TIMEOUT(!window.isVisible(), 10000);
        QVERIFY2(alice.finish(), qPrintable(alice.status()));
        QVERIFY2(carol.finish(), qPrintable(carol.status()));
    }
};

QTEST_MAIN(TestCallWindowSip)
#include "tst_call_window_sip.moc"
