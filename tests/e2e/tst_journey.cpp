// The whole program as a user uses it: the real runtime, views, REST client, caches, secret
// store, notifier and SIP engine, driven through the windows only. Start-up, the incoming call
// and the restart; the other steps are in the journey_*.cpp files.
#include "journey.h"

#include "calls/call_controls.h"
#include "calls/call_window.h"
#include "config.h"
#include "directory/recents_view.h"
#include "kit/reload_button.h"
#include "kit/theme.h"
#include "localizer.h"
#include "shell/onboarding_view.h"
#include "shell/sidebar.h"
#include "store/keychain_store.h"

#include <QDialog>
#include <QGuiApplication>
#include <QJsonArray>
#include <QLabel>
#include <QRegularExpression>
#include <QThreadPool>

#include <algorithm>

using namespace E2E;

namespace {

// The footer line of a signed-in, registered account.
QString onlineFooter()
{
    return QStringLiteral("Julie Tremblay \u00B7 204 \u00B7 ") + ui("registration.registered");
}

} // namespace

// The libraries of a media stack (Qt Multimedia, GStreamer and its plugins) this process maps.
static QStringList mediaStackMapped()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        return {QStringLiteral("/proc/self/maps unreadable")};
    QStringList found;
    static const QRegularExpression media(
        QStringLiteral("/(libQt6Multimedia[^/]*|[^/]*mediaplugin\\.so|libgst[^/]*)$"));
    for (const QByteArray &line : maps.readAll().split('\n')) {
        const QString text = QString::fromUtf8(line).trimmed();
        if (media.match(text).hasMatch() && !found.contains(text.section(u' ', -1)))
            found << text.section(u' ', -1);
    }
    return found;
}

// Waits until the main window shows the signed-in frame with the account registered.
void TestJourney::expectSignedInAndOnline()
{
    MainWindow &window = *program->window;
    QTRY_VERIFY_WITH_TIMEOUT(window.sidebar() && window.sidebar()->isVisible(), 15000);
    QVERIFY(!window.onboarding());
    QTRY_COMPARE_WITH_TIMEOUT(program->model().session().registration(), Registration::Online,
                              15000);
    QTRY_COMPARE_WITH_TIMEOUT(window.sidebar()->footerText()->text(), onlineFooter(), 30000);
}

void TestJourney::initTestCase()
{
    ViewTest::useTestFont();
    QVERIFY(world.start());
}

void TestJourney::cleanupTestCase()
{
    program.reset();
    // The party unregisters while the registrar still runs.
    world.party.core().stop();
}

// First start: the onboarding; sign-in with account and password; the main window with
// the account registered.
void TestJourney::firstStart()
{
    program = std::make_unique<Program>(world.serviceAccess());
    program->launch();
    MainWindow &window = *program->window;
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTRY_VERIFY(window.onboarding());
    save(&window, QStringLiteral("1-welcome"));

    const QList<FillButton *> routes = window.onboarding()->welcomeButtons();
    QCOMPARE(routes.size(), 3);
    QCOMPARE(routes[2]->text(), ui("onboarding.signIn"));
    click(routes[2]);
    settle();
    auto *form = qobject_cast<LoginForm *>(window.onboarding()->routeBlock());
    QVERIFY(form);
    type(form->accountField(), QStringLiteral("jtremblay"));
    type(form->passwordField(), QStringLiteral("correct horse"));
    save(&window, QStringLiteral("1-sign-in"));
    world.takeSent();
    click(form->signInButton());

    expectSignedInAndOnline();
    // What was typed reached the service, once.
    const auto logins = [&] {
        QList<QJsonObject> bodies;
        for (const RecordedRequest &r : world.service.requests())
            if (r.method == "POST" && r.path == "/auth/login")
                bodies << r.json().toObject();
        return bodies;
    }();
    QCOMPARE(logins.size(), 1);
    QCOMPARE(logins[0].value(QLatin1String("account")).toString(), QStringLiteral("jtremblay"));
    QCOMPARE(logins[0].value(QLatin1String("password")).toString(),
             QStringLiteral("correct horse"));
    const QStringList sent = world.takeSent();
    QVERIFY2(sent.contains(QStringLiteral("POST /auth/login")), qPrintable(sent.join(", ")));
    QVERIFY(sent.contains(QStringLiteral("GET /me")));
    // The registrar saw the account's digest registration over TLS.
    const bool digestOverTls = world.registrar.waitForReceived([](const QString &message) {
        static const QRegularExpression digest(QStringLiteral("^Authorization:\\s+Digest "),
                                               QRegularExpression::MultilineOption);
        return message.startsWith(QLatin1String("REGISTER ")) && message.contains(digest) &&
               message.contains(QStringLiteral("username=\"%1\"").arg(sipUser)) &&
               message.contains(QLatin1String(";transport=tls"), Qt::CaseInsensitive);
    });
    QVERIFY2(digestOverTls,
             qPrintable(world.registrar.receivedRequests(QStringLiteral("REGISTER")).join(u'\n')));
    save(&window, QStringLiteral("1-signed-in-online"));

    // Signed in, online and at rest, before any sound was asked for: once the start's work is
    // done (the workers' part and what they handed to the main thread), nothing of a media stack
    // is mapped and no sound-server stream is held.
    QVERIFY(QThreadPool::globalInstance()->waitForDone(60000));
    settle();
    const QStringList media = mediaStackMapped();
    QVERIFY2(media.isEmpty(), qPrintable(media.join(u'\n')));
    QCOMPARE(world.pulse.streams(true), 0);
    QCOMPARE(world.pulse.streams(false), 0);
}

// An incoming call from the party while the program is in front: the call window rings, with
// no notification over it; Answer; secure audio; the party hangs up and the window ends the call.
void TestJourney::incomingCall()
{
    QVERIFY(program && program->model().session().registration() == Registration::Online);
    QTRY_COMPARE(QGuiApplication::applicationState(), Qt::ApplicationActive);
    const qsizetype notified = world.notifications.notified.size();
    const qsizetype mark = world.party.events.size();
    world.party.core().placeCall(sipUser, false);

    QTRY_VERIFY_WITH_TIMEOUT(
        program->presenter.window() && program->presenter.window()->isVisible(), 30000);
    CallWindow &callWindow = *program->presenter.window();
    QTRY_VERIFY_WITH_TIMEOUT(callWindow.answerButton()->isVisible(), 30000);
    save(&callWindow, QStringLiteral("3-incoming"));
    // The ringtone: a stream of the program's own, playing on the sound server while it rings.
    QTRY_COMPARE_WITH_TIMEOUT(world.pulse.playingStreams(), 1, 30000);

    click(callWindow.answerButton());
    QTRY_COMPARE_WITH_TIMEOUT(program->model().call().calls().value(0).phase, CallPhase::Active,
                              30000);
    QTRY_VERIFY_WITH_TIMEOUT(program->model().call().calls().value(0).secure, 30000);
    QVERIFY(world.party.waitForEvent(QStringLiteral("media "), 30000, mark));
    QVERIFY(world.party.findEvent(QStringLiteral("media "), mark) ==
            world.party.find(
                [](const QString &e) {
                    return e.startsWith(QLatin1String("media ")) &&
                           e.endsWith(QLatin1String(" secure"));
                },
                mark));
    QVERIFY(callWindow.hangupButton()->isVisible());
    save(&callWindow, QStringLiteral("3-active"));
    for (qsizetype i = notified; i < world.notifications.notified.size(); ++i)
        QVERIFY(!world.notifications.notified.at(i).body.endsWith(ui("call.incoming")));

    const QString id = program->model().call().calls().value(0).id;
    world.party.core().hangupCall(id, 0, QString());
    QTRY_VERIFY_WITH_TIMEOUT(program->model().call().calls().isEmpty() ||
                                 program->model().call().calls().value(0).isEnded(),
                             30000);
    save(&callWindow, QStringLiteral("3-ended"));
    QTRY_VERIFY_WITH_TIMEOUT(program->model().call().calls().isEmpty(), 30000);
    QTRY_VERIFY_WITH_TIMEOUT(!callWindow.isVisible(), 30000);
    save(program->window.get(), QStringLiteral("3-after-call"));
    // The ringtone's stream and the call's are closed with the call: none is kept.
    QTRY_COMPARE_WITH_TIMEOUT(world.pulse.streams(true), 0, 30000);
    QTRY_COMPARE_WITH_TIMEOUT(world.pulse.streams(false), 0, 30000);

    // The service's call history now holds the call: the recents show it, answered, on top.
    const QString historyID = QStringLiteral("c-e2e-") + id.left(8);
    QJsonArray history = QJsonDocument::fromJson(QByteArray(R"({"calls": [
        {"id": 501, "date": "2026-03-01 14:00:00", "direction": "in", "number": "5145550199",
         "name": "Ann Roy", "disposition": "NO ANSWER", "duration": 0, "answered": false}]})"))
                             .object()
                             .value(QLatin1String("calls"))
                             .toArray();
    history.prepend(QJsonObject{
        {"id", historyID},
        {"date", QDateTime::currentDateTimeUtc().toString(Qt::ISODate)},
        {"direction", "in"},
        {"number", world.party.user},
        {"name", partyName},
        {"disposition", "ANSWERED"},
        {"duration", 3},
        {"answered", true},
    });
    world.service.replace(
        "GET", "/calls",
        ScriptedReply::json(
            200, QJsonDocument(QJsonObject{{"calls", history}}).toJson(QJsonDocument::Compact)));
    RecentsView *recents = openSection<RecentsView>(*program->window, SidebarItem::Recents);
    QVERIFY(recents);
    QVERIFY(!recents->showsVoicemail());
    // The list may come from the copy kept a moment ago: reload it as a user would.
    QTRY_VERIFY_WITH_TIMEOUT(recents->reload()->isEnabled(), 30000);
    click(recents->reload());
    QTRY_COMPARE_WITH_TIMEOUT(recents->calls()->rowCount() > 0 ? recents->calls()->at(0).call.id.raw
                                                               : QString(),
                              historyID, 30000);
    const CallEntry top = recents->calls()->at(0);
    QCOMPARE(CallListModel::title(top.call), partyName);
    QCOMPARE(CallListModel::statusKey(top.call), QStringLiteral("recents.incoming"));
    QVERIFY(!top.when.isEmpty());
    QVERIFY(recents->callList()->isVisible());
    QVERIFY(recents->callList()->visualRect(recents->calls()->index(0, 0)).isValid());
    QTRY_VERIFY_WITH_TIMEOUT(recents->reload()->isEnabled(), 30000);
    save(program->window.get(), QStringLiteral("3-recents"));
}

// Quit from the menu's path and start again: signed in and registered from the stored
// session, without the onboarding and without signing in again.
void TestJourney::restartWithStoredSession()
{
    QVERIFY(program);
    program->delegate.terminate();
    QTRY_VERIFY_WITH_TIMEOUT(program->quitRequested, 30000);
    QVERIFY(world.registrar.waitForReceived([](const QString &message) {
        return message.startsWith(QLatin1String("REGISTER ")) &&
               (message.contains(QLatin1String("Expires: 0")) ||
                message.contains(QLatin1String("expires=0")));
    }));
    program.reset();
    settle();
    world.takeSent();

    program = std::make_unique<Program>(world.serviceAccess());
    // The window is built signed in from the stored session: the welcome screen is neither
    // built nor shown on the way.
    QVERIFY(program->window->sidebar());
    QVERIFY(!program->window->onboarding());
    program->launch();
    QVERIFY(QTest::qWaitForWindowExposed(program->window.get()));
    expectSignedInAndOnline();
    const QStringList sent = world.takeSent();
    QVERIFY2(!sent.contains(QStringLiteral("POST /auth/login")), qPrintable(sent.join(", ")));
    QVERIFY(!sent.contains(QStringLiteral("POST /auth/pair")));
    save(program->window.get(), QStringLiteral("7-restarted-online"));
}

QTEST_MAIN(TestJourney)
