// The call window over the real engine: two parties registered at a TLS registrar on loopback,
// Bob's a state object with its call window in this process, Alice in a process of her own.
#include "../../../sip/sip_harness.h"

#include "calls/call_controls.h"
#include "calls/call_window.h"
#include "calls/call_window_presenter.h"
#include "calls/in_call_pad.h"
#include "sip/engine_commands.h"
#include "state/app_model.h"
#include "util/clock.h"
#include "view_test.h"

#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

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
        QTemporaryDir dir;
        SipRegistrar registrar;
        ProcessParty alice(QStringLiteral("alice"), dir.path());
        FileParty bob(QStringLiteral("bob"), dir.path());
        registrar.addUser(alice.user, alice.password);
        registrar.addUser(bob.user, bob.password);
        QVERIFY(registrar.start());
        QVERIFY(alice.startAndRegister(registrar));
        QVERIFY(bob.startAndRegister(registrar));

        CallWindowPresenter presenter;
        PartyModel callee(bob, dir.path(), &presenter);
        presenter.setModel(&callee.model);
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
};

QTEST_MAIN(TestCallWindowSip)
#include "tst_call_window_sip.moc"
