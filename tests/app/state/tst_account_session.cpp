// The account session: what ends with it (its tasks, its notifications, the account's part of the
// published state) and what outlives it.
#include "app_harness.h"
#include "fake_service.h"

#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

Conversation conversation(const char *contact)
{
    Conversation c;
    c.contact = QString::fromLatin1(contact);
    c.unreadCount = 1;
    return c;
}

} // namespace

class TestAccountSession : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The wipe ends the session: what was started for it is cancelled, what it posted is
    // withdrawn (once), and a blank session with another name takes its place.
    void wipeEndsTheSession()
    {
        AppHarness h;
        QPointer<AccountSession> ended(&seed(h.model).account());
        const QString name = ended->name();
        const CancelToken task = ended->task();
        ended->post(QStringLiteral("sms-+15145550100"), QStringLiteral("Ann"), QString(),
                    QStringLiteral("Bonjour"), {{QStringLiteral("kind"), QStringLiteral("sms")}});
        ended->post(QStringLiteral("chat-42"), QStringLiteral("Ventes"), QString(),
                    QStringLiteral("Salut"));
        ended->withdraw(QStringLiteral("chat-42")); // read before the sign-out
        QCOMPARE(h.notifier.posted.first().payload.value(QStringLiteral("session")), name);
        QCOMPARE(h.notifier.posted.first().payload.value(QStringLiteral("kind")),
                 QStringLiteral("sms"));
        h.notifier.removed.clear();

        QVERIFY(h.signOut());
        QVERIFY(!ended);
        QVERIFY(task->isCancelled());
        QCOMPARE(h.notifier.removed, QStringList{QStringLiteral("sms-+15145550100")});
        QVERIFY(seed(h.model).account().name() != name);
        QVERIFY(seed(h.model).account().notices().isEmpty());
    }

    // A sign-in starts a session of its own; a number from a "tel" link received while signed
    // out still waits for it.
    void signInStartsASession()
    {
        ServiceRig rig(false);
        AppHarness h(nullptr, rig.client.get());
        QPointer<AccountSession> before(&seed(h.model).account());
        // A call placed while signed out, which the engine never reported; a "tel" link that
        // waits for the SIP start.
        QCoro::waitFor(h.model.callController().placeCall(QStringLiteral("5145559999")));
        h.model.openURL(QStringLiteral("tel:5145550199"));
        h.sip.take();
        QCoro::waitFor(h.model.submitCode(QStringLiteral("abcde12345")));
        QVERIFY(!before);
        // The features' parts are the new session's own.
        QVERIFY(h.numberOfNewCall(QStringLiteral("x1")) != QStringLiteral("5145559999"));
        QTRY_COMPARE(h.sip.commands.filter(QStringLiteral("place ")),
                     QStringList{QStringLiteral("place 5145550199 false")});
    }

    // The account's answer to a restore that comes after a sign-out signs nobody in again.
    void restoreAnsweredAfterSignOut()
    {
        ServiceRig rig(true);
        AppHarness h(nullptr, rig.client.get());
        rig.server.hold("GET", "/me");
        auto launching = h.model.launch();
        QTRY_COMPARE(rig.server.heldCount(), 1);
        QVERIFY(h.signOut());
        rig.server.release();
        QCoro::waitFor(std::move(launching));
        QVERIFY(!h.model.session().signedIn());
        QCOMPARE(h.model.session().profile(), std::nullopt);
        QVERIFY(h.sip.commands.filter(QStringLiteral("register ")).isEmpty());
    }

    // The account's part of the published state goes back to its defaults, each changed
    // property announced once (a page's three properties share one notice), nothing announced
    // for what did not change, and what is not the account's (the network, the language, the
    // call window) kept.
    void endResetsTheAccountsPartOnce()
    {
        AppHarness h;
        AppModel &m = h.model;
        StateSeed s = seed(m);
        s.setSignedIn(true);
        s.setOnWifi(false);
        s.setCallWindowIsKey(true);
        m.settings().setPreference(LanguagePreference::En);
        m.session().setSection(SidebarItem::Chat);
        s.setConversations({conversation("+15145550100")});
        s.setThread({SMSMessage{}});
        s.setThreadOffset(50);
        s.setHideNumber(true);
        s.setListError(m.directory().contactsStatus(), QStringLiteral("En panne"));
        s.setListLoading(m.sms().conversationsStatus(), true);

        QSignalSpy signedIn(&m.session(), &SessionState::signedInChanged);
        QSignalSpy section(&m.session(), &SessionState::sectionChanged);
        QSignalSpy profile(&m.session(), &SessionState::profileChanged);
        QSignalSpy onWifi(&m.session(), &SessionState::onWifiChanged);
        QSignalSpy conversations(&m.sms(), &SmsState::conversationsChanged);
        QSignalSpy thread(&m.sms(), &SmsState::threadChanged);
        QSignalSpy templates(&m.sms(), &SmsState::templatesChanged);
        QSignalSpy hideNumber(&m.settings(), &SettingsState::hideNumberChanged);
        QSignalSpy preference(&m.settings(), &SettingsState::preferenceChanged);
        QSignalSpy key(&m.call(), &CallState::callWindowIsKeyChanged);
        QSignalSpy contactsError(&m.directory().contactsStatus(), &ListStatus::errorChanged);
        QSignalSpy conversationsLoading(&m.sms().conversationsStatus(),
                                        &ListStatus::loadingChanged);
        QSignalSpy callsError(&m.directory().callsStatus(), &ListStatus::errorChanged);

        QVERIFY(h.signOut());

        for (QSignalSpy *once : {&signedIn, &section, &conversations, &thread, &hideNumber,
                                 &contactsError, &conversationsLoading})
            QCOMPARE(once->count(), 1);
        for (QSignalSpy *never : {&profile, &onWifi, &templates, &preference, &key, &callsError})
            QCOMPARE(never->count(), 0);
        QVERIFY(!m.session().signedIn());
        QCOMPARE(m.session().section(), SidebarItem::Keypad);
        QVERIFY(m.sms().conversations().isEmpty());
        QVERIFY(m.sms().thread().isEmpty());
        QCOMPARE(m.sms().threadOffset(), 0);
        QVERIFY(!m.settings().hideNumber());
        QCOMPARE(m.directory().contactsStatus().error(), std::nullopt);
        QVERIFY(!m.sms().conversationsStatus().loading());
        QVERIFY(!m.session().onWifi());
        QVERIFY(m.call().callWindowIsKey());
        QCOMPARE(m.settings().preference(), LanguagePreference::En);
    }

    // At the program's end the account stays signed in: its notifications stay up.
    void programEndLeavesTheNotifications()
    {
        RecordingNotifier notifier;
        QTemporaryDir dir;
        QSettings defaults(dir.filePath(QStringLiteral("defaults.ini")), QSettings::IniFormat);
        {
            AppServices services;
            services.notifier = &notifier;
            services.defaults = &defaults;
            AppModel model(services);
            seed(model).account().post(QStringLiteral("sms-+15145550100"), QStringLiteral("Ann"),
                                       QString(), QStringLiteral("Bonjour"));
        }
        QCOMPARE(notifier.posted.size(), 1);
        QCOMPARE(notifier.removed, QStringList{});
    }
};

QTEST_GUILESS_MAIN(TestAccountSession)
#include "tst_account_session.moc"
