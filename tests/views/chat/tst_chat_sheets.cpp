// The chat sheets: new direct chat, new group and group members, with their colleague search,
// against the loopback fake service and the fake clock.

#include "chat/chat_thread_view.h"
#include "chat/chat_view.h"
#include "chat/group_maker.h"
#include "chat/member_sheet.h"
#include "chat/peer_picker.h"
#include "chat/peer_search.h"
#include "chat_fixtures.h"
#include "state/chat/peer_directory.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollBar>
#include <QToolButton>

using namespace ChatFixtures;

namespace {

// Keeps the order of the list, so comparing the result checks the order of the rows as well as
// which ones are there.
QList<qint64> idsOf(const QList<ChatPeer> &peers)
{
    QList<qint64> ids;
    for (const ChatPeer &p : peers)
        ids << p.id;
    return ids;
}

// The path is matched without its query string, so searches for different texts and offsets are
// counted together.
QList<RecordedRequest> searches(const ServiceAppHarness &h)
{
    return requestsTo(h, "GET", "/chat/peers");
}

// Moves the fake clock on and lets the woken work run.
void advance(ServiceAppHarness &h, double seconds)
{
    // Waits on the fake clock end here at once, but replies still cross a real loopback
    // connection. That is why callers follow up with QTRY_ checks instead of reading the result
    // straight away.
    h.app.clock.advance(seconds);
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

// Types into a line edit as a user does (one text edit per character).
void type(QLineEdit *edit, const QString &text)
{
    // Keys go in at the cursor and do not replace what is there: typing "a" and later "b" leaves
    // "ab" in the field.
    edit->setFocus();
    QTest::keyClicks(edit, text);
}

QPushButton *buttonWithText(QWidget *parent, const QString &text)
{
    // Searches nested children too. The text is compared whole, so callers pass the localized
    // label, and they must check for null before clicking.
    for (QPushButton *button : parent->findChildren<QPushButton *>())
        if (button->text() == text)
            return button;
    return nullptr;
}

// Every search answered from a table of pages by query and offset.
void answerSearches(ServiceAppHarness &h,
                    std::function<ScriptedReply(const QString &, qint64)> page)
{
    // The handler keeps its own copy of page, since it runs long after this function has returned.
    // Requests for other paths get nullopt and are left to the server's other replies, which is
    // how POST /chat/threads is still answered in directChatOpensAndCloses().
    h.server.setHandler([page](const RecordedRequest &r) -> std::optional<ScriptedReply> {
        if (r.path != "/chat/peers")
            return std::nullopt;
        // A search for the whole directory carries no query item, so a missing one is read as the
        // empty text, and a missing offset as the first page.
        return page(r.queryItem(u"query"_qs).value_or(QString()),
                    r.queryItem(u"offset"_qs).value_or(u"0"_qs).toLongLong());
    });
}

// The directory of two colleagues, one of them not on the app.
void twoColleagues(ServiceAppHarness &h)
{
    answerSearches(h, [](const QString &query, qint64) {
        return peersPage(query, {peer(9, true, u"Ann Roy"_qs), peer(11, false, u"Annie Gagnon"_qs)},
                         0, false);
    });
}

} // namespace

// Each test slot builds its own harness, so no model, clock or request log carries over from one
// to the next. The usual path is to script the server, show a sheet, advance the fake clock by the
// 0.3 s search wait, wait for the rows, act, and then check both the model and the requests
// received. Qt Test runs a slot once per row of the table filled by the slot of the same name
// ending in _data.
class TestChatSheets : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { ViewTest::useTestFont(); }

    // ---- Peer search ----

    void searchDebounced()
    {
        ServiceAppHarness h;
        PeerPicker sheet(h.model);
        sheet.show();
        // Showing the sheet starts a wait of its own, and each key starts it afresh. The keys come
        // at 0.2 s and 0.4 s, so nothing may be sent at 0.69 s, and the single search for "an"
        // goes out at 0.70 s.
        advance(h, 0.2);
        type(sheet.searchField()->edit(), u"a"_qs);
        advance(h, 0.2);
        type(sheet.searchField()->edit(), u"n"_qs);
        advance(h, 0.29);
        // Real time, not fake: a request sent too early needs a moment to reach the server, or the
        // check for none would pass without proving anything.
        QTest::qWait(20);
        QVERIFY(searches(h).isEmpty());
        advance(h, 0.01);
        QTRY_COMPARE(searches(h).size(), 1);
        QCOMPARE(searches(h).first().queryItem(u"query"_qs), std::optional<QString>(u"an"_qs));
        QVERIFY(sheet.searchField()->clearButton()->isVisibleTo(&sheet));
        // The clear button empties the text, and the whole directory is listed 0.3 s later.
        sheet.searchField()->clearButton()->click();
        QVERIFY(sheet.searchField()->edit()->text().isEmpty());
        QVERIFY(!sheet.searchField()->clearButton()->isVisibleTo(&sheet));
        advance(h, 0.3);
        QTRY_COMPARE(searches(h).size(), 2);
        // An empty text leaves the query item out of the request altogether; it is not sent as an
        // empty value.
        QCOMPARE(searches(h).last().queryItem(u"query"_qs), std::nullopt);
    }

    void closedWithinTheWaitSearchesNothing()
    {
        ServiceAppHarness h;
        // Made with new because closing deletes the sheet; on the stack it would be destroyed a
        // second time at the end of the slot.
        auto *sheet = new PeerPicker(h.model);
        sheet->show();
        type(sheet->searchField()->edit(), u"bob"_qs);
        sheet->close(); // deletes itself
        QTest::qWait(10);
        // Well past the 0.3 s wait, so a wait that outlived its sheet would fire here. The real
        // pause after it gives such a request time to arrive.
        advance(h, 1);
        QTest::qWait(50);
        QVERIFY(searches(h).isEmpty());
    }

    // A reply to an older text that arrives late changes nothing.
    void staleReplyDropped()
    {
        ServiceAppHarness h;
        // Each text has its own colleague, 1 for "a" and 2 for the later "ab", so the rows show
        // which reply was taken.
        answerSearches(h, [](const QString &query, qint64) {
            if (query == QLatin1String("a"))
                return peersPage(query, {peer(1)}, 0, false);
            return peersPage(query, {peer(2)}, 0, false);
        });
        // Held before the sheet exists, so both searches stay unanswered until the test lets them
        // go in the order it wants.
        h.server.hold("GET", "/chat/peers");
        PeerPicker sheet(h.model);
        sheet.show();
        type(sheet.searchField()->edit(), u"a"_qs);
        advance(h, 0.3);
        QTRY_COMPARE(h.server.heldCount(), 1);
        // The first search is still out at this point. The new text has to start a second one
        // without waiting for the first to be answered.
        type(sheet.searchField()->edit(), u"b"_qs);
        advance(h, 0.3);
        QTRY_COMPARE(h.server.heldCount(), 2);
        // The newer text's answer first, then the older one's; the client is done with both.
        h.server.releaseOne(1);
        QTRY_COMPARE(idsOf(sheet.peers()->peers()), QList<qint64>{2});
        h.server.release();
        // Without this wait the comparison below could run before the older reply arrived, and
        // would pass even if that reply replaced the rows.
        QVERIFY(h.waitUntilQuiet());
        QCoreApplication::processEvents();
        QCOMPARE(idsOf(sheet.peers()->peers()), QList<qint64>{2});
        // The dropped reply must not leave the progress bar showing either.
        QVERIFY(!sheet.progress()->isVisibleTo(&sheet));
    }

    // The next page is asked once per arrival of the last row, not for other rows or while the
    // last row stays in view.
    void pagingOncePerArrival()
    {
        ServiceAppHarness h;
        answerSearches(h, [](const QString &query, qint64 offset) {
            // Offset 0 gives ids 1 to 50 with more to come, and any other offset gives 51 to 100
            // as the last page.
            return offset == 0 ? peersPage(query, peerRange(1, 50), 0, true)
                               : peersPage(query, peerRange(51, 50), 50, false);
        });
        PeerPicker sheet(h.model);
        sheet.show();
        // The list decides from the rows in view, so the window has to be laid out and on screen
        // before the paging is judged.
        QVERIFY(QTest::qWaitForWindowExposed(&sheet));
        advance(h, 0.3);
        QTRY_COMPARE(sheet.peers()->rowCount(), 50);
        QTest::qWait(20);
        QCOMPARE(searches(h).size(), 1); // row 50 is not in view
        sheet.list()->scrollToBottom();
        QTRY_COMPARE(searches(h).size(), 2);
        QCOMPARE(searches(h).last().queryItem(u"offset"_qs), std::optional<QString>(u"50"_qs));
        QTRY_COMPARE(sheet.peers()->rowCount(), 100);
        // Scrolling about at the end of the full list asks nothing more.
        sheet.list()->scrollToBottom();
        // Moves a little away from the end and back. The second page said has_more is false, so
        // coming to the end again must not start a third search.
        sheet.list()->verticalScrollBar()->setValue(sheet.list()->verticalScrollBar()->value() - 5);
        sheet.list()->scrollToBottom();
        QTest::qWait(50);
        QCOMPARE(searches(h).size(), 2);
    }

    // ---- New direct chat ----

    void peerRows()
    {
        ServiceAppHarness h;
        twoColleagues(h);
        PeerPicker sheet(h.model);
        sheet.show();
        QVERIFY(QTest::qWaitForWindowExposed(&sheet));
        // The saved picture and the row positions used for clicks depend on the sheet opening at
        // this size.
        QCOMPARE(sheet.size(), QSize(420, 480));
        advance(h, 0.3);
        QTRY_COMPARE(sheet.peers()->rowCount(), 2);
        const QModelIndex reachable = sheet.peers()->index(0);
        const QModelIndex away = sheet.peers()->index(1);
        // The reachable colleague shows the extension, 200 + 9, while the other one shows the
        // reason they can't be chosen in the same place.
        QCOMPARE(reachable.data(PeerListModel::DetailRole).toString(), u"209"_qs);
        QCOMPARE(away.data(PeerListModel::DetailRole).toString(), text(h, "chat.notOnApp"));
        QVERIFY(reachable.flags().testFlag(Qt::ItemIsEnabled));
        QVERIFY(!away.flags().testFlag(Qt::ItemIsEnabled));
        // In a dialog, Enter pressed in a line edit clicks an auto-default button. If Cancel were
        // one, pressing Enter after typing a search could close the sheet.
        QVERIFY(!sheet.cancelButton()->autoDefault());
        ViewTest::save(&sheet, u"chat-sheet-direct"_qs);
        // A press on the colleague who is not on the app does nothing.
        QTest::mouseClick(sheet.list()->viewport(), Qt::LeftButton, {},
                          sheet.list()->visualRect(away).center());
        // Gives a request that should not exist the time to reach the server before the log is
        // read.
        QTest::qWait(50);
        QVERIFY(requestsTo(h, "POST", "/chat/threads").isEmpty());
    }

    void directChatOpensAndCloses()
    {
        ServiceAppHarness h;
        seed(h.model).setChatOn(true);
        twoColleagues(h);
        auto *sheet = new PeerPicker(h.model);
        // Turns null when the sheet deletes itself, which lets the test wait for the closing
        // without touching a dead pointer.
        QPointer<PeerPicker> guard(sheet);
        sheet->show();
        advance(h, 0.3);
        QTRY_COMPARE(sheet->peers()->rowCount(), 2);
        // One click on a row is enough: there is no separate confirm button to press, and the row
        // leads straight to the request for the thread.
        QTest::mouseClick(sheet->list()->viewport(), Qt::LeftButton, {},
                          sheet->list()->visualRect(sheet->peers()->index(0)).center());
        QTRY_VERIFY(!guard);
        QCOMPARE(requestsTo(h, "POST", "/chat/threads").size(), 1);
        QVERIFY(h.model.chat().openChat());
    }

    void directChatFailures()
    {
        // The clock is not advanced here, so the list stays empty and choose() is called directly.
        // This also reaches the refusal that a disabled row would keep a click from getting to.
        ServiceAppHarness h;
        h.server.on("POST", "/chat/threads",
                    ScriptedReply::error(400, u"bad"_qs, u"Impossible d'ouvrir"_qs));
        h.server.on("GET", "/chat/threads", threadsReply({}));
        PeerPicker sheet(h.model);
        sheet.show();
        // The colleague not on the app is refused without a request.
        sheet.choose(peer(11, false));
        QTRY_VERIFY(sheet.errorLabel()->isVisibleTo(&sheet));
        QCOMPARE(sheet.errorLabel()->text(), text(h, "chat.notOnApp"));
        QVERIFY(requestsTo(h, "POST", "/chat/threads").isEmpty());
        sheet.choose(peer(9));
        // The label already shows the first refusal, so the wait is for its text to change to the
        // service's message, not for it to become visible.
        QTRY_COMPARE(sheet.errorLabel()->text(), u"Impossible d'ouvrir"_qs);
        // The message comes from the service, so it is shown as plain text; markup in it must
        // appear as written and not be rendered.
        QCOMPARE(sheet.errorLabel()->textFormat(), Qt::PlainText);
        // A failure leaves the sheet open so that another colleague can be chosen.
        QVERIFY(sheet.isVisible());
        // The error line sits between the search field and the list.
        QVERIFY(sheet.errorLabel()->y() > sheet.searchField()->y());
        QVERIFY(sheet.errorLabel()->y() < sheet.list()->y());
        ViewTest::save(&sheet, u"chat-sheet-direct-error"_qs);
    }

    void chatViewOpensTheSheets()
    {
        ServiceAppHarness h;
        seed(h.model).setChatOn(true);
        ChatView view(h.model);
        view.resize(900, 640);
        view.show();
        view.newDirectButton()->click();
        QVERIFY(view.peerSheet());
        QVERIFY(view.peerSheet()->isVisible());
        // The sheet may block its own window but not the whole application, so other windows stay
        // usable while it is open.
        QCOMPARE(view.peerSheet()->windowModality() != Qt::ApplicationModal, true);
        view.peerSheet()->reject();
        // The view's pointer clears some time after reject() and not at once, so the next sheet is
        // opened only when the old one is gone.
        QTRY_VERIFY(!view.peerSheet());
        view.newGroupButton()->click();
        QVERIFY(view.groupSheet());
        view.groupSheet()->reject();
        QTRY_VERIFY(!view.groupSheet());
        // A new presentation starts empty.
        view.newDirectButton()->click();
        // The view hands the sheet out under a more general type, so the cast also proves that
        // this button opened the direct chat picker.
        auto *picker = qobject_cast<PeerPicker *>(view.peerSheet());
        QVERIFY(picker);
        QVERIFY(picker->searchField()->edit()->text().isEmpty());
    }

    // ---- New group ----

    void createEnabled_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QList<qint64>>("ticked");
        QTest::addColumn<bool>("enabled");
        // Blanks and a tab count as no title, so even three ticks do not enable the button.
        QTest::newRow("blanks and tabs, three ticked") << " \t " << QList<qint64>{1, 2, 3} << false;
        // This row and the next mark the limit: one tick is too few, two are enough.
        QTest::newRow("title, one ticked") << "Projet" << QList<qint64>{1} << false;
        QTest::newRow("title, two ticked") << "Projet" << QList<qint64>{1, 2} << true;
        QTest::newRow("blanks around a word") << "  Projet " << QList<qint64>{1, 2} << true;
        QTest::newRow("no title") << "" << QList<qint64>{1, 2} << false;
    }
    void createEnabled()
    {
        QFETCH(QString, title);
        QFETCH(QList<qint64>, ticked);
        QFETCH(bool, enabled);
        ServiceAppHarness h;
        GroupMaker sheet(h.model);
        sheet.titleEdit()->setText(title);
        // The sheet is not shown and no search has been answered, so these ids are in no row.
        // Ticks are kept by id, not by position in the list.
        for (qint64 id : ticked)
            sheet.toggle(id);
        QCOMPARE(sheet.createButton()->isEnabled(), enabled);
        QVERIFY(sheet.cancelButton()->isEnabled());
    }

    // The user's own id is not sent; the title goes as typed; a second press makes no second
    // group.
    void createGroupOnce()
    {
        ServiceAppHarness h;
        seed(h.model).setProfile(profile());
        seed(h.model).setChatOn(true);
        answerSearches(h, [](const QString &query, qint64) {
            return peersPage(query, {peer(me, true, u"Me"_qs), peer(11), peer(12)}, 0, false);
        });
        // Keeps the first request unanswered, so the presses that follow happen while it is still
        // out.
        h.server.hold("POST", "/chat/groups");
        auto *sheet = new GroupMaker(h.model);
        QPointer<GroupMaker> guard(sheet);
        sheet->show();
        QVERIFY(QTest::qWaitForWindowExposed(sheet));
        QCOMPARE(sheet->size(), QSize(440, 520));
        advance(h, 0.3);
        QTRY_COMPARE(sheet->peers()->rowCount(), 3);
        // The blanks matter: they are ignored when deciding whether there is a title, yet the
        // request must carry them unchanged.
        type(sheet->titleEdit(), u" Projet "_qs);
        QListView *list = sheet->list();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualRect(sheet->peers()->index(0)).center());
        // Row 0 is the user, so this is one tick and still too few.
        QVERIFY(!sheet->createButton()->isEnabled());
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualRect(sheet->peers()->index(1)).center());
        QCOMPARE(sheet->peers()->index(1).data(Qt::CheckStateRole).toInt(), int(Qt::Checked));
        // The user's own tick counts towards the two needed, although it is left out of the ids
        // sent: 4 and 11 are ticked, and only 11 goes in the request.
        QVERIFY(sheet->createButton()->isEnabled());
        ViewTest::save(sheet, u"chat-sheet-group"_qs);
        sheet->createButton()->click();
        // The button goes off at the press and not when the answer comes. A click on a disabled
        // button does nothing, so create() is also called directly to check that it refuses a
        // second run by itself.
        QVERIFY(!sheet->createButton()->isEnabled());
        sheet->createButton()->click();
        sheet->create();
        QTRY_COMPARE(h.server.heldCount(), 1);
        h.server.release();
        QTRY_VERIFY(!guard);
        const QList<RecordedRequest> made = requestsTo(h, "POST", "/chat/groups");
        // Counted after the sheet has closed, so a second request that had been queued behind the
        // first would show up here.
        QCOMPARE(made.size(), 1);
        const QJsonObject body = made.first().json().toObject();
        QCOMPARE(body.value(u"title"_qs).toString(), u" Projet "_qs);
        QCOMPARE(body.value(u"member_ids"_qs).toArray(), QJsonArray{11});
    }

    // A tick stays when a new search hides the colleague; a failure keeps every tick.
    void ticksSurviveSearchAndFailure()
    {
        ServiceAppHarness h;
        answerSearches(h, [](const QString &query, qint64) {
            // With no text all three colleagues are listed; any typed text leaves just colleague
            // 3, who is not ticked.
            return query.isEmpty() ? peersPage(query, {peer(1), peer(2), peer(3)}, 0, false)
                                   : peersPage(query, {peer(3)}, 0, false);
        });
        h.server.on("POST", "/chat/groups",
                    ScriptedReply::error(400, u"bad"_qs, u"Groupe refusé"_qs));
        GroupMaker sheet(h.model);
        sheet.show();
        advance(h, 0.3);
        QTRY_COMPARE(sheet.peers()->rowCount(), 3);
        sheet.toggle(1);
        sheet.toggle(2);
        sheet.titleEdit()->setText(u"Ventes"_qs);
        type(sheet.searchField()->edit(), u"p3"_qs);
        advance(h, 0.3);
        QTRY_COMPARE(idsOf(sheet.peers()->peers()), QList<qint64>{3});
        // Colleagues 1 and 2 have left the list, but their ticks still count, so the button stays
        // on.
        QVERIFY(sheet.createButton()->isEnabled());
        sheet.createButton()->click();
        QTRY_VERIFY(sheet.errorLabel()->isVisibleTo(&sheet));
        QCOMPARE(sheet.errorLabel()->text(), u"Groupe refusé"_qs);
        // In this sheet the error line is below the list, whereas the direct chat picker puts it
        // above.
        QVERIFY(sheet.errorLabel()->y() > sheet.list()->y());
        QCOMPARE(sheet.selected(), (QSet<std::int64_t>{1, 2}));
        QVERIFY(sheet.createButton()->isEnabled());
        QVERIFY(sheet.isVisible());
        QList<qint64> sent;
        for (const QJsonValue &v : requestsTo(h, "POST", "/chat/groups")
                                       .first()
                                       .json()
                                       .toObject()
                                       .value(u"member_ids"_qs)
                                       .toArray())
            sent << v.toInteger();
        // The ticks are held in a set, which has no fixed order, so the ids are sorted before they
        // are compared.
        std::sort(sent.begin(), sent.end());
        QCOMPARE(sent, (QList<qint64>{1, 2}));
        ViewTest::save(&sheet, u"chat-sheet-group-error"_qs);
    }

    // A new group whose request got no readable answer (none in time, the connection gone, a
    // body that is not the thread) may exist on the service: the sheet says it is not
    // confirmed, neither made nor refused, and keeps the title and ticks. The thread list is
    // read at once and before any second press: a group of that title it lists, and did not
    // list before, is the one made (it opens, the sheet closes); a second press that finds it
    // makes no second group. A group of the same title listed before is another one.
    void unconfirmedGroupIsLookedForFirst_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("listedAtOnce");
        QTest::addColumn<QString>("language");
        // The words pick the branches further down. "held" gets no reply within the limit,
        // "dropped" loses the connection, "wrong type" is valid JSON but an array, "truncated" is
        // the first 20 bytes of the real thread, and "garbage" takes no branch and keeps the HTML
        // body.
        const char *const answers[] = {"held", "dropped", "garbage", "wrong type", "truncated"};
        for (int i = 0; i < 5; ++i) {
            // The languages alternate by answer: held, garbage and truncated run in French,
            // dropped and wrong type in Spanish. With both listings that makes ten rows, named
            // like "dropped-listed at once-es".
            const QString language = i % 2 ? u"es"_qs : u"fr"_qs;
            for (const bool listed : {true, false})
                QTest::addRow("%s-%s-%s", answers[i], listed ? "listed at once" : "listed later",
                              qPrintable(language))
                    << QString::fromLatin1(answers[i]) << listed << language;
        }
    }
    void unconfirmedGroupIsLookedForFirst()
    {
        QFETCH(QString, answer);
        QFETCH(bool, listedAtOnce);
        QFETCH(QString, language);
        // A short limit of one exchange for the held answer.
        ServiceAppHarness h(answer == u"held"_qs ? 1.0 : 20.0);
        seed(h.model).setProfile(profile());
        seed(h.model).setChatOn(true);
        // Set before the sheet is built, so its labels and the text expected later come from the
        // same language.
        h.model.settings().setPreference(language == u"es"_qs ? LanguagePreference::Es
                                                              : LanguagePreference::Fr);
        h.model.applyLanguage();
        answerSearches(h, [](const QString &query, qint64) {
            return peersPage(query, {peer(11), peer(12), peer(13)}, 0, false);
        });
        // Accents, an emoji and Arabic letters check that the title still matches after its trip
        // through JSON.
        const QString title = u"Proyecto de atención al cliente ✨ عربي"_qs;
        // The two threads share title, kind and member count, three being the two ticked
        // colleagues and the user. Only the id and the absence of 77 from the earlier list tell
        // the new group from the old one.
        ChatThread before = chatThread(50, u"group"_qs, title);
        before.memberCount = 3;
        ChatThread made = chatThread(77, u"group"_qs, title);
        made.memberCount = 3;
        h.server.replace("GET", "/chat/threads", threadsReply({before}));
        if (answer == u"held"_qs) {
            h.server.hold("POST", "/chat/groups");
        } else {
            // The status is 200 in each of these replies, so a successful status alone must not be
            // taken as proof that the group was made.
            ScriptedReply reply = ScriptedReply::json(200, "<html>gateway</html>");
            if (answer == u"dropped"_qs)
                reply.drop = true;
            else if (answer == u"wrong type"_qs)
                reply.body = "[77]";
            else if (answer == u"truncated"_qs)
                reply.body = QJsonDocument(made.toJson()).toJson().left(20);
            h.server.on("POST", "/chat/groups", reply);
        }
        // Reads the list with thread 50 before the sheet is used. Without this the sheet would
        // have nothing to compare with, and the older group of the same title could pass for the
        // new one.
        h.run(h.model.chatController().reloadChatThreads(true));

        auto *sheet = new GroupMaker(h.model);
        QPointer<GroupMaker> guard(sheet);
        // A failed check returns from the slot early and would leave the sheet alive. The guard is
        // declared after the harness, so it runs first and the sheet goes before the model it
        // uses; if the sheet has already closed, the pointer is null and delete does nothing.
        const auto cleanup = qScopeGuard([&] { delete guard; });
        sheet->setPalette(ViewTest::palette(false));
        sheet->show();
        QVERIFY(QTest::qWaitForWindowExposed(sheet));
        advance(h, 0.3);
        QTRY_COMPARE(sheet->peers()->rowCount(), 3);
        sheet->titleEdit()->setText(title);
        sheet->toggle(11);
        sheet->toggle(12);
        // Swapped after the first read and before the press, so the look that follows the
        // unreadable answer already finds 77.
        if (listedAtOnce)
            h.server.replace("GET", "/chat/threads", threadsReply({made, before}));
        sheet->createButton()->click();
        if (answer == u"held"_qs)
            QTRY_COMPARE(h.server.heldCount(), 1);

        if (listedAtOnce) {
            // No second press is needed: the look made at once finds the group, opens it and
            // closes the sheet, with a single creating request sent.
            QTRY_VERIFY(!guard);
            QVERIFY(h.model.chat().openChat());
            QCOMPARE(h.model.chat().openChat()->id, made.id);
            QCOMPARE(h.server.count("POST", "/chat/groups"), 1);
            return;
        }
        const QString unconfirmed = text(h, "outbox.saveUnconfirmed");
        // The list still holds just thread 50 here, so the look finds nothing new and the sheet
        // has to say that the outcome is unknown.
        QTRY_COMPARE(sheet->errorLabel()->text(), unconfirmed);
        QVERIFY(sheet->errorLabel()->isVisibleTo(sheet));
        QVERIFY(sheet->isVisible());
        QCOMPARE(sheet->titleEdit()->text(), title);
        QCOMPARE(sheet->selected(), (QSet<std::int64_t>{11, 12}));
        // The button must come back on, since the second press is the user's way to have the list
        // looked at again.
        QVERIFY(sheet->createButton()->isEnabled());
        // Thread 50 has the right title but was listed before, so it must not be opened in place
        // of the new group.
        QVERIFY(!h.model.chat().openChat());
        ViewTest::save(sheet, u"chat-sheet-group-unconfirmed-"_qs +
                                  QString(answer).replace(u' ', u'-') + u'-' + language);

        // The group shows in the list by now: a second press finds it and makes none.
        h.server.replace("GET", "/chat/threads", threadsReply({made, before}));
        // The count below stays at 1: the press reads the list first, finds 77 and stops there.
        sheet->createButton()->click();
        QTRY_VERIFY(!guard);
        QVERIFY(h.model.chat().openChat());
        QCOMPARE(h.model.chat().openChat()->id, made.id);
        QCOMPARE(h.server.count("POST", "/chat/groups"), 1);
        if (answer == u"held"_qs)
            h.server.release();
    }

    // Signed out while a new group's request is out: its late, unreadable answer makes the next
    // session look for nothing, list nothing and open nothing.
    void groupAnsweredAfterSignOutLeavesNothing()
    {
        ServiceAppHarness h;
        seed(h.model).setProfile(profile());
        seed(h.model).setChatOn(true);
        answerSearches(h, [](const QString &query, qint64) {
            return peersPage(query, {peer(11), peer(12)}, 0, false);
        });
        h.server.on("POST", "/chat/groups", ScriptedReply::json(200, "<html>"));
        // The unreadable reply is already scripted; holding it puts off its delivery until after
        // the sign-out.
        h.server.hold("POST", "/chat/groups");
        auto *sheet = new GroupMaker(h.model);
        QPointer<GroupMaker> guard(sheet);
        const auto cleanup = qScopeGuard([&] { delete guard; });
        sheet->show();
        advance(h, 0.3);
        QTRY_COMPARE(sheet->peers()->rowCount(), 2);
        sheet->titleEdit()->setText(u"Ventes"_qs);
        sheet->toggle(11);
        sheet->toggle(12);
        sheet->createButton()->click();
        QTRY_COMPARE(h.server.heldCount(), 1);
        // The request is still waiting at the server at this point, so its answer can't belong to
        // the session that follows.
        QVERIFY(h.app.signOut());
        // Empties the log, so that what is checked at the end was sent after the sign-out.
        h.server.clearRequests();
        h.server.release();
        QVERIFY(h.waitUntilQuiet());
        // The looks again later would have been due by now.
        advance(h, 300);
        QVERIFY(h.waitUntilQuiet());
        // Neither the late answer nor the five minutes that passed may have caused a request.
        QCOMPARE(h.sent(), QStringList{});
        QVERIFY(h.model.chat().chatThreads().isEmpty());
        QVERIFY(!h.model.chat().openChat());
    }

    // ---- Members ----

    void memberRows()
    {
        ServiceAppHarness h;
        seed(h.model).setProfile(profile());
        seed(h.model).setOpenChat(chatThread(8, u"group"_qs, u"Équipe"_qs));
        // An extension of "0" stands for none: the row below must show an empty text and not the
        // digit.
        ChatPeer zero = peer(11, true, u"Luc Côté"_qs);
        zero.extensionNumber = u"0"_qs;
        seed(h.model).setChatMembers(
            {peer(me, true, u"Me Myself"_qs), peer(9, true, u"Ann Roy"_qs), zero});
        // Colleague 9 is already a member, so of the ids 9, 20 and 21 returned here just 20 and 21
        // may be offered.
        answerSearches(h, [](const QString &query, qint64) {
            return peersPage(query,
                             {peer(9, true, u"Ann Roy"_qs), peer(20, true, u"Zoé Lam"_qs),
                              peer(21, false, u"Paul Dion"_qs)},
                             0, false);
        });
        MemberSheet sheet(h.model);
        sheet.show();
        QVERIFY(QTest::qWaitForWindowExposed(&sheet));
        QCOMPARE(sheet.size(), QSize(460, 560));
        QCOMPARE(sheet.titleEdit()->text(), u"Équipe"_qs);
        MemberListModel *members = sheet.members();
        // Row 0 is the signed-in user, who can't be removed from here; leaving has its own button.
        QVERIFY(!members->index(0).data(MemberListModel::RemovableRole).toBool());
        QVERIFY(members->index(1).data(MemberListModel::RemovableRole).toBool());
        QCOMPARE(members->index(1).data(MemberListModel::ExtensionRole).toString(), u"209"_qs);
        QCOMPARE(members->index(2).data(MemberListModel::ExtensionRole).toString(), QString());
        advance(h, 0.3);
        // Current members are never offered.
        QTRY_COMPARE(idsOf(sheet.candidates()->peers()), (QList<qint64>{20, 21}));
        // Three members show whole, with no scrolling.
        QVERIFY(sheet.memberList()->viewport()->height() >= 3 * MemberDelegate::rowHeight);
        // A maximum of 0 means the scroll bar has no range, so the three rows fit without a cut.
        QCOMPARE(sheet.memberList()->verticalScrollBar()->maximum(), 0);
        ViewTest::save(&sheet, u"chat-sheet-members"_qs);
        // Adding moves the colleague from the candidates to the members.
        QTest::mouseClick(sheet.candidateList()->viewport(), Qt::LeftButton, {},
                          sheet.candidateList()->visualRect(sheet.candidates()->index(0)).center());
        // The model gains the member once the service has answered, and the candidate list then
        // drops colleague 20.
        QTRY_COMPARE(h.model.chat().chatMembers().size(), 4);
        QCOMPARE(requestsTo(h, "POST", "/chat/threads/8/members").size(), 1);
        QCOMPARE(idsOf(sheet.candidates()->peers()), QList<qint64>{21});
        QVERIFY(!sheet.errorLabel()->isVisibleTo(&sheet));
    }

    void removeAskedFirst_data()
    {
        QTest::addColumn<bool>("confirm");
        QTest::newRow("confirmed") << true;
        QTest::newRow("cancelled") << false;
    }
    void removeAskedFirst()
    {
        QFETCH(bool, confirm);
        ServiceAppHarness h;
        seed(h.model).setProfile(profile());
        seed(h.model).setOpenChat(chatThread(8, u"group"_qs, u"Équipe"_qs));
        // Two members at the start, so a removal leaves one and a cancel leaves two.
        seed(h.model).setChatMembers({peer(me), peer(9, true, u"Ann Roy"_qs)});
        MemberSheet sheet(h.model);
        sheet.show();
        QVERIFY(QTest::qWaitForWindowExposed(&sheet));
        // The remove button of Ann's row.
        QListView *list = sheet.memberList();
        // The click lands 26 pixels in from the right edge of the row, at mid height. A change to
        // the layout of the row's remove button has to be followed here.
        const QRect row = list->visualRect(sheet.members()->index(1));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          QPoint(row.right() - 26, row.center().y()));
        QTRY_VERIFY(sheet.confirmation());
        // Holds who is about to be removed while the question is open, and is cleared by either
        // answer.
        QVERIFY(sheet.removePeer());
        ViewTest::save(sheet.confirmation(), u"chat-sheet-members-remove-confirm"_qs);
        // The same dialog serves both runs; the localized label decides which of its buttons is
        // pressed.
        QPushButton *button = buttonWithText(sheet.confirmation(),
                                             text(h, confirm ? "chat.remove" : "common.cancel"));
        QVERIFY(button);
        button->click();
        QTRY_VERIFY(!sheet.removePeer());
        if (confirm) {
            QTRY_COMPARE(h.model.chat().chatMembers().size(), 1);
            QCOMPARE(requestsTo(h, "DELETE", "/chat/threads/8/members/9").size(), 1);
        } else {
            // The member count would be 2 right away, so the pause is what gives a wrongly sent
            // removal the time to show.
            QTest::qWait(50);
            QCOMPARE(h.model.chat().chatMembers().size(), 2);
            QVERIFY(requestsTo(h, "DELETE", "/chat/threads/8/members/9").isEmpty());
        }
    }

    void leave_data()
    {
        QTest::addColumn<bool>("fails");
        QTest::newRow("left") << false;
        QTest::newRow("refused") << true;
    }
    void leave()
    {
        QFETCH(bool, fails);
        ServiceAppHarness h;
        seed(h.model).setProfile(profile());
        const ChatThread group = chatThread(8, u"group"_qs, u"Équipe"_qs);
        // The group is put both in the list and as the open chat, because leaving has to clear it
        // from the two places.
        seed(h.model).setChatThreads({group});
        seed(h.model).setOpenChat(group);
        seed(h.model).setChatMembers({peer(me), peer(9)});
        // Leaving is a removal of the user's own id, 4, from the thread, so the refusal is
        // scripted on that path.
        if (fails)
            h.server.on("DELETE", "/chat/threads/8/members/4",
                        ScriptedReply::error(400, u"bad"_qs, u"Départ refusé"_qs));
        auto *sheet = new MemberSheet(h.model);
        QPointer<MemberSheet> guard(sheet);
        sheet->show();
        sheet->leaveButton()->click();
        QTRY_VERIFY(sheet->confirmation());
        QPushButton *button = buttonWithText(sheet->confirmation(), text(h, "chat.leave"));
        QVERIFY(button);
        // Leaving must not be the default button, or a stray Enter would carry it out.
        QVERIFY(!button->isDefault());
        button->click();
        if (fails) {
            QTRY_VERIFY(sheet->errorLabel()->isVisibleTo(sheet));
            QCOMPARE(sheet->errorLabel()->text(), u"Départ refusé"_qs);
            // A refusal keeps the user in the group, so the chat stays open behind the sheet.
            QVERIFY(h.model.chat().openChat());
            ViewTest::save(sheet, u"chat-sheet-members-error"_qs);
            // The refused sheet stays open and would not delete itself, so the test does it while
            // the harness is still alive.
            delete sheet;
        } else {
            QTRY_VERIFY(!guard);
            QVERIFY(!h.model.chat().openChat());
            QVERIFY(h.model.chat().chatThreads().isEmpty());
        }
    }

    // A refused title leaves the old one everywhere and says why; an accepted one is shown.
    void rename_data()
    {
        QTest::addColumn<bool>("fails");
        QTest::newRow("accepted") << false;
        QTest::newRow("refused") << true;
    }
    void rename()
    {
        QFETCH(bool, fails);
        ServiceAppHarness h;
        seed(h.model).setProfile(profile());
        // One record seeds the list and the open chat, so both start from the same title and can
        // be compared after the change.
        const ChatThread group = chatThread(8, u"group"_qs, u"Équipe"_qs);
        seed(h.model).setChatThreads({group});
        seed(h.model).setOpenChat(group);
        if (fails)
            h.server.on("PATCH", "/chat/threads/8",
                        ScriptedReply::error(500, u"oops"_qs, u"Erreur"_qs));
        // The thread view needs a file picker to be built; no file is picked in this test.
        FakePicker picker;
        ChatThreadView view(h.model, picker);
        view.resize(600, 500);
        view.show();
        view.headerButton()->click();
        auto *sheet = qobject_cast<MemberSheet *>(view.memberSheet());
        QVERIFY(sheet);
        sheet->titleEdit()->setText(u"Ventes"_qs);
        sheet->saveButton()->click();
        // Waits for the request in both runs, so a title that remains the same in the refused run
        // is the effect of the refusal and not of a save that was not sent.
        QTRY_COMPARE(requestsTo(h, "PATCH", "/chat/threads/8").size(), 1);
        const QString expected = fails ? u"Équipe"_qs : u"Ventes"_qs;
        if (fails)
            QTRY_VERIFY(sheet->errorLabel()->isVisibleTo(sheet));
        else
            QTRY_COMPARE(h.model.chat().openChat()->title, std::optional<QString>(expected));
        // The branch above has waited for the error line or for the new title, so the outcome is
        // settled. The open chat, the thread list and the header must now agree on the title.
        QCOMPARE(h.model.chat().openChat()->title, std::optional<QString>(expected));
        QCOMPARE(h.model.chat().chatThreads().first().title, std::optional<QString>(expected));
        QCOMPARE(view.headerButton()->text(), expected);
        // Saving does not close the sheet, whichever way it ends.
        QVERIFY(sheet->isVisible());
    }

    // When the last result of a page is already a member, the last shown candidate pages on.
    void membersPageOnPastMembers()
    {
        ServiceAppHarness h;
        seed(h.model).setProfile(profile());
        seed(h.model).setOpenChat(chatThread(8, u"group"_qs, u"Équipe"_qs));
        // Colleague 3 is a member and also the last result of the first page, so that row is
        // filtered out and can't be the one that triggers paging.
        seed(h.model).setChatMembers({peer(me), peer(3)});
        answerSearches(h, [](const QString &query, qint64 offset) {
            // The first page holds just three colleagues but states a limit of 50, and the next
            // request is expected at offset 50, not 3: the offset moves by whole pages and not by
            // rows received.
            return offset == 0 ? peersPage(query, {peer(1), peer(2), peer(3)}, 0, true)
                               : peersPage(query, {peer(51), peer(52)}, 50, false);
        });
        MemberSheet sheet(h.model);
        sheet.show();
        QVERIFY(QTest::qWaitForWindowExposed(&sheet));
        advance(h, 0.3);
        // Nothing is scrolled here. After filtering, colleague 2 is the last row and already in
        // view, and that has to be enough to ask for the second page.
        QTRY_COMPARE(searches(h).size(), 2);
        QCOMPARE(searches(h).last().queryItem(u"offset"_qs), std::optional<QString>(u"50"_qs));
        // The second page is added after the first, and colleague 3 stays out of the joined list.
        QTRY_COMPARE(idsOf(sheet.candidates()->peers()), (QList<qint64>{1, 2, 51, 52}));
        QTest::qWait(50);
        // The last row is in view again, but has_more was false, so the count must stay at two.
        QCOMPARE(searches(h).size(), 2);
    }
};

// Supplies main() with an application object that can show widgets. The .moc include after it is
// needed because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestChatSheets)
#include "tst_chat_sheets.moc"
