/*
 * Drives RecentsView, which shows the call history and, when voicemail is on, the voicemail list
 * behind a two-segment picker. The cases seed the model or let a scripted HTTP server answer, then
 * act on the view by click, key or scroll bar and compare the page, the row text, the calls placed
 * and the requests received. Replies arrive through the event loop, so results that depend on one
 * are awaited with the QTRY macros. A count that must not grow is read only after settle() or
 * waitUntilQuiet(). Each case that opens a view has its own harness.
 */
#include "directory/recents_view.h"

#include "directory_test.h"
#include "kit/components.h"
#include "kit/reload_button.h"
#include "list_fit.h"
#include "rules/date_rules.h"
#include "rules/phone_rules.h"
#include "unclear_deletion.h"

#include <QAbstractButton>
#include <QDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>

using namespace DirectoryTest;

namespace {

// An incoming, answered call unless told otherwise. The expected texts depend on these values: the
// UTC time shows as 09:30 and 65 seconds as 1:05.
CallHistoryItem call(const QString &id, const QString &direction = QStringLiteral("in"),
                     bool answered = true)
{
    CallHistoryItem item;
    item.id = FlexID(id);
    item.date = QStringLiteral("2026-03-01T09:30:00Z");
    item.direction = direction;
    item.number = QStringLiteral("5145550199");
    item.name = QStringLiteral("Ann Roy");
    item.duration = 65;
    item.answered = answered;
    return item;
}

// The ids k0, k1 and so on keep the rows distinct, while the number and name are the same in each.
QList<CallHistoryItem> calls(int count)
{
    QList<CallHistoryItem> rows;
    for (int i = 0; i < count; ++i)
        rows << call(QStringLiteral("k%1").arg(i));
    return rows;
}

// The date has a space instead of the T and no zone, unlike that of a call. 3725 seconds are 1
// hour, 2 minutes and 5 seconds, shown as 1:02:05.
Voicemail voicemail(const QString &id, bool listened = false)
{
    Voicemail v;
    v.id = FlexID(id);
    v.date = QStringLiteral("2026-03-01 14:05:00");
    v.caller = QStringLiteral("5145550199");
    v.duration = 3725;
    v.listened = listened;
    return v;
}

// The accessible text gathers what a row says into one string, which lets the cases check it
// without looking at painted pixels.
QString accessible(QAbstractItemModel *model, int row)
{
    return model->index(row, 0).data(Qt::AccessibleTextRole).toString();
}

} // namespace

class TestRecentsView : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        ViewTest::useTestFont();
        // The times on screen are local ones. Fixing the zone makes 09:30Z read 09:30 on whatever
        // machine runs the tests.
        qputenv("TZ", "UTC");
    }

    void showsOneStateAtATime_data()
    {
        QTest::addColumn<bool>("loading");
        QTest::addColumn<bool>("rows");
        QTest::addColumn<int>("calls");
        QTest::addColumn<int>("voicemails");
        // The loading flag is set for the calls alone, and the voicemail page is expected to stay
        // Empty.
        QTest::newRow("first load")
            << true << false << int(ListPages::Progress) << int(ListPages::Empty);
        QTest::newRow("nothing") << false << false << int(ListPages::Empty)
                                 << int(ListPages::Empty);
        QTest::newRow("lists") << false << true << int(ListPages::List) << int(ListPages::List);
        QTest::newRow("reload over lists")
            << true << true << int(ListPages::List) << int(ListPages::List);
    }
    void showsOneStateAtATime()
    {
        QFETCH(bool, loading);
        QFETCH(bool, rows);
        QFETCH(int, calls);
        QFETCH(int, voicemails);
        ServiceAppHarness h;
        seed(h.model).setVoicemailOn(true);
        RecentsView view(h.model);
        seed(h.model).setListLoading(h.model.directory().callsStatus(), loading);
        if (rows) {
            // The fetched column calls is a local variable that hides the helper of the same name,
            // hence the leading ::.
            seed(h.model).setCallsHistory(::calls(3));
            seed(h.model).setVoicemails({voicemail(QStringLiteral("9"))});
        }
        QCOMPARE(int(view.callPages()->page()), calls);
        // The voicemail list never shows a progress indicator.
        QCOMPARE(int(view.voicemailPages()->page()), voicemails);
        QCOMPARE(view.windowTitle(), text("recents.title"));
    }

    void pickerOnlyWithVoicemail()
    {
        ServiceAppHarness h;
        seed(h.model).setCallsHistory(calls(2));
        RecentsView view(h.model);
        show(&view);
        QVERIFY(!view.picker()->isVisible());
        // The view is already open, so the picker has to appear in response to the change, with
        // the calls still selected.
        seed(h.model).setVoicemailOn(true);
        QVERIFY(view.picker()->isVisible());
        QCOMPARE(view.callsSegment()->text(), text("recents.calls"));
        QCOMPARE(view.voicemailSegment()->text(), text("recents.voicemail"));
        QVERIFY(view.callsSegment()->isChecked());
        QVERIFY(view.callPages()->isVisible());
        view.voicemailSegment()->click();
        QVERIFY(view.showsVoicemail());
        QVERIFY(view.voicemailPages()->isVisible());
        // Voicemail turned off: the call list whatever the segment.
        seed(h.model).setVoicemailOn(false);
        // The voicemail segment was the selected one when voicemail went off, so this shows the
        // view leaving that page by itself.
        QVERIFY(!view.picker()->isVisible());
        QVERIFY(view.callPages()->isVisible());
    }

    void callRows_data()
    {
        QTest::addColumn<CallHistoryItem>("item");
        QTest::addColumn<QString>("shown");
        // A call is missed only when it came in and was not answered; the next row has the same
        // lack of an answer but went out, and reads as outgoing.
        CallHistoryItem missed = call(QStringLiteral("1"), QStringLiteral("in"), false);
        QTest::newRow("missed") << missed
                                << QStringLiteral("Ann Roy, ") + text("recents.missed") +
                                       QStringLiteral(", 09:30, 1:05");
        CallHistoryItem unanswered = call(QStringLiteral("2"), QStringLiteral("out"), false);
        // An empty name counts as no name, so the formatted number takes its place. The third row
        // covers a name that is not set at all.
        unanswered.name = QString();
        QTest::newRow("unanswered outgoing, empty name")
            << unanswered
            << QStringLiteral("(514) 555-0199, ") + text("recents.outgoing") +
                   QStringLiteral(", 09:30, 1:05");
        CallHistoryItem unreadable = call(QStringLiteral("3"));
        // A date that cannot be parsed drops out of the text together with its comma, and the rest
        // of the row is kept.
        unreadable.date = QStringLiteral("hier");
        unreadable.name.reset();
        unreadable.duration = 3725;
        QTest::newRow("unreadable date, long call")
            << unreadable
            << QStringLiteral("(514) 555-0199, ") + text("recents.incoming") +
                   QStringLiteral(", 1:02:05");
    }
    void callRows()
    {
        QFETCH(CallHistoryItem, item);
        QFETCH(QString, shown);
        ServiceAppHarness h;
        seed(h.model).setCallsHistory({item});
        RecentsView view(h.model);
        QCOMPARE(accessible(view.calls(), 0), shown);
    }

    void missedCallsArePaintedRed()
    {
        ServiceAppHarness h;
        seed(h.model).setCallsHistory({call(QStringLiteral("1"), QStringLiteral("in"), false),
                                       call(QStringLiteral("2"), QStringLiteral("out"), false)});
        RecentsView view(h.model);
        show(&view);
        const QImage image = view.callList()->viewport()->grab().toImage();
        // Looks for one red pixel in the first 200 columns of a row. The image is a grab of the
        // viewport, the same coordinates visualRect gives, so the rectangle can be used as it is.
        const auto redIn = [&image](const QRect &rect) {
            for (int x = rect.left(); x < rect.left() + 200; ++x) {
                for (int y = rect.top(); y <= rect.bottom(); ++y) {
                    const QColor c = image.pixelColor(x, y);
                    // Red must be strong and the other two weak: (220, 50, 50) passes, while white
                    // fails on green and blue and dark text fails on red.
                    if (c.red() > 200 && c.green() < 120 && c.blue() < 120)
                        return true;
                }
            }
            return false;
        };
        QVERIFY(redIn(view.callList()->visualRect(view.calls()->index(0, 0))));
        // The second call was not answered either but went out, so the colour must depend on the
        // direction too.
        QVERIFY(!redIn(view.callList()->visualRect(view.calls()->index(1, 0))));
    }

    void rowClickCallsBack()
    {
        ServiceAppHarness h;
        seed(h.model).setCallsHistory(calls(2));
        RecentsView view(h.model);
        show(&view);
        h.app.sip.take();
        clickRow(view.callList(), 1);
        settle();
        QCOMPARE(h.app.sip.commands, QStringList{QStringLiteral("place 5145550199 false")});
    }

    // Tab reaches the calls; Down moves to the next one and Return calls it back.
    void keyboardCallsBack()
    {
        ServiceAppHarness h;
        QList<CallHistoryItem> history = calls(2);
        // A number of its own on the second row proves that Return calls the row Down moved to,
        // not the first one.
        history[1].number = QStringLiteral("4385550123");
        seed(h.model).setCallsHistory(history);
        RecentsView view(h.model);
        show(&view);
        tabTo(&view, view.callList());
        // A failure inside tabTo ends only the helper, so it is checked here before the keys are
        // sent.
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(view.callList()->currentIndex().row(), 0);
        QTest::keyClick(view.callList(), Qt::Key_Down);
        h.app.sip.take();
        QTest::keyClick(view.callList(), Qt::Key_Return);
        settle();
        QCOMPARE(h.app.sip.commands, QStringList{QStringLiteral("place 4385550123 false")});
    }

    void pagesOncePerArrivalOfTheLastRow()
    {
        ServiceAppHarness h;
        seed(h.model).setCallsHistory(calls(50));
        RecentsView view(h.model);
        // The window is too low for fifty rows, so the last one starts out of view and no page may
        // be asked for yet.
        show(&view, false, {420, 400});
        settle();
        QCOMPARE(h.server.count("GET", "/calls"), 0);
        QScrollBar *bar = view.callList()->verticalScrollBar();
        bar->setValue(bar->maximum());
        // The server's page adds two calls to the fifty seeded.
        QTRY_COMPARE(h.model.directory().callsHistory().size(), 52);
        QCOMPARE(h.server.count("GET", "/calls"), 1);
        // The offset is the number of calls already held, so the next page starts right after
        // them.
        QCOMPARE(h.server.requests().last().queryItem(QStringLiteral("offset")),
                 QStringLiteral("50"));
        // The page went in below: the new last row is out of view until the user scrolls on.
        settle();
        QCOMPARE(h.server.count("GET", "/calls"), 1);
        // The maximum is read again because the two added rows made the list longer.
        bar->setValue(bar->maximum());
        QTRY_COMPARE(h.server.count("GET", "/calls"), 2);
        // While a load runs, a request for the next page is dropped, as
        // aPageLoadingMeanwhileIsNotDoubled shows. Waiting for it to end makes sure the steps
        // below are not quiet for that reason.
        QTRY_VERIFY(!h.model.directory().callsStatus().loading());
        // Moving about at the bottom asks no more while the last row stays in view.
        bar->setValue(bar->maximum() - 5);
        bar->setValue(bar->maximum());
        settle();
        QCOMPARE(h.server.count("GET", "/calls"), 2);
        // Out of view and back in: it asks again (the history has no end marker).
        bar->setValue(0);
        // The view has to take in that the last row is gone before it comes back; otherwise there
        // would be no new arrival to react to.
        settle();
        bar->setValue(bar->maximum());
        QTRY_COMPARE(h.server.count("GET", "/calls"), 3);
    }

    void aPageLoadingMeanwhileIsNotDoubled()
    {
        ServiceAppHarness h;
        // Three rows fit in the window, so the last one is in view as soon as the list is shown,
        // with no scrolling.
        seed(h.model).setCallsHistory(calls(3));
        seed(h.model).setListLoading(h.model.directory().callsStatus(), true);
        RecentsView view(h.model);
        show(&view);
        settle();
        // The last row came into view while another load ran: the state object asks nothing.
        QCOMPARE(h.server.count("GET", "/calls"), 0);
    }

    void voicemailPlayText()
    {
        ServiceAppHarness h;
        seed(h.model).setVoicemailOn(true);
        // The first is unheard and the second already listened to, which the checks of the "new"
        // mark below depend on.
        seed(h.model).setVoicemails(
            {voicemail(QStringLiteral("9")), voicemail(QStringLiteral("10"), true)});
        RecentsView view(h.model);
        view.setShowsVoicemail(true);
        show(&view);
        auto *delegate = qobject_cast<VoicemailDelegate *>(view.voicemailList()->itemDelegate());
        QCOMPARE(delegate->playText(view.voicemails()->at(0)), text("recents.play"));
        QSignalSpy changed(view.voicemails(), &QAbstractItemModel::dataChanged);
        QSignalSpy resets(view.voicemails(), &QAbstractItemModel::modelReset);
        // The playing state is seeded directly, without any audio, to test the button's text on
        // its own.
        seed(h.model).setPlayingVoicemail(QStringLiteral("9"));
        QCOMPARE(delegate->playText(view.voicemails()->at(0)), text("recents.pause"));
        QCOMPARE(delegate->playText(view.voicemails()->at(1)), text("recents.play"));
        // Only the row of the voicemail that started may be announced as changed.
        QCOMPARE(changed.count(), 1);
        ViewTest::save(&view, QStringLiteral("directory-recents-voicemail-playing"));
        seed(h.model).setPlayingVoicemail(std::nullopt);
        QCOMPARE(delegate->playText(view.voicemails()->at(0)), text("recents.play"));
        QCOMPARE(resets.count(), 0);
        // The "new" mark only on the voicemail not yet listened to; buttons of 44 at least.
        QVERIFY(accessible(view.voicemails(), 0).contains(text("recents.new")));
        QVERIFY(!accessible(view.voicemails(), 1).contains(text("recents.new")));
        // The whole text of a heard voicemail is the formatted caller and the duration, 3725
        // seconds as 1:02:05, with neither the mark nor the date.
        QCOMPARE(accessible(view.voicemails(), 1), QStringLiteral("(514) 555-0199, 1:02:05"));
        for (int zone : {int(VoicemailDelegate::Play), int(VoicemailDelegate::Trash)}) {
            const QRect rect = zoneRect(view.voicemailList(), 0, zone);
            QVERIFY(rect.width() >= 44 && rect.height() >= 44);
        }
        // The play button of the voicemail being played pauses it; it asks nothing.
        seed(h.model).setPlayingVoicemail(QStringLiteral("10"));
        QCOMPARE(delegate->playText(view.voicemails()->at(1)), text("recents.pause"));
        clickZone(view.voicemailList(), 1, VoicemailDelegate::Play);
        QTRY_COMPARE(h.model.voicemail().playingVoicemail(), std::optional<QString>());
        QCOMPARE(delegate->playText(view.voicemails()->at(1)), text("recents.play"));
        // The click on Play must not be taken for one on the trash zone of the same row.
        QVERIFY(!view.deleteConfirmation());

        // Played to its end, the voicemail's button offers to play it again.
        Voicemail played = voicemail(QStringLiteral("11"), true);
        // The audio is fetched from the scripted server, so this voicemail needs an address there,
        // where the earlier ones had none.
        played.audioURL = h.server.baseURL().toString() + QStringLiteral("/audio/11");
        h.server.replace("GET", "/audio/11", ScriptedReply{200, "RIFF-audio", {}});
        seed(h.model).setVoicemails({voicemail(QStringLiteral("9")), played});
        clickZone(view.voicemailList(), 1, VoicemailDelegate::Play);
        // Playing begins after the audio has been fetched, hence the wait.
        QTRY_COMPARE(h.model.voicemail().playingVoicemail(),
                     std::optional<QString>(QStringLiteral("11")));
        QCOMPARE(delegate->playText(view.voicemails()->at(1)), text("recents.pause"));
        // Keeps the next line from using a null clip should playback not have created one.
        QVERIFY(h.app.latestClip);
        // Stands for the clip reaching its end. The text is compared right after it with no wait,
        // so the state must be cleared during this call.
        h.app.latestClip->finish();
        QCOMPARE(delegate->playText(view.voicemails()->at(1)), text("recents.play"));
    }

    void deleteAsksFirst()
    {
        ServiceAppHarness h;
        seed(h.model).setVoicemailOn(true);
        seed(h.model).setVoicemails({voicemail(QStringLiteral("9"))});
        RecentsView view(h.model);
        view.setShowsVoicemail(true);
        show(&view);
        clickZone(view.voicemailList(), 0, VoicemailDelegate::Trash);
        QDialog *dialog = view.deleteConfirmation();
        QVERIFY(dialog);
        QVERIFY(dialog->isVisible());
        // The view remembers which voicemail the question is about; nothing is sent before the
        // user confirms.
        QCOMPARE(view.pendingDelete()->id.raw, QStringLiteral("9"));
        // The alert names the caller and when the message was left.
        QStringList said;
        for (const QLabel *label : dialog->findChildren<QLabel *>())
            said << label->text();
        // The voicemail's date is written with a space, yet must read as the same moment as this
        // ISO form. The model's own clock and language are used, so the relative wording agrees
        // with that in the dialog.
        const QString when =
            DateDisplay::relative(*DateDisplay::parseISO(QStringLiteral("2026-03-01T14:05:00")),
                                  h.model.clock().now(), h.model.settings().language());
        QVERIFY(!when.isEmpty());
        QCOMPARE(said, (QStringList{text("recents.deleteVoicemail"),
                                    QStringLiteral("(514) 555-0199 \u00B7 ") + when}));
        // The order matters beyond the look: here and in unclearDeleteAsksTheList the confirming
        // button is taken as the first one.
        const auto buttons = dialog->findChildren<QPushButton *>();
        QCOMPARE(buttons.size(), 2);
        QCOMPARE(buttons.at(0)->text(), text("common.delete"));
        QCOMPARE(buttons.at(1)->text(), text("common.cancel"));
        // Delete must not be the default button, or pressing Return by habit would confirm it.
        QVERIFY(!buttons.at(0)->isDefault());
        ViewTest::save(dialog, QStringLiteral("directory-recents-delete-confirmation"));
        // Escape cancels: nothing deleted, nothing pending.
        QTest::keyClick(dialog, Qt::Key_Escape);
        // The dialog goes away through the event loop, so its absence is awaited.
        QTRY_VERIFY(!view.deleteConfirmation());
        QVERIFY(!view.pendingDelete());
        settle();
        QCOMPARE(h.server.count("DELETE", "/voicemails/9"), 0);

        clickZone(view.voicemailList(), 0, VoicemailDelegate::Trash);
        QVERIFY(view.deleteConfirmation());
        view.deleteConfirmation()->findChildren<QPushButton *>().at(0)->click();
        QTRY_VERIFY(!view.deleteConfirmation());
        // The pending voicemail is forgotten once the dialog is gone, without waiting for the
        // server's answer.
        QVERIFY(!view.pendingDelete());
        QTRY_COMPARE(h.server.count("DELETE", "/voicemails/9"), 1);
        // The row leaves when the deletion has been answered, and as it was the last one the page
        // turns to Empty.
        QTRY_VERIFY(h.model.voicemail().voicemails().isEmpty());
        QCOMPARE(view.voicemailPages()->page(), ListPages::Empty);
    }

    // A deletion without a clear answer (none in time, the connection gone after the request,
    // "not found") may have been done: the list is read again and decides. A voicemail the
    // service no longer lists leaves the screen with no error; one it still lists stays, with
    // the error in the banner.
    void unclearDeleteAsksTheList_data()
    {
        UnclearDeletion::addRows(
            {QStringLiteral("held"), QStringLiteral("dropped"), QStringLiteral("not found")});
    }
    void unclearDeleteAsksTheList()
    {
        QFETCH(QString, answer);
        QFETCH(bool, deleted);
        // A short limit of one exchange for the held answer.
        ServiceAppHarness h(answer == u"held"_qs ? 1.0 : 20.0);
        // One deletion is asked for. The network layer itself sends a DELETE once more when its
        // connection closes before any answer (it may, the method being idempotent).
        const auto deletes = [&answer](int count) {
            return UnclearDeletion::deletesAsked(answer, count);
        };
        // Builds the service's list for the given ids. They go out as JSON numbers, and the model
        // must still give them back as the text "9" and "10", which ids() compares.
        const auto listReply = [](const QStringList &ids) {
            QJsonArray array;
            for (const QString &id : ids)
                array.append(QJsonObject{{QStringLiteral("id"), id.toInt()},
                                         {QStringLiteral("date"), u"2026-03-01 14:05:00"_qs},
                                         {QStringLiteral("caller"), u"5145550199"_qs},
                                         {QStringLiteral("duration"), 3725},
                                         {QStringLiteral("listened"), true}});
            return ScriptedReply::json(
                200, QJsonDocument(QJsonObject{{QStringLiteral("voicemails"), array}}).toJson());
        };
        seed(h.model).setVoicemailOn(true);
        seed(h.model).setVoicemails(
            {voicemail(QStringLiteral("9"), true), voicemail(QStringLiteral("10"), true)});
        // Up to the deletion the server lists the same two voicemails as the seed, so a load
        // started by showing the view changes nothing.
        h.server.replace("GET", "/voicemails", listReply({u"9"_qs, u"10"_qs}));
        if (answer == u"held"_qs) {
            // The server gets the request but does not answer until release(), so the exchange
            // runs into the one second limit set above.
            h.server.hold("DELETE", "/voicemails/9");
        } else {
            ScriptedReply reply =
                answer == u"dropped"_qs
                    ? ScriptedReply::json(204, QByteArray())
                    : ScriptedReply::error(404, u"not_found"_qs, u"Mensaje no encontrado"_qs);
            // With drop the connection closes after the request has been received, so the 204
            // prepared for this case does not reach the client.
            reply.drop = answer == u"dropped"_qs;
            h.server.on("DELETE", "/voicemails/9", reply);
        }
        RecentsView view(h.model);
        view.setShowsVoicemail(true);
        show(&view);
        auto *banner = view.findChild<Banner *>(QStringLiteral("listBanner"));
        QVERIFY(banner);
        // Requests made on showing the view must be over before the record is cleared, or one of
        // them would be counted with those of the deletion.
        QVERIFY(h.waitUntilQuiet());
        h.server.clearRequests();
        // Fixes what the service will say when the list is read again: without 9 if the deletion
        // was done after all, with it if not. It has to be in place before the click.
        h.server.replace(
            "GET", "/voicemails",
            listReply(deleted ? QStringList{u"10"_qs} : QStringList{u"9"_qs, u"10"_qs}));
        // The new reply has not been fetched yet: both rows are still there when the deletion
        // starts.
        QCOMPARE(view.voicemails()->rowCount(), 2);
        clickZone(view.voicemailList(), 0, VoicemailDelegate::Trash);
        QVERIFY(view.deleteConfirmation());
        view.deleteConfirmation()->findChildren<QPushButton *>().at(0)->click();
        const auto ids = [&h] {
            QStringList shown;
            for (const Voicemail &v : h.model.voicemail().voicemails())
                shown << v.id.raw;
            return shown;
        };
        if (deleted) {
            QTRY_COMPARE(ids(), QStringList{u"10"_qs});
            QVERIFY(h.waitUntilQuiet());
            QCOMPARE(view.voicemails()->rowCount(), 1);
            QVERIFY(!banner->isVisible());
        } else {
            // The banner is the sign that the second reading still found the voicemail, so it is
            // awaited before the list and the request count are checked.
            QTRY_VERIFY(banner->isVisible());
            QVERIFY(h.waitUntilQuiet());
            QCOMPARE(ids(), (QStringList{u"9"_qs, u"10"_qs}));
            // One reading of the list settles the question; it is not repeated.
            QCOMPARE(h.server.count("GET", "/voicemails"), 1);
            QVERIFY(!banner->text().isEmpty());
            saveScreen(&view, QStringLiteral("recents-delete-unclear-") + answer, false);
        }
        // The number accepted depends on the kind of answer, because the network layer may send
        // the request again when the connection drops.
        QVERIFY(deletes(h.server.count("DELETE", "/voicemails/9")));
        // Lets the held exchange go before the harness is destroyed at the end of the case.
        if (answer == u"held"_qs)
            h.server.release();
    }

    void reloadForcesTheSelectedList()
    {
        ServiceAppHarness h;
        seed(h.model).setVoicemailOn(true);
        RecentsView view(h.model);
        show(&view);
        h.takeSent();
        view.reload()->click();
        // sent() leaves the record as it is, unlike takeSent(), so it can be polled and then
        // examined again on the next line.
        QTRY_VERIFY(h.sent().contains(QStringLiteral("GET /calls?limit=50&offset=0")));
        QVERIFY(!h.sent().contains(QStringLiteral("GET /voicemails")));
        // Its last row in view asks for the next page once.
        QTRY_VERIFY(h.sent().contains(QStringLiteral("GET /calls?limit=50&offset=2")));
        // This load must end before the record is emptied, or the calls could still add to the
        // list compared below.
        QTRY_VERIFY(!h.model.directory().callsStatus().loading());
        h.takeSent();
        QTRY_VERIFY(view.reload()->isEnabled());
        view.voicemailSegment()->click();
        view.reload()->click();
        // The full list is compared: selecting the segment asks for nothing itself, and the reload
        // now leaves the calls alone.
        QTRY_COMPARE(h.sent(), QStringList{QStringLiteral("GET /voicemails?limit=50&offset=0")});
        QTRY_VERIFY(!h.model.voicemail().voicemailsStatus().loading());
    }

    void screens_data() { paletteRows(); }
    void screens()
    {
        QFETCH(bool, dark);
        ServiceAppHarness h;
        seed(h.model).setVoicemailOn(true);
        RecentsView view(h.model);
        show(&view, dark);
        // The picker shows both its segments whole in every state.
        const QStringList picker{text("recents.calls"), text("recents.voicemail")};
        // Kept outside the lambda so that a failed check can print what was found to be cut off.
        QStringList faults;
        // Checks that the picker's labels and the given texts are shown whole on the current
        // screen; an empty list of faults means they are.
        const auto fits = [&](const QStringList &whole) {
            faults = ListFit::screenFaults(&view, picker + whole);
            return faults.isEmpty();
        };
        seed(h.model).setListLoading(h.model.directory().callsStatus(), true);
        QCOMPARE(view.callPages()->page(), ListPages::Progress);
        QVERIFY2(fits({}), qPrintable(faults.join(u'\n')));
        saveScreen(&view, QStringLiteral("recents-loading"), dark);

        seed(h.model).setListLoading(h.model.directory().callsStatus(), false);
        QCOMPARE(view.callPages()->page(), ListPages::Empty);
        QVERIFY2(fits({text("recents.emptyCalls")}), qPrintable(faults.join(u'\n')));
        saveScreen(&view, QStringLiteral("recents-empty"), dark);

        // Together with the calls below this gives the screen a missed call, an unanswered
        // outgoing one, a number without a name and an ordinary incoming call, on two different
        // days.
        CallHistoryItem unnamed = call(QStringLiteral("3"), QStringLiteral("out"), true);
        unnamed.name.reset();
        unnamed.date = QStringLiteral("2026-02-28T18:00:00Z");
        const QList<CallHistoryItem> history{
            call(QStringLiteral("1"), QStringLiteral("in"), false),
            call(QStringLiteral("2"), QStringLiteral("out"), false), unnamed,
            call(QStringLiteral("4"))};
        seed(h.model).setCallsHistory(history);
        QCOMPARE(view.callPages()->page(), ListPages::List);
        // Each row's title, status, date and duration.
        QStringList rows;
        for (int row = 0; row < history.size(); ++row) {
            const CallHistoryItem &item = history.at(row);
            // The expected texts come from the functions the model offers and from its own row, so
            // they keep to the current language. text() takes a C string, hence qPrintable around
            // the status key.
            rows << CallListModel::title(item) << text(qPrintable(CallListModel::statusKey(item)))
                 << view.calls()->at(row).when << DurationFormat::string(item.duration);
        }
        // Tried repeatedly, since the rows may need a turn of the event loop before they are laid
        // out.
        QTRY_VERIFY2(fits(rows), qPrintable(faults.join(u'\n')));
        saveScreen(&view, QStringLiteral("recents-data"), dark);

        view.voicemailSegment()->click();
        QCOMPARE(view.voicemailPages()->page(), ListPages::Empty);
        QVERIFY2(fits({text("recents.emptyVoicemail")}), qPrintable(faults.join(u'\n')));
        saveScreen(&view, QStringLiteral("recents-voicemail-empty"), dark);

        // One voicemail is unheard and the other is playing, so the mark and both the play and the
        // pause button are on the same screen.
        seed(h.model).setVoicemails(
            {voicemail(QStringLiteral("9")), voicemail(QStringLiteral("10"), true)});
        seed(h.model).setPlayingVoicemail(QStringLiteral("10"));
        QCOMPARE(view.voicemailPages()->page(), ListPages::List);
        // The caller, the unheard one's mark, the durations, and play beside pause.
        QTRY_VERIFY2(
            fits({PhoneFormat::display(QStringLiteral("5145550199")), text("recents.new"),
                  DurationFormat::string(3725), text("recents.play"), text("recents.pause")}),
            qPrintable(faults.join(u'\n')));
        saveScreen(&view, QStringLiteral("recents-voicemail-data"), dark);
    }
};

QTEST_MAIN(TestRecentsView)
#include "tst_recents_view.moc"
