// The main window under the offscreen platform: sidebar, detail screens, observers, the pill and
// the remembered frame.
#include "app_harness.h"
#include "calls/call_window.h"
#include "calls/call_window_presenter.h"
#include "kit/components.h"
#include "kit/confirm_dialog.h"
#include "kit/theme.h"
#include "shell/app_menu.h"
#include "shell/main_window.h"
#include "shell/return_pill.h"
#include "shell/sidebar.h"
#include "shell/status_menu.h"
#include "shell/window_frame.h"
#include "view_test.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QListView>
#include <QPushButton>
#include <QSettings>
#include <QShortcut>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The extension 204 set here is what the footer test looks for in the status line.
AccountProfile account()
{
    AccountProfile profile;
    profile.name = QStringLiteral("Julie Tremblay");
    profile.extensionNumber = QStringLiteral("204");
    return profile;
}

// The phase must be a raw value CallPhases knows, since value() throws on an empty optional.
// Without a start time the call has no running time to show.
LiveCall call(const QString &phase, std::optional<QDateTime> started = std::nullopt)
{
    LiveCall c;
    c.id = QStringLiteral("c1");
    c.number = QStringLiteral("5145550199");
    c.phase = CallPhases::fromRawValue(phase).value();
    c.started = started;
    return c;
}

// Deletions asked for with deleteLater are carried out here, so that a QPointer to a replaced
// screen turns null. They are sent by hand because processEvents leaves them waiting when no event
// loop runs.
void flushDeletes()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

// A signed-in state object and a window over it, its frame kept in a private file.
struct Shell {
    // The model is seeded before the window is built, so the window opens on the split view with
    // all eight sidebar rows and no onboarding. The first window action only counts its calls in
    // presented. Its lambda holds this, so a Shell must stay where it was built. Pass show as
    // false when something has to be put in before the window appears.
    explicit Shell(SectionFactory factory = SectionFactory::standard(), bool show = true)
    {
        seed(h.model).setSignedIn(true);
        seed(h.model).setProfile(account());
        seed(h.model).setRegistration(Registration::Online);
        seed(h.model).setSmsOn(true);
        seed(h.model).setChatOn(true);
        window = std::make_unique<MainWindow>(h.model, MainWindow::Actions{[this] { ++presented; }},
                                              std::move(factory), &frame);
        if (show) {
            window->show();
            window->activateWindow();
            if (!QTest::qWaitForWindowActive(window.get()))
                qWarning("window not active");
        }
    }
    // Reads the sections from the sidebar's model in row order, so a comparison checks both which
    // rows exist and how they are ordered.
    QList<SidebarItem> rows() const
    {
        QList<SidebarItem> items;
        SidebarModel *model = window->sidebar()->rows();
        for (int i = 0; i < model->rowCount(); ++i)
            items << model->section(i);
        return items;
    }
    // The row rectangle is in sidebar coordinates and the click goes to the list's viewport, hence
    // the mapping. A failed QVERIFY leaves only this helper; the calling test runs on, though it
    // is marked as failed.
    void clickRow(SidebarItem section)
    {
        Sidebar *sidebar = window->sidebar();
        const QRect row = sidebar->rowRect(section);
        QVERIFY(!row.isEmpty());
        // Near the right end of the row: the empty space selects too.
        const QPoint at = sidebar->list()->viewport()->mapFrom(
            sidebar, QPoint(row.right() - 12, row.center().y()));
        QTest::mouseClick(sidebar->list()->viewport(), Qt::LeftButton, {}, at);
    }

    // The window comes last so that it is destroyed first: it refers to the harness's model and to
    // the frame settings, and the settings file lies in the temporary folder. Moving it above them
    // would leave it with dangling references while it closes.
    AppHarness h;
    QTemporaryDir dir;
    QSettings frame{dir.filePath(QStringLiteral("frame.ini")), QSettings::IniFormat};
    int presented = 0;
    std::unique_ptr<MainWindow> window;
};

} // namespace

// Each test builds its own harness, window and frame file, so no saved size or section carries
// over to the next one. A slot ending in _data supplies the rows for the test of the same name,
// which runs once per row.
class TestMainWindow : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { ViewTest::useTestFont(); }

    void onboardingWhileSignedOut()
    {
        AppHarness h;
        QTemporaryDir dir;
        QSettings frame(dir.filePath(QStringLiteral("f.ini")), QSettings::IniFormat);
        MainWindow window(h.model, {}, SectionFactory::standard(), &frame);
        QVERIFY(window.onboarding());
        QVERIFY(!window.split());
        // The window gives up its pointer at once, but the view itself lives until the deferred
        // deletion runs. The QPointer tells the two moments apart: still set after the sign-in,
        // null after the flush.
        QPointer<OnboardingView> onboarding = window.onboarding();
        seed(h.model).setSignedIn(true);
        QVERIFY(!window.onboarding());
        QVERIFY(onboarding && !onboarding->isVisible()); // goes after the current handler
        flushDeletes();
        QVERIFY(!onboarding);
        QVERIFY(window.split());
        QVERIFY(window.sidebar());
        // Signing out goes the whole way back: the split view is gone and onboarding is there
        // again in the same window.
        seed(h.model).setSignedIn(false);
        flushDeletes();
        QVERIFY(window.onboarding());
        QVERIFY(!window.split());
    }

    // The two switches govern one row each, Messages and Chat. The other six rows keep their order
    // in every case, so the list has eight, seven or six rows.
    void sidebarRows_data()
    {
        QTest::addColumn<bool>("sms");
        QTest::addColumn<bool>("chat");
        QTest::addColumn<QList<SidebarItem>>("rows");
        using S = SidebarItem;
        QTest::newRow("both") << true << true
                              << QList<S>{S::Extensions, S::Recents,  S::Keypad,     S::Messages,
                                          S::Chat,       S::Contacts, S::Microphone, S::Settings};
        QTest::newRow("no sms") << false << true
                                << QList<S>{S::Extensions, S::Recents,    S::Keypad,  S::Chat,
                                            S::Contacts,   S::Microphone, S::Settings};
        QTest::newRow("no chat") << true << false
                                 << QList<S>{S::Extensions, S::Recents,    S::Keypad,  S::Messages,
                                             S::Contacts,   S::Microphone, S::Settings};
        QTest::newRow("neither") << false << false
                                 << QList<S>{S::Extensions, S::Recents,    S::Keypad,
                                             S::Contacts,   S::Microphone, S::Settings};
    }
    void sidebarRows()
    {
        QFETCH(bool, sms);
        QFETCH(bool, chat);
        QFETCH(QList<SidebarItem>, rows);
        // The shell starts with both sections on, so the cases that turn one off change the rows
        // of a sidebar that already exists.
        Shell s;
        seed(s.h.model).setSmsOn(sms);
        seed(s.h.model).setChatOn(chat);
        QCOMPARE(s.rows(), rows);
        SidebarModel *model = s.window->sidebar()->rows();
        for (int i = 0; i < rows.size(); ++i)
            QCOMPARE(model->index(i).data(Qt::DisplayRole).toString(), Sidebar::title(rows.at(i)));
        QCOMPARE(model->index(0).data(Qt::DisplayRole).toString(),
                 AppHarness::text("tabs.extensions"));
    }

    // The negative case separates the stored value from the painted one: the model hands out -2
    // unchanged through BadgeRole, while the row must be painted as if there were no badge.
    void badges_data()
    {
        QTest::addColumn<qint64>("sms");
        QTest::addColumn<qint64>("chat");
        QTest::newRow("none") << qint64(0) << qint64(0);
        QTest::newRow("twelve messages") << qint64(12) << qint64(0);
        QTest::newRow("chat only") << qint64(0) << qint64(3);
        QTest::newRow("negative shows nothing") << qint64(-2) << qint64(7);
    }
    void badges()
    {
        QFETCH(qint64, sms);
        QFETCH(qint64, chat);
        Shell s;
        SidebarModel *model = s.window->sidebar()->rows();
        QSignalSpy changed(model, &QAbstractItemModel::dataChanged);
        // A model reset makes a view drop its selection and current row, so a new count has to
        // arrive as a change of data. The spy is in place before the counts are set.
        QSignalSpy reset(model, &QAbstractItemModel::modelReset);
        seed(s.h.model).setUnreadSMS(sms);
        seed(s.h.model).setUnreadChat(chat);
        QCOMPARE(reset.count(), 0); // badge changes keep the rows
        for (int i = 0; i < model->rowCount(); ++i) {
            const SidebarItem section = model->section(i);
            // Only Messages and Chat carry a count; any other section must read 0 whatever the two
            // numbers are.
            const qint64 expected = section == SidebarItem::Messages ? sms
                                    : section == SidebarItem::Chat   ? chat
                                                                     : 0;
            QCOMPARE(model->index(i).data(SidebarModel::BadgeRole).toLongLong(), expected);
        }
        // The badge is painted in the secondary colour right of the title; no badge leaves the
        // end of the row empty.
        const QImage image = s.window->sidebar()->grab().toImage();
        // Looks at a strip 22 pixels wide near the end of the row. For a row whose right edge is
        // 219 it covers columns 189 to 210, and 4 pixels are left out above and below. The strip's
        // first pixel serves as background, and one pixel of another colour counts as ink. Row
        // coordinates can be used on the image directly because main sets a device pixel ratio of
        // 1.
        const auto inkAtEnd = [&](SidebarItem section) {
            const QRect row = s.window->sidebar()->rowRect(section);
            const QRect end(row.right() - 30, row.top() + 4, 22, row.height() - 8);
            const QColor background = image.pixelColor(end.topLeft());
            for (int y = end.top(); y <= end.bottom(); ++y)
                for (int x = end.left(); x <= end.right(); ++x)
                    if (image.pixelColor(x, y) != background)
                        return true;
            return false;
        };
        QCOMPARE(inkAtEnd(SidebarItem::Messages), sms > 0);
        QCOMPARE(inkAtEnd(SidebarItem::Chat), chat > 0);
        // Contacts has no badge in any case, so it shows that the strip is empty when nothing is
        // painted there, and that ink elsewhere comes from the badge.
        QVERIFY(!inkAtEnd(SidebarItem::Contacts));
        if (sms == 12)
            ViewTest::save(s.window.get(), QStringLiteral("shell-main-window-badges"));
    }

    void selectedRowIsFilled()
    {
        Shell s;
        s.h.model.session().setSection(SidebarItem::Recents);
        const QImage image = s.window->sidebar()->grab().toImage();
        const QRect selected = s.window->sidebar()->rowRect(SidebarItem::Recents);
        const QRect other = s.window->sidebar()->rowRect(SidebarItem::Contacts);
        // Both probes lie 20 pixels from the right edge, in rows without a badge, so they hit the
        // row's fill and not its title.
        const QPoint probe(selected.right() - 20, selected.center().y());
        const QPoint otherProbe(other.right() - 20, other.center().y());
        QColor accent = s.window->palette().color(QPalette::Highlight);
        const QColor filled = image.pixelColor(probe);
        const QColor plain = image.pixelColor(otherProbe);
        QVERIFY(filled != plain);
        // The accent at 0.18 over the window: closer to the accent's hue than the plain row.
        QVERIFY(filled.blue() - filled.red() > plain.blue() - plain.red());
        // With both sections on, row 0 is Extensions and row 1 is Recents, the selected one. The
        // selection is also announced to screen readers, and only on its own row.
        QCOMPARE(s.window->sidebar()->rows()->index(1).data(Qt::AccessibleDescriptionRole),
                 QVariant(QStringLiteral("selected")));
        QCOMPARE(s.window->sidebar()->rows()->index(0).data(Qt::AccessibleDescriptionRole),
                 QVariant(QString()));
        Q_UNUSED(accent);
    }

    void footer()
    {
        Shell s;
        Sidebar *sidebar = s.window->sidebar();
        QCOMPARE(sidebar->footerText()->text(), s.h.model.statusLine());
        QVERIFY(sidebar->footerText()->text().contains(QStringLiteral("204")));
        QCOMPARE(sidebar->footerText()->textFormat(), Qt::PlainText);
        QCOMPARE(StatusDot::color(Registration::Online), QColor(52, 199, 89));
        // The registration changes while the window is open, so the next comparison shows that the
        // footer follows the model and is not just filled once.
        seed(s.h.model).setRegistration(Registration::Failed);
        QCOMPARE(sidebar->footerText()->text(), s.h.model.statusLine());
        // Below the list, full width, padded 12.
        QVERIFY(sidebar->footer()->geometry().top() >= sidebar->list()->geometry().bottom());
        QCOMPARE(sidebar->footerDot()->geometry().left(), 12);
        QVERIFY(sidebar->width() >= Sidebar::minimumWidth &&
                sidebar->width() <= Sidebar::maximumWidth);

        // A name too long for the line gives way first: the extension and the state stay whole,
        // on one line, and the tooltip holds the whole line.
        seed(s.h.model).setRegistration(Registration::Online);
        AccountProfile longer = account();
        longer.name = QStringLiteral("Marie-Ève Bouchard-Lefebvre de la Durantaye");
        seed(s.h.model).setProfile(longer);
        StatusLineLabel *line = sidebar->footerText();
        QCOMPARE(line->text(), s.h.model.statusLine());
        // This is the tail that must survive when the name is cut, with the middle dots and spaces
        // as the status line writes them. The label's text stays the full line; only shownText is
        // shortened.
        const QString rest =
            QStringLiteral(" \u00B7 204 \u00B7 ") + AppHarness::text("registration.registered");
        // The cut depends on the width the label gets from the layout, so the check is retried
        // until it holds. On failure the message prints the text that was shown.
        QTRY_VERIFY2(line->shownText().endsWith(rest), qPrintable(line->shownText()));
        QVERIFY(line->shownText().startsWith(QStringLiteral("Marie")));
        QVERIFY(line->shownText().contains(QChar(0x2026)));
        QVERIFY(QFontMetricsF(line->font()).horizontalAdvance(line->shownText()) <=
                line->contentsRect().width());
        // One line of the font is the exact height allowed, so a label that wrapped the long name
        // would fail here.
        QCOMPARE(line->height(), QFontMetrics(line->font()).height());
        QVERIFY(line->toolTip().contains(longer.name));
        ViewTest::save(sidebar, QStringLiteral("shell-sidebar-long-name"));
        // A line that fits shows whole, without a tooltip.
        AccountProfile shorter = account();
        shorter.name = QStringLiteral("Jo Roy");
        seed(s.h.model).setProfile(shorter);
        QCOMPARE(line->shownText(), s.h.model.statusLine());
        QVERIFY(line->toolTip().isEmpty());
    }

    void detailRebuiltOnlyOnChange()
    {
        Shell s;
        // The QPointer follows the first screen without owning it, so the test can see both that
        // it is kept and, later, that it is destroyed.
        QPointer<QWidget> first = s.window->detail();
        QVERIFY(first);
        QCOMPARE(s.window->detailTitle()->text(), AppHarness::text("tabs.keypad"));
        // Two errors are planted: the banner for operations, which a change of section must clear,
        // and the error of the calls list, which must outlast it.
        seed(s.h.model).setListBanner(QStringLiteral("old"));
        seed(s.h.model).setListError(s.h.model.directory().callsStatus(), QStringLiteral("old"));
        QSignalSpy sections(&s.h.model.session(), &SessionState::sectionChanged);

        // The row already selected: nothing happens.
        s.clickRow(SidebarItem::Keypad);
        flushDeletes();
        // Clicking the current row must not even announce a change, since that would rebuild the
        // screen and lose whatever state it holds.
        QCOMPARE(sections.count(), 0);
        QCOMPARE(s.window->detail(), first.data());
        QCOMPARE(s.h.model.session().listBanner(), std::optional<QString>(QStringLiteral("old")));

        s.clickRow(SidebarItem::Contacts);
        QCOMPARE(s.h.model.session().section(), SidebarItem::Contacts);
        // The error line of operations goes; a list of another section keeps its own error until
        // its own next load succeeds.
        QCOMPARE(s.h.model.session().listBanner(), std::nullopt);
        QCOMPARE(s.h.model.directory().callsStatus().error(),
                 std::optional<QString>(QStringLiteral("old")));
        // Compared before the flush, while the old screen still exists, so a new screen cannot
        // happen to sit at the same address.
        QVERIFY(s.window->detail() != first.data());
        QCOMPARE(s.window->detailTitle()->text(), AppHarness::text("tabs.contacts"));
        flushDeletes();
        QVERIFY(!first); // the old screen is gone

        // Coming back builds a fresh screen.
        QPointer<QWidget> contacts = s.window->detail();
        // Leaves and returns with no event processing in between. The Contacts screen must still
        // be replaced, not brought back, so the pointer to the old one is null after the flush.
        s.h.model.session().setSection(SidebarItem::Keypad);
        s.h.model.session().setSection(SidebarItem::Contacts);
        flushDeletes();
        QVERIFY(!contacts);
        QVERIFY(s.window->detail());
        ViewTest::save(s.window.get(), QStringLiteral("shell-main-window-contacts"));
    }

    void keyboardMovesBetweenSections()
    {
        Shell s;
        QListView *list = s.window->sidebar()->list();
        list->setFocus();
        // The section follows the arrow keys without Enter. From Keypad, Down leads to Messages;
        // two steps up from there pass Keypad and end on Recents.
        QTest::keyClick(list, Qt::Key_Down);
        QCOMPARE(s.h.model.session().section(), SidebarItem::Messages);
        QTest::keyClick(list, Qt::Key_Up);
        QTest::keyClick(list, Qt::Key_Up);
        QCOMPARE(s.h.model.session().section(), SidebarItem::Recents);
        s.h.model.session().setSection(SidebarItem::Settings);
        QTest::keyClick(list, Qt::Key_Down); // the last row stays
        QCOMPARE(s.h.model.session().section(), SidebarItem::Settings);
    }

    // The current section is outlined while the sidebar has the focus from the keyboard (Tab, or
    // a key pressed after a click), not after a click alone nor without the focus.
    void keyboardFocusIsShown_data()
    {
        // The reason is a Qt::FocusReason stored as an int, so that -1 can stand for a list
        // without the focus.
        QTest::addColumn<int>("reason");
        QTest::addColumn<bool>("keyPressed");
        QTest::addColumn<bool>("outlined");
        QTest::newRow("tab") << int(Qt::TabFocusReason) << false << true;
        QTest::newRow("click") << int(Qt::MouseFocusReason) << false << false;
        QTest::newRow("click then a key") << int(Qt::MouseFocusReason) << true << true;
        QTest::newRow("no focus") << -1 << false << false;
    }
    void keyboardFocusIsShown()
    {
        QFETCH(int, reason);
        QFETCH(bool, keyPressed);
        QFETCH(bool, outlined);
        Shell s;
        Sidebar *sidebar = s.window->sidebar();
        QListView *list = sidebar->list();
        if (reason >= 0)
            list->setFocus(Qt::FocusReason(reason));
        else
            s.window->setFocus();
        // Focus may reach the list a little later, so the test waits for it before it presses a
        // key or takes the picture.
        QTRY_COMPARE(list->hasFocus(), reason >= 0);
        // Shift is a key press that leaves the current row where it is, so only the outline can
        // change, not the section.
        if (keyPressed)
            QTest::keyClick(list, Qt::Key_Shift);
        const QRect row = sidebar->rowRect(s.h.model.session().section());
        const QImage image = sidebar->grab().toImage();
        // On the left edge of the selected row's rounded fill.
        const QColor edge = image.pixelColor(row.left() + 5, row.center().y());
        const QColor accent = Theme::accent(sidebar->palette());
        // Each colour channel may differ by up to 39, as an edge pixel can be blended with the
        // fill around it. A plain selected fill has to fall outside that range for the cases
        // without an outline to pass.
        const bool isAccent = std::abs(edge.red() - accent.red()) < 40 &&
                              std::abs(edge.green() - accent.green()) < 40 &&
                              std::abs(edge.blue() - accent.blue()) < 40;
        QVERIFY2(isAccent == outlined, qPrintable(edge.name()));
        // Spaces in the row's tag become hyphens, so "click then a key" is saved as
        // shell-sidebar-focus-click-then-a-key.
        ViewTest::save(sidebar, QStringLiteral("shell-sidebar-focus-") +
                                    QString::fromLatin1(QTest::currentDataTag())
                                        .replace(QLatin1Char(' '), QLatin1Char('-')));
    }

    // The list banner is cleared before the new screen is built, and the screen's builder runs
    // once per change.
    void sectionObserverOrder()
    {
        // One entry is added per build: the size gives the number of builds, and the entry gives
        // the banner as the builder saw it. If the banner were cleared after the build, the entry
        // would be "failure" instead of empty.
        QList<std::optional<QString>> bannerAtBuild;
        AppModel *seen = nullptr;
        SectionFactory factory;
        factory.add(SidebarItem::Recents, [&](AppModel &model) {
            seen = &model;
            bannerAtBuild << model.session().listBanner();
            auto *screen = new QWidget;
            screen->setWindowTitle(QStringLiteral("Recent calls"));
            return screen;
        });
        // The builder holds references to the locals above, so they are declared before the shell
        // and outlive its window.
        Shell s(factory);
        QVERIFY(bannerAtBuild.isEmpty()); // keypad first
        seed(s.h.model).setListBanner(QStringLiteral("failure"));
        s.h.model.session().setSection(SidebarItem::Recents);
        QCOMPARE(bannerAtBuild.size(), 1);
        QCOMPARE(bannerAtBuild.first(), std::nullopt);
        QCOMPARE(seen, &s.h.model);
        QCOMPARE(s.window->detailTitle()->text(), QStringLiteral("Recent calls"));
        // The title bar follows the window title of the current screen, also when the screen
        // changes it later. A screen can thus rename itself without being rebuilt.
        s.window->detail()->setWindowTitle(QStringLiteral("Voicemail"));
        QCOMPARE(s.window->detailTitle()->text(), QStringLiteral("Voicemail"));
    }

    void languageObserver()
    {
        AppHarness h;
        seed(h.model).setSignedIn(true);
        h.model.settings().setPreference(LanguagePreference::En); // stored before the window opens
        // The spy is attached before the window is built; otherwise a signal sent by the
        // constructor would go unseen and the zero below would prove nothing.
        QSignalSpy applied(&h.model, &AppModel::textsChanged);
        QTemporaryDir dir;
        QSettings frame(dir.filePath(QStringLiteral("f.ini")), QSettings::IniFormat);
        MainWindow window(h.model, {}, SectionFactory::standard(), &frame);
        QCOMPARE(applied.count(), 0); // not for the value present at the start
        h.model.settings().setPreference(LanguagePreference::Es);
        QCOMPARE(applied.count(), 1);
        QCOMPARE(h.model.settings().language(), QStringLiteral("es"));
        QCOMPARE(window.detailTitle()->text(), localized(QStringLiteral("tabs.keypad")));
        // Setting the same preference again must not announce new texts, so the count stays at 1
        // until Fr is chosen.
        h.model.settings().setPreference(LanguagePreference::Es);
        QCOMPARE(applied.count(), 1);
        h.model.settings().setPreference(LanguagePreference::Fr);
        QCOMPARE(applied.count(), 2);
        QCOMPARE(window.sidebar()->rows()->index(0).data().toString(),
                 AppHarness::text("tabs.extensions"));
    }

    // A screen's own button that changes the section: the screen is replaced after its handler.
    void sectionChangeFromInsideAScreen()
    {
        // A plain pointer could not show that the button was deleted; this one turns null when
        // that happens.
        QPointer<QPushButton> button;
        SectionFactory factory;
        factory.add(SidebarItem::Keypad, [&](AppModel &model) {
            auto *screen = new QPushButton(QStringLiteral("Go to settings"));
            button = screen;
            // The handler uses its own screen after it has changed the section. If the window
            // deleted the old screen at once, setText would run on a destroyed button. That is why
            // the replaced screen must go through deferred deletion.
            QObject::connect(screen, &QPushButton::clicked, screen, [&model, screen] {
                model.session().setSection(SidebarItem::Settings);
                screen->setText(QStringLiteral("still here")); // the screen lives on here
            });
            return screen;
        });
        Shell s(factory);
        QVERIFY(button);
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(s.h.model.session().section(), SidebarItem::Settings);
        flushDeletes();
        QVERIFY(!button);
        QCOMPARE(s.window->detailTitle()->text(), AppHarness::text("common.settings"));
    }

    // The pill shows for a call that is ringing out, active or held, as long as the call window is
    // not the key window. A call that has ended hides it even while it is still in the list. An
    // empty phase stands for no call at all.
    void pill_data()
    {
        QTest::addColumn<QString>("phase");
        QTest::addColumn<bool>("held");
        QTest::addColumn<bool>("callWindowIsKey");
        QTest::addColumn<bool>("shown");
        QTest::newRow("ringing out") << "calling" << false << false << true;
        QTest::newRow("active") << "active" << false << false << true;
        QTest::newRow("held only") << "active" << true << false << true;
        QTest::newRow("call window key") << "active" << false << true << false;
        QTest::newRow("ended") << "ended" << false << false << false;
        QTest::newRow("no call") << "" << false << false << false;
    }
    void pill()
    {
        QFETCH(QString, phase);
        QFETCH(bool, held);
        QFETCH(bool, callWindowIsKey);
        QFETCH(bool, shown);
        Shell s;
        seed(s.h.model).setCallWindowIsKey(callWindowIsKey);
        if (!phase.isEmpty()) {
            LiveCall c = call(phase);
            c.held = held;
            seed(s.h.model).setCalls({c});
        }
        ReturnPill *pill = s.window->pill();
        QCOMPARE(pill->isVisible(), shown);
        // The shortcut is switched on and off with the pill, so the keys do nothing when there is
        // no call to return to. The counter checks the effect as well as the flag: 1 when shown, 0
        // when not.
        QCOMPARE(s.window->returnShortcut()->isEnabled(), shown);
        QTest::keyClick(s.window.get(), Qt::Key_R, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(s.presented, shown ? 1 : 0);
        if (!shown)
            return;
        QCOMPARE(pill->text(), AppHarness::text("call.returnToCall"));
        QCOMPARE(pill->elapsedText(), QString()); // no start time yet
        // Top centre, 12 below the top, at least 44 high.
        const QRect area = s.window->centralWidget()->rect();
        QCOMPARE(pill->y(), ReturnPill::topPadding);
        // One pixel of difference is allowed, because the centre is rounded when the pill and the
        // window differ in odd and even width.
        QVERIFY(qAbs(pill->geometry().center().x() - area.center().x()) <= 1);
        QVERIFY(pill->height() >= 44);
        QTest::mouseClick(pill, Qt::LeftButton);
        // The shortcut has already counted 1, so the click makes it 2: both ways lead to the same
        // action.
        QCOMPARE(s.presented, 2);
        // The pill's green.
        const QImage image = pill->grab().toImage();
        // Sampled three pixels below the top edge, halfway across, where the fill lies above the
        // text.
        QCOMPARE(image.pixelColor(pill->width() / 2, 3), CallSurface::answer());
    }

    void pillElapsedFollowsTheState()
    {
        Shell s;
        // 247 seconds are 4 minutes and 7 seconds, hence "4:07". An hour later the total is 3847
        // seconds, and the form gains an hours part with the minutes padded to two digits:
        // "1:04:07".
        const QDateTime start = s.h.clock.now().addSecs(-247);
        seed(s.h.model).setCalls({call(QStringLiteral("active"), start)});
        QCOMPARE(s.window->pill()->elapsedText(), QStringLiteral("4:07"));
        s.h.clock.advance(3600);
        seed(s.h.model).setMuted(true); // any announced change re-reads the state
        QCOMPARE(s.window->pill()->elapsedText(), QStringLiteral("1:04:07"));
        // The call is untouched here; only the key state of the call window hides the pill and
        // brings it back.
        seed(s.h.model).setCallWindowIsKey(true);
        QVERIFY(!s.window->pill()->isVisible());
        seed(s.h.model).setCallWindowIsKey(false);
        QVERIFY(s.window->pill()->isVisible());
    }

    // The pill and the call window show the same running time, second by second, however long
    // the call goes on; the pill's time goes on while nothing else changes. Neither has a timer
    // while it shows no running time.
    void pillTimeRunsWithTheCallWindows()
    {
        Shell s;
        CallWindow callWindow(s.h.model, [] {});
        // Answered 1:59.4 before the clock's time.
        const QDateTime start = s.h.clock.now().addMSecs(-119'400);
        seed(s.h.model).setCalls({call(QStringLiteral("active"), start)});
        callWindow.show();
        // The main window in front, the call window behind it.
        s.window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(s.window.get()));
        // Showing the call window may have marked it as key, which would hide the pill, so the
        // flag is set back by hand.
        seed(s.h.model).setCallWindowIsKey(false);
        ReturnPill *pill = s.window->pill();
        QVERIFY(pill->isVisible());
        // Both windows are compared with the same text, so they cannot drift apart unnoticed. A
        // failed QCOMPARE only leaves this lambda, which is why the loop below asks whether the
        // test has failed.
        const auto check = [&](const QString &shown) {
            QCOMPARE(pill->elapsedText(), shown);
            QCOMPARE(callWindow.phaseLabel()->text(), shown);
        };
        check(QStringLiteral("1:59"));
        QVERIFY(pill->ticker().isRunning());
        QVERIFY(callWindow.ticker().isRunning());
        struct Step {
            qint64 ms; // how far the clock moves
            bool late; // in one jump, as a late wake-up of a busy machine
            const char *shown;
        };
        // The steps add up from 119.4 seconds: 119.9 still reads 1:59, 120.0 reads 2:00, 129.0 and
        // 129.999 both read 2:09, 130.0 reads 2:10 and 131.0 reads 2:11. The two jumps land on
        // 1800 and 5400 seconds, which are 30:00 and 1:30:00. Fractions are cut off, not rounded.
        const Step steps[] = {
            {500, false, "1:59"},       {100, false, "2:00"},         {9'000, false, "2:09"},
            {999, false, "2:09"},       {1, false, "2:10"},           {1'000, false, "2:11"},
            {1'669'000, true, "30:00"}, {3'600'000, true, "1:30:00"}, {1'000, false, "1:30:01"}};
        for (const Step &step : steps) {
            if (step.late) {
                // A late wake-up is staged in two parts: the clock is set ahead in one jump, and
                // the advance by zero then lets whatever is due run. The shown time has to come
                // from the clock, since counting ticks would miss the skipped seconds.
                s.h.clock.set(s.h.clock.now().addMSecs(step.ms));
                s.h.clock.advance(0);
            } else {
                s.h.clock.advance(double(step.ms) / 1000.0);
            }
            check(QString::fromLatin1(step.shown));
            if (QTest::currentTestFailed())
                return;
        }
        ViewTest::save(s.window.get(), QStringLiteral("shell-main-window-pill-running-time"));
        ViewTest::save(&callWindow, QStringLiteral("shell-main-window-pill-call-window"));

        // The main window closed: the pill waits for nothing; shown again, it reads the time.
        s.window->hide();
        // A hidden pill must not keep a timer going. The clock moves 5 seconds meanwhile, and the
        // first reading after the window is back, 1:30:06, already includes them.
        QVERIFY(!pill->ticker().isRunning());
        s.h.clock.advance(5);
        s.window->show();
        QVERIFY(pill->ticker().isRunning());
        check(QStringLiteral("1:30:06"));
        // On hold: no running time on either.
        LiveCall held = call(QStringLiteral("active"), start);
        held.held = true;
        seed(s.h.model).setCalls({held});
        QVERIFY(pill->isVisible());
        QVERIFY(pill->ticker().isRunning()); // the pill keeps the held call's time
        // The two windows part here: on a held call the call window shows no running time and
        // stops its ticker, while the pill goes on counting.
        QVERIFY(!callWindow.ticker().isRunning());
        // No call: nothing waits.
        seed(s.h.model).setCalls({});
        QVERIFY(!pill->isVisible());
        QVERIFY(!pill->ticker().isRunning());
        callWindow.hide();
        QVERIFY(!callWindow.ticker().isRunning());
    }

    // The tray's status row carries the registration dot; its settings item while signed out
    // sets the section and brings the window up, which keeps showing onboarding.
    void trayWithTheWindow()
    {
        AppHarness h;
        QTemporaryDir dir;
        QSettings frame(dir.filePath(QStringLiteral("f.ini")), QSettings::IniFormat);
        MainWindow window(h.model, {}, SectionFactory::standard(), &frame);
        int activated = 0;
        // The middle action counts how often the tray asks for the window to come up; the other
        // two are left empty because the test does not use them.
        StatusMenu tray(h.model, {{}, [&] { ++activated; }, {}});
        seed(h.model).setRegistration(Registration::Online);
        // The icon is drawn at 16 by 16, so pixel (8, 8) lies in the middle of the dot, away from
        // its blended edge.
        const QImage online = tray.statusItem()->icon().pixmap(16, 16).toImage();
        QCOMPARE(online.pixelColor(8, 8), StatusDot::color(Registration::Online));
        seed(h.model).setRegistration(Registration::Failed);
        const QImage failed = tray.statusItem()->icon().pixmap(16, 16).toImage();
        QCOMPARE(failed.pixelColor(8, 8), StatusDot::color(Registration::Failed));

        // The section is stored in the session even though nobody is signed in. The window shows
        // it only after the sign-in, so the choice has to survive the onboarding view.
        tray.settingsItem()->trigger();
        QCOMPARE(h.model.session().section(), SidebarItem::Settings);
        QCOMPARE(activated, 1);
        QVERIFY(window.onboarding());
        QVERIFY(!window.split());
        // Signing in then opens on that section.
        seed(h.model).setSignedIn(true);
        QCOMPARE(window.detailTitle()->text(), AppHarness::text("common.settings"));
    }

    // Ctrl+Q quits from every window of the program: the main window, an alert over it (which
    // blocks the main window), the call window, and the call window with the main window closed.
    void quitFromEveryWindow_data()
    {
        QTest::addColumn<QString>("window");
        QTest::newRow("main") << "main";
        QTest::newRow("alert") << "alert";
        QTest::newRow("call") << "call";
        QTest::newRow("call alone") << "call alone";
    }
    void quitFromEveryWindow()
    {
        QFETCH(QString, window);
        // The menu is put in before the window shows, as at start-up.
        Shell s(SectionFactory::standard(), false);
        int quits = 0;
        // The second action is the one for quitting; here it counts instead of ending the program,
        // so the test can go on.
        AppMenu::install(*s.window, s.h.model, {{}, [&] { ++quits; }});
        s.window->show();
        CallWindowPresenter presenter;
        presenter.setModel(&s.h.model);
        QWidget *active = s.window.get();
        // The alert has a single cancel button, which the test leaves alone, so the dialog is
        // still open when the keys are pressed.
        if (window == QLatin1String("alert")) {
            active = ConfirmDialog::open(
                s.window.get(), QStringLiteral("Supprimer ?"), QString(),
                {{QStringLiteral("Annuler"), ConfirmDialog::Role::Cancel, [] {}}});
        } else if (window.startsWith(QLatin1String("call"))) {
            // Both call cases present the call window. "call alone" hides the main window first,
            // so the shortcut cannot depend on that window being visible.
            if (window == QLatin1String("call alone"))
                s.window->hide();
            presenter.present();
            active = presenter.window();
        }
        active->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(active));
        // The key goes to the widget with the focus, as a real key press would, or to the window
        // itself when nothing inside has the focus.
        QWidget *focus = active->focusWidget() ? active->focusWidget() : active;
        QTest::keyClick(focus, Qt::Key_Q, Qt::ControlModifier);
        // Exactly one: 0 would mean that the window does not handle the shortcut, 2 that it is
        // handled twice.
        QCOMPARE(quits, 1);
        // The dialog was opened for this test and never answered, so it is deleted here, before
        // the shell and its window go.
        if (window == QLatin1String("alert"))
            delete active;
    }

    void screens_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void screens()
    {
        QFETCH(bool, dark);
        Shell s;
        // The palette is set on the window alone and reaches the sidebar by inheritance; the last
        // check of the test confirms that it did.
        s.window->setPalette(ViewTest::palette(dark));
        seed(s.h.model).setUnreadSMS(3);
        seed(s.h.model).setUnreadChat(12);
        s.h.model.session().setSection(SidebarItem::Chat);
        const QString mode = dark ? QStringLiteral("dark") : QStringLiteral("light");
        ViewTest::save(s.window.get(), QStringLiteral("shell-main-window-") + mode);
        // A call started 125 seconds ago gives the pill a running time of 2:05. The harness clock
        // supplies the start, so the picture does not depend on the real time.
        seed(s.h.model).setCalls({call(QStringLiteral("active"), s.h.clock.now().addSecs(-125))});
        QVERIFY(s.window->pill()->isVisible());
        ViewTest::save(s.window.get(), QStringLiteral("shell-main-window-pill-") + mode);
        // The sidebar text follows the palette.
        QCOMPARE(Theme::isDark(s.window->sidebar()->palette()), dark);
    }

    // A saved size under the minimum of 960 by 640 in either direction is dropped as a whole, not
    // stretched: 900 by 700 fails on the width and 1200 by 600 on the height, and both open at
    // 1100 by 720. An invalid QSize stands for a first start.
    void frame_data()
    {
        QTest::addColumn<QSize>("saved");
        QTest::addColumn<QSize>("expected");
        QTest::newRow("nothing saved") << QSize() << QSize(1100, 720);
        QTest::newRow("too narrow") << QSize(900, 700) << QSize(1100, 720);
        QTest::newRow("too low") << QSize(1200, 600) << QSize(1100, 720);
        QTest::newRow("kept") << QSize(1300, 900) << QSize(1300, 900);
    }
    void frame()
    {
        QFETCH(QSize, saved);
        QFETCH(QSize, expected);
        AppHarness h;
        QTemporaryDir dir;
        QSettings settings(dir.filePath(QStringLiteral("frame.ini")), QSettings::IniFormat);
        if (saved.isValid()) {
            // A plain widget writes the saved frame, since a MainWindow could not be made smaller
            // than its minimum and the undersized cases could not be set up. It has to be on
            // screen before its frame is saved, and its size is checked so that a platform that
            // altered it shows up here.
            QWidget earlier;
            earlier.resize(saved);
            earlier.move(40, 40);
            earlier.show();
            QVERIFY(QTest::qWaitForWindowExposed(&earlier));
            QCOMPARE(earlier.size(), saved);
            WindowFrame::save(earlier, settings);
        }
        MainWindow window(h.model, {}, SectionFactory::standard(), &settings);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(window.size(), expected);
        QCOMPARE(window.minimumSize(), WindowFrame::minimumSize);
        // The user cannot make it smaller.
        window.resize(700, 500);
        QCOMPARE(window.size(), QSize(960, 640));
    }

    void frameRemembered()
    {
        AppHarness h;
        QTemporaryDir dir;
        QSettings settings(dir.filePath(QStringLiteral("frame.ini")), QSettings::IniFormat);
        {
            // The inner block ends the first window's life before the second one is built, so the
            // two share nothing but the settings. The size differs from the default, so the last
            // check cannot pass by falling back to it.
            MainWindow window(h.model, {}, SectionFactory::standard(), &settings);
            window.show();
            QVERIFY(QTest::qWaitForWindowExposed(&window));
            window.resize(1234, 777);
            window.close();
        }
        // Checked before the second window exists, so the entry can only come from the first one.
        QVERIFY(settings.contains(QLatin1String(WindowFrame::autosaveName)));
        MainWindow again(h.model, {}, SectionFactory::standard(), &settings);
        again.show();
        QVERIFY(QTest::qWaitForWindowExposed(&again));
        QCOMPARE(again.size(), QSize(1234, 777));
    }
};

// A large offscreen screen, so that remembered frames fit as saved.
int main(int argc, char *argv[])
{
    // The folder must last as long as the application, because the platform plugin reads the
    // screen description from it. A single screen of 2560 by 1600 at ratio 1 also makes widget
    // coordinates equal to image pixels, which the colour probes above rely on.
    QTemporaryDir config;
    const QString file = config.filePath(QStringLiteral("screens.json"));
    QFile json(file);
    if (json.open(QIODevice::WriteOnly))
        json.write(R"({"screens":[{"name":"big","x":0,"y":0,"width":2560,"height":1600,)"
                   R"("logicalDpi":96,"logicalBaseDpi":96,"dpr":1}]})");
    // Closing writes the buffered text to disk; without it the plugin could find an empty file.
    json.close();
    // The variable is read when the application object is built, so it has to be set before that
    // line. It replaces any platform chosen outside.
    qputenv("QT_QPA_PLATFORM", QByteArray("offscreen:configfile=") + file.toLocal8Bit());
    QApplication app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    TestMainWindow test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_main_window.moc"
