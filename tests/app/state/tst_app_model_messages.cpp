/*
 * Drives the SMS controller against a scripted REST service and checks what comes out of it: the
 * shown thread with its offset and total, the unread marker, the search hits, the stored snapshots
 * and the requests sent. A test seeds snapshots or state, scripts a reply, runs a controller task
 * and compares. For late replies, a request is held at the server, the model is changed while the
 * task is suspended, and the reply is then released. The wait for the held request has to come
 * before that change, or the change may happen before the request is out.
 */
#include "messages_rig.h"

#include <QSignalSpy>
#include <QTest>

// The SMS conversation: recipient numbers, opening and loading with snapshots, older pages,
// the unread marker, marking read, search, and replies that arrive after the user moved on.
class TestAppModelMessages : public QObject
{
    Q_OBJECT

    static QString t(const char *key) { return AppHarness::text(key); }
    // Reduces messages to their raw ids, so one comparison covers which messages are there and in
    // what order.
    static QStringList ids(const QList<SMSMessage> &messages)
    {
        QStringList out;
        for (const SMSMessage &m : messages)
            out << m.id.raw;
        return out;
    }
    // Builds one JSON message per id, in the given order, for MessagesRig::page. Type 1 is an
    // incoming message and type 0 an outgoing one; the defaults give incoming messages already
    // read, which by themselves call for no unread marker.
    static QList<QByteArray> json(const QStringList &ids, qint64 type = 1, bool read = true)
    {
        QList<QByteArray> out;
        for (const QString &id : ids)
            out << MessagesRig::message(id, type, read);
        return out;
    }

    // Qt Test runs every slot on the same object, so the numbers are const: no test can change
    // them for the next.
    const QString ann = QStringLiteral("+15145550199");
    const QString bob = QStringLiteral("+15145550111");

private Q_SLOTS:
    // Recipient numbers.

    void smsContact_data()
    {
        // The rule behind the rows: digits are kept, a plus survives when nothing but blanks comes
        // before it, all else is dropped, and a result without any digit becomes empty.
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("contact");
        QTest::newRow("plus and separators") << " +1 (514) 555.01-99 \n"
                                             << "+15145550199";
        QTest::newRow("no plus") << "514 555 0199"
                                 << "5145550199";
        // The plus comes after a digit, so it is dropped like any separator: "1+514" gives "1514".
        QTest::newRow("plus not first") << "1+514"
                                        << "1514";
        // Leading blanks do not count as a first character, so the plus is still kept.
        QTest::newRow("plus after blanks") << "  +33 1"
                                           << "+331";
        // A plus without digits does not survive alone. The empty result is what lets a caller
        // recognise a recipient it cannot send to.
        QTest::newRow("no digit") << "+ ( ) -"
                                  << "";
        QTest::newRow("letters only") << "Ann"
                                      << "";
        QTest::newRow("empty") << ""
                               << "";
        // Arabic-Indic digits pass as digits and come out as typed. They are not turned into
        // ASCII, so a digit check limited to 0-9 would break this row.
        QTest::newRow("other script digits") << "+\u0661\u0662"
                                             << "+\u0661\u0662";
    }
    // The function is static and depends on its argument alone, so no rig is built.
    void smsContact()
    {
        QFETCH(QString, typed);
        QFETCH(QString, contact);
        QCOMPARE(SmsController::smsContact(typed), contact);
    }

    // Without a REST client each operation has to end by itself. QCoro::waitFor runs an event loop
    // until the task is done, so a task left waiting for a reply would hang here instead of
    // failing a comparison.
    void withoutServiceNothingIsLoaded()
    {
        AppHarness h; // no REST client
        QCoro::waitFor(h.model.smsController().openThread(QStringLiteral("+15145550199")));
        // Choosing the conversation does not depend on the service: the contact is set although
        // nothing can be loaded.
        QCOMPARE(h.model.sms().threadContact(), std::optional<QString>("+15145550199"));
        QVERIFY(h.model.sms().thread().isEmpty());
        // The draft is a probe: a send or a schedule that went ahead would clear it, and a send
        // would add an optimistic item.
        h.model.sms().setDraft(QStringLiteral("x"));
        QCoro::waitFor(h.model.smsController().sendDraft());
        QCoro::waitFor(h.model.smsController().loadOlderMessages());
        QCoro::waitFor(h.model.smsController().refreshPendingScheduled());
        // A successful schedule returns nullopt as well, so this result alone proves nothing. The
        // draft still being there is what shows that no message was scheduled.
        QCOMPARE(QCoro::waitFor(h.model.smsController().scheduleDraft(h.clock.now().addSecs(60))),
                 std::nullopt);
        QCOMPARE(h.model.sms().draft(), QStringLiteral("x"));
        QVERIFY(h.model.sms().optimistic().isEmpty());
        // With no request under way, nothing would come later to turn a loading flag off.
        QCOMPARE(h.model.sms().threadStatus().loading(), false);
    }

    // Opening and loading.

    void openWithSnapshot_data()
    {
        // Age of the snapshot in seconds, on both sides of the 30 s limit. The limit itself counts
        // as stale: 29.9 s is shown as it is, 30.0 s is shown and then fetched again.
        QTest::addColumn<double>("age");
        QTest::addColumn<bool>("fetches");
        QTest::newRow("10 s") << 10.0 << false;
        QTest::newRow("29.9 s") << 29.9 << false;
        QTest::newRow("30 s") << 30.0 << true;
        QTest::newRow("31 s") << 31.0 << true;
    }
    void openWithSnapshot()
    {
        QFETCH(double, age);
        QFETCH(bool, fetches);
        MessagesRig r;
        // The snapshot has total 10 and offset 8, the page below total 11 and offset 9. The
        // differing numbers tell which of the two the final state came from.
        r.storeThread(ann, MessagesRig::records({"1", "2"}), 10, 8, age);
        r.answerMessages(ann, MessagesRig::page(json({"2", "3"}), 11, 9));
        // Connected before the open, because the snapshot's own change is one of the signals
        // counted.
        QSignalSpy threads(&r.model.sms(), &SmsState::threadChanged);
        r.run(r.model.smsController().openThread(ann));
        QCOMPARE(r.count("GET", "/sms/messages"), fetches ? 1 : 0);
        QCOMPARE(threads.size(), fetches ? 2 : 1); // the snapshot first, then the page
        // A fetched first page replaces the snapshot instead of being merged with it: message 1 is
        // gone after the fetch. Merging is left to loadOlderMessages.
        QCOMPARE(ids(r.model.sms().thread()),
                 fetches ? QStringList({"2", "3"}) : QStringList({"1", "2"}));
        QCOMPARE(r.model.sms().threadOffset(), fetches ? 9 : 8);
        QCOMPARE(r.model.sms().threadTotal(), fetches ? 11 : 10);
        QCOMPARE(r.model.sms().threadContact(), std::optional<QString>(ann));
        // The fetched page also becomes the new snapshot, stamped with the app clock's time, so
        // another open within 30 s of it needs no messages request.
        if (fetches) {
            const auto stored = r.storedThread(ann);
            QVERIFY(stored);
            QCOMPARE(ids(stored->value.messages), QStringList({"2", "3"}));
            QCOMPARE(stored->savedAt, r.app.clock.now());
        }
    }

    // Each part of the composer is filled first, so that a reset left out for one of them shows up
    // in its own check.
    void openResetsComposerAndDrafts()
    {
        MessagesRig r;
        seed(r.model).setComposingMessage(true);
        r.model.sms().setDraft(QStringLiteral("typed"));
        seed(r.model).setAttachment(SMSAttachment{"a.pdf", "application/pdf", "x"});
        // A refused message addressed to Bob. Opening Ann's conversation takes it out of the shown
        // drafts, even though it failed and could have been retried.
        OutboxItem failed;
        failed.id = QStringLiteral("id");
        failed.kind = OutboxKinds::sms;
        failed.box = bob;
        failed.text = QStringLiteral("m");
        failed.status = OutboxStatus::Refused;
        seed(r.model).setOptimistic({failed});
        r.answerMessages(ann, MessagesRig::page(json({"1"}), 1, 0));
        r.run(r.model.smsController().openThread(ann));
        QCOMPARE(r.model.sms().composingMessage(), false);
        QCOMPARE(r.model.sms().draft(), QString());
        QCOMPARE(r.model.sms().attachment(), std::nullopt);
        QVERIFY(r.model.sms().optimistic().isEmpty());
        // The templates were empty: they are loaded for the composer's chips.
        QCOMPARE(r.count("GET", "/sms/templates"), 1);
        QCOMPARE(r.model.sms().templates().size(), 2);
        // Opening also asks for the scheduled messages, since those waiting for this contact
        // belong to the conversation shown.
        QCOMPARE(r.count("GET", "/sms/scheduled"), 1);
    }

    // Switching from a conversation with messages to one without a snapshot must empty the thread
    // before the request is answered, not when the reply comes.
    void openWithoutSnapshotEmptiesAtOnce()
    {
        MessagesRig r;
        // A snapshot 5 s old is below the 30 s limit, so opening Ann asks for no messages, and the
        // hold set afterwards concerns Bob's request alone.
        r.storeThread(ann, MessagesRig::records({"1", "2"}), 2, 0, 5);
        r.run(r.model.smsController().openThread(ann));
        QCOMPARE(r.model.sms().thread().size(), 2);
        r.server.hold("GET", "/sms/messages");
        // A QCoro task starts running when it is called and stops at its first suspension. The
        // checks that follow therefore see the state between the call and the reply.
        auto task = r.model.smsController().openThread(bob);
        // Bob has no snapshot: nothing of Ann's conversation stays under his header.
        QVERIFY(r.model.sms().thread().isEmpty());
        QCOMPARE(r.model.sms().threadOffset(), 0);
        QCOMPARE(r.model.sms().threadTotal(), 0);
        // Loading is already on while the thread is empty, which sets this state apart from a
        // conversation that really has no messages.
        QCOMPARE(r.model.sms().threadStatus().loading(), true);
        // The request reaches the server through the event loop. Waiting for it here makes sure
        // that the release has a reply to let go.
        QVERIFY(MessagesRig::waitUntil([&] { return r.server.heldCount() == 1; }));
        r.server.release();
        r.run(std::move(task));
        QCOMPARE(r.model.sms().threadStatus().loading(), false);
    }

    // Opening a snapshot leaves out messages past an age limit. The dates sit on either side of
    // it: 92 days old goes, 90 days old stays.
    void trimStoredDropsOldMessages()
    {
        MessagesRig r;
        const QDateTime now = r.app.clock.now();
        const QString old = now.addDays(-92).toString(Qt::ISODate);
        const QString recent = now.addDays(-90).toString(Qt::ISODate);
        // The message in the middle has a date that cannot be parsed. Its age is unknown, and it
        // is kept rather than dropped.
        r.storeThread(ann,
                      {MessagesRig::record("old", 1, true, old),
                       MessagesRig::record("bad", 1, true, QStringLiteral("yesterday")),
                       MessagesRig::record("recent", 1, true, recent)},
                      40, 5, 1);
        r.run(r.model.smsController().openThread(ann));
        QCOMPARE(ids(r.model.sms().thread()), QStringList({"bad", "recent"}));
        // One message was dropped from the front, so the offset goes from 5 to 6. It has to stay
        // the position of the first message shown, because older pages are asked for relative to
        // it.
        QCOMPARE(r.model.sms().threadOffset(), 6);
        // The total counts what the service holds, which trimming the local list does not change.
        QCOMPARE(r.model.sms().threadTotal(), 40);
    }

    // The same trimming on a page from the service, and in the snapshot written from it.
    void reloadTrimsAndSavesTrimmed()
    {
        MessagesRig r;
        const QString old = r.app.clock.now().addDays(-100).toString(Qt::ISODate);
        // Total 52 at offset 50: the two messages stand at positions 50 and 51, and the first is
        // 100 days old.
        r.answerMessages(ann, MessagesRig::page({MessagesRig::message("old", 1, true, old),
                                                 MessagesRig::message("new", 1, true)},
                                                52, 50));
        r.run(r.model.smsController().openThread(ann));
        QCOMPARE(ids(r.model.sms().thread()), QStringList({"new"}));
        QCOMPARE(r.model.sms().threadOffset(), 51);
        const auto stored = r.storedThread(ann);
        QVERIFY(stored);
        QCOMPARE(ids(stored->value.messages), QStringList({"new"}));
        // List and offset are saved as a pair. With the trimmed list and offset 50, the next older
        // page would end at position 49 and the message at 50 would be missing in between.
        QCOMPARE(stored->value.offset, 51);
    }

    // The snapshot is 60 s old, so the open shows it and then fetches. The failed fetch adds an
    // error to the thread's status and leaves the shown messages alone.
    void reloadFailureKeepsThread()
    {
        MessagesRig r;
        r.storeThread(ann, MessagesRig::records({"1"}), 1, 0, 60);
        r.answerMessages(ann, R"({"error":{"code":"boom","message":"Down"}})", 500);
        r.run(r.model.smsController().openThread(ann));
        QCOMPARE(ids(r.model.sms().thread()), QStringList({"1"}));
        QVERIFY(r.model.sms().threadStatus().error());
        QCOMPARE(r.model.sms().threadStatus().loading(), false);
        // An ordinary server error does not switch SMS off; that takes the code "sms_disabled", as
        // the next test shows.
        QCOMPARE(r.model.session().smsOn(), true);
        // A later success clears the banner.
        r.answerMessages(ann, MessagesRig::page(json({"2"}), 2, 1));
        r.run(r.model.smsController().reloadThread(ann, true));
        QCOMPARE(r.model.sms().threadStatus().error(), std::nullopt);
        QCOMPARE(ids(r.model.sms().thread()), QStringList({"2"}));
    }

    // The error code "sms_disabled" is about the whole feature, not this conversation: SMS goes
    // off for the session and no error is put on the thread.
    void reloadSmsDisabledTurnsSmsOff()
    {
        MessagesRig r;
        // Messages has to be the current section for the move to Keypad to be visible.
        r.model.session().setSection(SidebarItem::Messages);
        r.answerMessages(ann, R"({"error":{"code":"sms_disabled","message":"Off"}})", 403);
        r.run(r.model.smsController().openThread(ann));
        QCOMPARE(r.model.session().smsOn(), false);
        QCOMPARE(r.model.session().section(), SidebarItem::Keypad);
        QCOMPARE(r.model.sms().threadStatus().error(), std::nullopt);
        QCOMPARE(r.model.sms().threadStatus().loading(), false);
    }

    void loadOlderOffsets_data()
    {
        // The page requested starts 50 before the first message shown, but not below 0: 120 gives
        // 70, while 50 and 30 give 0. At offset 0 nothing older exists and no request is made.
        QTest::addColumn<qint64>("offset");
        QTest::addColumn<QString>("requested"); // empty: no request
        QTest::newRow("30") << qint64(30) << "0";
        QTest::newRow("120") << qint64(120) << "70";
        QTest::newRow("50") << qint64(50) << "0";
        QTest::newRow("0") << qint64(0) << "";
    }
    void loadOlderOffsets()
    {
        QFETCH(qint64, offset);
        QFETCH(QString, requested);
        MessagesRig r;
        // The snapshot is 1 s old, so the open makes no messages request. It still asks for other
        // lists, which is why the recorded requests are cleared before the older page is loaded.
        r.storeThread(ann, MessagesRig::records({"5"}), 200, offset, 1);
        r.run(r.model.smsController().openThread(ann));
        r.server.clearRequests();
        r.run(r.model.smsController().loadOlderMessages());
        if (requested.isEmpty()) {
            QCOMPARE(r.count("GET", "/sms/messages"), 0);
            return;
        }
        QCOMPARE(r.count("GET", "/sms/messages"), 1);
        const RecordedRequest request = r.server.requests().first();
        QCOMPARE(request.queryItem("offset"), std::optional<QString>(requested));
        // The limit stays 50 even near the start. From offset 30 the page covers positions 0 to 49
        // and so overlaps messages already shown, which the merge has to cope with.
        QCOMPARE(request.queryItem("limit"), std::optional<QString>("50"));
        QCOMPARE(request.queryItem("contact"), std::optional<QString>(ann));
    }

    // Message 3 is both in the page and in the thread and appears once after the merge. Offset and
    // total are taken from the page: 2 becomes 0 and 10 becomes 11.
    void loadOlderMergesAndSaves()
    {
        MessagesRig r;
        r.storeThread(ann, MessagesRig::records({"3", "4"}), 10, 2, 1);
        r.run(r.model.smsController().openThread(ann));
        r.answerMessages(ann, MessagesRig::page(json({"1", "2", "3"}), 11, 0));
        QSignalSpy loading(&r.model.sms().threadStatus(), &ListStatus::loadingChanged);
        r.run(r.model.smsController().loadOlderMessages());
        QCOMPARE(loading.size(), 2); // on, then off
        QCOMPARE(ids(r.model.sms().thread()), QStringList({"1", "2", "3", "4"}));
        QCOMPARE(r.model.sms().threadOffset(), 0);
        QCOMPARE(r.model.sms().threadTotal(), 11);
        // The merged list is written back, so the next open shows the older messages without
        // asking for them again.
        const auto stored = r.storedThread(ann);
        QVERIFY(stored);
        QCOMPARE(ids(stored->value.messages), QStringList({"1", "2", "3", "4"}));
        QCOMPARE(stored->value.offset, 0);
        QCOMPARE(stored->value.total, 11);
    }

    // Two calls in a row must not fetch the same page twice, and a failed page must leave the
    // thread ready for another try.
    void loadOlderOneAtATimeAndFailure()
    {
        MessagesRig r;
        r.storeThread(ann, MessagesRig::records({"3"}), 10, 60, 1);
        r.run(r.model.smsController().openThread(ann));
        r.server.clearRequests();
        r.answerMessages(ann, R"({"error":{"code":"boom","message":"Down"}})", 500);
        r.server.hold("GET", "/sms/messages");
        // This call runs up to its request before returning, so loading is already on when the
        // second call is made.
        auto first = r.model.smsController().loadOlderMessages();
        r.run(r.model.smsController().loadOlderMessages()); // refused while the first runs
        QVERIFY(MessagesRig::waitUntil([&] { return r.server.heldCount() == 1; }));
        r.server.release();
        r.run(std::move(first));
        QCOMPARE(r.count("GET", "/sms/messages"), 1);
        QVERIFY(r.model.sms().threadStatus().error());
        QCOMPARE(ids(r.model.sms().thread()), QStringList({"3"}));
        // The offset stays at 60, so the next attempt asks for the same page again.
        QCOMPARE(r.model.sms().threadOffset(), 60);
        QCOMPARE(r.model.sms().threadStatus().loading(), false);
    }

    // Replies that arrive after the user moved on.

    void lateThreadReplyIsNotShown()
    {
        // Ann has no snapshot and needs a request, which is held; Bob's is 1 s old. Bob can thus
        // be opened completely while Ann's reply is still outstanding.
        MessagesRig r;
        r.answerMessages(ann, MessagesRig::page(json({"a1", "a2"}), 2, 0));
        r.storeThread(bob, MessagesRig::records({"b1"}), 1, 0, 1);
        r.server.hold("GET", "/sms/messages");
        auto openAnn = r.model.smsController().openThread(ann);
        QVERIFY(MessagesRig::waitUntil([&] { return r.server.heldCount() == 1; }));
        QCOMPARE(r.model.sms().threadStatus().loading(), true);
        r.run(r.model.smsController().openThread(bob)); // fresh snapshot: no request
        r.server.release();
        r.run(std::move(openAnn));
        QCOMPARE(r.model.sms().threadContact(), std::optional<QString>(bob));
        QCOMPARE(ids(r.model.sms().thread()), QStringList({"b1"}));
        // Ann's load turned the flag on. It must not stay on under Bob's header, whether or not
        // her reply is shown.
        QCOMPARE(r.model.sms().threadStatus().loading(), false);
        // Ann's own snapshot is still written.
        const auto stored = r.storedThread(ann);
        QVERIFY(stored);
        QCOMPARE(ids(stored->value.messages), QStringList({"a1", "a2"}));
    }

    // In the new message form no conversation is open, so a late reply has no thread to go to: it
    // may neither fill the list nor place an unread marker.
    void lateThreadReplyWhileComposing()
    {
        MessagesRig r;
        r.answerMessages(ann, MessagesRig::page(json({"a1"}), 1, 0));
        r.server.hold("GET", "/sms/messages");
        auto openAnn = r.model.smsController().openThread(ann);
        QVERIFY(MessagesRig::waitUntil([&] { return r.server.heldCount() == 1; }));
        r.model.smsController().startNewMessage();
        r.server.release();
        r.run(std::move(openAnn));
        QVERIFY(r.model.sms().thread().isEmpty());
        QCOMPARE(r.model.sms().composingMessage(), true);
        QCOMPARE(r.model.sms().smsUnreadAnchor(), std::nullopt);
        QCOMPARE(r.model.sms().threadStatus().loading(), false);
    }

    // A late older page is dropped altogether, unlike a late first page, which is still stored. It
    // is a part to be merged with the shown messages, and by now those are Bob's: merging would
    // mix two conversations.
    void lateOlderPageIsNeitherShownNorStored()
    {
        MessagesRig r;
        r.storeThread(ann, MessagesRig::records({"a3"}), 3, 2, 1);
        r.storeThread(bob, MessagesRig::records({"b1"}), 1, 0, 1);
        r.run(r.model.smsController().openThread(ann));
        r.answerMessages(ann, MessagesRig::page(json({"a1", "a2"}), 3, 0));
        r.server.hold("GET", "/sms/messages");
        auto older = r.model.smsController().loadOlderMessages();
        QVERIFY(MessagesRig::waitUntil([&] { return r.server.heldCount() == 1; }));
        r.run(r.model.smsController().openThread(bob));
        r.server.release();
        r.run(std::move(older));
        QCOMPARE(ids(r.model.sms().thread()), QStringList({"b1"}));
        QCOMPARE(r.model.sms().threadOffset(), 0);
        QCOMPARE(r.model.sms().threadStatus().loading(), false);
        // Neither snapshot holds the other conversation's messages.
        QCOMPARE(ids(r.storedThread(ann)->value.messages), QStringList({"a3"}));
        QCOMPARE(ids(r.storedThread(bob)->value.messages), QStringList({"b1"}));
    }

    // Comparing the contact is not enough to recognise a late reply. The same number is open again
    // here, yet the reply belongs to a session that has ended and must be neither shown nor
    // stored.
    void replyAfterSignOutWritesNothing()
    {
        MessagesRig r;
        r.answerMessages(ann, MessagesRig::page(json({"a1"}), 1, 0));
        r.server.hold("GET", "/sms/messages");
        auto openAnn = r.model.smsController().openThread(ann);
        QVERIFY(MessagesRig::waitUntil([&] { return r.server.heldCount() == 1; }));
        QVERIFY(r.app.signOut());
        seed(r.model).setThreadContact(ann); // even were the same number open again
        r.server.release();
        r.run(std::move(openAnn));
        QVERIFY(r.model.sms().thread().isEmpty());
        QCOMPARE(r.storedThread(ann), std::nullopt);
        // The open goes on to the scheduled messages and the templates once the thread has been
        // answered. In an ended session it stops before both.
        QCOMPARE(r.count("GET", "/sms/scheduled"), 0);
        QCOMPARE(r.count("GET", "/sms/templates"), 0);
    }

    // The unread marker and marking read.

    void unreadAnchor_data()
    {
        // The marker names the message it stands above as "sms:" and the id. The first incoming
        // message flagged unread decides; when none is, the conversation's unread count is counted
        // back from the newest incoming message.
        QTest::addColumn<QList<SMSMessage>>("thread");
        QTest::addColumn<qint64>("unread");
        QTest::addColumn<QString>("anchor"); // empty: none
        using M = MessagesRig;
        // Incoming are 1, 3 and 4; the outgoing 2 and 5 are passed over when counting. Three back
        // from the newest are 4, 3, 1, so the marker is at 1; two back are 4, 3, so it is at 3.
        const QList<SMSMessage> allRead{M::record("1"), M::record("2", 0), M::record("3"),
                                        M::record("4"), M::record("5", 0)};
        // Message 2 is flagged unread too, but it is outgoing and skipped, so the marker goes to
        // 3.
        QTest::newRow("first unread incoming")
            << QList<SMSMessage>{M::record("1"), M::record("2", 0, false), M::record("3", 1, false),
                                 M::record("4", 1, false)}
            << qint64(0) << "sms:3";
        QTest::newRow("count 3 from newest") << allRead << qint64(3) << "sms:1";
        QTest::newRow("count 2 from newest") << allRead << qint64(2) << "sms:3";
        // Nine unread but three incoming messages held: the marker stops at the oldest incoming
        // one.
        QTest::newRow("more than held") << allRead << qint64(9) << "sms:1";
        QTest::newRow("count 0") << allRead << qint64(0) << "";
        QTest::newRow("no incoming") << QList<SMSMessage>{M::record("2", 0)} << qint64(2) << "";
    }
    void unreadAnchor()
    {
        QFETCH(QList<SMSMessage>, thread);
        QFETCH(qint64, unread);
        QFETCH(QString, anchor);
        MessagesRig r;
        r.storeThread(ann, thread, thread.size(), 0, 1);
        // Seeded before the open, which is when the marker is placed. The last field is the unread
        // count.
        seed(r.model).setConversations({Conversation{ann, {}, {}, {}, 1, unread}});
        r.run(r.model.smsController().openThread(ann));
        QCOMPARE(r.model.sms().smsUnreadAnchor(),
                 anchor.isEmpty() ? std::nullopt : std::optional<QString>(anchor));
    }

    // Acknowledging takes the marker away at once and marks the conversation read later, from the
    // event loop. Two calls in a row lead to a single request.
    void acknowledgeMarksReadOnce()
    {
        MessagesRig r;
        r.storeThread(ann, {MessagesRig::record("1", 1, false)}, 1, 0, 1);
        seed(r.model).setConversations(
            {Conversation{ann, {}, {}, {}, 1, 3}, Conversation{bob, {}, {}, {}, 1, 2}});
        // The total matches the two conversations, 3 + 2. Reading Ann's takes off her 3, which
        // leaves 2 for the total and for the badge.
        seed(r.model).setUnreadSMS(5);
        r.run(r.model.smsController().openThread(ann));
        QCOMPARE(r.model.sms().smsUnreadAnchor(), std::optional<QString>("sms:1"));
        r.model.smsController().acknowledgeSMS();
        r.model.smsController().acknowledgeSMS();
        QCOMPARE(r.model.sms().smsUnreadAnchor(), std::nullopt);
        // The test has no task to await here, so it waits for the effect: the notice removed from
        // the notifier.
        QVERIFY(MessagesRig::waitUntil([&] { return r.app.notifier.removed.size() == 1; }));
        QCOMPARE(r.count("POST", "/sms/read"), 1);
        QCOMPARE(r.server.requests().last().json().toObject().value("contact").toString(), ann);
        QCOMPARE(r.model.sms().conversations().first().unreadCount, 0);
        QCOMPARE(r.model.sms().unreadSMS(), 2);
        QCOMPARE(r.app.notifier.removed, QStringList({"sms-" + ann}));
        QCOMPARE(r.app.badges.last(), 2);
    }

    // The account is wiped between acknowledging and the queued marking. When the marking gets its
    // turn it must neither send a request nor touch the notices.
    void acknowledgeThenSignOutSendsNothing()
    {
        MessagesRig r;
        r.storeThread(ann, {MessagesRig::record("1", 1, false)}, 1, 0, 1);
        r.run(r.model.smsController().openThread(ann));
        r.server.clearRequests();
        r.model.smsController().acknowledgeSMS();
        seed(r.model).wipeLocal(std::nullopt);
        QCoreApplication::processEvents(); // the queued marker runs
        // A request made now reaches the service after any the marker would have made.
        r.run(r.model.smsController().reloadTemplates());
        QCOMPARE(r.count("POST", "/sms/read"), 0);
        QVERIFY(r.app.notifier.removed.isEmpty());
    }

    // The user has seen the messages whatever the service answers, so the unread count, the total
    // and the notice are cleared even on an error.
    void markReadFailureStillClears()
    {
        MessagesRig r;
        r.server.replace("POST", "/sms/read", ScriptedReply::error(500, "boom", "Down"));
        seed(r.model).setConversations({Conversation{ann, {}, {}, {}, 1, 4}});
        seed(r.model).setUnreadSMS(4);
        r.run(r.model.smsController().markThreadRead(ann));
        QCOMPARE(r.model.sms().unreadSMS(), 0);
        QCOMPARE(r.app.notifier.removed, QStringList({"sms-" + ann}));
        // An unknown conversation: only the notice and the badge.
        r.run(r.model.smsController().markThreadRead(bob));
        // Marking an unknown number read does not add a conversation to the list.
        QCOMPARE(r.model.sms().conversations().size(), 1);
        QCOMPARE(r.app.notifier.removed.last(), "sms-" + bob);
    }

    // A refresh of the open conversation brings new messages without moving the marker: with 1 and
    // 2 both unread it stays at 1, where the user left off.
    void refreshOpenKeepsAnchor()
    {
        MessagesRig r;
        r.storeThread(ann, {MessagesRig::record("1", 1, false)}, 1, 0, 1);
        r.run(r.model.smsController().openThread(ann));
        QCOMPARE(r.model.sms().smsUnreadAnchor(), std::optional<QString>("sms:1"));
        r.answerMessages(ann, MessagesRig::page({MessagesRig::message("1", 1, false),
                                                 MessagesRig::message("2", 1, false)},
                                                2, 0));
        r.server.clearRequests();
        r.run(r.model.smsController().refreshOpenSMS()); // forced although the snapshot is fresh
        QCOMPARE(r.count("GET", "/sms/messages"), 1);
        QCOMPARE(r.model.sms().thread().size(), 2);
        QCOMPARE(r.model.sms().smsUnreadAnchor(), std::optional<QString>("sms:1"));
        // With the marker gone, the next refresh places it again, because message 1 is still
        // unread in the page.
        seed(r.model).setSmsUnreadAnchor(std::nullopt);
        r.run(r.model.smsController().refreshOpenSMS());
        QCOMPARE(r.model.sms().smsUnreadAnchor(), std::optional<QString>("sms:1"));
        // Composing: nothing.
        r.model.smsController().startNewMessage();
        r.server.clearRequests();
        r.run(r.model.smsController().refreshOpenSMS());
        QCOMPARE(r.server.requests().size(), 0);
    }

    // Everything that belonged to the open conversation is filled first. The call returns no task
    // to run: the form is empty as soon as it returns.
    void startNewMessageResets()
    {
        MessagesRig r;
        r.storeThread(ann, MessagesRig::records({"1"}), 5, 4, 1);
        r.run(r.model.smsController().openThread(ann));
        seed(r.model).setSmsUnreadAnchor(QStringLiteral("sms:1"));
        r.model.sms().setDraft(QStringLiteral("x"));
        r.model.sms().setComposeRecipient(QStringLiteral("514"));
        seed(r.model).setAttachment(SMSAttachment{"a", "b", "c"});
        seed(r.model).setOptimistic({OutboxItem{}});
        r.model.smsController().startNewMessage();
        QCOMPARE(r.model.sms().composingMessage(), true);
        QCOMPARE(r.model.sms().composeRecipient(), QString());
        QCOMPARE(r.model.sms().draft(), QString());
        QCOMPARE(r.model.sms().threadContact(), std::nullopt);
        QCOMPARE(r.model.sms().smsUnreadAnchor(), std::nullopt);
        QCOMPARE(r.model.sms().attachment(), std::nullopt);
        QVERIFY(r.model.sms().thread().isEmpty());
        QVERIFY(r.model.sms().optimistic().isEmpty());
        QCOMPARE(r.model.sms().threadOffset(), 0);
        QCOMPARE(r.model.sms().threadTotal(), 0);
    }

    // Search.

    void searchQueries_data()
    {
        // Spaces and tabs around the query are removed, but a line break is not. QString::trimmed
        // would take it off too and break the "line break kept" row.
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("sent"); // empty: no request
        QTest::newRow("blanks") << " \t "
                                << "";
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("trimmed") << "  bonjour "
                                 << "bonjour";
        QTest::newRow("line break kept") << "bonjour\n"
                                         << "bonjour\n";
        // The plus has to arrive as a plus. This row fails if the query's encoding lets it be read
        // as a blank.
        QTest::newRow("plus sign") << "+1 514"
                                   << "+1 514";
    }
    void searchQueries()
    {
        QFETCH(QString, typed);
        QFETCH(QString, sent);
        MessagesRig r;
        // An old hit and an old error are put in place first: a blank query has to clear the hits
        // without a request, and a successful search has to clear the error.
        seed(r.model).setSearchHits({SMSSearchHit{}});
        seed(r.model).setListError(r.model.sms().searchStatus(), QStringLiteral("old"));
        r.model.sms().setMessageQuery(typed);
        r.run(r.model.smsController().searchMessages());
        if (sent.isEmpty()) {
            QCOMPARE(r.server.requests().size(), 0);
            QVERIFY(r.model.sms().searchHits().isEmpty());
            return;
        }
        QCOMPARE(r.service.only().queryItem("query"), std::optional<QString>(sent));
        QCOMPARE(r.model.sms().searchHits().size(), 1);
        QCOMPARE(r.model.sms().searchHits().first().contact, ann);
        QCOMPARE(r.model.sms().searchStatus().error(), std::nullopt);
    }

    // A failed search keeps the earlier hits and reports the error on the search status. With
    // "sms_disabled" the whole feature goes off, as when loading a thread.
    void searchFailures()
    {
        MessagesRig r;
        const QList<SMSSearchHit> before{SMSSearchHit{}};
        seed(r.model).setSearchHits(before);
        r.model.sms().setMessageQuery(QStringLiteral("x"));
        r.server.replace("GET", "/sms/search", ScriptedReply::error(500, "boom", "Down"));
        r.run(r.model.smsController().searchMessages());
        QCOMPARE(r.model.sms().searchHits(), before);
        QVERIFY(r.model.sms().searchStatus().error());
        QCOMPARE(r.model.session().smsOn(), true);
        r.server.replace("GET", "/sms/search", ScriptedReply::error(403, "sms_disabled", "Off"));
        r.run(r.model.smsController().searchMessages());
        QCOMPARE(r.model.session().smsOn(), false);
    }

    // A reply counts when its query is still the one typed, compared without the blanks around it.
    // Two searches are in flight here and answered in reverse order.
    void lateSearchReplyIsDropped()
    {
        MessagesRig r;
        r.model.sms().setMessageQuery(QStringLiteral("old"));
        r.server.hold("GET", "/sms/search");
        auto first = r.model.smsController().searchMessages();
        QVERIFY(MessagesRig::waitUntil([&] { return r.server.heldCount() == 1; }));
        r.model.sms().setMessageQuery(QStringLiteral("new "));
        // The new query finds nothing, so any hit shown at the end could have come from the old
        // one alone.
        r.server.replace("GET", "/sms/search", ScriptedReply::json(200, R"({"results":[]})"));
        auto second = r.model.smsController().searchMessages();
        QVERIFY(MessagesRig::waitUntil([&] { return r.server.heldCount() == 2; }));
        // Index 1 is the second request held, so the newer search is answered first.
        r.server.releaseOne(1);
        r.run(std::move(second));
        QVERIFY(r.model.sms().searchHits().isEmpty());
        r.server.release(); // the old query's hit arrives last
        r.run(std::move(first));
        QVERIFY(r.model.sms().searchHits().isEmpty());
        // The same query typed again with other blanks still takes its reply.
        r.model.sms().setMessageQuery(QStringLiteral("new"));
        r.server.replace("GET", "/sms/search", ScriptedReply::file(200, "sms_search.json"));
        r.server.hold("GET", "/sms/search");
        auto third = r.model.smsController().searchMessages();
        QVERIFY(MessagesRig::waitUntil([&] { return r.server.heldCount() == 1; }));
        // The text changes while the search is in flight, from "new" to " new" with a tab after
        // it. Both trim to "new", so the reply is still wanted.
        r.model.sms().setMessageQuery(QStringLiteral(" new\t"));
        r.server.release();
        r.run(std::move(third));
        QCOMPARE(r.model.sms().searchHits().size(), 1);
    }
};

// Supplies main(). The .moc file is included after it because the Q_OBJECT class is declared in
// this source file, not in a header.
QTEST_MAIN(TestAppModelMessages)
#include "tst_app_model_messages.moc"
