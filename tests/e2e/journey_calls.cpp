// The journey through the extensions: the party's line state, a call placed with one click,
// tones and hold that reach the party, and the hang-up.
#include "journey.h"

#include "calls/call_controls.h"
#include "calls/in_call_pad.h"
#include "directory/extensions_view.h"
#include "kit/reload_button.h"

#include <QJsonArray>
#include <QLabel>
#include <QRegularExpression>
#include <QScopeGuard>

#include <algorithm>

using namespace E2E;

namespace {

// The directory of the service with the party as a colleague whose line can be watched.
QByteArray directoryWithParty(const QString &number)
{
    QJsonArray rows{
        QJsonObject{
            {"type", "extension"}, {"extension", "201"}, {"name", "Marc Roy"}, {"blf", true}},
        QJsonObject{
            {"type", "extension"}, {"extension", number}, {"name", partyName}, {"blf", true}},
        QJsonObject{{"type", "forwarding"}, {"number", 300}, {"name", "Support"}, {"blf", false}},
    };
    return QJsonDocument(QJsonObject{{"extensions", rows}}).toJson(QJsonDocument::Compact);
}

// The row of a number in the extensions list (its section by type, not the favourites).
int rowOf(ExtensionListModel *rows, const QString &number)
{
    for (int i = 0; i < rows->rowCount(); ++i) {
        const ExtensionEntry &entry = rows->at(i);
        if (!entry.header && entry.row.number == number &&
            entry.section == ui("extensions.types.extension"))
            return i;
    }
    return -1;
}

QString presenceOf(ExtensionsView *view, const QString &number)
{
    const int row = rowOf(view->rows(), number);
    return row < 0 ? QString() : view->rows()->at(row).presence;
}

// The party's own view of its call, as the SIP library names its state.
QString partyCallState(ProcessParty &party, const QString &id)
{
    return party.core().callDiagnostics(id).section(u' ', 0, 0);
}

// The last line-state notices the registrar sent, for a failure message.
// The registrar's last line-state notices, one line each (a failure message is cut at about a
// kilobyte): the dialog document's version and entity, then each dialog's state.
QString lastNotifies(const SipRegistrar &registrar)
{
    const QStringList notifies =
        registrar.sent().filter(QRegularExpression(QStringLiteral("^NOTIFY ")));
    static const QRegularExpression document(
        QStringLiteral("<dialog-info[^>]*version=\"(\\d+)\"[^>]*entity=\"([^\"]*)\""));
    static const QRegularExpression state(QStringLiteral("<state[^>]*>([^<]*)</state>"));
    QStringList lines;
    for (const QString &notify : notifies.mid(std::max<qsizetype>(0, notifies.size() - 8))) {
        const QRegularExpressionMatch head = document.match(notify);
        QStringList states;
        for (auto it = state.globalMatch(notify); it.hasNext();)
            states << it.next().captured(1);
        lines << QStringLiteral("version %1 %2: %3")
                     .arg(head.captured(1), head.captured(2),
                          states.isEmpty() ? QStringLiteral("no dialog") : states.join(u' '));
    }
    return lines.join(u'\n');
}

} // namespace

void TestJourney::extensionsCall()
{
    QVERIFY(program && program->model().session().registration() == Registration::Online);
    MainWindow &window = *program->window;
    AppModel &model = program->model();
    ProcessParty &party = world.party;
    const QString number = party.user;

    // The directory now lists the party; a reload of the section shows it.
    world.service.replace("GET", "/extensions",
                          ScriptedReply::json(200, directoryWithParty(number)));
    ExtensionsView *view = openSection<ExtensionsView>(window, SidebarItem::Extensions);
    QVERIFY(view);
    QCOMPARE(model.session().section(), SidebarItem::Extensions);
    // The button waits while another list still loads.
    QTRY_VERIFY_WITH_TIMEOUT(view->reload()->isEnabled(), 30000);
    click(view->reload());
    QTRY_VERIFY_WITH_TIMEOUT(rowOf(view->rows(), number) >= 0, 30000);
    QVERIFY(world.takeSent().contains(QStringLiteral("GET /extensions")));

    // The registrar tells the line state of each watched extension: the party is idle.
    QVERIFY(world.registrar.waitForReceived([&](const QString &m) {
        return m.startsWith(QStringLiteral("SUBSCRIBE sip:%1@").arg(number)) &&
               m.contains(QLatin1String("Event: dialog"));
    }));
    QTRY_COMPARE_WITH_TIMEOUT(presenceOf(view, number), QStringLiteral("idle"), 30000);
    const int partyRow = rowOf(view->rows(), number);
    QCOMPARE(ExtensionDelegate::subtitle(model, view->rows()->at(partyRow)),
             number + QStringLiteral(" \u00B7 ") + ui("extensions.states.idle"));
    save(&window, QStringLiteral("2-extensions-idle"));

    // The party calls (this account, whose call window rings): its line shows ringing.
    party.core().placeCall(sipUser, false);
    QTRY_VERIFY_WITH_TIMEOUT(
        program->presenter.window() && program->presenter.window()->isVisible(), 30000);
    CallWindow &callWindow = *program->presenter.window();
    QTRY_VERIFY_WITH_TIMEOUT(callWindow.answerButton()->isVisible(), 30000);
    QTRY_COMPARE_WITH_TIMEOUT(presenceOf(view, number), QStringLiteral("ringing"), 30000);
    save(&window, QStringLiteral("2-extensions-party-ringing"));
    // The party gives up before an answer: the line is idle again, no call is left.
    const QString unanswered = model.call().calls().value(0).id;
    QVERIFY(!unanswered.isEmpty());
    QVERIFY(party.core().callIDs().contains(unanswered));
    party.core().hangupCall(unanswered, 0, QString());
    QTRY_VERIFY_WITH_TIMEOUT(model.call().calls().isEmpty(), 30000);
    QTRY_VERIFY_WITH_TIMEOUT(!callWindow.isVisible(), 30000);
    QTRY_COMPARE_WITH_TIMEOUT(presenceOf(view, number), QStringLiteral("idle"), 30000);

    // One click on the party's row calls it.
    qsizetype mark = party.events.size();
    const int row = rowOf(view->rows(), number);
    QVERIFY(row >= 0);
    const QRect rect = view->list()->visualRect(view->rows()->index(row, 0));
    QTest::mouseClick(view->list()->viewport(), Qt::LeftButton, {},
                      QPoint(rect.left() + 80, rect.center().y()));
    QVERIFY2(party.waitForEvent(QStringLiteral("incoming "), 30000, mark),
             qPrintable(party.events.join(u'\n')));
    const QString id = party.incomingID(mark);
    QVERIFY(party.events.at(party.findEvent(QStringLiteral("incoming "), mark))
                .startsWith(QStringLiteral("incoming %1 %2 ").arg(id, sipUser)));
    QTRY_VERIFY_WITH_TIMEOUT(callWindow.isVisible(), 30000);
    QTRY_COMPARE_WITH_TIMEOUT(model.call().calls().value(0).phase, CallPhase::Ringing, 30000);
    QCOMPARE(model.call().calls().value(0).id, id);
    QCOMPARE(callWindow.titleLabel()->text(), partyName);
    QVERIFY(!callWindow.phaseLabel()->text().isEmpty());
    QVERIFY(callWindow.hangupButton()->isVisible());
    QVERIFY(!callWindow.answerButton()->isVisible());
    QTRY_COMPARE_WITH_TIMEOUT(presenceOf(view, number), QStringLiteral("ringing"), 30000);
    save(&callWindow, QStringLiteral("2-call-ringing"));

    // The party answers: the call is up, with secure audio; its line is busy.
    party.core().answerCall(id);
    QTRY_COMPARE_WITH_TIMEOUT(model.call().calls().value(0).phase, CallPhase::Active, 30000);
    QTRY_VERIFY_WITH_TIMEOUT(model.call().calls().value(0).secure, 30000);
    QTRY_VERIFY_WITH_TIMEOUT(callWindow.secureRow()->isVisible(), 30000);
    QTRY_COMPARE_WITH_TIMEOUT(presenceOf(view, number), QStringLiteral("busy"), 30000);
    save(&callWindow, QStringLiteral("2-call-active"));
    save(&window, QStringLiteral("2-extensions-party-busy"));

    // Tones from the in-call pad reach the party.
    QStringList tones;
    party.core().setDtmfObserver([&](const QString &callID, const QString &digit) {
        if (callID == id)
            tones << digit;
    });
    const auto stopListening = qScopeGuard([&party] { party.core().setDtmfObserver({}); });
    QTRY_COMPARE_WITH_TIMEOUT(partyCallState(party, id), QStringLiteral("StreamsRunning"), 30000);
    click(callWindow.keypadButton());
    QTRY_VERIFY(callWindow.pad()->isVisible());
    for (const QChar key : QStringLiteral("12#"))
        click(callWindow.pad()->key(key));
    QCOMPARE(callWindow.pad()->digits()->text(), QStringLiteral("12#"));
    QTRY_COMPARE_WITH_TIMEOUT(tones.join(QString()), QStringLiteral("12#"), 30000);
    save(&callWindow, QStringLiteral("2-call-keypad"));
    click(callWindow.hideKeypadButton());
    QTRY_VERIFY(callWindow.holdButton()->isVisible());

    // Hold: the party is put on hold by a re-INVITE that stops the audio; then resume.
    click(callWindow.holdButton());
    QTRY_COMPARE_WITH_TIMEOUT(partyCallState(party, id), QStringLiteral("PausedByRemote"), 30000);
    QTRY_VERIFY_WITH_TIMEOUT(model.call().calls().value(0).held, 30000);
    QVERIFY(world.registrar.waitForReceived([&](const QString &m) {
        return m.startsWith(QLatin1String("INVITE ")) &&
               m.contains(QStringLiteral("Call-ID: ") + id) &&
               (m.contains(QLatin1String("a=sendonly")) || m.contains(QLatin1String("a=inactive")));
    }));
    save(&callWindow, QStringLiteral("2-call-held"));
    click(callWindow.holdButton());
    QTRY_COMPARE_WITH_TIMEOUT(partyCallState(party, id), QStringLiteral("StreamsRunning"), 30000);
    QTRY_VERIFY_WITH_TIMEOUT(!model.call().calls().value(0).held, 30000);
    QCOMPARE(model.call().calls().value(0).phase, CallPhase::Active);

    // Hang up from the window: the party sees the end, the window closes, no call is left.
    mark = party.events.size();
    click(callWindow.hangupButton());
    QVERIFY(party.waitForEvent(QStringLiteral("call %1 ended").arg(id), 30000, mark));
    QTRY_VERIFY_WITH_TIMEOUT(model.call().calls().isEmpty(), 30000);
    QTRY_VERIFY_WITH_TIMEOUT(!callWindow.isVisible(), 30000);
    QTRY_VERIFY_WITH_TIMEOUT(party.core().callIDs().isEmpty(), 30000);
    QVERIFY2(
        QTest::qWaitFor([&] { return presenceOf(view, number) == QLatin1String("idle"); }, 30000),
        qPrintable(presenceOf(view, number) + u'\n' + lastNotifies(world.registrar)));
    save(&window, QStringLiteral("2-after-call"));
}
