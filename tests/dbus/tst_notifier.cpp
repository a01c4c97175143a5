/*
 * Drives FreedesktopNotifier against a fake notification server on the session bus and checks what
 * that server was asked to show or close. One server object is shared by the tests: it is
 * registered once, and its two records are emptied before each test. The notifier learns the
 * server's number for a key only from a later reply, so tests that depend on the number wait for
 * it, while others act before it can arrive and check that the notifier catches up.
 */
#include "config.h"
#include "fake_notification_server.h"
#include "platform/freedesktop_notifier.h"
#include "rules/unicode_text.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QTest>

class TestNotifier : public QObject
{
    Q_OBJECT
    FakeNotificationServer server;

    static void emitSignal(const QString &name, const QVariantList &arguments)
    {
        FakeNotificationServer::emitSignal(name, arguments);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(server.registerOnBus(), "the test needs a session bus (dbus-run-session)");
    }

    // Runs before each test function. The server's number counter is not reset here, so tests work
    // out numbers from server.next instead of expecting fixed ones.
    void init()
    {
        server.notified.clear();
        server.closed.clear();
    }

    void postReplaceAndRemove()
    {
        FreedesktopNotifier notifier;
        // The first argument is the key that later posts and removals refer to. The title goes out
        // as given, markup characters included, while the subtitle and the text are joined by a
        // newline into the body, where the ampersand is escaped.
        notifier.post(QStringLiteral("call-c1"), QStringLiteral("Ann <b>"),
                      QStringLiteral("514 555-0100"), QStringLiteral("Appel entrant & plus"));
        QTRY_COMPARE(server.notified.size(), 1);
        const auto first = server.notified[0];
        QCOMPARE(first.summary, QStringLiteral("Ann <b>"));
        QCOMPARE(first.body, QStringLiteral("514 555-0100\nAppel entrant &amp; plus"));
        // In the notification protocol a replaces number of 0 asks for a new notification.
        QCOMPARE(first.replaces, 0u);
        QTest::qWait(50); // lets the reply with the server's number come back
        notifier.post(QStringLiteral("call-c1"), QStringLiteral("Ann"), QString(),
                      QStringLiteral("again"));
        QTRY_COMPARE(server.notified.size(), 2);
        // The number from the first reply is now known for this key, so the second post names it
        // and takes the place of the first.
        QVERIFY(server.notified[1].replaces != 0);
        notifier.remove(QStringLiteral("call-c1"));
        QTRY_COMPARE(server.closed.size(), 1);
        QCOMPARE(server.closed[0], server.notified[1].replaces);
        notifier.remove(QStringLiteral("call-c1")); // already gone: nothing more
        notifier.remove(QStringLiteral("never-posted"));
        // Gives an unwanted close time to arrive. QTRY_COMPARE would not do here, as the count is
        // already 1 and it would pass at once.
        QTest::qWait(50);
        QCOMPARE(server.closed.size(), 1);
    }

    // A name or number of 10,000 characters from outside: the title and the subtitle line are
    // cut to 100 characters ending with an ellipsis; what fits stays whole.
    void longTitleIsShortened()
    {
        FreedesktopNotifier notifier;
        // Twelve characters as a reader counts them: nine for the name, a space, the joined emoji
        // as one, and a space. 10000 / 12 + 1 is 834 repeats, or 10,008 characters.
        const QString piece = QStringLiteral("Marie-\u00C8ve \U0001F469\u200D\U0001F4BB ");
        const QString name = piece.repeated(10000 / 12 + 1);
        const QString number = QString(10000, QLatin1Char('5'));
        notifier.post(QStringLiteral("call-c3"), name, number, QStringLiteral("Appel entrant"));
        const QString fits = QString(100, QLatin1Char('x'));
        notifier.post(QStringLiteral("call-c4"), fits, QString(), QString());
        QTRY_COMPARE(server.notified.size(), 2);
        const QString title = server.notified[0].summary;
        QCOMPARE(UnicodeText::characterCount(title), 100);
        QVERIFY(title.endsWith(QChar(0x2026)));
        // Without the ellipsis, 99 characters remain and must be an unaltered start of the name:
        // eight whole pieces make 96, then "Mar".
        QVERIFY(name.startsWith(title.chopped(1)));
        const QStringList body = server.notified[0].body.split(QLatin1Char('\n'));
        QCOMPARE(body, (QStringList{QString(99, QLatin1Char('5')) + QChar(0x2026),
                                    QStringLiteral("Appel entrant")}));
        // Exactly 100 characters is still within the limit, so no ellipsis is added.
        QCOMPARE(server.notified[1].summary, fits);
    }

    // Removed before the server even answered the post: closed once the number is known.
    void removeBeforeTheServerAnswers()
    {
        FreedesktopNotifier notifier;
        notifier.post(QStringLiteral("call-c2"), QStringLiteral("Bob"), QString(), QString());
        // Follows the post without a turn of the test's event loop in between, so the removal has
        // to be remembered until the reply brings the number to close.
        notifier.remove(QStringLiteral("call-c2"));
        QTRY_COMPARE(server.closed.size(), 1);
    }

    // Message notifications are instant messages of the program's desktop entry, with the
    // message sound and the default action; texts from other people arrive escaped.
    void messageHints()
    {
        FreedesktopNotifier notifier;
        notifier.post(QStringLiteral("sms-5145550100"), QStringLiteral("Ann"), QString(),
                      QStringLiteral("<b>5 > 3 & co</b>"),
                      {{QStringLiteral("kind"), QStringLiteral("sms")},
                       {QStringLiteral("target"), QStringLiteral("5145550100")}});
        notifier.post(QStringLiteral("call-c9"), QStringLiteral("Bob"), QString(), QString());
        QTRY_COMPARE(server.notified.size(), 2);
        const auto message = server.notified[0];
        QCOMPARE(message.body, QStringLiteral("&lt;b&gt;5 &gt; 3 &amp; co&lt;/b&gt;"));
        // Actions travel as a flat list of key and label pairs; here the key is "default" and its
        // label is empty.
        QCOMPARE(message.actions, (QStringList{QStringLiteral("default"), QString()}));
        QCOMPARE(message.hints.value(QStringLiteral("category")).toString(),
                 QStringLiteral("im.received"));
        QCOMPARE(message.hints.value(QStringLiteral("sound-name")).toString(),
                 QStringLiteral("message-new-instant"));
        QCOMPARE(message.hints.value(QStringLiteral("desktop-entry")).toString(),
                 Config::bundleIdentifier());
        // The second post has no payload of kind sms, so it must not be marked as an instant
        // message.
        QVERIFY(!server.notified[1].hints.contains(QStringLiteral("category")));
    }

    // A second post of one conversation that goes out before the first one's number came back
    // still replaces it: the older notification is closed once both numbers are known.
    void crossedPostsKeepOnlyTheNewest()
    {
        FreedesktopNotifier notifier;
        notifier.post(QStringLiteral("chat-42"), QStringLiteral("Équipe"), QString(),
                      QStringLiteral("un"));
        notifier.post(QStringLiteral("chat-42"), QStringLiteral("Équipe"), QString(),
                      QStringLiteral("deux"));
        QTRY_COMPARE(server.notified.size(), 2);
        QTRY_COMPARE(server.closed.size(), 1);
        // The server numbers its notifications in sequence and next is the number it would give
        // out now. If next is 7, the two posts got 5 and 6, so the first is next - 2.
        const uint first = server.next - 2;
        QCOMPARE(server.closed[0], first);
        notifier.remove(QStringLiteral("chat-42"));
        QTRY_COMPARE(server.closed.size(), 2);
        // The key now stands for the newer notification, so removing it closes that number and not
        // the older one again.
        QCOMPARE(server.closed[1], first + 1);
    }

    void clickDeliversThePayload()
    {
        FreedesktopNotifier notifier;
        QHash<QString, QString> received;
        notifier.onActivated = [&](const QHash<QString, QString> &payload) { received = payload; };
        notifier.post(QStringLiteral("sms-5145550100"), QStringLiteral("Ann"), QString(),
                      QStringLiteral("Salut"),
                      {{QStringLiteral("kind"), QStringLiteral("sms")},
                       {QStringLiteral("target"), QStringLiteral("5145550100")}});
        QTRY_COMPARE(server.notified.size(), 1);
        // The click below is matched by the server's number, so the reply carrying it must have
        // been handled first.
        QTest::qWait(50);
        const uint id = server.next - 1;
        // Of these three signals, only the last has both the number of the posted notification and
        // the default action.
        emitSignal(QStringLiteral("ActionInvoked"), {id + 1000, QStringLiteral("default")});
        emitSignal(QStringLiteral("ActionInvoked"), {id, QStringLiteral("other")});
        emitSignal(QStringLiteral("ActionInvoked"), {id, QStringLiteral("default")});
        QTRY_COMPARE(received.value(QStringLiteral("target")), QStringLiteral("5145550100"));
        QCOMPARE(received.value(QStringLiteral("kind")), QStringLiteral("sms"));
    }
};

QTEST_GUILESS_MAIN(TestNotifier)
#include "tst_notifier.moc"
