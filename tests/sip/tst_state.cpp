// The application's state object driving a real engine (Alice's) against two parties in processes
// of their own, through a real TLS registrar: transfers, merge and split, and hang-ups while the
// audio is rewired.

#include "app_delegate.h"
#include "app_harness.h"
#include "sip/engine_commands.h"
#include "sip_harness.h"
#include "state/app_model.h"
#include "util/clock.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTest>

namespace {

// Alice's application: the state object over her engine, every other service a fake.
struct AliceApp {
    explicit AliceApp(FileParty &party)
        : commands(party.core()),
          defaults(defaultsDir.filePath(QStringLiteral("defaults.ini")), QSettings::IniFormat),
          model([this] {
              AppServices services;
              services.sip = &commands;
              services.clock = &clock;
              services.notifier = &notifier;
              services.presenter = &presenter;
              services.microphone = &microphone;
              services.defaults = &defaults;
              services.localData = &localData;
              services.preferredLanguages = [] { return QStringList{QStringLiteral("fr-CA")}; };
              services.startRingtone = [this]() -> std::unique_ptr<SoundPlayer> {
                  return std::make_unique<FakeSound>(soundStops);
              };
              return services;
          }())
    {
        // The party keeps recording the events it receives; the state object gets them too.
        SipEngine &engine = party.engine;
        const auto onLog = engine.onLog;
        const auto onRegistration = engine.onRegistration;
        const auto onIncoming = engine.onIncoming;
        const auto onCall = engine.onCall;
        const auto onMedia = engine.onMedia;
        const auto onHeld = engine.onHeld;
        model.wireSIP(engine);
        engine.onLog = [a = onLog, b = engine.onLog](const QString &line) {
            a(line);
            b(line);
        };
        engine.onRegistration = [a = onRegistration, b = engine.onRegistration](const QString &s) {
            a(s);
            b(s);
        };
        engine.onIncoming = [a = onIncoming, b = engine.onIncoming](auto... args) {
            a(args...);
            b(args...);
        };
        engine.onCall = [a = onCall, b = engine.onCall](auto... args) {
            a(args...);
            b(args...);
        };
        engine.onMedia = [a = onMedia, b = engine.onMedia](auto... args) {
            a(args...);
            b(args...);
        };
        engine.onHeld = [a = onHeld, b = engine.onHeld](const QString &id) {
            a(id);
            b(id);
        };
    }

    std::optional<LiveCall> call(const QString &id) const
    {
        for (const LiveCall &c : model.call().calls()) {
            if (c.id == id)
                return c;
        }
        return std::nullopt;
    }
    bool talking(const QString &id) const
    {
        const auto c = call(id);
        return c && c->phase == CallPhase::Active && c->secure;
    }
    bool liveCalls() const
    {
        return std::any_of(model.call().calls().begin(), model.call().calls().end(),
                           [](const LiveCall &c) { return !c.isEnded(); });
    }

    EngineCommands commands;
    SystemClock clock;
    QTemporaryDir defaultsDir;
    QSettings defaults;
    RecordingNotifier notifier;
    FakePresenter presenter;
    FakeMicrophone microphone;
    RecordingLocalData localData;
    int soundStops = 0;
    AppModel model;
};

// Rewires the audio over and over (mute on, mute off) until done() or the timeout, as a user
// pressing mute while calls change; ends unmuted.
bool rewireUntil(AliceApp &app, const std::function<bool()> &done, int timeoutMs = 15000)
{
    QElapsedTimer timer;
    timer.start();
    bool ok = false;
    while (timer.elapsed() < timeoutMs) {
        if (done()) {
            ok = true;
            break;
        }
        app.model.callController().toggleMute();
        QCoreApplication::processEvents();
        QThread::msleep(2);
    }
    if (app.model.call().muted())
        app.model.callController().toggleMute();
    return ok;
}

constexpr int rounds = 6;

} // namespace

class TestState : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void attendedTransferWhileRewiring();
    void attendedTransferEndsAsTransferred();
    void blindTransferWhileRewiring();
    void mergeKeepsBothTalkingThenSplit();
    void splitTalksToTheKeptParty_data();
    void splitTalksToTheKeptParty();
    void heldPartyLeavingDuringConsultLeavesOneCall();
    void quitFromConferenceEndsEachCallOnce();
    void remoteHangupDuringRewire();

private:
    // Alice's application calls `callee`, who answers; the Call-ID once both talk securely.
    QString call(ProcessParty &callee);
    // Ends every call of Bob and Carol and waits until Alice has no live call.
    void hangUpEverything();
    // The last re-INVITE or INVITE that Alice sent in the call, as the registrar received it.
    QString lastInviteFromAlice(const QString &callID) const;
    // Alice with Bob and Carol in one conference, both talking; their Call-IDs.
    std::pair<QString, QString> conference();

    ThreeParties parties_;
    std::unique_ptr<AliceApp> app_;
};

void TestState::init()
{
    QVERIFY(parties_.start());
    app_ = std::make_unique<AliceApp>(*parties_.alice);
}

void TestState::cleanup()
{
    app_.reset();
    QVERIFY(parties_.stop());
}

QString TestState::call(ProcessParty &callee)
{
    const qsizetype mark = callee.events.size();
    auto task = app_->model.callController().placeCall(callee.user);
    if (!callee.waitForEvent(QStringLiteral("incoming "), 30000, mark))
        return {};
    const QString id = callee.incomingID(mark);
    callee.core().answerCall(id);
    if (!QTest::qWaitFor([&] { return app_->talking(id); }, 30000) ||
        !callee.waitForEvent(QStringLiteral("media %1 secure").arg(id), 30000, mark))
        return {};
    return id;
}

void TestState::hangUpEverything()
{
    for (ProcessParty *party : {parties_.bob.get(), parties_.carol.get()}) {
        for (const QString &id : party->core().callIDs())
            party->core().hangupCall(id, 0, QString());
    }
    QTRY_VERIFY_WITH_TIMEOUT(parties_.bob->core().callIDs().isEmpty(), 30000);
    QTRY_VERIFY_WITH_TIMEOUT(parties_.carol->core().callIDs().isEmpty(), 30000);
    QTRY_VERIFY_WITH_TIMEOUT(!app_->liveCalls(), 30000);
    QTRY_VERIFY_WITH_TIMEOUT(parties_.alice->core().callIDs().isEmpty(), 30000);
    // What the clean-up after the last call does 1.5 s later: the next round starts afresh.
    seed(app_->model).setCalls({});
    seed(app_->model).setConference(false);
}

QString TestState::lastInviteFromAlice(const QString &callID) const
{
    QString last;
    for (const QString &invite : parties_.registrar->receivedRequests(QStringLiteral("INVITE"))) {
        if (invite.contains(QStringLiteral("Call-ID: ") + callID) &&
            invite.contains(QLatin1String("\nFrom: \"Alice Test\"")))
            last = invite;
    }
    return last;
}

void TestState::attendedTransferWhileRewiring()
{
    ProcessParty &bob = *parties_.bob;
    ProcessParty &carol = *parties_.carol;
    for (int round = 0; round < rounds; ++round) {
        const QString first = call(bob);
        QVERIFY2(!first.isEmpty(), qPrintable(QStringLiteral("round %1").arg(round)));
        // Consult Carol: Bob is held first, then Carol is called.
        const qsizetype carolMark = carol.events.size();
        auto consult = app_->model.callController().consult(carol.user);
        QVERIFY(carol.waitForEvent(QStringLiteral("incoming "), 30000, carolMark));
        const QString second = carol.incomingID(carolMark);
        carol.core().answerCall(second);
        QVERIFY(QTest::qWaitFor([&] { return app_->talking(second); }, 30000));
        QVERIFY(app_->call(first)->held);
        QVERIFY(app_->model.callController().consultCanFinish());

        // Bob is handed to Carol while the audio is rewired again and again: the transfer ends
        // both of Alice's calls under the rewiring.
        const qsizetype bobMark = bob.events.size();
        app_->model.callController().completeConsult();
        QVERIFY(rewireUntil(*app_, [&] { return !app_->liveCalls(); }));
        // Bob and Carol now talk to each other.
        QVERIFY(bob.waitForEvent(QStringLiteral("call %1 ended").arg(first), 30000, bobMark));
        const qsizetype fromBob = carol.findEvent(QStringLiteral("incoming "), carolMark + 1);
        QVERIFY2(fromBob > 0 || carol.waitFor(
                                    [&](const QString &e) {
                                        return e.startsWith(QLatin1String("incoming ")) &&
                                               e.contains(QLatin1String(" bob "));
                                    },
                                    30000, carolMark),
                 qPrintable(carol.events.mid(carolMark).join(u'\n')));
        const QString replacing =
            carol.incomingID(carol.findEvent(QStringLiteral("incoming "), carolMark) + 1);
        QVERIFY(
            carol.waitForEvent(QStringLiteral("media %1 secure").arg(replacing), 30000, carolMark));
        QVERIFY(carol.waitForEvent(QStringLiteral("call %1 ended").arg(second), 30000, carolMark));
        QTRY_VERIFY_WITH_TIMEOUT(parties_.alice->core().callIDs().isEmpty(), 30000);
        hangUpEverything();
    }
}

// Once Bob is handed to Carol, Alice's two calls end as transferred: the held call is never
// resumed (its re-INVITE would cross the transfer), and no call shows a failure.
void TestState::attendedTransferEndsAsTransferred()
{
    ProcessParty &bob = *parties_.bob;
    ProcessParty &carol = *parties_.carol;
    QStringList failures;
    connect(&app_->model.call(), &CallState::callsChanged, this, [&] {
        for (const LiveCall &c : app_->model.call().calls()) {
            const QString line = c.id + QStringLiteral(": ") + c.failure.value_or(QString());
            if (c.failure && !failures.contains(line))
                failures << line;
        }
    });
    const QString first = call(bob);
    QVERIFY(!first.isEmpty());
    const qsizetype carolMark = carol.events.size();
    auto consult = app_->model.callController().consult(carol.user);
    QVERIFY(carol.waitForEvent(QStringLiteral("incoming "), 30000, carolMark));
    const QString second = carol.incomingID(carolMark);
    carol.core().answerCall(second);
    QVERIFY(QTest::qWaitFor([&] { return app_->talking(second); }, 30000));
    QVERIFY(app_->call(first)->held);
    QVERIFY(parties_.registrar->waitForReceived([&first](const QString &m) {
        return m.startsWith(QLatin1String("INVITE ")) &&
               m.contains(QStringLiteral("Call-ID: ") + first) &&
               m.contains(QLatin1String("a=sendonly"));
    }));
    const QString holdOffer = lastInviteFromAlice(first);
    QVERIFY(holdOffer.contains(QLatin1String("a=sendonly")));

    app_->model.callController().completeConsult();
    QTRY_VERIFY_WITH_TIMEOUT(!app_->liveCalls(), 15000);
    // Bob now talks to Carol.
    QVERIFY(carol.waitFor(
        [](const QString &e) {
            return e.startsWith(QLatin1String("incoming ")) && e.contains(QLatin1String(" bob "));
        },
        30000, carolMark));
    QTRY_VERIFY_WITH_TIMEOUT(parties_.alice->core().callIDs().isEmpty(), 30000);
    QCOMPARE(failures, QStringList{});
    QCOMPARE(lastInviteFromAlice(first), holdOffer);
    hangUpEverything();
}

void TestState::blindTransferWhileRewiring()
{
    ProcessParty &bob = *parties_.bob;
    ProcessParty &carol = *parties_.carol;
    for (int round = 0; round < rounds; ++round) {
        const QString first = call(bob);
        QVERIFY2(!first.isEmpty(), qPrintable(QStringLiteral("round %1").arg(round)));
        const qsizetype carolMark = carol.events.size();
        app_->model.callController().directTransfer(carol.user);
        QVERIFY(carol.waitForEvent(QStringLiteral("incoming "), 30000, carolMark));
        carol.core().answerCall(carol.incomingID(carolMark));
        QVERIFY(rewireUntil(*app_, [&] { return !app_->liveCalls(); }));
        QTRY_VERIFY_WITH_TIMEOUT(parties_.alice->core().callIDs().isEmpty(), 30000);
        hangUpEverything();
    }
}

void TestState::mergeKeepsBothTalkingThenSplit()
{
    FileParty &alice = *parties_.alice;
    for (int round = 0; round < rounds; ++round) {
        const QString withBob = call(*parties_.bob);
        QVERIFY2(!withBob.isEmpty(), qPrintable(QStringLiteral("round %1").arg(round)));
        const QString withCarol = call(*parties_.carol); // holds Bob first
        QVERIFY(!withCarol.isEmpty());
        QVERIFY(app_->call(withBob)->held);

        const qsizetype mark = alice.events.size();
        app_->model.callController().merge();
        QVERIFY(app_->model.call().conference());
        // Both calls run, in the conference, and stay so: nothing holds either of them.
        for (const QString &id : {withBob, withCarol}) {
            QTRY_COMPARE_WITH_TIMEOUT(alice.core().callDiagnostics(id),
                                      QStringLiteral("StreamsRunning conference"), 30000);
        }
        QTest::qWait(300);
        for (const QString &id : {withBob, withCarol}) {
            QCOMPARE(alice.core().callDiagnostics(id), QStringLiteral("StreamsRunning conference"));
            QVERIFY2(!app_->call(id)->held, qPrintable(id));
            QCOMPARE(alice.findEvent(QStringLiteral("held ") + id, mark), -1);
            // On the wire: Alice's last offer in each call sends and receives.
            const QString invite = lastInviteFromAlice(id);
            QVERIFY2(!invite.contains(QLatin1String("a=sendonly")) &&
                         !invite.contains(QLatin1String("a=inactive")) &&
                         !invite.contains(QLatin1String("a=recvonly")),
                     qPrintable(invite));
        }
        QTRY_VERIFY_WITH_TIMEOUT(parties_.bob->core().callDiagnostics(withBob).startsWith(
                                     QLatin1String("StreamsRunning")),
                                 30000);
        QTRY_VERIFY_WITH_TIMEOUT(parties_.carol->core().callDiagnostics(withCarol).startsWith(
                                     QLatin1String("StreamsRunning")),
                                 30000);

        // Split, keeping Carol: Bob is held (and told so on the wire), Carol goes on.
        app_->model.callController().split(withCarol);
        QVERIFY(!app_->model.call().conference());
        QTRY_VERIFY_WITH_TIMEOUT(app_->call(withBob)->holdSettled, 30000);
        QTRY_COMPARE_WITH_TIMEOUT(alice.core().callDiagnostics(withBob), QStringLiteral("Paused"),
                                  30000);
        QTRY_VERIFY_WITH_TIMEOUT(
            alice.core().callDiagnostics(withCarol).startsWith(QLatin1String("StreamsRunning")),
            30000);
        QVERIFY(!app_->call(withCarol)->held);
        QTRY_VERIFY_WITH_TIMEOUT(parties_.bob->core().callDiagnostics(withBob).startsWith(
                                     QLatin1String("PausedByRemote")),
                                 30000);
        hangUpEverything();
    }
}

std::pair<QString, QString> TestState::conference()
{
    const QString withBob = call(*parties_.bob);
    if (withBob.isEmpty())
        return {};
    const QString withCarol = call(*parties_.carol); // holds Bob first
    if (withCarol.isEmpty())
        return {};
    app_->model.callController().merge();
    for (const QString &id : {withBob, withCarol}) {
        if (!QTest::qWaitFor(
                [&] {
                    return parties_.alice->core().callDiagnostics(id) ==
                           QLatin1String("StreamsRunning conference");
                },
                30000))
            return {};
    }
    const bool talking = QTest::qWaitFor(
        [&] {
            return parties_.bob->core().callDiagnostics(withBob).startsWith(
                       QLatin1String("StreamsRunning")) &&
                   parties_.carol->core().callDiagnostics(withCarol).startsWith(
                       QLatin1String("StreamsRunning"));
        },
        30000);
    if (!talking)
        return {};
    return {withBob, withCarol};
}

// Whichever call the user keeps, its party talks with Alice again once the conference is split,
// and the other one is held; the state shows what each party hears.
void TestState::splitTalksToTheKeptParty_data()
{
    QTest::addColumn<bool>("keepBob");
    QTest::newRow("the first call (held before the merge)") << true;
    QTest::newRow("the second call") << false;
}

void TestState::splitTalksToTheKeptParty()
{
    QFETCH(bool, keepBob);
    FileParty &alice = *parties_.alice;
    const auto [withBob, withCarol] = conference();
    QVERIFY(!withBob.isEmpty());
    ProcessParty &kept = keepBob ? *parties_.bob : *parties_.carol;
    ProcessParty &other = keepBob ? *parties_.carol : *parties_.bob;
    const QString keptID = keepBob ? withBob : withCarol;
    const QString otherID = keepBob ? withCarol : withBob;
    app_->model.callController().split(keptID);
    QVERIFY(!app_->model.call().conference());
    // The other party is told it is held, by the same rewiring that takes the kept call out of
    // the conference.
    QTRY_VERIFY_WITH_TIMEOUT(
        other.core().callDiagnostics(otherID).startsWith(QLatin1String("PausedByRemote")), 30000);
    QTRY_VERIFY_WITH_TIMEOUT(app_->call(otherID)->holdSettled, 30000);
    // The kept party talks: its call runs on both ends, out of the conference, and Alice's last
    // offer in it sends and receives.
    const auto talks = [&] {
        return alice.core().callDiagnostics(keptID) == QLatin1String("StreamsRunning") &&
               kept.core().callDiagnostics(keptID) == QLatin1String("StreamsRunning");
    };
    QTRY_VERIFY2_WITH_TIMEOUT(talks(),
                              qPrintable(QStringLiteral("Alice: %1, the party: %2\n%3")
                                             .arg(alice.core().callDiagnostics(keptID),
                                                  kept.core().callDiagnostics(keptID),
                                                  alice.logs
                                                      .filter(QRegularExpression(QStringLiteral(
                                                          "(?i)paus|resum|conferen|sip: call")))
                                                      .join(u'\n')
                                                      .right(8000))),
                              30000);
    // (The registrar's record of it may trail the party's answer.)
    const auto sendsAndReceives = [&] {
        const QString offer = lastInviteFromAlice(keptID);
        return !offer.contains(QLatin1String("a=sendonly")) &&
               !offer.contains(QLatin1String("a=inactive"));
    };
    QTRY_VERIFY2_WITH_TIMEOUT(sendsAndReceives(), qPrintable(lastInviteFromAlice(keptID)), 30000);
    QVERIFY(!app_->call(keptID)->held);
    QVERIFY(app_->call(otherID)->held);
    QVERIFY(other.core().callDiagnostics(otherID).startsWith(QLatin1String("PausedByRemote")));
    hangUpEverything();
}

// Bob, held while Alice consults Carol, hangs up: what is left is one call with Carol, which
// neither swaps nor merges with the call that ended, and Carol goes on talking.
void TestState::heldPartyLeavingDuringConsultLeavesOneCall()
{
    ProcessParty &bob = *parties_.bob;
    ProcessParty &carol = *parties_.carol;
    const QString first = call(bob);
    QVERIFY(!first.isEmpty());
    const qsizetype carolMark = carol.events.size();
    auto consult = app_->model.callController().consult(carol.user);
    QVERIFY(carol.waitForEvent(QStringLiteral("incoming "), 30000, carolMark));
    const QString second = carol.incomingID(carolMark);
    carol.core().answerCall(second);
    QVERIFY(QTest::qWaitFor([&] { return app_->talking(second); }, 30000));
    QVERIFY(app_->call(first)->held);

    bob.core().hangupCall(first, 0, QString());
    QTRY_VERIFY_WITH_TIMEOUT(app_->call(first)->isEnded(), 30000);
    QVERIFY(bob.waitForEvent(QStringLiteral("call %1 ended").arg(first)));

    CallController &calls = app_->model.callController();
    calls.merge();
    QVERIFY(!app_->model.call().conference());
    QCOMPARE(app_->model.call().participantCount(), 2);
    calls.swap();
    QVERIFY(!app_->call(second)->held);
    QVERIFY(app_->model.call().primaryCall());
    QCOMPARE(app_->model.call().primaryCall()->id, second);
    // Carol still talks with Alice.
    QTest::qWait(500);
    QCOMPARE(carol.core().callDiagnostics(second), QStringLiteral("StreamsRunning"));
    QCOMPARE(parties_.alice->core().callDiagnostics(second), QStringLiteral("StreamsRunning"));
    hangUpEverything();
}

// Quitting with a conference up ends each call once: every party gets one BYE, and none answers
// one with 481 (a dialog already ended).
void TestState::quitFromConferenceEndsEachCallOnce()
{
    const auto [withBob, withCarol] = conference();
    QVERIFY(!withBob.isEmpty());
    const qsizetype bobMark = parties_.bob->events.size();
    const qsizetype carolMark = parties_.carol->events.size();

    AppDelegate delegate(app_->model, app_->commands, app_->clock);
    bool quit = false;
    delegate.quit = [&quit] { quit = true; };
    delegate.terminate();
    QVERIFY(
        parties_.bob->waitForEvent(QStringLiteral("call %1 ended").arg(withBob), 30000, bobMark));
    QVERIFY(parties_.carol->waitForEvent(QStringLiteral("call %1 ended").arg(withCarol), 30000,
                                         carolMark));
    QTRY_VERIFY_WITH_TIMEOUT(quit, 30000);
    QTRY_VERIFY_WITH_TIMEOUT(!parties_.alice->core().started(), 30000);
    // Every BYE the registrar relayed has had its answer back.
    const auto answered = [this] {
        const QStringList answers = parties_.registrar->received().filter(
            QRegularExpression(QStringLiteral("^SIP/2.0 \\d+ .*\\nCSeq: \\d+ BYE"),
                               QRegularExpression::DotMatchesEverythingOption));
        return answers.size() >= parties_.registrar->receivedRequests(QStringLiteral("BYE")).size();
    };
    QTRY_VERIFY_WITH_TIMEOUT(answered(), 30000);
    for (const QString &id : {withBob, withCarol}) {
        const QStringList byes = parties_.registrar->receivedRequests(QStringLiteral("BYE"))
                                     .filter(QStringLiteral("Call-ID: ") + id);
        QCOMPARE(byes.size(), 1);
    }
    const QStringList refused =
        parties_.registrar->received().filter(QRegularExpression(QStringLiteral("^SIP/2.0 481 ")));
    QVERIFY2(refused.isEmpty(), qPrintable(refused.join(u'\n')));
}

void TestState::remoteHangupDuringRewire()
{
    ProcessParty &bob = *parties_.bob;
    ProcessParty &carol = *parties_.carol;
    for (int round = 0; round < rounds; ++round) {
        const QString withBob = call(bob);
        QVERIFY2(!withBob.isEmpty(), qPrintable(QStringLiteral("round %1").arg(round)));
        const QString withCarol = call(carol);
        QVERIFY(!withCarol.isEmpty());
        if (round % 2 == 1)
            app_->model.callController().merge();
        // The remote party hangs up while Alice rewires; then the other one.
        ProcessParty &first = round % 3 == 0 ? carol : bob;
        const QString firstID = round % 3 == 0 ? withCarol : withBob;
        first.core().hangupCall(firstID, 0, QString());
        QVERIFY(rewireUntil(*app_, [&] {
            const auto c = app_->call(firstID);
            return !c || c->isEnded();
        }));
        QVERIFY(app_->liveCalls());
        hangUpEverything();
    }
}

QTEST_GUILESS_MAIN(TestState)
#include "tst_state.moc"
