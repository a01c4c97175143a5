#include "messages_rig.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <QUuid>

namespace {

const QString ann = QStringLiteral("+15145550199");
const QString bob = QStringLiteral("5145550111");

QJsonObject conversation(const QString &contact, qint64 unread, qint64 type = 1,
                         const QJsonValue &name = QJsonValue::Undefined,
                         const QJsonValue &last = QStringLiteral("Salut"))
{
    QJsonObject object{{QStringLiteral("contact"), contact},
                       {QStringLiteral("last_message_type"), type},
                       {QStringLiteral("unread_count"), unread}};
    if (!name.isUndefined())
        object.insert(QStringLiteral("contact_name"), name);
    if (!last.isUndefined())
        object.insert(QStringLiteral("last_message"), last);
    return object;
}

QJsonObject chatThread(qint64 id, qint64 unread, const QJsonValue &title = QJsonValue::Undefined,
                       const QJsonValue &peer = QJsonValue::Undefined,
                       const QString &last = QStringLiteral("Bonjour"))
{
    QJsonObject object{{QStringLiteral("id"), id},
                       {QStringLiteral("kind"), QStringLiteral("direct")},
                       {QStringLiteral("last_message"), last},
                       {QStringLiteral("last_message_at"), QStringLiteral("2026-03-01T11:00:00Z")},
                       {QStringLiteral("unread_count"), unread}};
    if (!title.isUndefined())
        object.insert(QStringLiteral("title"), title);
    if (!peer.isUndefined())
        object.insert(QStringLiteral("peer"),
                      QJsonObject{{QStringLiteral("id"), 7}, {QStringLiteral("name"), peer}});
    return object;
}

// The state object against the loopback service, started as the program starts a stored session:
// the account fetched, its lists loaded, then the inbox poll's loop.
struct InboxRig : MessagesRig {
    InboxRig()
    {
        answerConversations({});
        answerThreads({});
        // No scheduled message: the only sleep is the loop's own.
        server.replace("GET", "/sms/scheduled", ScriptedReply::json(200, "{\"jobs\":[]}"));
    }
    void answerConversations(const QList<QJsonObject> &list, int status = 200)
    {
        QJsonArray array;
        for (const QJsonObject &entry : list)
            array.append(entry);
        server.replace(
            "GET", "/sms/conversations",
            ScriptedReply::json(status,
                                QJsonDocument(QJsonObject{{QStringLiteral("conversations"), array}})
                                    .toJson(QJsonDocument::Compact)));
    }
    void answerThreads(const QList<QJsonObject> &list)
    {
        QJsonArray array;
        for (const QJsonObject &entry : list)
            array.append(entry);
        server.replace(
            "GET", "/chat/threads",
            ScriptedReply::json(200, QJsonDocument(QJsonObject{{QStringLiteral("threads"), array}})
                                         .toJson(QJsonDocument::Compact)));
    }
    // The program opens with the stored session of an account with SMS and chat as given: the
    // account is fetched, the lists load (as answered now), then the poll's loop sleeps beside
    // the session's other timers. What the start asked of the service is forgotten.
    void launch(bool sms = true, bool chat = true)
    {
        describeAccount(sms, false, chat);
        run(model.launch());
        resting = app.clock.pendingSleeps();
        takeSent();
    }
    // One tick of the loop: 30 s pass, the polls run, the loop sleeps again.
    bool tick()
    {
        app.clock.advance(30);
        return waitUntil([this] { return app.clock.pendingSleeps() == resting; });
    }
    // The sleeps of the started session at rest: the poll's loop among them.
    int resting = 0;
    QStringList postedIDs() const
    {
        QStringList ids;
        for (const auto &posted : app.notifier.posted)
            ids << posted.identifier;
        return ids;
    }
    static QList<Conversation> conversations(const QList<QJsonObject> &list)
    {
        QList<Conversation> result;
        for (const QJsonObject &entry : list)
            result << *Conversation::fromJson(entry);
        return result;
    }
};

} // namespace

class TestAppModelInbox : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void firstPollThirtySecondsAfterStartAndNoOverlap()
    {
        InboxRig r;
        r.launch();
        r.app.clock.advance(29.9);
        QCOMPARE(r.server.requests().size(), 0);

        r.server.hold("GET", "/sms/conversations");
        r.app.clock.advance(0.1);
        QVERIFY(MessagesRig::waitUntil([&] { return r.server.heldCount() == 1; }));
        // While the poll waits for its answer no other tick starts: the loop does not sleep.
        r.app.clock.advance(120);
        QCOMPARE(r.count("GET", "/sms/conversations"), 1);
        QCOMPARE(r.app.clock.pendingSleeps(), r.resting - 1);
        r.server.release();
        QVERIFY(MessagesRig::waitUntil([&] { return r.app.clock.pendingSleeps() == r.resting; }));
        QCOMPARE(r.count("GET", "/chat/threads"), 1);
        QCOMPARE(r.app.badges.last(), 0);
        QVERIFY(r.tick());
        QCOMPARE(r.count("GET", "/sms/conversations"), 2);
    }

    // Polls that bring the lists unchanged leave their snapshots' files alone; a change is
    // written at the next poll, and the lists read back as fresh as the last poll.
    void unchangedListsAreNotWrittenAgain()
    {
        InboxRig r;
        const QList<QJsonObject> list{conversation(ann, 1)};
        const QList<QJsonObject> threads{chatThread(5, 0, QStringLiteral("Team"))};
        r.answerConversations(list);
        r.answerThreads(threads);
        r.launch();
        const QString sms = QStringLiteral("sms-conversations");
        const QString chat = QStringLiteral("chat-threads");
        DiskCache &cache = r.app.cache;
        // Lists are written on the cache's worker.
        cache.waitForWorker();
        QCOMPARE(cache.fileWrites(sms), 1);
        QCOMPARE(cache.fileWrites(chat), 1);
        QVERIFY(r.tick());
        QVERIFY(r.tick());
        QCOMPARE(r.count("GET", "/sms/conversations"), 2);
        QCOMPARE(r.count("GET", "/chat/threads"), 2);
        cache.waitForWorker();
        QCOMPARE(cache.fileWrites(sms), 1);
        QCOMPARE(cache.fileWrites(chat), 1);
        QCOMPARE(cache.load<QList<Conversation>>(sms)->savedAt, r.app.clock.now());
        QCOMPARE(cache.load<ChatThreadPageBox>(chat)->savedAt, r.app.clock.now());

        r.answerConversations({conversation(ann, 2)});
        QVERIFY(r.tick());
        cache.waitForWorker();
        QCOMPARE(cache.fileWrites(sms), 2);
        QCOMPARE(cache.fileWrites(chat), 1);
        QCOMPARE(cache.load<QList<Conversation>>(sms)->value,
                 InboxRig::conversations({conversation(ann, 2)}));
    }

    // A reload of the thread list asked for before a poll, whose last page comes after the
    // poll's list: older than what the poll showed, it changes nothing shown or stored, and the
    // poll's news is announced once. (Identical requests in flight are shared by the client: the
    // reload's second page is what the poll cannot share.)
    void olderReloadAnsweredAfterThePollChangesNothing()
    {
        InboxRig r;
        const auto page = [](const QList<QJsonObject> &threads, bool more) {
            QJsonArray array;
            for (const QJsonObject &thread : threads)
                array.append(thread);
            return ScriptedReply::json(
                200, QJsonDocument(QJsonObject{{QStringLiteral("threads"), array},
                                               {QStringLiteral("has_more"), more}})
                         .toJson(QJsonDocument::Compact));
        };
        const auto unread = [&r] { return r.model.chat().chatThreads().value(0).unreadCount; };
        r.answerThreads({chatThread(42, 0), chatThread(41, 0)});
        r.launch(false, true);

        // The user's reload: its first page says one unread and more to come; its second page
        // waits.
        r.server.setHandler(
            [&page](const RecordedRequest &request) -> std::optional<ScriptedReply> {
                if (request.path == "/chat/threads" && request.query.contains("before_id"))
                    return page({chatThread(41, 0)}, false);
                return std::nullopt;
            });
        r.server.replace("GET", "/chat/threads", page({chatThread(42, 1)}, true));
        r.server.hold("GET", "/chat/threads");
        QCoro::Task<> reload = r.model.chatController().reloadChatThreads(true);
        QVERIFY(MessagesRig::waitUntil([&] { return r.server.heldCount() == 1; }));
        r.server.releaseOne(0);
        QVERIFY(MessagesRig::waitUntil([&] { return r.count("GET", "/chat/threads") == 2; }));
        QVERIFY(MessagesRig::waitUntil([&] { return r.server.heldCount() == 1; }));

        // The poll asks later, when the service holds two unread, and is answered first.
        r.server.replace("GET", "/chat/threads",
                         page({chatThread(42, 2), chatThread(41, 0)}, false));
        r.app.clock.advance(30);
        QVERIFY(MessagesRig::waitUntil([&] { return r.server.heldCount() == 2; }));
        r.server.releaseOne(1);
        QVERIFY(MessagesRig::waitUntil([&] { return r.app.clock.pendingSleeps() == r.resting; }));
        QCOMPARE(unread(), 2);
        QCOMPARE(r.postedIDs(), QStringList{"chat-42"});

        // The reload's last page comes last.
        r.server.release();
        r.run(std::move(reload));
        QCOMPARE(unread(), 2);
        QCOMPARE(r.model.chat().chatThreads().size(), 2);
        QCOMPARE(r.stored<ChatThreadPageBox>(QStringLiteral("chat-threads"))
                     ->value.threads.value(0)
                     .unreadCount,
                 2);
        QCOMPARE(r.model.chat().unreadChat(), 2);
        QCOMPARE(r.postedIDs(), QStringList{"chat-42"});
    }

    void channelsOffAreSkippedAndSignOutEndsTheLoop()
    {
        InboxRig r;
        r.launch(true, false);
        QVERIFY(r.tick());
        QCOMPARE(r.count("GET", "/sms/conversations"), 1);
        QCOMPARE(r.count("GET", "/chat/threads"), 0);
        QVERIFY(r.app.signOut());
        QVERIFY(MessagesRig::waitUntil([&] { return r.app.clock.pendingSleeps() == 0; }));
        r.app.clock.advance(60);
        QCOMPARE(r.count("GET", "/sms/conversations"), 1);
    }

    // An answer that arrives after sign-out belongs to nobody: nothing is published, stored or
    // announced, even when a new session has started meanwhile.
    void answerAfterSignOutIsDropped()
    {
        InboxRig r;
        r.launch();
        r.answerConversations({conversation(ann, 5)});
        r.server.hold("GET", "/sms/conversations");
        r.app.clock.advance(30);
        QVERIFY(MessagesRig::waitUntil([&] { return r.server.heldCount() == 1; }));
        QVERIFY(r.app.signOut());
        seed(r.model).setSignedIn(true);
        seed(r.model).setSmsOn(true);
        int finished = 0;
        QObject::connect(&r.service.manager, &QNetworkAccessManager::finished, &r.service.manager,
                         [&finished] { ++finished; });
        r.server.release();
        // The poll has seen its answer once the client has it.
        QVERIFY(MessagesRig::waitUntil([&] { return finished == 1; }));
        QVERIFY(r.model.sms().conversations().isEmpty());
        QVERIFY(r.app.notifier.posted.isEmpty());
        // The stored list is still the one the ended session loaded at its start.
        const auto stored = r.stored<QList<Conversation>>(QStringLiteral("sms-conversations"));
        QVERIFY(!stored || stored->value.isEmpty());
        QCOMPARE(r.app.clock.pendingSleeps(), 0); // the old loop is over
    }

    // Unread at start is never announced; a count above the seen one is; the seen counts follow
    // every answer, so a drop to 0 and a rise is news again, and so is a conversation that left
    // the list and came back.
    void newsRules()
    {
        InboxRig r;
        r.answerConversations({conversation(ann, 3)});
        r.launch();

        r.answerConversations({conversation(ann, 3), conversation(bob, 0)});
        QVERIFY(r.tick());
        QVERIFY(r.app.notifier.posted.isEmpty());

        r.answerConversations({conversation(ann, 4)});
        QVERIFY(r.tick());
        QCOMPARE(r.postedIDs(), QStringList{"sms-" + ann});
        QCOMPARE(r.model.sms().unreadSMS(), 4);
        QCOMPARE(r.app.badges.last(), 4);
        QCOMPARE(r.stored<QList<Conversation>>(QStringLiteral("sms-conversations"))->value.size(),
                 1);

        r.answerConversations({conversation(ann, 0)});
        QVERIFY(r.tick());
        r.answerConversations({conversation(ann, 1), conversation(bob, 2)});
        QVERIFY(r.tick());
        QCOMPARE(r.postedIDs(), (QStringList{"sms-" + ann, "sms-" + ann, "sms-" + bob}));
        QCOMPARE(r.app.badges.last(), 3);

        r.answerConversations({conversation(ann, 1)});
        QVERIFY(r.tick());
        r.answerConversations({conversation(ann, 1), conversation(bob, 1)});
        QVERIFY(r.tick());
        QCOMPARE(r.postedIDs().size(), 4);
        QCOMPARE(r.postedIDs().last(), "sms-" + bob);
    }

    // Unread messages waiting when the session starts are not news, also when the first load of
    // the list failed: the first list that comes then seeds the seen counts and announces
    // nothing; what comes after it is news as usual.
    void firstListSeedsWhenTheFirstLoadFailed_data()
    {
        QTest::addColumn<bool>("chat");
        QTest::addColumn<QString>("start");
        QTest::addColumn<bool>("firstAnnounced");
        for (const bool chat : {false, true}) {
            const char *kind = chat ? "chat" : "sms";
            QTest::addRow("%s: listed empty", kind) << chat << "empty" << true;
            QTest::addRow("%s: first load failed", kind) << chat << "failed" << false;
            QTest::addRow("%s: failed, listed before the poll", kind)
                << chat << "failed then listed" << true;
            // The connection closed without an answer: no list either.
            QTest::addRow("%s: first load lost", kind) << chat << "lost" << false;
        }
    }
    void firstListSeedsWhenTheFirstLoadFailed()
    {
        QFETCH(bool, chat);
        QFETCH(QString, start);
        QFETCH(bool, firstAnnounced);
        InboxRig r;
        const auto answer = [&](qint64 unread) {
            if (chat)
                r.answerThreads({chatThread(42, unread, QStringLiteral("Équipe"))});
            else
                r.answerConversations({conversation(ann, unread)});
        };
        const auto reload = [&] {
            r.run(chat ? r.model.chatController().reloadChatThreads(true)
                       : r.model.smsController().reloadConversations(true));
        };
        const QByteArray path = chat ? "/chat/threads" : "/sms/conversations";
        if (start == QLatin1String("lost")) {
            ScriptedReply lost;
            lost.drop = true;
            r.server.replace("GET", path, lost);
        } else if (start != QLatin1String("empty")) {
            r.server.replace("GET", path, ScriptedReply::error(500, "boom", "Down"));
        }
        r.launch(!chat, chat);
        if (start != QLatin1String("empty"))
            QVERIFY(chat ? r.model.chat().chatThreadsStatus().error()
                         : r.model.sms().conversationsStatus().error());
        if (start == QLatin1String("failed then listed")) {
            answer(0);
            reload();
        }
        // Days-old unread messages, or one that came after the list was seen.
        answer(3);
        QVERIFY(r.tick());
        QCOMPARE(r.app.notifier.posted.size(), firstAnnounced ? 1 : 0);
        QCOMPARE(chat ? r.model.chat().unreadChat() : r.model.sms().unreadSMS(), 3);
        // One more is news.
        answer(4);
        QVERIFY(r.tick());
        QCOMPARE(r.app.notifier.posted.size(), firstAnnounced ? 2 : 1);
        QCOMPARE(r.app.notifier.posted.last().identifier,
                 chat ? QStringLiteral("chat-42") : QStringLiteral("sms-") + ann);
    }

    void failedPollKeepsEverythingAndDisabledTurnsSMSOff()
    {
        InboxRig r;
        r.answerConversations({conversation(ann, 1)});
        r.launch();
        r.answerConversations({}, 500);
        QVERIFY(r.tick());
        QCOMPARE(r.model.sms().conversations().size(), 1);
        QVERIFY(r.app.notifier.posted.isEmpty());
        // Nor is the error of a poll shown: the next one may well succeed.
        QCOMPARE(r.model.sms().conversationsStatus().error(), std::nullopt);
        QVERIFY(r.model.session().smsOn());

        r.server.replace("GET", "/sms/conversations",
                         ScriptedReply::error(403, QStringLiteral("sms_disabled"), QString()));
        QVERIFY(r.tick());
        QVERIFY(!r.model.session().smsOn());
        QVERIFY(r.model.sms().conversations().isEmpty());
        QVERIFY(r.tick());
        QCOMPARE(r.count("GET", "/sms/conversations"), 2);
    }

    void smsNotificationTexts_data()
    {
        QTest::addColumn<QJsonObject>("entry");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("body");
        const QString newMessage = AppHarness::text("inbox.newMessage");
        const QString long200 = QString(200, QLatin1Char('a'));
        // 141 family emoji: each is one character of several UTF-16 units.
        QString families;
        for (int i = 0; i < 141; ++i)
            families += QStringLiteral("👨‍👩‍👧");
        QTest::newRow("name") << conversation(ann, 1, 1, QStringLiteral("Ann Roy")) << "Ann Roy"
                              << "Salut";
        QTest::newRow("empty name")
            << conversation("5145550111", 1, 1, QString()) << "(514) 555-0111"
            << "Salut";
        QTest::newRow("no name") << conversation("15145550111", 1) << "1 (514) 555-0111"
                                 << "Salut";
        QTest::newRow("sent by the user")
            << conversation(ann, 1, 0) << "1 (514) 555-0199" << newMessage;
        QTest::newRow("blanks") << conversation(ann, 1, 1, QJsonValue::Undefined, " \n\t ")
                                << "1 (514) 555-0199" << newMessage;
        QTest::newRow("absent") << conversation(ann, 1, 1, QJsonValue::Undefined,
                                                QJsonValue::Undefined)
                                << "1 (514) 555-0199" << newMessage;
        QTest::newRow("trimmed") << conversation(ann, 1, 1, QJsonValue::Undefined, "  a <b> & c\n")
                                 << "1 (514) 555-0199"
                                 << "a <b> & c";
        QTest::newRow("200 characters") << conversation(ann, 1, 1, QJsonValue::Undefined, long200)
                                        << "1 (514) 555-0199" << long200.left(140);
        QTest::newRow("140 of 141 emoji")
            << conversation(ann, 1, 1, QJsonValue::Undefined, families) << "1 (514) 555-0199"
            << families.left(families.size() / 141 * 140);
    }
    void smsNotificationTexts()
    {
        QFETCH(QJsonObject, entry);
        QFETCH(QString, title);
        QFETCH(QString, body);
        InboxRig r;
        r.launch();
        r.answerConversations({entry});
        QVERIFY(r.tick());
        QCOMPARE(r.app.notifier.posted.size(), 1);
        const auto &posted = r.app.notifier.posted[0];
        const QString contact = entry.value(QStringLiteral("contact")).toString();
        QCOMPARE(posted.identifier, "sms-" + contact);
        QCOMPARE(posted.title, title);
        QCOMPARE(posted.subtitle, QString());
        QCOMPARE(posted.body, body);
        const QHash<QString, QString> payload = posted.payload;
        QCOMPARE(payload.size(), 3);
        QCOMPARE(payload.value(QStringLiteral("kind")), QStringLiteral("sms"));
        QCOMPARE(payload.value(QStringLiteral("target")), contact);
        // It names the session signed in: tapped, it opens the conversation.
        r.run(r.model.openInbox(payload));
        QCOMPARE(r.app.activations, 1);
        QCOMPARE(r.model.sms().threadContact(), std::optional<QString>(contact));
    }

    void chatNotificationTexts_data()
    {
        QTest::addColumn<QJsonObject>("entry");
        QTest::addColumn<QString>("title");
        QTest::newRow("title") << chatThread(42, 1, QStringLiteral("Équipe"), QStringLiteral("Ann"))
                               << "Équipe";
        QTest::newRow("empty title") << chatThread(42, 1, QString(), QStringLiteral("Ann")) << "";
        QTest::newRow("peer") << chatThread(42, 1, QJsonValue::Undefined, QStringLiteral("Ann"))
                              << "Ann";
        QTest::newRow("neither") << chatThread(42, 1) << AppHarness::text("tabs.chat");
    }
    void chatNotificationTexts()
    {
        QFETCH(QJsonObject, entry);
        QFETCH(QString, title);
        InboxRig r;
        r.launch();
        r.answerThreads({entry});
        QVERIFY(r.tick());
        QCOMPARE(r.app.notifier.posted.size(), 1);
        const auto &posted = r.app.notifier.posted[0];
        QCOMPARE(posted.identifier, QStringLiteral("chat-42"));
        QCOMPARE(posted.title, title);
        QCOMPARE(posted.body, QStringLiteral("Bonjour"));
        const QHash<QString, QString> payload = posted.payload;
        QCOMPARE(payload.size(), 3);
        QCOMPARE(payload.value(QStringLiteral("kind")), QStringLiteral("chat"));
        QCOMPARE(payload.value(QStringLiteral("target")), QStringLiteral("42"));
        QCOMPARE(r.model.chat().unreadChat(), 1);
        QCOMPARE(r.app.badges.last(), 1);
        QVERIFY(r.stored<ChatThreadPageBox>(QStringLiteral("chat-threads")));
        // It names the session signed in: tapped, it opens the thread.
        r.run(r.model.openInbox(payload));
        QCOMPARE(r.app.activations, 1);
        QVERIFY(r.model.chat().openChat());
        QCOMPARE(r.model.chat().openChat()->id, 42);
    }

    // The SMS conversation on screen: reloaded and marked read instead of announced, as long as
    // the main window is in front; in another section, or behind a closed or minimised window,
    // it is announced and left alone.
    void openSMSConversation_data()
    {
        QTest::addColumn<SidebarItem>("section");
        QTest::addColumn<bool>("window");
        QTest::addColumn<bool>("seen");
        QTest::newRow("shown") << SidebarItem::Messages << true << true;
        QTest::newRow("other section") << SidebarItem::Keypad << true << false;
        QTest::newRow("window hidden") << SidebarItem::Messages << false << false;
    }
    void openSMSConversation()
    {
        QFETCH(SidebarItem, section);
        QFETCH(bool, window);
        QFETCH(bool, seen);
        InboxRig r;
        r.answerMessages(ann, MessagesRig::page({MessagesRig::message("m1", 1, false)}, 1, 0));
        seed(r.model).setThreadContact(ann);
        r.model.session().setSection(section);
        r.app.windowShowing = window;
        r.launch();
        r.answerConversations({conversation(ann, 2), conversation(bob, 1)});
        r.takeSent();
        QVERIFY(r.tick());
        const QStringList sent = r.sent();
        if (seen) {
            QCOMPARE(r.postedIDs(), QStringList{"sms-" + bob});
            QVERIFY(sent.contains("POST /sms/read"));
            QVERIFY(sent.filter("GET /sms/messages").size() == 1);
            QCOMPARE(r.model.sms().unreadSMS(), 1);
            QCOMPARE(r.app.badges.last(), 1);
            QCOMPARE(r.app.notifier.removed, QStringList{"sms-" + ann});
            // What was marked read counts as read: one message more is news.
            r.app.windowShowing = false;
            r.answerConversations({conversation(ann, 1), conversation(bob, 1)});
            QVERIFY(r.tick());
            QCOMPARE(r.postedIDs(), (QStringList{"sms-" + bob, "sms-" + ann}));
        } else {
            QCOMPARE(r.postedIDs(), (QStringList{"sms-" + ann, "sms-" + bob}));
            QVERIFY(!sent.contains("POST /sms/read"));
            QVERIFY(sent.filter("GET /sms/messages").isEmpty());
            QCOMPARE(r.model.sms().unreadSMS(), 3);
            QCOMPARE(r.app.badges.last(), 3);
        }
    }

    // The open chat thread: marked read in the chat section with the window in front; only
    // reloaded (anchor set, still unread) in another section; announced too behind a closed or
    // minimised window.
    void openChatThread_data()
    {
        QTest::addColumn<SidebarItem>("section");
        QTest::addColumn<bool>("window");
        QTest::addColumn<bool>("markedRead");
        QTest::addColumn<bool>("announced");
        QTest::newRow("shown") << SidebarItem::Chat << true << true << false;
        QTest::newRow("other section") << SidebarItem::Keypad << true << false << false;
        QTest::newRow("window hidden") << SidebarItem::Chat << false << false << true;
    }
    void openChatThread()
    {
        QFETCH(SidebarItem, section);
        QFETCH(bool, window);
        QFETCH(bool, markedRead);
        QFETCH(bool, announced);
        InboxRig r;
        ChatThread open;
        open.id = 42;
        seed(r.model).setOpenChat(open);
        r.model.session().setSection(section);
        r.app.windowShowing = window;
        r.launch(false, true);
        r.answerThreads({chatThread(42, 2)});
        QVERIFY(r.tick());
        QCOMPARE(r.count("GET", "/chat/threads/42/messages"), 1);
        QCOMPARE(r.count("POST", "/chat/threads/42/read"), markedRead ? 1 : 0);
        QCOMPARE(r.postedIDs(), announced ? QStringList{"chat-42"} : QStringList());
        QCOMPARE(r.model.chat().unreadChat(), markedRead ? 0 : 2);
        QCOMPARE(r.app.badges.last(), markedRead ? 0 : 2);
        if (markedRead)
            QCOMPARE(r.app.notifier.removed, QStringList{"chat-42"});
        else
            QVERIFY(r.model.chat().chatUnreadAnchor().has_value());
        // Marked read, the thread counts as read: one message is news again; left unread, it
        // is not before a third.
        r.app.windowShowing = false;
        r.answerThreads({chatThread(42, 1)});
        const qsizetype posted = r.postedIDs().size();
        QVERIFY(r.tick());
        QCOMPARE(r.postedIDs().size(), posted + (markedRead ? 1 : 0));
    }

    void chatDisabledTurnsChatOff()
    {
        InboxRig r;
        r.launch();
        r.server.replace("GET", "/chat/threads",
                         ScriptedReply::error(403, QStringLiteral("chat_disabled"), QString()));
        QVERIFY(r.tick());
        QVERIFY(!r.model.session().chatOn());
        QVERIFY(r.tick());
        QCOMPARE(r.count("GET", "/chat/threads"), 1);
    }

    void tapRouting_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("session");
        QTest::addColumn<SidebarItem>("section");
        QTest::addColumn<QString>("opened");
        QTest::newRow("sms") << "sms" << ann << "own" << SidebarItem::Messages << ann;
        QTest::newRow("chat") << "chat"
                              << "43"
                              << "own" << SidebarItem::Chat << "43";
        QTest::newRow("chat with sign") << "chat"
                                        << "+43"
                                        << "own" << SidebarItem::Chat << "43";
        QTest::newRow("chat not listed") << "chat"
                                         << "44"
                                         << "own" << SidebarItem::Chat << "";
        QTest::newRow("chat not a number") << "chat"
                                           << "4x"
                                           << "own" << SidebarItem::Chat << "";
        QTest::newRow("chat blank") << "chat"
                                    << " 43"
                                    << "own" << SidebarItem::Chat << "";
        QTest::newRow("chat too large") << "chat"
                                        << "99999999999999999999"
                                        << "own" << SidebarItem::Chat << "";
        QTest::newRow("other kind") << "call"
                                    << "43"
                                    << "own" << SidebarItem::Keypad << "";
        // Posted by a session that ended, or by none: nothing comes forward, nothing opens.
        QTest::newRow("sms of another session")
            << "sms" << ann << "another" << SidebarItem::Keypad << "";
        QTest::newRow("chat of another session") << "chat"
                                                 << "43"
                                                 << "another" << SidebarItem::Keypad << "";
        QTest::newRow("sms of no session") << "sms" << ann << "" << SidebarItem::Keypad << "";
    }
    void tapRouting()
    {
        QFETCH(QString, kind);
        QFETCH(QString, target);
        QFETCH(QString, session);
        QFETCH(SidebarItem, section);
        QFETCH(QString, opened);
        InboxRig r;
        r.answerThreads({chatThread(43, 0)});
        r.launch();
        // A notification this session posted, with the kind and target of the row.
        r.answerConversations({conversation(bob, 1)});
        QVERIFY(r.tick());
        QCOMPARE(r.app.notifier.posted.size(), 1);
        QHash<QString, QString> payload = r.app.notifier.posted[0].payload;
        payload.insert(QStringLiteral("kind"), kind);
        payload.insert(QStringLiteral("target"), target);
        if (session == QLatin1String("another"))
            payload.insert(QStringLiteral("session"), QUuid::createUuid().toString());
        else if (session.isEmpty())
            payload.remove(QStringLiteral("session"));
        r.run(r.model.openInbox(payload));
        QCOMPARE(r.app.activations, session == QLatin1String("own") ? 1 : 0);
        QCOMPARE(r.model.session().section(), section);
        if (kind == "sms")
            QCOMPARE(r.model.sms().threadContact(),
                     opened.isEmpty() ? std::nullopt : std::optional<QString>(opened));
        else
            QCOMPARE(r.model.chat().openChat() ? QString::number(r.model.chat().openChat()->id)
                                               : QString(),
                     opened);
    }
};

QTEST_GUILESS_MAIN(TestAppModelInbox)
#include "tst_app_model_inbox.moc"
