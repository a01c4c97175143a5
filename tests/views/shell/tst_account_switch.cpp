// The main window while one user signs out and another signs in on the same computer: before the
// second user's lists arrive, neither the sidebar nor the right side shows anything of the first.
#include "accounts_rig.h"
#include "chat/chat_thread_view.h"
#include "chat/chat_view.h"
#include "shell/main_window.h"
#include "view_test.h"

#include <QAbstractButton>
#include <QLabel>
#include <QListView>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

namespace {

using Account = AccountsRig::Account;

// findChildren also returns widgets that wait for deleteLater, so a replaced screen would still be
// found by the helpers below. processEvents alone leaves such deletions waiting when it is called
// outside an event loop, hence the explicit send first.
void flushDeletes()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

// Every text the window shows: labels, buttons and list rows that are visible.
QStringList shownTexts(QWidget &window)
{
    // Visibility is asked relative to the window, which leaves out hidden pages. List rows are
    // read from the model, so rows scrolled out of view count too, and so does the text given to
    // screen readers.
    QStringList texts;
    for (QLabel *label : window.findChildren<QLabel *>()) {
        if (label->isVisibleTo(&window))
            texts << label->text();
    }
    for (QAbstractButton *button : window.findChildren<QAbstractButton *>()) {
        if (button->isVisibleTo(&window))
            texts << button->text();
    }
    for (QListView *list : window.findChildren<QListView *>()) {
        if (!list->isVisibleTo(&window) || !list->model())
            continue;
        for (int row = 0; row < list->model()->rowCount(); ++row) {
            const QModelIndex index = list->model()->index(row, 0);
            texts << index.data(Qt::DisplayRole).toString()
                  << index.data(Qt::AccessibleTextRole).toString();
        }
    }
    // Empty texts go, so the result holds only what can be read or matched.
    texts.removeAll(QString());
    return texts;
}

// The row is looked up by section because its position depends on which sections are on. A role
// without a value also reads as 0 here.
qint64 badge(MainWindow &window, SidebarItem section)
{
    SidebarModel *rows = window.sidebar()->rows();
    return rows->index(rows->rowOf(section)).data(SidebarModel::BadgeRole).toLongLong();
}

// Null means that no chat view is on show, which the test uses as a result of its own after the
// second sign-in.
ChatView *shownChat(MainWindow &window)
{
    for (ChatView *view : window.findChildren<ChatView *>()) {
        if (view->isVisibleTo(&window))
            return view;
    }
    return nullptr;
}

} // namespace

class TestAccountSwitch : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { ViewTest::useTestFont(); }

    void secondUserSeesNothingOfTheFirst()
    {
        // The order matters at the end: locals go in reverse, so the window is destroyed before
        // the settings, the folder and the model it was given.
        AccountsRig r;
        QTemporaryDir dir;
        QSettings frame(dir.filePath(QStringLiteral("frame.ini")), QSettings::IniFormat);
        MainWindow window(r.model, {}, SectionFactory::standard(), &frame);
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        const Account julie = AccountsRig::first();
        const Account marc = AccountsRig::second();

        // Julie opens her group in Discussions.
        r.signIn(julie);
        r.model.session().setSection(SidebarItem::Chat);
        flushDeletes();
        r.run(r.model.chatController().openChatThread(r.model.chat().chatThreads().first()));
        ChatView *chat = shownChat(window);
        QVERIFY(chat);
        QTRY_VERIFY(chat->threadView()->isVisible());
        QCOMPARE(chat->threadView()->headerTitle()->text(), julie.threadTitle);
        QCOMPARE(badge(window, SidebarItem::Chat), julie.chatUnread);
        QCOMPARE(badge(window, SidebarItem::Messages), julie.smsUnread);
        ViewTest::settle();
        ViewTest::save(&window, QStringLiteral("shell-account-switch-first-user"));

        QVERIFY(r.signOut());
        flushDeletes();
        QVERIFY(window.onboarding());

        // Marc signs in; his chat threads are slow to come.
        r.takeSent();
        // The hold is set before the login starts; otherwise the reply could arrive before the
        // checks of the loading state. A held count of 1 then proves that the request for the
        // threads was really made and is waiting.
        r.answerAs(marc);
        r.server.hold("GET", "/chat/threads");
        auto signingIn = r.model.submitLogin(marc.username, QStringLiteral("pw"));
        QTRY_COMPARE(r.server.heldCount(), 1);
        flushDeletes();
        QVERIFY(window.split());
        // He opens on the keypad, wherever Julie was last, and goes to Discussions himself.
        QCOMPARE(r.model.session().section(), SidebarItem::Keypad);
        QVERIFY(!shownChat(window));
        r.model.session().setSection(SidebarItem::Chat);
        flushDeletes();
        chat = shownChat(window);
        QVERIFY(chat);
        QVERIFY(!chat->threadView()->isVisible());
        const QStringList texts = shownTexts(window);
        const QRegularExpression julies(QStringLiteral("%1|%2").arg(julie.threadTitle, julie.name));
        QCOMPARE(texts.filter(julies), QStringList{});
        QCOMPARE(badge(window, SidebarItem::Chat), 0);
        // Only the thread request is held back, so the Messages badge already has Marc's count
        // while the Chat badge must read 0 and not Julie's old number.
        QCOMPARE(badge(window, SidebarItem::Messages), marc.smsUnread);
        ViewTest::settle();
        ViewTest::save(&window, QStringLiteral("shell-account-switch-second-user-loading"));

        // His threads arrive: his group shows, and nothing named Julie's thread on the way.
        r.server.release();
        // The login was kept in a variable while the reply was held; it is run to its end only
        // after the release.
        r.run(std::move(signingIn));
        QTRY_COMPARE(chat->threadList()->model()->rowCount(), 1);
        QCOMPARE(badge(window, SidebarItem::Chat), marc.chatUnread);
        // The group after the id stops longer ids from matching: with id 7,
        // "/chat/threads/7/messages" and "/chat/threads/7?x" match, "/chat/threads/71" does not.
        const QRegularExpression julieThread(
            QStringLiteral("/chat/threads/%1(/|\\?|$)").arg(julie.threadID));
        QCOMPARE(r.takeSent().filter(julieThread), QStringList{});
        ViewTest::settle();
        ViewTest::save(&window, QStringLiteral("shell-account-switch-second-user"));
    }
};

QTEST_MAIN(TestAccountSwitch)
#include "tst_account_switch.moc"
