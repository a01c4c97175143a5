// The keypad screen over the state object, a recording engine and a fake clock.
#include "app_harness.h"
#include "calls/dial_pad.h"
#include "kit/double_click_guard.h"
#include "kit/theme.h"
#include "real_mouse.h"
#include "shell/section_factory.h"
#include "view_test.h"

#include <QAction>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

namespace {

using ViewTest::settle;

QString digits(int count)
{
    QString text;
    for (int i = 0; i < count; ++i)
        text += QChar(u'0' + (i % 10));
    return text;
}

// The window around the pad: it records the keys the pad leaves to it, and has a Paste action
// of its own on Ctrl+V, as a window's edit menu would.
class Host : public QWidget
{
public:
    QList<int> keys;
    int windowPastes = 0;
    QLineEdit *field;

protected:
    void keyPressEvent(QKeyEvent *event) override { keys << event->key(); }

public:
    Host()
    {
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        field = new QLineEdit(this);
        layout->addWidget(field);
        auto *paste = new QAction(this);
        paste->setShortcut(QKeySequence::Paste);
        paste->setShortcutContext(Qt::WindowShortcut);
        connect(paste, &QAction::triggered, this, [this] { ++windowPastes; });
        addAction(paste);
    }
};

struct Fixture {
    AppHarness h;
    Host host;
    DialPad *pad = new DialPad(h.model, h.clock, &host);
    explicit Fixture(bool dark = false)
    {
        host.setPalette(ViewTest::palette(dark));
        host.layout()->addWidget(pad);
        host.resize(560, 800);
        host.show();
        host.activateWindow();
    }
    bool active() { return QTest::qWaitForWindowActive(&host); }
};

// Presses the key, lets the fake clock move on, optionally drags the pointer, and releases.
void holdKey(QAbstractButton *key, FakeClock &clock, double seconds, int drag = 0)
{
    const QPoint centre = key->rect().center();
    QTest::mousePress(key, Qt::LeftButton, {}, centre);
    clock.advance(seconds);
    QPoint end = centre;
    if (drag) {
        end += QPoint(drag, 0);
        QTest::mouseMove(key, end);
    }
    QTest::mouseRelease(key, Qt::LeftButton, {}, end);
}

} // namespace

class TestDialPad : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        ViewTest::useTestFont();
        DoubleClickGuard::install();
        qRegisterMetaType<Qt::Key>();
        qRegisterMetaType<Qt::KeyboardModifiers>();
    }

    // The keyboard table: what each key does to the dial text, and whether the key goes on to
    // the rest of the window.
    void keyboard_data()
    {
        QTest::addColumn<QString>("start");
        QTest::addColumn<Qt::Key>("key");
        QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<bool>("used");

        const Qt::KeyboardModifiers none;
        QTest::newRow("digit") << "12" << Qt::Key_5 << none << "5"
                               << "125" << true;
        QTest::newRow("star") << "12" << Qt::Key_Asterisk << none << "*"
                              << "12*" << true;
        QTest::newRow("hash") << "12" << Qt::Key_NumberSign << none << "#"
                              << "12#" << true;
        QTest::newRow("plus between digits") << "12" << Qt::Key_Plus << none << "+"
                                             << "12+" << true;
        QTest::newRow("digit with ctrl")
            << "12" << Qt::Key_7 << Qt::KeyboardModifiers(Qt::ControlModifier) << "7"
            << "127" << true;
        QTest::newRow("digit with alt")
            << "12" << Qt::Key_7 << Qt::KeyboardModifiers(Qt::AltModifier) << "7"
            << "127" << true;
        QTest::newRow("backspace") << "123" << Qt::Key_Backspace << none << "\b"
                                   << "12" << true;
        QTest::newRow("forward delete") << "123" << Qt::Key_Delete << none << "\x7f"
                                        << "12" << true;
        QTest::newRow("backspace on empty") << "" << Qt::Key_Backspace << none << "\b"
                                            << "" << true;
        QTest::newRow("ctrl backspace clears")
            << "123" << Qt::Key_Backspace << Qt::KeyboardModifiers(Qt::ControlModifier) << "\b"
            << "" << true;
        QTest::newRow("alt delete clears")
            << "123" << Qt::Key_Delete << Qt::KeyboardModifiers(Qt::AltModifier) << "\x7f"
            << "" << true;
        QTest::newRow("64th digit")
            << digits(63) << Qt::Key_9 << none << "9" << digits(63) + "9" << true;
        QTest::newRow("65th digit dropped")
            << digits(64) << Qt::Key_9 << none << "9" << digits(64) << true;
        QTest::newRow("plus at limit dropped")
            << digits(64) << Qt::Key_Plus << none << "+" << digits(64) << true;
        QTest::newRow("letter") << "12" << Qt::Key_A << none << "a"
                                << "12" << false;
        QTest::newRow("space") << "12" << Qt::Key_Space << none << " "
                               << "12" << false;
        QTest::newRow("hyphen") << "12" << Qt::Key_Minus << none << "-"
                                << "12" << false;
        QTest::newRow("escape") << "12" << Qt::Key_Escape << none << ""
                                << "12" << false;
    }
    void keyboard()
    {
        QFETCH(QString, start);
        QFETCH(Qt::Key, key);
        QFETCH(Qt::KeyboardModifiers, modifiers);
        QFETCH(QString, typed);
        QFETCH(QString, expected);
        QFETCH(bool, used);

        Fixture f;
        QVERIFY(f.active());
        QVERIFY(f.pad->hasFocus());
        f.h.model.call().setDial(start);
        QKeyEvent press(QEvent::KeyPress, key, modifiers, typed);
        QCoreApplication::sendEvent(f.pad, &press);
        QCOMPARE(f.h.model.call().dial(), expected);
        QCOMPARE(f.host.keys.contains(key), !used);
        f.host.keys.clear();

        // Through the application's own delivery, an unused key reaches the window.
        f.h.model.call().setDial(start);
        QTest::keyClick(f.pad, key, modifiers);
        QCOMPARE(f.h.model.call().dial(), expected);
        QCOMPARE(f.host.keys.contains(key), !used);
        settle();
        QVERIFY(f.h.sip.commands.filter("place").isEmpty());
    }

    // Return and the keypad's Enter press the call button.
    void returnCalls_data()
    {
        QTest::addColumn<Qt::Key>("key");
        QTest::newRow("return") << Qt::Key_Return;
        QTest::newRow("enter") << Qt::Key_Enter;
    }
    void returnCalls()
    {
        QFETCH(Qt::Key, key);
        Fixture f;
        QVERIFY(f.active());
        f.h.model.call().setDial("5145550199");
        QTest::keyClick(f.pad, key);
        QVERIFY(f.host.keys.isEmpty());
        settle();
        QCOMPARE(f.h.sip.commands.filter("place"), QStringList{"place 5145550199 false"});
    }

    // Ctrl+V hands the clipboard to the state object's paste, which keeps the dialable part.
    void paste_data()
    {
        QTest::addColumn<QString>("clipboard");
        QTest::addColumn<QString>("expected");
        QTest::newRow("tel link") << "  TEL:+1 (514) 555-0199;ext=2 \n"
                                  << "+15145550199";
        QTest::newRow("plus after a digit") << "1+2"
                                            << "12";
        QTest::newRow("no dialable text") << "hello"
                                          << "77";
        QTest::newRow("empty clipboard") << ""
                                         << "77";
        QTest::newRow("seventy digits") << digits(70) << digits(64);
    }
    void paste()
    {
        QFETCH(QString, clipboard);
        QFETCH(QString, expected);
        Fixture f;
        QVERIFY(f.active());
        f.h.model.call().setDial("77");
        if (clipboard.isEmpty())
            QGuiApplication::clipboard()->clear();
        else
            QGuiApplication::clipboard()->setText(clipboard);
        QTest::keyClick(f.pad, Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(f.h.model.call().dial(), expected);
        // The pad's paste wins over the window's own Paste shortcut while it holds the focus.
        QCOMPARE(f.host.windowPastes, 0);
    }

    // The mouse reaches the paste too: the pad's context menu.
    void pasteFromTheContextMenu()
    {
        Fixture f;
        f.h.model.call().setDial("77");
        QGuiApplication::clipboard()->setText(QStringLiteral("tel:5145550123"));
        const QPoint at = f.pad->display()->geometry().center();
        QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, at, f.pad->mapToGlobal(at));
        QCoreApplication::sendEvent(f.pad, &menuEvent);
        auto *menu = f.pad->findChild<QMenu *>(QStringLiteral("dialPadMenu"));
        QVERIFY(menu);
        QTRY_VERIFY(menu->isVisible());
        QCOMPARE(menu->actions().size(), 1);
        QAction *paste = menu->actions().first();
        QCOMPARE(paste->text(), AppHarness::text("common.paste"));
        paste->trigger();
        QCOMPARE(f.h.model.call().dial(), QStringLiteral("5145550123"));
        menu->close();
    }

    // The long press of "0" is decided at the release: held long enough (and not dragged away)
    // it enters "+", otherwise "0"; nothing is entered at 64 characters, and no digit is lost.
    void longPressZero_data()
    {
        QTest::addColumn<int>("length");
        QTest::addColumn<QString>("key");
        QTest::addColumn<double>("seconds");
        QTest::addColumn<int>("drag");
        QTest::addColumn<QString>("added");

        QTest::newRow("empty, held") << 0 << "0" << 0.5 << 0 << "+";
        QTest::newRow("empty, exactly the time") << 0 << "0" << 0.45 << 0 << "+";
        QTest::newRow("empty, released early") << 0 << "0" << 0.3 << 0 << "0";
        QTest::newRow("63, held") << 63 << "0" << 0.5 << 0 << "+";
        QTest::newRow("63, released early") << 63 << "0" << 0.1 << 0 << "0";
        QTest::newRow("64, held") << 64 << "0" << 0.5 << 0 << "";
        QTest::newRow("64, released early") << 64 << "0" << 0.1 << 0 << "";
        QTest::newRow("held but dragged") << 5 << "0" << 0.6 << 20 << "0";
        QTest::newRow("held, small drag") << 5 << "0" << 0.6 << 8 << "+";
        QTest::newRow("five held") << 5 << "5" << 0.8 << 0 << "5";
    }
    void longPressZero()
    {
        QFETCH(int, length);
        QFETCH(QString, key);
        QFETCH(double, seconds);
        QFETCH(int, drag);
        QFETCH(QString, added);

        Fixture f;
        const QString start = digits(length);
        f.h.model.call().setDial(start);
        QAbstractButton *button = f.pad->key(key);
        QVERIFY(button);
        QTest::mousePress(button, Qt::LeftButton, {}, button->rect().center());
        f.h.clock.advance(seconds);
        // Nothing changes while the key is held.
        QCOMPARE(f.h.model.call().dial(), start);
        QPoint end = button->rect().center();
        if (drag) {
            end += QPoint(drag, 0);
            QTest::mouseMove(button, end);
        }
        QTest::mouseRelease(button, Qt::LeftButton, {}, end);
        QCOMPARE(f.h.model.call().dial(), start + added);

        // The next quick tap is a plain tap again.
        if (length < 63) {
            holdKey(button, f.h.clock, 0.05);
            QCOMPARE(f.h.model.call().dial(), start + added + key);
        }
    }

    // A tap on Delete removes one character; holding it empties the dial text. The delete
    // button shows only while there is something to delete.
    void deleteButton()
    {
        Fixture f;
        QAbstractButton *erase = f.pad->deleteButton();
        QVERIFY(!erase->isVisible());
        f.h.model.call().setDial("5145550199");
        QVERIFY(erase->isVisible());
        QCOMPARE(erase->text(), AppHarness::text("dialer.delete"));
        holdKey(erase, f.h.clock, 0.2);
        QCOMPARE(f.h.model.call().dial(), QString("514555019"));
        holdKey(erase, f.h.clock, 0.45);
        QCOMPARE(f.h.model.call().dial(), QString());
        QVERIFY(!erase->isVisible());
    }

    // Keys append, and the pad takes the focus back from a field after a tap.
    void tapsAndFocus()
    {
        Fixture f;
        QVERIFY(f.active());
        QVERIFY(f.pad->hasFocus());
        for (const char *digit : {"5", "1", "4", "*", "#"})
            holdKey(f.pad->key(digit), f.h.clock, 0.05);
        QCOMPARE(f.h.model.call().dial(), QString("514*#"));
        f.host.field->setFocus();
        QVERIFY(!f.pad->hasFocus());
        // Typing in another field goes to that field.
        QTest::keyClick(f.host.field, Qt::Key_7);
        QCOMPARE(f.h.model.call().dial(), QString("514*#"));
        QCOMPARE(f.host.field->text(), QString("7"));
        holdKey(f.pad->key("2"), f.h.clock, 0.05);
        QVERIFY(f.pad->hasFocus());
        QTest::keyClick(f.pad, Qt::Key_3);
        QCOMPARE(f.h.model.call().dial(), QString("514*#23"));
        // The keys never take the focus themselves.
        for (const auto &[digit, letters] : DialPad::defaultKeys())
            QCOMPARE(f.pad->key(digit)->focusPolicy(), Qt::NoFocus);
        QCOMPARE(f.pad->callButton()->focusPolicy(), Qt::NoFocus);
    }

    // A double click on a key types it twice, and on Delete deletes twice, as two taps do; a
    // double click on the call button places one call.
    void doubleClicks_data()
    {
        QTest::addColumn<QString>("button"); // a digit, "delete" or "call"
        QTest::addColumn<QString>("dialled");
        QTest::addColumn<QString>("after");
        QTest::addColumn<int>("calls");
        QTest::newRow("digit") << QStringLiteral("5") << QStringLiteral("514")
                               << QStringLiteral("51455") << 0;
        QTest::newRow("delete") << QStringLiteral("delete") << QStringLiteral("514")
                                << QStringLiteral("5") << 0;
        QTest::newRow("call") << QStringLiteral("call") << QStringLiteral("5145550199") << QString()
                              << 1;
    }
    void doubleClicks()
    {
        QFETCH(QString, button);
        QFETCH(QString, dialled);
        QFETCH(QString, after);
        QFETCH(int, calls);
        Fixture f;
        QVERIFY(QTest::qWaitForWindowExposed(&f.host));
        f.h.model.call().setDial(dialled);
        QAbstractButton *pressed = button == QLatin1String("delete") ? f.pad->deleteButton()
                                   : button == QLatin1String("call") ? f.pad->callButton()
                                                                     : f.pad->key(button);
        QVERIFY(RealMouse::doubleClick(pressed, {}, [] { settle(); }));
        settle();
        if (!calls)
            QCOMPARE(f.h.model.call().dial(), after);
        QCOMPARE(f.h.sip.commands.filter("place").size(), calls);
    }

    // The call button: with nothing dialled it brings back the last number placed without
    // calling; then it calls. It stays enabled throughout.
    void callAndRedial()
    {
        Fixture f;
        QAbstractButton *call = f.pad->callButton();
        QCOMPARE(call->accessibleName(), AppHarness::text("dialer.call"));
        QVERIFY(call->isEnabled());

        // Nothing dialled and nothing stored: nothing happens.
        QTest::mouseClick(call, Qt::LeftButton, {}, call->rect().center());
        settle();
        QCOMPARE(f.h.model.call().dial(), QString());
        QVERIFY(f.h.sip.commands.filter("place").isEmpty());

        f.h.defaults.setValue("lastDialed", "+1 514 555 0199");
        QTest::mouseClick(call, Qt::LeftButton, {}, call->rect().center());
        settle();
        QCOMPARE(f.h.model.call().dial(), QString("+1 514 555 0199"));
        QVERIFY(f.h.sip.commands.filter("place").isEmpty());
        QVERIFY(call->isEnabled());

        QTest::mouseClick(call, Qt::LeftButton, {}, call->rect().center());
        settle();
        QCOMPARE(f.h.sip.commands.filter("place"), QStringList{"place 15145550199 false"});
        // The corner outside the circle is not part of the button.
        f.h.sip.take();
        QTest::mouseClick(call, Qt::LeftButton, {}, QPoint(2, 2));
        settle();
        QVERIFY(f.h.sip.commands.filter("place").isEmpty());
    }

    // The display: a blank of the same height while empty, the display form of the number,
    // shrinking for long numbers down to 0.4 of the dial font.
    void display()
    {
        Fixture f;
        DialDisplay *display = f.pad->display();
        QCOMPARE(display->text(), QString(" "));
        const int emptyHeight = display->height();
        ViewTest::save(&f.host, "calls-dial_pad-empty");

        f.h.model.call().setDial("5145550199");
        QCOMPARE(display->text(), f.h.model.call().dialDisplay());
        QVERIFY(display->text() != f.h.model.call().dial());
        QCOMPARE(display->height(), emptyHeight);
        QCOMPARE(display->fittedPixelSize(), AppFont::dial().pixelSize());
        settle();
        ViewTest::save(&f.host, "calls-dial_pad-number");

        f.h.model.call().setDial(digits(40));
        QVERIFY(display->fittedPixelSize() < AppFont::dial().pixelSize());
        QVERIFY(display->fittedPixelSize() >= int(AppFont::dial().pixelSize() * 0.4));
        QCOMPARE(display->height(), emptyHeight);
        settle();
        ViewTest::save(&f.host, "calls-dial_pad-long");

        // The key grid: three columns 96 + 22 apart, rows 84 + 18 apart, keys in order.
        const QPoint one = f.pad->key("1")->geometry().center();
        const QPoint two = f.pad->key("2")->geometry().center();
        const QPoint four = f.pad->key("4")->geometry().center();
        QCOMPARE(two.x() - one.x(), 96 + 22);
        QCOMPARE(four.y() - one.y(), 84 + 18);
        // The call button sits centred under the middle column.
        const QPoint zero = f.pad->key("0")->mapTo(f.pad, f.pad->key("0")->rect().center());
        const QPoint call = f.pad->callButton()->mapTo(f.pad, f.pad->callButton()->rect().center());
        QVERIFY(qAbs(zero.x() - call.x()) <= 1);
        QVERIFY(call.y() > zero.y());
        // Its circle is painted in the answer green.
        const QImage image = f.pad->callButton()->grab().toImage();
        QCOMPARE(image.pixelColor(37, 10), CallSurface::answer());
    }

    // The microphone notice shows while access is refused; its button opens the pane.
    void microphoneNotice()
    {
        Fixture f(true);
        QVERIFY(!f.pad->micNotice()->isVisible());
        seed(f.h.model).setMicDenied(true);
        QVERIFY(f.pad->micNotice()->isVisible());
        QCOMPARE(f.pad->micNoticeText()->text(), AppHarness::text("call.micPermission"));
        QCOMPARE(f.pad->settingsButton()->text(), AppHarness::text("settings.openSystemSettings"));
        f.h.model.call().setDial("5145550199");
        settle();
        ViewTest::save(&f.host, "calls-dial_pad-denied-dark");
        QTest::mouseClick(f.pad->settingsButton(), Qt::LeftButton);
        QCOMPARE(f.h.settingsOpened, QStringList{DialPad::microphoneSettingsAnchor()});
        QVERIFY(!f.pad->settingsMissing()->isVisible());
        // A desktop without a settings program: the notice says so.
        f.h.settingsAvailable = false;
        QTest::mouseClick(f.pad->settingsButton(), Qt::LeftButton);
        QVERIFY(f.pad->settingsMissing()->isVisible());
        QCOMPARE(f.pad->settingsMissing()->text(),
                 AppHarness::text("settings.systemSettingsUnavailable"));
        ViewTest::save(&f.host, "calls-dial_pad-no-settings-program-dark");
        seed(f.h.model).setMicDenied(false);
        QVERIFY(!f.pad->micNotice()->isVisible());
    }

    // The keypad section of the main window shows the pad.
    void keypadSection()
    {
        AppHarness h;
        std::unique_ptr<QWidget> screen(
            SectionFactory::standard().build(SidebarItem::Keypad, h.model));
        auto *pad = qobject_cast<DialPad *>(screen.get());
        QVERIFY(pad);
        QCOMPARE(pad->windowTitle(), AppHarness::text("tabs.keypad"));
        // The texts follow a change of language.
        h.model.settings().setPreference(LanguagePreference::En);
        h.model.applyLanguage();
        QCOMPARE(pad->windowTitle(), QString("Keypad"));
        QCOMPARE(pad->deleteButton()->text(), QString("Delete"));
        QCOMPARE(pad->callButton()->accessibleName(), QString("Call"));
    }

    void accessibleNames_data()
    {
        QTest::addColumn<QString>("digit");
        QTest::addColumn<QString>("name");
        QTest::newRow("1") << "1"
                           << "1";
        QTest::newRow("2") << "2"
                           << "2, ABC";
        QTest::newRow("7") << "7"
                           << "7, PQRS";
        QTest::newRow("0") << "0"
                           << "0, +";
        QTest::newRow("#") << "#"
                           << "#";
    }
    void accessibleNames()
    {
        QFETCH(QString, digit);
        QFETCH(QString, name);
        Fixture f;
        QCOMPARE(f.pad->key(digit)->accessibleName(), name);
    }
};

QTEST_MAIN(TestDialPad)
#include "tst_dial_pad.moc"
