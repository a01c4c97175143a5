// Two users of one company signing in one after the other on the same computer: nothing of the
// first session reaches the second, neither in what the state object publishes nor in what it
// sends to the service.
#include "accounts_rig.h"
#include "app_delegate.h"

#include <QRegularExpression>
#include <QTest>

namespace {

using Account = AccountsRig::Account;

// What the state object still holds of this account, by name.
QStringList leftovers(AccountsRig &r, const Account &a)
{
    AppModel &m = r.model;
    QStringList found;
    const auto note = [&found](bool left, const char *what) {
        if (left)
            found << QString::fromLatin1(what);
    };
    note(m.chat().openChat().has_value(), "open chat thread");
    note(!m.chat().chatMembers().isEmpty(), "chat members");
    note(m.chat().chatUnreadAnchor().has_value(), "chat unread marker");
    note(!m.chat().chatMessages().isEmpty() || m.chat().chatTotal() != 0 ||
             m.chat().chatOffset() != 0,
         "chat messages");
    note(std::any_of(m.chat().chatThreads().begin(), m.chat().chatThreads().end(),
                     [&a](const ChatThread &t) { return t.id == a.threadID; }),
         "chat thread list");
    note(m.chat().unreadChat() == a.chatUnread, "unread chat count");
    note(m.sms().threadContact().has_value(), "open SMS conversation");
    note(!m.sms().thread().isEmpty() || m.sms().threadTotal() != 0 || m.sms().threadOffset() != 0,
         "SMS messages");
    note(m.sms().smsUnreadAnchor().has_value(), "SMS unread marker");
    note(!m.sms().draft().isEmpty() || m.sms().attachment().has_value() ||
             !m.sms().optimistic().isEmpty(),
         "SMS being written");
    note(std::any_of(m.sms().conversations().begin(), m.sms().conversations().end(),
                     [&a](const Conversation &c) { return c.contact == a.contact; }),
         "SMS conversation list");
    note(m.sms().unreadSMS() == a.smsUnread, "unread SMS count");
    note(m.session().smsDID() == a.did, "SMS number");
    note(m.voicemail().playingVoicemail().has_value(), "voicemail playing");
    note(!m.call().dial().isEmpty() || r.app.defaults.contains(QStringLiteral("lastDialed")),
         "numbers dialled");
    note(!m.directory().contactQuery().isEmpty(), "search text");
    note(!m.directory().sipStates().isEmpty(), "line states");
    return found;
}

// The requests that name something of this account: its chat thread, its SMS conversation.
QStringList naming(const QStringList &requests, const Account &a)
{
    const QRegularExpression thread(QStringLiteral("/chat/threads/%1(/|\\?|$)").arg(a.threadID));
    const QString digits = a.contact.mid(1);
    QStringList found;
    for (const QString &request : requests) {
        if (thread.match(request).hasMatch() || request.contains(digits))
            found << request;
    }
    return found;
}

} // namespace

class TestAppModelAccounts : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void nothingOfOneSessionReachesTheNext()
    {
        AccountsRig r;
        AppModel &m = r.model;
        const Account julie = AccountsRig::first();
        const Account marc = AccountsRig::second();

        // Julie works: her group and an SMS conversation open, a message being written, a number
        // dialled, a search typed, line states seen, a voicemail playing.
        r.signIn(julie);
        QCOMPARE(m.session().profile()->name, julie.name);
        QCOMPARE(m.chat().unreadChat(), julie.chatUnread);
        QCOMPARE(m.sms().unreadSMS(), julie.smsUnread);
        m.session().setSection(SidebarItem::Chat);
        r.run(m.chatController().openChatThread(m.chat().chatThreads().first()));
        r.run(m.smsController().openThread(julie.contact));
        m.sms().setDraft(QStringLiteral("À demain"));
        r.run(m.callController().placeCall(QStringLiteral("2125550100")));
        m.call().setDial(QStringLiteral("514"));
        m.directory().setContactQuery(QStringLiteral("Dupuis"));
        seed(m).setSipStates({{QStringLiteral("201"), QStringLiteral("busy")}});
        r.server.replace("GET", "/audio/7", ScriptedReply{200, "RIFF-audio", {}});
        Voicemail voicemail;
        voicemail.id = FlexID(QStringLiteral("7"));
        voicemail.audioURL = r.server.baseURL().toString() + QStringLiteral("/audio/7");
        r.run(m.voicemailController().playVoicemail(voicemail));
        QCOMPARE(m.voicemail().playingVoicemail(), std::optional<QString>(QStringLiteral("7")));
        // Everything the check looks at is there.
        QCOMPARE(
            leftovers(r, julie),
            (QStringList{"open chat thread", "chat members", "chat unread marker", "chat messages",
                         "chat thread list", "unread chat count", "open SMS conversation",
                         "SMS messages", "SMS unread marker", "SMS being written",
                         "SMS conversation list", "unread SMS count", "SMS number",
                         "voicemail playing", "numbers dialled", "search text", "line states"}));

        QVERIFY(r.signOut());
        QCOMPARE(leftovers(r, julie), QStringList{});
        QCOMPARE(r.app.audio.mid(2),
                 (QStringList{QStringLiteral("stop vm-7"), QStringLiteral("release vm-7")}));
        QCOMPARE(r.app.badges.last(), 0);

        // Marc signs in; his chat threads are slow to come.
        r.takeSent();
        r.app.badges.clear();
        r.answerAs(marc);
        r.server.hold("GET", "/chat/threads");
        auto signingIn = m.submitLogin(marc.username, QStringLiteral("pw"));
        QTRY_COMPARE(r.server.heldCount(), 1);
        QCOMPARE(m.session().profile()->name, marc.name);
        QCOMPARE(leftovers(r, julie), QStringList{});
        // Meanwhile the screens may read the open thread, send in it and reload what is shown:
        // nothing of Julie's goes out.
        m.chatController().acknowledgeChat();
        QCOMPARE(r.run(m.chatController().sendChat(QStringLiteral("Bonjour"), {})), std::nullopt);
        auto reloading = m.refreshVisible(); // joins the thread list's request in flight
        r.server.release();
        r.run(std::move(signingIn));
        r.run(std::move(reloading));

        QCOMPARE(m.chat().unreadChat(), marc.chatUnread);
        QCOMPARE(m.sms().unreadSMS(), marc.smsUnread);
        const QStringList sent = r.takeSent();
        QVERIFY2(
            !sent.filter(QRegularExpression(QStringLiteral("^GET /chat/threads\\b"))).isEmpty(),
            qPrintable(sent.join(u'\n')));
        QCOMPARE(naming(sent, julie), QStringList{});
        // The badge showed only Marc's counts.
        for (const qint64 count : std::as_const(r.app.badges))
            QVERIFY2(count <= marc.chatUnread + marc.smsUnread, qPrintable(QString::number(count)));
    }

    // The message notifications of an account go with it: sign-out withdraws them, and one
    // clicked after another account signed in opens nothing and sends nothing.
    void notificationOfASignedOutAccount()
    {
        AccountsRig r;
        AppModel &m = r.model;
        AppDelegate delegate(m, r.app.sip, r.app.clock);
        const Account julie = AccountsRig::first();
        const Account marc = AccountsRig::second();
        r.signIn(julie);
        // New messages for Julie, in her conversation and her group: the inbox poll announces
        // them.
        Account more = julie;
        more.smsUnread += 2;
        more.chatUnread += 1;
        r.answerAs(more);
        r.app.clock.advance(30);
        QTRY_COMPARE(r.app.notifier.posted.size(), 2);
        QStringList posted;
        for (const RecordingNotifier::Posted &notice : std::as_const(r.app.notifier.posted))
            posted << notice.identifier;
        posted.sort();
        QCOMPARE(posted, (QStringList{QStringLiteral("chat-%1").arg(julie.threadID),
                                      QStringLiteral("sms-") + julie.contact}));

        QVERIFY(r.signOut());
        QStringList removed = r.app.notifier.removed;
        removed.sort();
        QCOMPARE(removed, posted);

        r.signIn(marc);
        r.takeSent();
        const int activations = r.app.activations;
        for (const RecordingNotifier::Posted &notice : std::as_const(r.app.notifier.posted))
            delegate.notificationTapped(notice.payload);
        QCoreApplication::sendPostedEvents();
        r.run(m.directoryController().reloadContacts(
            true)); // a whole exchange with the service after the clicks
        QCOMPARE(r.app.activations, activations);
        QCOMPARE(m.session().section(), SidebarItem::Keypad);
        QCOMPARE(m.sms().threadContact(), std::nullopt);
        QCOMPARE(m.chat().openChat(), std::nullopt);
        QCOMPARE(naming(r.takeSent(), julie), QStringList{});
    }

    // The next account opens in the keypad, wherever the one before was last.
    void nextAccountOpensOnTheKeypad_data()
    {
        QTest::addColumn<SidebarItem>("left");
        QTest::newRow("chat") << SidebarItem::Chat;
        QTest::newRow("messages") << SidebarItem::Messages;
        QTest::newRow("contacts") << SidebarItem::Contacts;
        QTest::newRow("settings") << SidebarItem::Settings;
    }
    void nextAccountOpensOnTheKeypad()
    {
        QFETCH(SidebarItem, left);
        AccountsRig r;
        r.signIn(AccountsRig::first());
        r.model.session().setSection(left);
        QVERIFY(r.signOut());
        r.signIn(AccountsRig::second());
        QCOMPARE(r.model.session().profile()->name, AccountsRig::second().name);
        QCOMPARE(r.model.session().section(), SidebarItem::Keypad);
    }
};

QTEST_GUILESS_MAIN(TestAppModelAccounts)
#include "tst_app_model_accounts.moc"
