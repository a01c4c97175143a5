/*
 * Drives the app model's chat controller against a scripted HTTP server and checks the resulting
 * model state, stored snapshots, launcher badges and the requests sent. A test seeds the model
 * directly, scripts replies, then calls a controller method; most of these return a task that
 * h.run() finishes. Starting a task and changing the model before running it imitates a user who
 * moves on while a request is under way. Expected values are rebuilt with the same small builder
 * functions that made the input, so whole threads, peers and lists can be compared for equality.
 */
#include "service_app_harness.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

namespace {

// The signed-in user's id. It decides which messages count as the user's own, is filtered out of
// new groups, and ends the path of a leave request (members/4).
constexpr std::int64_t me = 4;

// The default sender 9 differs from me, so a plain message counts as a colleague's. The default
// date is recent enough to survive the age trimming. The sender name is fixed because the expected
// system lines begin with it.
ChatMessage message(std::int64_t id, std::int64_t sender = 9,
                    const QString &date = QStringLiteral("2026-03-01T10:00:00Z"))
{
    ChatMessage m;
    m.id = id;
    m.senderId = sender;
    m.senderName = QStringLiteral("Ann Roy");
    m.body = QStringLiteral("m%1").arg(id);
    m.date = date;
    return m;
}

// Keeps sender 9, so it is the kind, not the sender, that keeps such a line out of the unread
// count. The body is absent rather than empty.
ChatMessage systemMessage(std::int64_t id, const QString &code)
{
    ChatMessage m = message(id, 9);
    m.kind = QStringLiteral("system");
    m.systemCode = code;
    m.body.reset();
    return m;
}

// With no lastMessageAt a thread is never dropped for its age, so tests that are not about age can
// leave it out. The title comes from the id: chatThread(8) is "T8", which the rename tests compare
// against.
ChatThread chatThread(std::int64_t id, std::int64_t unread = 0,
                      std::optional<QString> lastMessageAt = std::nullopt)
{
    ChatThread t;
    t.id = id;
    t.kind = QStringLiteral("group");
    t.title = QStringLiteral("T%1").arg(id);
    t.unreadCount = unread;
    t.lastMessageAt = std::move(lastMessageAt);
    return t;
}

// The peer id is what openDirect() can match a listed thread by; the thread id is chosen
// separately, as in direct(30, 7).
ChatThread direct(std::int64_t id, std::int64_t peer)
{
    ChatThread t = chatThread(id);
    t.kind = QStringLiteral("direct");
    ChatPeer p;
    p.id = peer;
    p.name = QStringLiteral("P%1").arg(peer);
    p.reachable = true;
    t.peer = p;
    return t;
}

// An unreachable peer is one that openDirect() refuses before sending anything.
ChatPeer peer(std::int64_t id, bool reachable = true)
{
    ChatPeer p;
    p.id = id;
    p.extensionNumber = QString::number(200 + id);
    p.name = QStringLiteral("P%1").arg(id);
    p.reachable = reachable;
    return p;
}

QList<std::int64_t> idsOf(const QList<ChatMessage> &messages)
{
    QList<std::int64_t> ids;
    for (const ChatMessage &m : messages)
        ids << m.id;
    return ids;
}

// The offset is the number of older messages in the thread before the first one of the page, and
// total counts the whole thread. A page holding messages 30 to 79 of 80 therefore has offset 30.
ScriptedReply messagesReply(const QList<ChatMessage> &messages, qint64 total, qint64 offset)
{
    QJsonArray array;
    for (const ChatMessage &m : messages)
        array.append(m.toJson());
    const QJsonObject body{{QStringLiteral("messages"), array},
                           {QStringLiteral("total"), total},
                           {QStringLiteral("offset"), offset}};
    return ScriptedReply::json(200, QJsonDocument(body).toJson());
}

// The reply holds the threads alone, without a retention value, so the model's chatRetention()
// stays empty after reading it.
ScriptedReply threadsReply(const QList<ChatThread> &threads)
{
    QJsonArray array;
    for (const ChatThread &t : threads)
        array.append(t.toJson());
    return ScriptedReply::json(
        200, QJsonDocument(QJsonObject{{QStringLiteral("threads"), array}}).toJson());
}

AccountProfile profile()
{
    AccountProfile p;
    p.id = me;
    p.name = QStringLiteral("Me");
    p.extensionNumber = QStringLiteral("204");
    return p;
}

// The content type is PDF whatever the name, so a refusal in the file tests can come only from the
// name or the number of files.
MultipartFile file(const QString &name, qsizetype size = 4)
{
    return MultipartFile{QStringLiteral("files[]"), name, QStringLiteral("application/pdf"),
                         QByteArray(size, 'x')};
}

// The harness with the user signed in, chat on, a thread open.
void openThread(ServiceAppHarness &h, const ChatThread &t)
{
    // Seeding writes the state without sending requests, so a test can check h.sent() from its
    // first controller call on. The profile matters: without it the user's own messages count as
    // unread and leaving a thread fails.
    seed(h.model).setProfile(profile());
    seed(h.model).setChatOn(true);
    seed(h.model).setOpenChat(t);
}

} // namespace

// Qt Test runs each private slot as a test, and a slot ending in _data supplies the rows for the
// slot of the same name. Every test builds its own harness, so no server script, clock or model
// state passes from one to the next.
class TestAppModelChat : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // ---- Thread list ----

    void dropOldThreads_data()
    {
        QTest::addColumn<QString>("lastMessageAt"); // "-": none
        QTest::addColumn<bool>("kept");
        // The two dates lie on either side of the limit. From 1 December to 1 March is 30 + 31 +
        // 28 + 1 = 90 days, which is still kept; one day more is dropped.
        QTest::newRow("91 days") << "2025-11-30T12:00:00Z" << false;
        QTest::newRow("90 days") << "2025-12-01T12:00:00Z" << true;
        // A thread is dropped only when its time can be read and is too old. A time that can't be
        // parsed must not make a conversation vanish.
        QTest::newRow("unreadable time") << "last week" << true;
        QTest::newRow("no time") << "-" << true;
    }
    void dropOldThreads()
    {
        QFETCH(QString, lastMessageAt);
        QFETCH(bool, kept);
        ServiceAppHarness h;
        const ChatThread t =
            chatThread(1, 0,
                       lastMessageAt == QLatin1String("-") ? std::nullopt
                                                           : std::optional<QString>(lastMessageAt));
        h.server.on("GET", "/chat/threads", threadsReply({t}));
        // Passing true asks the server even when a fresh snapshot exists; false lets a fresh
        // snapshot stand in for the request.
        h.run(h.model.chatController().reloadChatThreads(true));
        QCOMPARE(h.model.chat().chatThreads().size(), kept ? 1 : 0);
    }

    // Follows one list through three stages: read from the server, shown again from its snapshot,
    // and kept when a later request fails.
    void reloadChatThreads()
    {
        ServiceAppHarness h;
        h.server.on("GET", "/chat/threads",
                    threadsReply({chatThread(1, 2, QStringLiteral("2025-11-30T12:00:00Z")),
                                  chatThread(2, 3, QStringLiteral("2026-02-28T12:00:00Z")),
                                  chatThread(3, 1)}));
        // Nothing is stored yet, so even an unforced reload has to ask the server.
        h.run(h.model.chatController().reloadChatThreads(false));
        QCOMPARE(h.model.chat().chatThreads(),
                 (QList<ChatThread>{chatThread(2, 3, QStringLiteral("2026-02-28T12:00:00Z")),
                                    chatThread(3, 1)}));
        // The count is taken after the trimming: 3 + 1 = 4. The 2 unread messages of the dropped
        // thread 1 would have made it 6.
        QCOMPARE(h.model.chat().unreadChat(), 4);
        QCOMPARE(h.model.chat().chatRetention(), std::nullopt);
        // What is stored is the trimmed list, the same one that is shown.
        const auto stored = h.stored<ChatThreadPageBox>(QStringLiteral("chat-threads"));
        QCOMPARE(stored->value.threads, h.model.chat().chatThreads());

        // Shown from a fresh snapshot without asking again.
        seed(h.model).setChatThreads({});
        // The shown list was emptied and the request log cleared, so two threads with no request
        // can have come only from the snapshot, which is still fresh at age 29.
        h.server.clearRequests();
        h.app.clock.advance(29);
        h.run(h.model.chatController().reloadChatThreads(false));
        QCOMPARE(h.model.chat().chatThreads().size(), 2);
        QVERIFY(h.sent().isEmpty());

        // A failure keeps the list and shows its text.
        h.server.replace("GET", "/chat/threads", ScriptedReply::error(503, "x", "X"));
        h.run(h.model.chatController().reloadChatThreads(true));
        QCOMPARE(h.model.chat().chatThreads().size(), 2);
        // For a 5xx answer the user sees the app's own text, not the "X" sent by the server. A 400
        // is treated differently: its message is passed on as it is, as the group and rename tests
        // show.
        QCOMPARE(h.model.chat().chatThreadsStatus().error(),
                 std::optional<QString>(AppHarness::text("errors.server")));
    }

    // A 403 with the code chat_disabled is handled as a change of state, not as a failed request:
    // chat goes off, its data is cleared and no error is shown.
    void chatDisabledTurnsChatOff()
    {
        ServiceAppHarness h;
        openThread(h, chatThread(9));
        // The user has to be in the chat section for the move to the keypad to be seen.
        h.model.session().setSection(SidebarItem::Chat);
        seed(h.model).setChatThreads({chatThread(9, 2)});
        seed(h.model).setChatMessages({message(1)});
        seed(h.model).setUnreadChat(2);
        // A stored copy is needed here to show that it is removed too; otherwise a later reload
        // could bring the list back.
        h.snapshot(QStringLiteral("chat-threads"), ChatThreadPageBox{{}, {chatThread(9, 2)}}, 100);
        h.server.on("GET", "/chat/threads", ScriptedReply::error(403, "chat_disabled", "Off"));
        h.run(h.model.chatController().reloadChatThreads(true));
        QVERIFY(!h.model.session().chatOn());
        QCOMPARE(h.model.session().section(), SidebarItem::Keypad);
        QVERIFY(h.model.chat().chatThreads().isEmpty());
        QVERIFY(h.model.chat().chatMessages().isEmpty());
        QVERIFY(!h.stored<ChatThreadPageBox>(QStringLiteral("chat-threads")));
        // The open thread itself stays set, although its messages and the list are gone. Code that
        // reads openChat() can't take it as a sign that chat is on.
        QCOMPARE(h.model.chat().openChat()->id, 9);
        QCOMPARE(h.model.chat().chatThreadsStatus().error(), std::nullopt);
        // Its unread count no longer feeds the badge.
        QCOMPARE(h.model.chat().unreadChat(), 0);
        // The badge is set exactly once, to 0.
        QCOMPARE(h.app.badges, QList<qint64>{0});
    }

    // ---- The open thread ----

    void openThreadFromItsSnapshot()
    {
        ServiceAppHarness h;
        seed(h.model).setProfile(profile());
        // The fields are the messages, the total and the offset. Message 1 is past the age limit,
        // so opening shows 2 and 3 and the offset becomes 10 + 1 = 11, while the total stays 40.
        const ChatSnapshot stored{
            {message(1, 9, QStringLiteral("2025-11-30T12:00:00Z")), message(2, 9), message(3, me)},
            40,
            10};
        // At age 10 the snapshot is fresh, so no page of messages is requested. The members are
        // not part of it, which is why the thread itself is still asked for.
        h.snapshot(QStringLiteral("chat-thread-9"), stored, 10);
        h.run(h.model.chatController().openChatThread(chatThread(9, 1)));
        // The 91-day-old message is left out and counted in the offset; nothing is re-asked.
        QCOMPARE(idsOf(h.model.chat().chatMessages()), (QList<std::int64_t>{2, 3}));
        QCOMPARE(h.model.chat().chatOffset(), 11);
        QCOMPARE(h.model.chat().chatTotal(), 40);
        // One message is unread. Counting back from the newest, 3 is the user's own and is passed
        // over, so the marker lands on 2.
        QCOMPARE(h.model.chat().chatUnreadAnchor(), std::optional<std::int64_t>(2));
        QCOMPARE(h.model.chat().chatMembers().size(), 2);
        QCOMPARE(h.sent(), QStringList{QStringLiteral("GET /chat/threads/9")});
        // The trimmed window is not written back.
        QCOMPARE(h.stored<ChatSnapshot>(QStringLiteral("chat-thread-9"))->value, stored);
    }

    // Opening another thread without a snapshot never shows the previous thread's messages.
    void anotherThreadStartsEmpty()
    {
        ServiceAppHarness h;
        openThread(h, chatThread(1));
        // Every value tied to the open thread is filled in, so that any one of them left over from
        // thread 1 would show.
        seed(h.model).setChatMessages({message(1), message(2)});
        seed(h.model).setChatOffset(30);
        seed(h.model).setChatTotal(32);
        seed(h.model).setChatMembers({peer(7)});
        seed(h.model).setChatUnreadAnchor(2);
        // The task is started but not yet run to its end. The checks that follow therefore see
        // what openChatThread() does at once, before a reply can arrive: it must clear the old
        // thread first.
        auto task = h.model.chatController().openChatThread(chatThread(2));
        QCOMPARE(h.model.chat().chatUnreadAnchor(), std::nullopt);
        QVERIFY(h.model.chat().chatMessages().isEmpty());
        QCOMPARE(h.model.chat().chatOffset(), 0);
        QCOMPARE(h.model.chat().chatTotal(), 0);
        QVERIFY(h.model.chat().chatMembers().isEmpty());
        h.run(std::move(task));
        // No reply is scripted here, so these are the harness server's standard page: messages 100
        // and 101, offset 10, total 60. Other tests rely on the same page.
        QCOMPARE(idsOf(h.model.chat().chatMessages()), (QList<std::int64_t>{100, 101}));
        QCOMPARE(h.model.chat().chatOffset(), 10);
        QCOMPARE(h.model.chat().chatTotal(), 60);
    }

    // A thread's replies arriving after the user opened another one stay out of it.
    void lateRepliesOfALeftThread()
    {
        ServiceAppHarness h;
        seed(h.model).setProfile(profile());
        ScriptedReply first = messagesReply({message(11), message(12)}, 2, 0);
        // The delay makes the reply for thread 1 arrive after thread 2 has been opened and filled.
        first.delayMs = 150;
        h.server.on("GET", "/chat/threads/1/messages", first);
        h.server.on("GET", "/chat/threads/2/messages", messagesReply({message(21)}, 1, 0));
        // Both openings are under way before either is finished. The second is then run to its end
        // first, and the late first one must find that its thread is no longer open.
        auto openingFirst = h.model.chatController().openChatThread(chatThread(1, 1));
        auto openingSecond = h.model.chatController().openChatThread(chatThread(2, 1));
        h.run(std::move(openingSecond));
        h.run(std::move(openingFirst));
        QCOMPARE(h.model.chat().openChat()->id, 2);
        QCOMPARE(idsOf(h.model.chat().chatMessages()), QList<std::int64_t>{21});
        QCOMPARE(h.model.chat().chatTotal(), 1);
        // The marker belongs to thread 2. Had the late reply been applied, it would have pointed
        // to message 12.
        QCOMPARE(h.model.chat().chatUnreadAnchor(), std::optional<std::int64_t>(21));
        // Each thread's own snapshot is still written.
        QCOMPARE(idsOf(h.stored<ChatSnapshot>(QStringLiteral("chat-thread-1"))->value.messages),
                 (QList<std::int64_t>{11, 12}));
        // Only the thread still open asked for its members.
        QCOMPARE(h.server.count("GET", "/chat/threads/1"), 0);
        // Members are requested after the page has arrived, and only if the thread is still open
        // at that point.
        QCOMPARE(h.server.count("GET", "/chat/threads/2"), 1);
    }

    // Reloading differs from opening: it refreshes the page of a thread from the server but
    // doesn't put a stored copy on screen.
    void reloadChat()
    {
        ServiceAppHarness h;
        openThread(h, chatThread(7));
        // Age 29 still counts as fresh, so the unforced reload sends nothing. It leaves the view
        // empty as well, although message 1 is in the store.
        h.snapshot(QStringLiteral("chat-thread-7"), ChatSnapshot{{message(1)}, 1, 0}, 29);
        h.run(h.model.chatController().reloadChat(7, false));
        QVERIFY(h.sent().isEmpty());
        QVERIFY(h.model.chat().chatMessages().isEmpty());

        h.run(h.model.chatController().reloadChat(7, true));
        QCOMPARE(h.sent(), QStringList{QStringLiteral("GET /chat/threads/7/messages?limit=50")});
        QCOMPARE(idsOf(h.model.chat().chatMessages()), (QList<std::int64_t>{100, 101}));
        const auto stored = h.stored<ChatSnapshot>(QStringLiteral("chat-thread-7"));
        // A page from the server restarts the age of the snapshot.
        QCOMPARE(stored->savedAt, h.app.clock.now());
        QCOMPARE(stored->value.total, 60);

        // A failure shows its text; a thread not shown keeps it to itself.
        h.server.on("GET", "/chat/threads/7/messages", ScriptedReply::error(500, "x", "X"));
        h.server.on("GET", "/chat/threads/8/messages", ScriptedReply::error(500, "x", "X"));
        // Thread 8 is not the open one, so its failure must not appear under thread 7.
        h.run(h.model.chatController().reloadChat(8, true));
        QCOMPARE(h.model.chat().chatStatus().error(), std::nullopt);
        h.run(h.model.chatController().reloadChat(7, true));
        QCOMPARE(h.model.chat().chatStatus().error(),
                 std::optional<QString>(AppHarness::text("errors.server")));
        // The failed reload leaves the last good page on screen next to the error.
        QCOMPARE(idsOf(h.model.chat().chatMessages()), (QList<std::int64_t>{100, 101}));
    }

    // A thread whose every message is older than what is kept here (one found through the
    // colleague search) shows the newest page the service sends; what is stored stays trimmed.
    void threadOlderThanTheRetentionShowsItsNewestPage()
    {
        ServiceAppHarness h;
        openThread(h, chatThread(7));
        // Both messages are from October, far past the 90 days, so trimming as usual would leave
        // an empty view of a thread that does have messages.
        const QList<ChatMessage> old{message(1, 9, QStringLiteral("2025-10-01T10:00:00Z")),
                                     message(2, me, QStringLiteral("2025-10-02T10:00:00Z"))};
        h.server.on("GET", "/chat/threads/7/messages", messagesReply(old, 2, 0));
        h.run(h.model.chatController().openChatThread(chatThread(7)));
        QCOMPARE(idsOf(h.model.chat().chatMessages()), (QList<std::int64_t>{1, 2}));
        QCOMPARE(h.model.chat().chatOffset(), 0);
        QCOMPARE(h.model.chat().chatTotal(), 2);
        const auto stored = h.stored<ChatSnapshot>(QStringLiteral("chat-thread-7"));
        // Shown and stored differ here on purpose: the view has both messages at offset 0, while
        // the store has none at offset 0 + 2 = 2.
        QVERIFY(stored->value.messages.isEmpty());
        QCOMPARE(stored->value.offset, 2);
        // Opened again while the stored copy is fresh: the page is asked for again and shown.
        seed(h.model).setOpenChat(std::nullopt);
        // Closing the thread first makes this a real second opening. A fresh snapshot is normally
        // enough, but one without messages is not, so the page is requested a second time.
        h.run(h.model.chatController().openChatThread(chatThread(7)));
        QCOMPARE(h.server.count("GET", "/chat/threads/7/messages"), 2);
        QCOMPARE(idsOf(h.model.chat().chatMessages()), (QList<std::int64_t>{1, 2}));
        // A page with recent messages still leaves the old ones out.
        h.server.replace("GET", "/chat/threads/7/messages",
                         messagesReply(old + QList<ChatMessage>{message(3)}, 3, 0));
        // Message 3 is recent, so the exception no longer applies: 1 and 2 are trimmed again and
        // counted in the offset, 0 + 2 = 2.
        h.run(h.model.chatController().reloadChat(7, true));
        QCOMPARE(idsOf(h.model.chat().chatMessages()), QList<std::int64_t>{3});
        QCOMPARE(h.model.chat().chatOffset(), 2);
    }

    void unreadAnchor_data()
    {
        QTest::addColumn<qint64>("unread");
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<qint64>("anchor"); // -1: none
        // Oldest first: 1 from a colleague, 2 from the user, 3 from a colleague, 4 a system line.
        QTest::newRow("none unread") << qint64(0) << true << qint64(-1);
        // The count runs back from the newest message and skips system lines, so 4 is passed over
        // and 3 is the first that counts.
        QTest::newRow("one") << qint64(1) << true << qint64(3);
        // From 3 the count passes over the user's own message 2 and reaches 1.
        QTest::newRow("two") << qint64(2) << true << qint64(1);
        // Only two messages can count as unread. When the number asked for is larger, the marker
        // stops at the oldest of those instead of being lost.
        QTest::newRow("more than exist") << qint64(3) << true << qint64(1);
        // Without a profile no message can be recognised as the user's own, so 3 and 2 are the two
        // that count.
        QTest::newRow("no profile counts the user's") << qint64(2) << false << qint64(2);
    }
    // unreadChatAnchor() works directly on the messages in the model and answers at once, so there
    // is no task to run.
    void unreadAnchor()
    {
        QFETCH(qint64, unread);
        QFETCH(bool, signedIn);
        QFETCH(qint64, anchor);
        ServiceAppHarness h;
        if (signedIn)
            seed(h.model).setProfile(profile());
        // The order matters: the list runs from oldest to newest, and the marker is found by
        // counting from its end.
        seed(h.model).setChatMessages({message(1, 9), message(2, me), message(3, 9),
                                       systemMessage(4, QStringLiteral("member_left"))});
        const auto expected = anchor < 0 ? std::nullopt : std::optional<std::int64_t>(anchor);
        QCOMPARE(h.model.chatController().unreadChatAnchor(unread), expected);
    }

    void refreshOpenChat()
    {
        ServiceAppHarness h;
        openThread(h, chatThread(9, 0));
        // The list entry is newer than the open copy: it has another title and one unread message.
        // Refreshing takes the whole entry over, then reloads the page and places the marker.
        ChatThread listed = chatThread(9, 1);
        listed.title = QStringLiteral("Renamed");
        seed(h.model).setChatThreads({listed});
        h.run(h.model.chatController().refreshOpenChat());
        QCOMPARE(h.model.chat().openChat(), std::optional<ChatThread>(listed));
        // With one unread message the marker falls on the newest of the standard page, 100 and
        // 101.
        QCOMPARE(h.model.chat().chatUnreadAnchor(), std::optional<std::int64_t>(101));
        // Unlike opening a thread, a refresh doesn't ask for the members.
        QCOMPARE(h.sent(), QStringList{QStringLiteral("GET /chat/threads/9/messages?limit=50")});
    }

    // The thread counts as read here once the service has answered the marker, whether it took
    // it or refused it: each row shows the answer the program got, then what it did with it.
    void acknowledge_data()
    {
        QTest::addColumn<int>("status");
        QTest::newRow("read marker accepted") << 204;
        QTest::newRow("read marker refused") << 500;
        QTest::newRow("thread unknown to the service") << 404;
    }
    void acknowledge()
    {
        QFETCH(int, status);
        ServiceAppHarness h;
        openThread(h, chatThread(9, 2));
        seed(h.model).setChatThreads({chatThread(8, 1), chatThread(9, 2)});
        seed(h.model).setUnreadChat(3);
        // The accepted row scripts nothing and relies on the harness server answering 204 by
        // itself.
        if (status >= 400)
            h.server.on("POST", "/chat/threads/9/read", ScriptedReply::error(status, "x", "X"));
        QList<int> answers; // the statuses of the read markers' answers, as the program got them
        // acknowledgeChat() gives back no task or status, so the test listens to the network
        // manager to learn which answer really arrived. This keeps a row from passing on a status
        // other than its own.
        QObject::connect(
            &h.service.manager, &QNetworkAccessManager::finished, &h.service.manager,
            [&answers](QNetworkReply *reply) {
                if (reply->url().path().endsWith(QLatin1String("/read")))
                    answers << reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            });

        // Without a marker nothing happens.
        h.model.chatController().acknowledgeChat();
        // Handling the pending events gives a queued request the chance to go out; without this
        // the check for an empty log would prove nothing.
        QCoreApplication::processEvents();
        QVERIFY(h.sent().isEmpty());

        seed(h.model).setChatUnreadAnchor(101);
        h.model.chatController().acknowledgeChat();
        // The marker is gone as soon as the call returns, before the server has answered, so a
        // second call has nothing left to acknowledge.
        QCOMPARE(h.model.chat().chatUnreadAnchor(), std::nullopt);
        QTRY_COMPARE(answers, QList<int>{status});
        // The remaining count is 3 - 2 = 1. The wait is needed because the count and badge change
        // only after the answer, once control is back in the event loop.
        QTRY_COMPARE(h.app.badges, QList<qint64>{1});
        QCOMPARE(h.sent(), QStringList{QStringLiteral("POST /chat/threads/9/read")});
        QCOMPARE(h.model.chat().chatThreads(),
                 (QList<ChatThread>{chatThread(8, 1), chatThread(9, 0)}));
        QCOMPARE(h.model.chat().unreadChat(), 1);
        // The thread's notification is withdrawn by its tag, "chat-" followed by the thread id.
        QCOMPARE(h.app.notifier.removed, QStringList{QStringLiteral("chat-9")});

        // Signed out before the marker was sent: nothing is sent, nothing changes.
        h.server.clearRequests();
        seed(h.model).setChatUnreadAnchor(101);
        h.model.chatController().acknowledgeChat();
        // The wipe falls between the call and the event loop. The request is sent from a later
        // step, which must notice that the user is gone.
        seed(h.model).wipeLocal(std::nullopt);
        QCoreApplication::processEvents();
        QVERIFY(h.sent().isEmpty());
        // Still the single entry from before: the abandoned marker set no badge.
        QCOMPARE(h.app.badges, QList<qint64>{1});
    }

    // The older page overlaps what is shown. The view has messages 30 to 79 and the page brings 0
    // to 49, so 20 arrive twice and must be merged: 50 + 50 - 20 = 80.
    void loadOlderChat()
    {
        ServiceAppHarness h;
        openThread(h, chatThread(9));
        QList<ChatMessage> shown;
        for (int i = 30; i < 80; ++i)
            shown << message(i);
        seed(h.model).setChatMessages(shown);
        seed(h.model).setChatOffset(30);
        // The seeded numbers agree with each other: 30 messages before the window plus 50 in it
        // make 80.
        seed(h.model).setChatTotal(80);
        QList<ChatMessage> older;
        for (int i = 0; i < 50; ++i)
            older << message(i);
        h.server.on("GET", "/chat/threads/9/messages", messagesReply(older, 81, 0));
        h.run(h.model.chatController().loadOlderChat());
        // A full step back would give 30 - 50 = -20, so the requested offset stops at 0. Taking
        // the requests also empties the log for the last check.
        QCOMPARE(h.takeSent(),
                 QStringList{QStringLiteral("GET /chat/threads/9/messages?limit=50&offset=0")});
        QCOMPARE(h.model.chat().chatMessages().size(), 80);
        QCOMPARE(h.model.chat().chatMessages().first().id, 0);
        QCOMPARE(h.model.chat().chatMessages().last().id, 79);
        QCOMPARE(h.model.chat().chatOffset(), 0);
        // The total follows the reply, which counts one message more than was known before.
        QCOMPARE(h.model.chat().chatTotal(), 81);

        // At the start of the thread there is nothing older to ask for.
        h.run(h.model.chatController().loadOlderChat());
        // An offset of 0 means the window already starts at the first message, so the call ends
        // without a request.
        QVERIFY(h.sent().isEmpty());
    }

    void olderPageOfALeftThreadIsDropped()
    {
        ServiceAppHarness h;
        openThread(h, chatThread(9));
        // An offset above 0 is required, otherwise loadOlderChat() would have nothing to ask for
        // and the test would pass without a reply.
        seed(h.model).setChatOffset(10);
        auto task = h.model.chatController().loadOlderChat();
        // Another thread becomes open while the request is under way. The page that arrives must
        // not be put in front of message 500.
        seed(h.model).setOpenChat(chatThread(5));
        seed(h.model).setChatMessages({message(500)});
        h.run(std::move(task));
        QCOMPARE(idsOf(h.model.chat().chatMessages()), QList<std::int64_t>{500});
        QCOMPARE(h.model.chat().chatOffset(), 10);
    }

    void systemLine_data()
    {
        // A dash stands for an absent value, which keeps it apart from an empty text in the rows.
        QTest::addColumn<QString>("code");   // "-": none
        QTest::addColumn<QString>("target"); // "-": none
        QTest::addColumn<QString>("body");   // "-": none
        QTest::addColumn<QString>("expected");
        QTest::newRow("member added") << "member_added"
                                      << "Zoé"
                                      << "-"
                                      << "Ann Roy a ajouté Zoé";
        // An absent target is written as nothing, so the sentence ends with its space.
        QTest::newRow("added without target") << "member_added"
                                              << "-"
                                              << "-"
                                              << "Ann Roy a ajouté ";
        // The target is given but not used: someone who leaves acts on nobody else.
        QTest::newRow("member left") << "member_left"
                                     << "Zoé"
                                     << "-"
                                     << "Ann Roy a quitté le groupe";
        QTest::newRow("member removed") << "member_removed"
                                        << "Zoé"
                                        << "-"
                                        << "Ann Roy a retiré Zoé";
        // The group's new name travels in the target field. The quotation marks and the no-break
        // spaces inside them are written as escapes because the spaces would look like ordinary
        // ones.
        QTest::newRow("renamed") << "renamed"
                                 << "Projet"
                                 << "-"
                                 << "Ann Roy a renommé le groupe en \u00ab\u00a0Projet\u00a0\u00bb";
        // A code the app doesn't know falls back to the body, so a new kind of system message
        // still shows the text that came with it.
        QTest::newRow("unknown code") << "pinned"
                                      << "-"
                                      << "Épinglé"
                                      << "Épinglé";
        // With neither a known code nor a body the line is empty, not an error.
        QTest::newRow("unknown code, no body") << "pinned"
                                               << "-"
                                               << "-"
                                               << "";
        QTest::newRow("no code") << "-"
                                 << "-"
                                 << "hello"
                                 << "hello";
    }
    void systemLine()
    {
        QFETCH(QString, code);
        QFETCH(QString, target);
        QFETCH(QString, body);
        QFETCH(QString, expected);
        ServiceAppHarness h;
        const auto optional = [](const QString &text) {
            return text == QLatin1String("-") ? std::nullopt : std::optional<QString>(text);
        };
        ChatMessage m = message(1);
        m.kind = QStringLiteral("system");
        m.systemCode = optional(code);
        m.systemTargetName = optional(target);
        m.body = optional(body);
        QCOMPARE(h.model.chatController().systemLine(m), expected);
    }

    // ---- Actions ----

    void sendChecksTheFiles_data()
    {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QString>("refusal"); // empty: sent
        // These files break two rules at once, the number and the type. Expecting the refusal for
        // the number fixes the order of the checks: the count comes first.
        QStringList eleven;
        for (int i = 0; i < 11; ++i)
            eleven << QStringLiteral("f%1.exe").arg(i);
        QTest::newRow("eleven files") << eleven << "chat.tooManyFiles";
        QTest::newRow("type not allowed")
            << QStringList{QStringLiteral("report.exe")} << "chat.fileNotAllowed";
        QTest::newRow("no extension")
            << QStringList{QStringLiteral("README")} << "chat.fileNotAllowed";
        // Extensions are compared without regard to case, so JPG passes like jpg.
        QTest::newRow("extension in capitals")
            << QStringList{QStringLiteral("PHOTO.JPG")} << QString();
        // The extension is looked for after the last slash. The ".pdf" belongs to the directory
        // part, and "photo" has no extension of its own.
        QTest::newRow("extension of the last component")
            << QStringList{QStringLiteral("a.pdf/photo")} << "chat.fileNotAllowed";
    }
    void sendChecksTheFiles()
    {
        QFETCH(QStringList, names);
        QFETCH(QString, refusal);
        ServiceAppHarness h;
        openThread(h, chatThread(9));
        QList<MultipartFile> files;
        for (const QString &name : std::as_const(names))
            files << file(name);
        // The result is empty when the message was taken and otherwise holds the text to show the
        // user.
        const auto result = h.run(h.model.chatController().sendChat(QStringLiteral("hi"), files));
        if (refusal.isEmpty()) {
            QCOMPARE(result, std::nullopt);
            QCOMPARE(h.server.count("POST", "/chat/threads/9/messages"), 1);
        } else {
            QCOMPARE(result, std::optional<QString>(AppHarness::text(refusal.toLatin1())));
            // The files are checked before any traffic, even before the page that sending may read
            // first.
            QVERIFY(h.sent().isEmpty());
        }
    }

    void sendThenReloadThreadAndList_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("withBody");
        // A message may consist of files alone. The body part is then left out of the request
        // instead of being sent empty.
        QTest::newRow("file only") << QString() << false;
        // Three blanks are not empty, so they are sent unchanged; nothing trims the text.
        QTest::newRow("blanks are a body") << QStringLiteral("   ") << true;
    }
    void sendThenReloadThreadAndList()
    {
        QFETCH(QString, text);
        QFETCH(bool, withBody);
        ServiceAppHarness h;
        openThread(h, chatThread(9));
        QCOMPARE(h.run(h.model.chatController().sendChat(text, {file(QStringLiteral("a.pdf"))})),
                 std::nullopt);
        // Nothing of the thread known here: its page is read first, so that its copy is none of
        // the messages there.
        QCOMPARE(h.sent(), (QStringList{QStringLiteral("GET /chat/threads/9/messages?limit=50"),
                                        QStringLiteral("POST /chat/threads/9/messages"),
                                        QStringLiteral("GET /chat/threads/9/messages?limit=50"),
                                        QStringLiteral("GET /chat/threads?limit=200")}));
        // The second request is the send; the first one is the page read before it.
        const QByteArray body = h.server.requests().at(1).body;
        QCOMPARE(body.contains("name=\"body\""), withBody);
        // In a multipart request a blank line separates a part's headers from its content, so this
        // finds a part that is exactly three blanks.
        if (withBody)
            QVERIFY(body.contains("\r\n\r\n   \r\n"));
        QCOMPARE(h.model.chat().chatThreads().size(), 2);
    }

    void sendWithoutThreadOrRefused()
    {
        ServiceAppHarness h;
        // With no thread open there is nowhere to send to. The call returns without an error and
        // without a request.
        QCOMPARE(h.run(h.model.chatController().sendChat(QStringLiteral("hi"), {})), std::nullopt);
        QVERIFY(h.sent().isEmpty());

        openThread(h, chatThread(9));
        h.server.on("POST", "/chat/threads/9/messages",
                    ScriptedReply::error(403, "chat_disabled", "Off"));
        // Refused: it stays, failed, in its own thread; the composer lets it go. Chat is off.
        QCOMPARE(h.run(h.model.chatController().sendChat(QStringLiteral("hi"), {})), std::nullopt);
        QVERIFY(!h.model.session().chatOn());
        // After a refusal neither the page nor the list is read again, so there are two requests
        // instead of four.
        QCOMPARE(h.sent(), (QStringList{QStringLiteral("GET /chat/threads/9/messages?limit=50"),
                                        QStringLiteral("POST /chat/threads/9/messages")}));
        QCOMPARE(h.model.chat().chatOutbox().size(), 1);
        QVERIFY(h.model.chat().chatOutbox().first().failed());
        QCOMPARE(h.model.chat().chatOutbox().first().text, QStringLiteral("hi"));
    }

    void createGroupLeavesOutTheUser()
    {
        ServiceAppHarness h;
        seed(h.model).setProfile(profile());
        // The stored list is 10 old here so that the test can tell whether adding a group changes
        // its age.
        h.snapshot(QStringLiteral("chat-threads"), ChatThreadPageBox{std::nullopt, {chatThread(3)}},
                   10);
        seed(h.model).setChatThreads({chatThread(3)});
        QCOMPARE(
            h.run(h.model.chatController().createGroup(QStringLiteral("Projet "), {me, 9, me})),
            std::nullopt);
        const RecordedRequest create = h.server.requests().first();
        QCOMPARE(create.path, QByteArray("/chat/groups"));
        // The ids given are 4, 9 and 4. Both entries of the user are taken out, leaving only 9.
        QCOMPARE(create.json()[QLatin1String("member_ids")].toArray(), QJsonArray{9});
        // The title is sent as typed, with its trailing space.
        QCOMPARE(create.json()[QLatin1String("title")].toString(), QStringLiteral("Projet "));
        QCOMPARE(h.model.chat().openChat()->id, 15);
        QCOMPARE(h.server.count("GET", "/chat/threads"), 0);
        // The new group is listed at once, first, here and in the stored list (whose age stays).
        QCOMPARE(h.model.chat().chatThreads().size(), 2);
        QCOMPARE(h.model.chat().chatThreads().first().id, 15);
        const auto stored = h.stored<ChatThreadPageBox>(QStringLiteral("chat-threads"));
        QCOMPARE(stored->value.threads.size(), 2);
        QCOMPARE(stored->value.threads.first().id, 15);
        // The list was changed here, not read from the server, so its saved time must stay.
        // Renewing it would put off the next real reload.
        QCOMPARE(stored->savedAt, h.app.clock.now().addSecs(-10));

        h.server.on("POST", "/chat/groups", ScriptedReply::error(400, "bad", "Title needed"));
        QCOMPARE(h.run(h.model.chatController().createGroup(QString(), {9})),
                 std::optional<QString>(QStringLiteral("Title needed")));
        // The refused group leaves the previously created one open.
        QCOMPARE(h.model.chat().openChat()->id, 15);
    }

    void openDirect_data()
    {
        QTest::addColumn<bool>("fails");
        QTest::addColumn<bool>("listed");
        QTest::addColumn<qint64>("opened"); // -1: none
        QTest::addColumn<bool>("error");
        // The server returns thread 12, but the list already has thread 30 with peer 7, and the
        // listed one is preferred.
        QTest::newRow("opens the listed thread") << false << true << qint64(30) << false;
        QTest::newRow("opens the returned thread") << false << false << qint64(12) << false;
        // A refusal is not final: if the list has a direct thread with this colleague, it is
        // opened and no error is reported.
        QTest::newRow("refused but listed") << true << true << qint64(30) << false;
        // Only when the request is refused and the list has no match does the user get an error,
        // and then no thread is opened.
        QTest::newRow("refused, not listed") << true << false << qint64(-1) << true;
    }
    void openDirect()
    {
        QFETCH(bool, fails);
        QFETCH(bool, listed);
        QFETCH(qint64, opened);
        QFETCH(bool, error);
        ServiceAppHarness h;
        seed(h.model).setProfile(profile());
        if (fails)
            h.server.on("POST", "/chat/threads", ScriptedReply::error(409, "conflict", "Dup"));
        h.server.on("GET", "/chat/threads",
                    threadsReply(listed ? QList<ChatThread>{chatThread(1), direct(30, 7)}
                                        : QList<ChatThread>{chatThread(1)}));
        const auto result = h.run(h.model.chatController().openDirect(peer(7)));
        QCOMPARE(result.has_value(), error);
        QCOMPARE(h.model.chat().openChat() ? h.model.chat().openChat()->id : -1, opened);
        // The list is read exactly once in all four rows, including after a refusal, because it
        // may hold the thread to open.
        QCOMPARE(h.server.count("GET", "/chat/threads"), 1);
    }

    void openDirectToAColleagueOffTheApp()
    {
        ServiceAppHarness h;
        // A colleague without the app is refused from the peer's own data, so no request is
        // needed.
        QCOMPARE(h.run(h.model.chatController().openDirect(peer(7, false))),
                 std::optional<QString>(AppHarness::text("chat.notOnApp")));
        QVERIFY(h.sent().isEmpty());
    }

    void rename()
    {
        ServiceAppHarness h;
        openThread(h, chatThread(9));
        seed(h.model).setChatThreads({chatThread(8), chatThread(9)});
        QCOMPARE(h.run(h.model.chatController().renameChat(QStringLiteral("Projet"))),
                 std::nullopt);
        // The new title has to reach two copies, the open thread and its row in the list; the row
        // of thread 8 must stay as it was.
        QCOMPARE(h.model.chat().openChat()->title,
                 std::optional<QString>(QStringLiteral("Projet")));
        QCOMPARE(h.model.chat().chatThreads().at(1).title,
                 std::optional<QString>(QStringLiteral("Projet")));
        QCOMPARE(h.model.chat().chatThreads().at(0).title,
                 std::optional<QString>(QStringLiteral("T8")));
        // A rename that succeeds is followed by a reload of the page.
        QCOMPARE(h.sent(), (QStringList{QStringLiteral("PATCH /chat/threads/9"),
                                        QStringLiteral("GET /chat/threads/9/messages?limit=50")}));
        QCOMPARE(h.server.requests().first().json()[QLatin1String("title")].toString(),
                 QStringLiteral("Projet"));
    }

    // A refused title is reported and the old one stays.
    void refusedRenameKeepsTheTitle()
    {
        ServiceAppHarness h;
        openThread(h, chatThread(9));
        seed(h.model).setChatThreads({chatThread(9)});
        h.server.on("PATCH", "/chat/threads/9", ScriptedReply::error(400, "bad", "Too long"));
        // The server's own message is returned for a 400, and with no change made the page is not
        // read again.
        QCOMPARE(h.run(h.model.chatController().renameChat(QStringLiteral("X"))),
                 std::optional<QString>(QStringLiteral("Too long")));
        QCOMPARE(h.model.chat().openChat(), std::optional<ChatThread>(chatThread(9)));
        QCOMPARE(h.model.chat().chatThreads(), QList<ChatThread>{chatThread(9)});
        QCOMPARE(h.sent(), QStringList{QStringLiteral("PATCH /chat/threads/9")});
    }

    // A rename that ends after the user opened another thread does not retitle that one.
    void renameActsOnItsOwnThread()
    {
        ServiceAppHarness h;
        openThread(h, chatThread(9));
        seed(h.model).setChatThreads({chatThread(8), chatThread(9)});
        // The rename is started for thread 9 and thread 8 is opened before it ends. The id has to
        // be fixed at the start: the list row of 9 gets the title, the open thread 8 doesn't.
        auto task = h.model.chatController().renameChat(QStringLiteral("Projet"));
        seed(h.model).setOpenChat(chatThread(8));
        QCOMPARE(h.run(std::move(task)), std::nullopt);
        QCOMPARE(h.model.chat().openChat(), std::optional<ChatThread>(chatThread(8)));
        QCOMPARE(h.model.chat().chatThreads().at(1).title,
                 std::optional<QString>(QStringLiteral("Projet")));
    }

    void members()
    {
        ServiceAppHarness h;
        openThread(h, chatThread(9));
        // Peer 1 is in the list twice so that removal can be seen to take out every entry with
        // that id, not just the first.
        seed(h.model).setChatMembers({peer(1), peer(2), peer(1)});
        QCOMPARE(h.run(h.model.chatController().addMember(peer(3))), std::nullopt);
        QCOMPARE(h.model.chat().chatMembers(),
                 (QList<ChatPeer>{peer(1), peer(2), peer(1), peer(3)}));
        QCOMPARE(h.run(h.model.chatController().removeMember(peer(1))), std::nullopt);
        QCOMPARE(h.model.chat().chatMembers(), (QList<ChatPeer>{peer(2), peer(3)}));
        // Each change that succeeds is followed by a reload of the page, hence two requests per
        // call.
        QCOMPARE(h.sent(), (QStringList{QStringLiteral("POST /chat/threads/9/members"),
                                        QStringLiteral("GET /chat/threads/9/messages?limit=50"),
                                        QStringLiteral("DELETE /chat/threads/9/members/1"),
                                        QStringLiteral("GET /chat/threads/9/messages?limit=50")}));

        h.server.on("POST", "/chat/threads/9/members", ScriptedReply::error(500, "x", "X"));
        h.server.on("DELETE", "/chat/threads/9/members/2", ScriptedReply::error(500, "x", "X"));
        const auto failed = std::optional<QString>(AppHarness::text("errors.server"));
        QCOMPARE(h.run(h.model.chatController().addMember(peer(4))), failed);
        QCOMPARE(h.run(h.model.chatController().removeMember(peer(2))), failed);
        // The member list changes only after the server has agreed, so a failed add or removal
        // leaves nothing to undo.
        QCOMPARE(h.model.chat().chatMembers(), (QList<ChatPeer>{peer(2), peer(3)}));
    }

    void leave()
    {
        ServiceAppHarness h;
        // No profile is seeded yet. Leaving means removing oneself by id, so without a profile the
        // call ends with a general error and sends nothing.
        seed(h.model).setOpenChat(chatThread(9));
        QCOMPARE(h.run(h.model.chatController().leaveChat()),
                 std::optional<QString>(AppHarness::text("common.error")));
        QVERIFY(h.sent().isEmpty());

        openThread(h, chatThread(9));
        seed(h.model).setChatThreads({chatThread(8), chatThread(9)});
        seed(h.model).setChatMessages({message(1)});
        QCOMPARE(h.run(h.model.chatController().leaveChat()), std::nullopt);
        // The last part of the path is the user's own id, 4.
        QCOMPARE(h.sent(), QStringList{QStringLiteral("DELETE /chat/threads/9/members/4")});
        QCOMPARE(h.model.chat().openChat(), std::nullopt);
        QCOMPARE(h.model.chat().chatThreads(), QList<ChatThread>{chatThread(8)});
        // Leaving closes the thread but doesn't clear its messages. They stay in the model until
        // something replaces them, as opening another thread does.
        QCOMPARE(h.model.chat().chatMessages().size(), 1);

        // A refused leave changes nothing.
        seed(h.model).setOpenChat(chatThread(8));
        h.server.on("DELETE", "/chat/threads/8/members/4", ScriptedReply::error(500, "x", "X"));
        QCOMPARE(h.run(h.model.chatController().leaveChat()),
                 std::optional<QString>(AppHarness::text("errors.server")));
        QCOMPARE(h.model.chat().openChat(), std::optional<ChatThread>(chatThread(8)));
        QCOMPARE(h.model.chat().chatThreads(), QList<ChatThread>{chatThread(8)});
    }

    // Leaving or renaming a thread changes the stored list as well as the shown one: the list
    // read from its snapshot later shows the change, and the unread count and the launcher
    // badge follow a thread that was left.
    void leftOrRenamedThreadStaysSo_data()
    {
        QTest::addColumn<bool>("leave");
        QTest::addColumn<QList<ChatThread>>("listed");
        QTest::addColumn<qint64>("unread");
        // The renamed thread keeps its 3 unread messages, so the count stays 2 + 3 = 5. Leaving it
        // takes them away and leaves 2.
        ChatThread renamed = chatThread(9, 3);
        renamed.title = QStringLiteral("Projet");
        QTest::newRow("left") << true << QList<ChatThread>{chatThread(8, 2)} << qint64(2);
        QTest::newRow("renamed") << false << QList<ChatThread>{chatThread(8, 2), renamed}
                                 << qint64(5);
    }
    void leftOrRenamedThreadStaysSo()
    {
        QFETCH(bool, leave);
        QFETCH(QList<ChatThread>, listed);
        QFETCH(qint64, unread);
        ServiceAppHarness h;
        h.snapshot(QStringLiteral("chat-threads"),
                   ChatThreadPageBox{std::nullopt, {chatThread(8, 2), chatThread(9, 3)}});
        // This fills the list and the unread count from the store, so the change made next starts
        // from the same data in both places.
        h.run(h.model.chatController().reloadChatThreads(false)); // from the fresh snapshot
        QCOMPARE(h.model.chat().unreadChat(), 5);
        openThread(h, chatThread(9, 3));
        const std::optional<QString> refused =
            h.run(leave ? h.model.chatController().leaveChat()
                        : h.model.chatController().renameChat(QStringLiteral("Projet")));
        QCOMPARE(refused, std::nullopt);
        QCOMPARE(h.model.chat().chatThreads(), listed);
        QCOMPARE(h.model.chat().unreadChat(), unread);
        // The badge is checked only for leaving, since a rename doesn't change the count. The
        // fallback -1 makes an empty badge list fail the comparison instead of reading out of
        // range.
        if (leave)
            QCOMPARE(h.app.badges.value(h.app.badges.size() - 1, -1), unread);
        h.server.clearRequests();
        // Reading the list again from the store would undo a change that had been made only in the
        // model.
        h.run(h.model.chatController().reloadChatThreads(false));
        QVERIFY(h.sent().isEmpty()); // read from the snapshot, still fresh
        QCOMPARE(h.model.chat().chatThreads(), listed);
        QCOMPARE(h.model.chat().unreadChat(), unread);
        QCOMPARE(h.stored<ChatThreadPageBox>(QStringLiteral("chat-threads"))->value.threads,
                 listed);
    }

    // Leaving one thread never closes another the user opened meanwhile.
    void leavingAThreadKeepsTheOneNowOpen()
    {
        ServiceAppHarness h;
        openThread(h, chatThread(9));
        seed(h.model).setChatThreads({chatThread(8), chatThread(9)});
        // The request to leave 9 is under way when 8 is opened. When it ends, 9 goes from the
        // list, but the open thread may be closed only if it is still 9.
        auto task = h.model.chatController().leaveChat();
        seed(h.model).setOpenChat(chatThread(8));
        QCOMPARE(h.run(std::move(task)), std::nullopt);
        QCOMPARE(h.model.chat().openChat(), std::optional<ChatThread>(chatThread(8)));
        QCOMPARE(h.model.chat().chatThreads(), QList<ChatThread>{chatThread(8)});
    }

    // A reply that arrives after sign-out changes nothing.
    void replyAfterSignOut()
    {
        ServiceAppHarness h;
        seed(h.model).setProfile(profile());
        // Holding the reply lets the test choose the moment it arrives, which a fixed delay would
        // leave to timing.
        h.server.hold("GET", "/chat/threads/9/messages");
        auto task = h.model.chatController().openChatThread(chatThread(9, 1));
        // The request must have reached the server before signing out; otherwise the test would
        // cover a request that was never sent.
        QTRY_COMPARE(h.server.heldCount(), 1);
        QVERIFY(h.app.signOut());
        h.server.release();
        h.run(std::move(task));
        QVERIFY(h.model.chat().chatMessages().isEmpty());
        QVERIFY(h.model.chat().chatMembers().isEmpty());
        QCOMPARE(h.model.chat().chatUnreadAnchor(), std::nullopt);
        // The late reply must not be stored either, or chat data would be written back after the
        // sign-out.
        QVERIFY(!h.stored<ChatSnapshot>(QStringLiteral("chat-thread-9")));
        // The request for the members is absent: the opening stops once it finds the user signed
        // out.
        QCOMPARE(h.sent(), (QStringList{QStringLiteral("GET /chat/threads/9/messages?limit=50"),
                                        QStringLiteral("POST /auth/logout")}));
    }
};

// Provides a main with a core application only. The network and the awaited tasks need an event
// loop, but no test needs a window.
QTEST_GUILESS_MAIN(TestAppModelChat)
#include "tst_app_model_chat.moc"
