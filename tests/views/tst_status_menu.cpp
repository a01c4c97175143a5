// The tray menu and the main window's application menu, under the offscreen platform.
#include "app_harness.h"
#include "shell/app_menu.h"
#include "shell/main_window.h"
#include "shell/status_menu.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QMenu>
#include <QMenuBar>
#include <QSettings>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTest>

// Builds the tray menu and the main window against a harness model, drives them through model
// changes, triggered actions and key presses, then checks texts, visibility and callback counts.
// Tray tests each make their own Shell, while the window tests build a harness and window
// directly, so no counter or model state carries over between slots. Callbacks only count calls,
// which lets the quit paths run without ending the test process.
class TestStatusMenu : public QObject
{
    Q_OBJECT

    struct Shell {
        // The callbacks capture this, so a Shell has to stay where it was built; the tests keep it
        // as a plain local.
        Shell()
            : tray(h.model, {[this] { ++presented; }, [this] { ++activated; }, [this] { ++quits; }})
        {}
        // Declared ahead of the tray because members are built in this order and destroyed in
        // reverse: the model exists before the tray receives it and outlives it.
        AppHarness h;
        int presented = 0, activated = 0, quits = 0;
        StatusMenu tray;
    };

    static AccountProfile account()
    {
        AccountProfile profile;
        profile.name = QStringLiteral("Julie Tremblay");
        profile.extensionNumber = QStringLiteral("204");
        return profile;
    }

private Q_SLOTS:
    void itemsInOrder()
    {
        Shell s;
        const QList<QAction *> items = s.tray.menu()->actions();
        QCOMPARE(items.size(), 5);
        QCOMPARE(items[0], s.tray.statusItem());
        QVERIFY(!items[0]->isEnabled());
        QCOMPARE(items[1], s.tray.returnItem());
        QCOMPARE(items[2], s.tray.settingsItem());
        QVERIFY(items[3]->isSeparator());
        QCOMPARE(items[4], s.tray.quitItem());
        QCOMPARE(s.tray.settingsItem()->text(), AppHarness::text("common.settings"));
        QCOMPARE(s.tray.returnItem()->text(), AppHarness::text("call.returnToCall"));
        // A literal, unlike the two looked-up texts above, so it also pins French as the language
        // a fresh harness starts in.
        QCOMPARE(s.tray.quitItem()->text(), QStringLiteral("Quitter"));
        QCOMPARE(s.tray.statusItem()->text(), s.h.model.statusLine());
    }

    void labelAndStatusFollowTheSession()
    {
        Shell s;
        QCOMPARE(s.tray.label(), QString());
        seed(s.h.model).setProfile(account());
        // A profile alone must not reveal the extension: 204 is already in the model here, yet the
        // label stays empty until the session is signed in and online.
        QCOMPARE(s.tray.label(), QString()); // not signed in yet
        seed(s.h.model).setSignedIn(true);
        seed(s.h.model).setRegistration(Registration::Online);
        QCOMPARE(s.tray.label(), QStringLiteral("204"));
        QVERIFY(s.tray.icon()->toolTip().endsWith(QStringLiteral("204")));
        QCOMPARE(s.tray.statusItem()->text(), s.h.model.statusLine());
        QVERIFY(s.tray.statusItem()->text().contains(AppHarness::text("registration.registered")));
    }

    void returnItemOnlyWithALiveCall()
    {
        Shell s;
        QVERIFY(!s.tray.returnItem()->isVisible());
        LiveCall call;
        call.id = QStringLiteral("c1");
        call.phase = CallPhase::Active;
        // The menu already exists at this point, so the item has to react to the model change
        // rather than be decided once at construction.
        seed(s.h.model).setCalls({call});
        QVERIFY(s.tray.returnItem()->isVisible());
        s.tray.returnItem()->trigger();
        QCOMPARE(s.presented, 1);
    }

    void settingsAndQuit()
    {
        Shell s;
        s.tray.settingsItem()->trigger();
        // One trigger has two effects: the session moves to the settings section, and the second
        // callback asks for the window to come forward.
        QCOMPARE(s.h.model.session().section(), SidebarItem::Settings);
        QCOMPARE(s.activated, 1);
        s.tray.quitItem()->trigger();
        QCOMPARE(s.quits, 1);
    }

    void quitTextFollowsTheLanguage()
    {
        Shell s;
        seed(s.h.model).setLanguage(QStringLiteral("en"));
        // Emitted by hand, so the check doesn't depend on setLanguage announcing the change
        // itself.
        Q_EMIT s.h.model.textsChanged();
        QCOMPARE(s.tray.quitItem()->text(), QStringLiteral("Quit"));
    }

    void applicationMenu()
    {
        AppHarness h;
        QTemporaryDir dir;
        // A file in a fresh temporary folder keeps the user's own settings out of the test. The
        // folder is declared first, so it is removed only after QSettings has written and closed.
        QSettings frame(dir.filePath(QStringLiteral("frame.ini")), QSettings::IniFormat);
        MainWindow window(h.model, {}, SectionFactory::standard(), &frame);
        int activated = 0, quits = 0;
        AppMenu::install(window, h.model, {[&] { ++activated; }, [&] { ++quits; }});
        const QList<QAction *> menus = window.menuBar()->actions();
        QCOMPARE(menus.size(), 1);
        QMenu *menu = menus.first()->menu();
        // Looked up by object name, so reordering the menu is harmless but renaming an action's
        // object breaks the test.
        QAction *settings = menu->findChild<QAction *>(QStringLiteral("settings"));
        QAction *about = menu->findChild<QAction *>(QStringLiteral("about"));
        // QVERIFY returns from the slot on failure, which keeps the lines below from dereferencing
        // a null action.
        QVERIFY(settings && about);
        QCOMPARE(about->text(), AppHarness::text("settings.about"));
        QCOMPARE(settings->shortcut(), QKeySequence(QStringLiteral("Ctrl+,")));

        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(window.windowTitle(), QStringLiteral("Brivane Softphone"));
        QCOMPARE(window.minimumSize(), QSize(960, 640));
        // The settings file starts empty, so there is no stored frame to restore and this is the
        // default size.
        QCOMPARE(window.size(), QSize(1100, 720));
        // Real key events cover the shortcut's whole route, which needs the window shown first;
        // calling trigger() would bypass it.
        QTest::keyClick(&window, Qt::Key_Comma, Qt::ControlModifier);
        QCOMPARE(h.model.session().section(), SidebarItem::Settings);
        QCOMPARE(activated, 1);
        QTest::keyClick(&window, Qt::Key_Q, Qt::ControlModifier);
        QCOMPARE(quits, 1);

        // Resolves to a sibling of the executable's folder: a binary in /b/bin writes to
        // /b/screens.
        const QString screens =
            QCoreApplication::applicationDirPath() + QStringLiteral("/../screens");
        QDir().mkpath(screens);
        window.grab().save(screens + QStringLiteral("/shell-main_window-placeholder.png"));
    }

    // The program keeps running with its last window closed.
    void closingTheWindowDoesNotQuit()
    {
        // Applies to the whole application and isn't restored, so it stays in force for whatever
        // runs afterwards.
        QApplication::setQuitOnLastWindowClosed(false);
        AppHarness h;
        QTemporaryDir dir;
        QSettings frame(dir.filePath(QStringLiteral("frame.ini")), QSettings::IniFormat);
        MainWindow window(h.model, {}, SectionFactory::standard(), &frame);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        bool quit = false;
        connect(qApp, &QCoreApplication::aboutToQuit, this, [&] { quit = true; });
        window.close();
        QCoreApplication::processEvents();
        QVERIFY(!quit);
    }
};

// Creates the QApplication that widgets need, then runs the private slots in declaration order.
// The moc include follows because the Q_OBJECT class lives in a .cpp file.
QTEST_MAIN(TestStatusMenu)
#include "tst_status_menu.moc"
