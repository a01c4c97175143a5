/*
 * Runs the app model against scripted server replies and checks two notices: the launcher badge
 * after launch, and the withdrawal of notifications once messages are read. Each test builds its
 * own harness and describes the account before launching, then compares the values that the
 * harness recorded.
 */
#include "service_app_harness.h"

#include <QTest>

class TestAppModelNotices : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void badgeCountsSMSAndChat_data()
    {
        // The rows cast to qint64 because QTest requires streamed values to have exactly the
        // column's type.
        QTest::addColumn<qint64>("sms");
        QTest::addColumn<qint64>("chat");
        QTest::newRow("none") << qint64(0) << qint64(0);
        QTest::newRow("one") << qint64(1) << qint64(0);
        QTest::newRow("many") << qint64(100) << qint64(50);
    }
    // Once the stored session has started, the launcher badge shows the unread SMS and chat
    // messages of the lists it loaded, together.
    void badgeCountsSMSAndChat()
    {
        QFETCH(qint64, sms);
        QFETCH(qint64, chat);
        ServiceAppHarness h;
        h.describeAccount(true, false, true);
        h.server.replace(
            "GET", "/sms/conversations",
            ScriptedReply::json(200, "{\"conversations\":[{\"contact\":\"+15145550199\","
                                     "\"last_message_type\":1,\"unread_count\":" +
                                         QByteArray::number(sms) + "}]}"));
        h.server.replace("GET", "/chat/threads",
                         ScriptedReply::json(200, "{\"threads\":[{\"id\":42,\"kind\":\"direct\","
                                                  "\"unread_count\":" +
                                                      QByteArray::number(chat) + "}]}"));
        h.run(h.model.launch());
        QCOMPARE(h.model.sms().unreadSMS(), sms);
        QCOMPARE(h.model.chat().unreadChat(), chat);
        QVERIFY(!h.app.badges.isEmpty());
        // Only the last badge counts; the "many" row expects 100 + 50 = 150.
        QCOMPARE(h.app.badges.last(), sms + chat);
    }

    // Reading a conversation or a thread withdraws its notification: the user opens each and
    // sees its unread messages.
    void readingWithdrawsThatNotification()
    {
        ServiceAppHarness h;
        h.describeAccount(true, false, true);
        h.run(h.model.launch());
        // Drops removals recorded during launch, so the sizes awaited below count only the two
        // reads.
        h.app.notifier.removed.clear();
        h.run(h.model.smsController().openThread(QStringLiteral("+15145550199")));
        h.model.smsController().acknowledgeSMS();
        // Waiting here, before the thread is opened, fixes the order compared at the end: SMS
        // first, then chat.
        QVERIFY(QTest::qWaitFor([&] { return h.app.notifier.removed.size() == 1; }, 10000));
        // This local list keeps the iterator valid through the later model calls, down to the last
        // comparison.
        const QList<ChatThread> threads = h.model.chat().chatThreads();
        const auto unread = std::find_if(threads.cbegin(), threads.cend(),
                                         [](const ChatThread &t) { return t.unreadCount > 0; });
        // Stops the test before an end iterator could be dereferenced.
        QVERIFY(unread != threads.cend());
        h.run(h.model.chatController().openChatThread(*unread));
        h.model.chatController().acknowledgeChat();
        QVERIFY(QTest::qWaitFor([&] { return h.app.notifier.removed.size() == 2; }, 10000));
        // The parentheses keep the commas inside the braces from splitting the macro's arguments.
        QCOMPARE(h.app.notifier.removed,
                 (QStringList{QStringLiteral("sms-+15145550199"),
                              QStringLiteral("chat-") + QString::number(unread->id)}));
    }
};

QTEST_GUILESS_MAIN(TestAppModelNotices)
#include "tst_app_model_notices.moc"
