// The onboarding screen under the offscreen platform: routes, forms, the QR drop and camera, the
// language picker.
#include "app_harness.h"
#include "fake_service.h"
#include "kit/components.h"
#include "kit/theme.h"
#include "shell/main_window.h"
#include "shell/onboarding_view.h"
#include "shell/qr_camera.h"
#include "shell/qr_reader.h"
#include "view_test.h"

#include <ZXing/BitMatrix.h>
#include <ZXing/MultiFormatWriter.h>

#include <QBuffer>
#include <QComboBox>
#include <QDropEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QSettings>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>
#include <QVBoxLayout>

namespace {

// Two different codes, so a test can tell which picture was read. The model keeps a scanned code
// in upper case with a hyphen after the fifth character, so zzzzz99999 comes back as ZZZZZ-99999
// and the tests compare with that form.
const QString pairLink = QStringLiteral("redevovavir://pair?code=abcde12345");
const QString otherLink = QStringLiteral("redevovavir://pair?code=zzzzz99999");

// A picture of a QR code holding `text`, drawn by the barcode library's writer.
QImage qrImage(const QString &text, int side = 330)
{
    ZXing::MultiFormatWriter writer(ZXing::BarcodeFormat::QRCode);
    // Leaves four modules of white round the symbol, the quiet zone a reader needs to tell the
    // code from what surrounds it.
    writer.setMargin(4);
    const ZXing::BitMatrix matrix = writer.encode(text.toStdWString(), side, side);
    // Sized from the matrix and not from `side`, because the writer may return a larger matrix
    // when the code does not fit the size asked for.
    QImage image(matrix.width(), matrix.height(), QImage::Format_RGB32);
    // A set bit in the matrix is a dark module, so it is painted black. Swapping the two colours
    // would give an inverted code.
    for (int y = 0; y < matrix.height(); ++y)
        for (int x = 0; x < matrix.width(); ++x)
            image.setPixel(x, y, matrix.get(x, y) ? qRgb(0, 0, 0) : qRgb(255, 255, 255));
    return image;
}

// The onboarding screen in a window of the main window's size.
struct Screen {
    // `client`: the service to sign in with, Not owned; none by default.
    explicit Screen(APIClient *client = nullptr) : h(nullptr, client)
    {
        QRCamera::shared().configureDevice = [] { return false; };
        window.resize(1100, 720);
        window.show();
        // QApplication::focusWidget() is null while no window is active, so the focus tests depend
        // on this. A failure gives only a warning here; tests that do not look at the focus can
        // still pass.
        window.activateWindow();
        if (!QTest::qWaitForWindowActive(&window))
            qWarning("window not active");
    }
    // processEvents() leaves objects waiting in deleteLater() alone, so their deletion is sent by
    // hand first. Without it a replaced form would still exist after a route change, and the null
    // QPointer check in scanToCode would fail. The second call then runs the remaining layout and
    // queued work.
    void settle()
    {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
    // Null when the current route shows another kind of block. Ask again after a route change
    // instead of keeping the pointer, since the old block is replaced and deleted.
    CodeForm *codeForm() const { return qobject_cast<CodeForm *>(view->routeBlock()); }
    LoginForm *loginForm() const { return qobject_cast<LoginForm *>(view->routeBlock()); }
    // Plays a whole drag on the view. The caller keeps ownership of `data` and frees it
    // afterwards. A failed QVERIFY leaves only this helper: the failure is recorded, but the
    // calling test runs on.
    void drop(QMimeData *data)
    {
        // The enter event has to come first, because Qt delivers a drop to the widget that
        // accepted the drag. Drop events start out ignored, so isAccepted() shows that the view
        // itself took them.
        QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, data, Qt::LeftButton, {});
        QApplication::sendEvent(view, &enter);
        QVERIFY(enter.isAccepted());
        QDropEvent drop(QPointF(20, 20), Qt::CopyAction, data, Qt::LeftButton, {});
        QApplication::sendEvent(view, &drop);
        QVERIFY(drop.isAccepted());
    }
    // Types text with key events, as a user does.
    static void type(QLineEdit *field, const QString &text)
    {
        field->setFocus();
        for (const QChar c : text) {
            // The key code is 0 because QLineEdit inserts the event's text, which makes this
            // independent of the keyboard layout. Characters go in at the cursor, so a second call
            // continues the text: "abcde 1234" followed by "5" gives "abcde 12345".
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
            QApplication::sendEvent(field, &press);
        }
    }

    // The order of these members matters. The view needs the model and the window when it is
    // built, and destruction runs backwards: the window goes first and deletes its child view
    // while the model is still alive.
    AppHarness h;
    QWidget window;
    OnboardingView *view = new OnboardingView(h.model, &window);
    // Runs as a member initializer, so `window` and `view` must be declared above it. With no
    // margins the view fills the window, which gives it the full 1100 by 720 to lay out in.
    QVBoxLayout *layout = [this] {
        auto *l = new QVBoxLayout(&window);
        l->setContentsMargins(0, 0, 0, 0);
        l->addWidget(view);
        return l;
    }();
};

// The expected French wording for a key. It matches the screen as long as French is the applied
// language, which is why tests that switch language compare with localized() or a literal in
// between.
QString fr(const char *key)
{
    return AppHarness::text(key);
}

} // namespace

// Qt Test runs each private slot as a test and pairs it with the slot of the same name ending in
// _data, once per row. The tests build their own model and window; the shared camera and the
// language outlive a single test, so those that change the language set French again at the end.
class TestOnboarding : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs once before the first test, so the size checks and the saved pictures all use the same
    // font.
    void initTestCase() { ViewTest::useTestFont(); }

    void welcome()
    {
        Screen s;
        QVERIFY(s.view->logo()->isVisible());
        QCOMPARE(s.view->title()->text(), fr("onboarding.title"));
        QCOMPARE(s.view->subtitle()->text(), fr("onboarding.subtitle"));
        QVERIFY(!s.view->banner()->isVisible());
        const QList<FillButton *> buttons = s.view->welcomeButtons();
        QCOMPARE(buttons.size(), 3);
        QCOMPARE(buttons[0]->text(), fr("onboarding.scan"));
        QVERIFY(buttons[0]->prominent());
        QCOMPARE(buttons[1]->text(), fr("onboarding.enterCode"));
        QVERIFY(!buttons[1]->prominent());
        QCOMPARE(buttons[2]->text(), fr("onboarding.signIn"));
        // The block and the picker's container have upper limits, not fixed widths. In a window
        // 1100 wide they must stay within them instead of stretching to the edges.
        QVERIFY(s.view->routeBlock()->width() <= OnboardingView::routeWidth);
        QVERIFY(s.view->languagePicker()->parentWidget()->width() <= OnboardingView::languageWidth);
        ViewTest::save(&s.window, QStringLiteral("shell-onboarding-welcome"));
        // Child widgets inherit the window's palette, so this alone turns the whole screen dark.
        // It comes after the light picture has been saved, because the same window serves for
        // both.
        s.window.setPalette(ViewTest::darkPalette());
        ViewTest::save(&s.window, QStringLiteral("shell-onboarding-welcome-dark"));
    }

    void routes_data()
    {
        // `button` is an index into welcomeButtons(), whose order the welcome test fixes: 0 scans,
        // 1 enters a code, 2 signs in. `screen` ends the name of the saved picture.
        QTest::addColumn<int>("button");
        QTest::addColumn<WelcomeRoute>("route");
        QTest::addColumn<QString>("screen");
        QTest::newRow("scan") << 0 << WelcomeRoute::Scan << "scan";
        QTest::newRow("code") << 1 << WelcomeRoute::Code << "code";
        QTest::newRow("login") << 2 << WelcomeRoute::Login << "login";
    }
    // Goes through a real click, unlike later tests that set the route directly. Scan and Code
    // share the CodeForm class, so only scanning() and the presence of a camera tell them apart.
    void routes()
    {
        QFETCH(int, button);
        QFETCH(WelcomeRoute, route);
        QFETCH(QString, screen);
        Screen s;
        QTest::mouseClick(s.view->welcomeButtons().at(button), Qt::LeftButton);
        s.settle();
        QCOMPARE(s.h.model.session().route(), route);
        QVERIFY(!s.view->logo()->isVisible());
        if (route == WelcomeRoute::Login) {
            QVERIFY(s.loginForm());
            QCOMPARE(s.loginForm()->passwordField()->echoMode(), QLineEdit::Password);
            QCOMPARE(s.loginForm()->signInButton()->text(), fr("onboarding.signInAction"));
        } else {
            QVERIFY(s.codeForm());
            QCOMPARE(s.codeForm()->scanning(), route == WelcomeRoute::Scan);
            QCOMPARE(bool(s.codeForm()->camera()), route == WelcomeRoute::Scan);
            QCOMPARE(s.codeForm()->pairButton()->text(), fr("onboarding.pair"));
        }
        ViewTest::save(&s.window, QStringLiteral("shell-onboarding-") + screen);
    }

    // What counts is ten characters once blanks and hyphens are left out: "abcde 12345" is eleven
    // keystrokes but ten characters and enables the button, while "abcde1234" has nine and does
    // not.
    void pairEnabled_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("lower case") << "abcde12345" << true;
        QTest::newRow("blank between") << "abcde 12345" << true;
        QTest::newRow("hyphen between") << "abcde-12345" << true;
        QTest::newRow("nine") << "abcde1234" << false;
        QTest::newRow("eleven") << "abcde123456" << false;
        QTest::newRow("empty") << "" << false;
    }
    void pairEnabled()
    {
        QFETCH(QString, typed);
        QFETCH(bool, enabled);
        Screen s;
        // Sets the route without a click. The view swaps its block at once, so the form can be
        // used on the next line without settle().
        seed(s.h.model).setRoute(WelcomeRoute::Code);
        Screen::type(s.codeForm()->field(), typed);
        // The field shows the text exactly as typed. Upper case and the hyphen appear only in what
        // is sent, as buttonsSendTheTexts checks.
        QCOMPARE(s.codeForm()->field()->text(), typed);
        QCOMPARE(s.codeForm()->pairButton()->isEnabled(), enabled);
        // While an attempt runs the button says so and waits; Cancel stays usable.
        seed(s.h.model).setBusy(true);
        QCOMPARE(s.codeForm()->pairButton()->text(), fr("onboarding.connecting"));
        QVERIFY(!s.codeForm()->pairButton()->isEnabled());
        QVERIFY(s.codeForm()->cancelButton()->isEnabled());
        seed(s.h.model).setBusy(false);
        // After the attempt the button goes back to what the text allows, not simply to enabled:
        // the row with nine characters must stay disabled.
        QCOMPARE(s.codeForm()->pairButton()->isEnabled(), enabled);
    }

    // Both fields must be non-empty, and blanks count as content: the account "a" with a password
    // of one blank enables the button. Trimming either text before this check would lock out such
    // a password.
    void signInEnabled_data()
    {
        QTest::addColumn<QString>("account");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("one character and a blank") << "a"
                                                   << " " << true;
        QTest::newRow("no account") << ""
                                    << "secret" << false;
        QTest::newRow("no password") << "julie"
                                     << "" << false;
        QTest::newRow("both") << "julie"
                              << "secret" << true;
    }
    void signInEnabled()
    {
        QFETCH(QString, account);
        QFETCH(QString, password);
        QFETCH(bool, enabled);
        Screen s;
        seed(s.h.model).setRoute(WelcomeRoute::Login);
        Screen::type(s.loginForm()->accountField(), account);
        Screen::type(s.loginForm()->passwordField(), password);
        QCOMPARE(s.loginForm()->signInButton()->isEnabled(), enabled);
        // Checked for every row, so a complete form is disabled too while an attempt runs.
        seed(s.h.model).setBusy(true);
        QCOMPARE(s.loginForm()->signInButton()->text(), fr("onboarding.connecting"));
        QVERIFY(!s.loginForm()->signInButton()->isEnabled());
    }

    void returnDoesNothing_data()
    {
        QTest::addColumn<WelcomeRoute>("route");
        QTest::newRow("code") << WelcomeRoute::Code;
        QTest::newRow("login") << WelcomeRoute::Login;
    }
    // The fields are filled with texts that enable the submit button. With an empty form the test
    // would pass for the wrong reason, because nothing could be sent anyway.
    void returnDoesNothing()
    {
        QFETCH(WelcomeRoute, route);
        Screen s;
        seed(s.h.model).setRoute(route);
        // The spies start after the route is set, so they count only what typing and the keys
        // cause. A started attempt would show up in busyChanged.
        QSignalSpy busy(&s.h.model.session(), &SessionState::busyChanged);
        QSignalSpy banner(&s.h.model.session(), &SessionState::bannerChanged);
        QList<QLineEdit *> fields;
        if (route == WelcomeRoute::Code) {
            Screen::type(s.codeForm()->field(), QStringLiteral("abcde12345"));
            fields << s.codeForm()->field();
        } else {
            Screen::type(s.loginForm()->accountField(), QStringLiteral("julie"));
            Screen::type(s.loginForm()->passwordField(), QStringLiteral("secret"));
            fields << s.loginForm()->accountField() << s.loginForm()->passwordField();
        }
        for (QLineEdit *field : fields) {
            field->setFocus();
            QTest::keyClick(field, Qt::Key_Return);
            // Key_Return is the main key and Key_Enter the one on the keypad. Qt reports them as
            // different keys, so both are pressed in each field.
            QTest::keyClick(field, Qt::Key_Enter);
        }
        // Lets queued reactions run before the counts are read; otherwise a late submit would go
        // unseen.
        s.settle();
        QCOMPARE(busy.count(), 0);
        QCOMPARE(banner.count(), 0);
        QCOMPARE(s.h.model.session().route(), route);
    }

    // A form opens with the cursor in its first field.
    void formsStartInTheFirstField_data()
    {
        QTest::addColumn<WelcomeRoute>("route");
        QTest::newRow("code") << WelcomeRoute::Code;
        QTest::newRow("login") << WelcomeRoute::Login;
    }
    void formsStartInTheFirstField()
    {
        QFETCH(WelcomeRoute, route);
        Screen s;
        seed(s.h.model).setRoute(route);
        QLineEdit *first =
            route == WelcomeRoute::Code ? s.codeForm()->field() : s.loginForm()->accountField();
        // Retried because the focus may move only once the event loop has run after the form is
        // shown.
        QTRY_COMPARE(QApplication::focusWidget(), first);
    }

    // After a refused attempt the focus is back in the field to fix (the button it was on is
    // disabled while the attempt runs), not on the language picker.
    void refusedAttemptRefocusesTheField_data()
    {
        QTest::addColumn<WelcomeRoute>("route");
        QTest::newRow("pair") << WelcomeRoute::Code;
        QTest::newRow("sign in") << WelcomeRoute::Login;
    }
    void refusedAttemptRefocusesTheField()
    {
        QFETCH(WelcomeRoute, route);
        // Declared before the Screen, which borrows the client without owning it, so the client
        // outlives the model that uses it.
        ServiceRig rig(false);
        const QByteArray refusal = R"({"error":"invalid_credentials"})";
        // Both routes answer 401, so one setup serves both rows and the refusal does not depend on
        // what was typed.
        rig.server.replace("POST", "/auth/pair", {401, refusal, {}});
        rig.server.replace("POST", "/auth/login", {401, refusal, {}});
        Screen s(rig.client.get());
        seed(s.h.model).setRoute(route);
        QLineEdit *toFix = nullptr;
        FillButton *submit = nullptr;
        if (route == WelcomeRoute::Code) {
            Screen::type(s.codeForm()->field(), QStringLiteral("abcde12345"));
            toFix = s.codeForm()->field();
            submit = s.codeForm()->pairButton();
        } else {
            Screen::type(s.loginForm()->accountField(), QStringLiteral("julie"));
            Screen::type(s.loginForm()->passwordField(), QStringLiteral("wrong"));
            // For sign-in the focus is expected in the password and not in the account, although
            // the account is the field the form opens with.
            toFix = s.loginForm()->passwordField();
            submit = s.loginForm()->signInButton();
        }
        // The button is reached from the keyboard, as a user without a mouse does.
        submit->setFocus(Qt::TabFocusReason);
        // Space presses a focused button. The button thus holds the focus when the attempt
        // disables it, and Qt then moves the focus elsewhere; the form has to bring it back.
        QTest::keyClick(submit, Qt::Key_Space);
        QTRY_VERIFY(s.h.model.session().banner().has_value());
        // Waits for the end of the attempt as well as for the banner, since the field can be
        // expected to take the focus only when the form is usable again.
        QTRY_VERIFY(!s.h.model.session().busy());
        QTRY_COMPARE(QApplication::focusWidget(), toFix);
        QCOMPARE(s.h.model.session().route(), route);
    }

    // The welcome buttons keep their titles on one line in every language.
    void welcomeButtonsOnOneLine_data()
    {
        QTest::addColumn<LanguagePreference>("preference");
        QTest::addColumn<QString>("language");
        QTest::newRow("fr") << LanguagePreference::Fr << "fr";
        QTest::newRow("en") << LanguagePreference::En << "en";
        QTest::newRow("es") << LanguagePreference::Es << "es";
    }
    void welcomeButtonsOnOneLine()
    {
        QFETCH(LanguagePreference, preference);
        QFETCH(QString, language);
        Screen s;
        s.h.model.settings().setPreference(preference);
        // Storing the preference does not change the texts by itself. There is no main window here
        // to react to it, so the test applies the language by hand.
        s.h.model.applyLanguage();
        QCOMPARE(s.h.model.settings().language(), language);
        s.settle();
        const QList<FillButton *> buttons = s.view->welcomeButtons();
        QCOMPARE(buttons.size(), 3);
        QCOMPARE(buttons[1]->text(), localized(QStringLiteral("onboarding.enterCode")));
        // One line of the button's font, padded 14 above and below, or the least height.
        const int oneLine = std::max(52, QFontMetrics(buttons[0]->font()).height() + 28);
        for (FillButton *button : buttons) {
            // Retried because the new titles change the size hints, and the layout catches up in
            // the event loop. A button narrower than its hint would cut or wrap its title.
            QTRY_VERIFY2(button->width() >= button->sizeHint().width(), qPrintable(button->text()));
            QCOMPARE(button->sizeHint().height(), oneLine);
            QCOMPARE(button->height(), oneLine);
        }
        ViewTest::save(&s.window, QStringLiteral("shell-onboarding-welcome-") + language);
        s.h.model.settings().setPreference(LanguagePreference::Fr);
        s.h.model.applyLanguage();
    }

    // Tab reaches each welcome button, and the one that has the focus shows a ring in the
    // accent colour, apart from its fill; the others show none.
    void welcomeButtonsShowTheFocus_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void welcomeButtonsShowTheFocus()
    {
        QFETCH(bool, dark);
        Screen s;
        s.window.setPalette(ViewTest::palette(dark));
        s.settle();
        const QList<FillButton *> buttons = s.view->welcomeButtons();
        QCOMPARE(buttons.size(), 3);
        // Compares colours per channel with a little room for blending at the edges: 200 and 211
        // count as near, 200 and 212 do not.
        const auto near = [](const QColor &a, const QColor &b) {
            return std::abs(a.red() - b.red()) < 12 && std::abs(a.green() - b.green()) < 12 &&
                   std::abs(a.blue() - b.blue()) < 12;
        };
        for (int focused = 0; focused < buttons.size(); ++focused) {
            // Each pass starts from wherever the focus is, so the second and third buttons are
            // reached from the one before. At most ten Tabs are pressed, which ends the loop if
            // the button cannot be reached. While nothing has the focus, the key goes to the
            // window.
            for (int tabs = 0; QApplication::focusWidget() != buttons[focused]; ++tabs) {
                QVERIFY2(tabs < 10, "Tab does not reach the button");
                QWidget *from = QApplication::focusWidget() ? QApplication::focusWidget()
                                                            : static_cast<QWidget *>(&s.window);
                QTest::keyClick(from, Qt::Key_Tab);
            }
            s.settle();
            const QImage image = s.window.grab().toImage();
            for (int i = 0; i < buttons.size(); ++i) {
                FillButton *button = buttons[i];
                // The middle of the button's left side, away from the corners, in the coordinates
                // of the grabbed window. For a button at x 300 and 52 high, the samples lie 26
                // below its top at x 297 (outside), 301 (ring or fill) and 302 (gap).
                const QPoint edge = button->mapTo(&s.window, QPoint(0, button->height() / 2));
                const QColor fill =
                    Theme::fillButtonFill(button->palette(), button->prominent(), false);
                const QColor accent = Theme::accent(button->palette());
                const QColor behind = image.pixelColor(edge - QPoint(3, 0));
                const QColor outer = image.pixelColor(edge + QPoint(1, 0));
                const QColor gap = image.pixelColor(edge + QPoint(2, 0));
                if (i == focused) {
                    QVERIFY2(near(outer, accent), qPrintable(outer.name()));
                    // The gap must show the colour behind the button. That separates the ring from
                    // the fill, so the focus can be seen even where the two colours are alike.
                    QVERIFY2(near(gap, behind), qPrintable(gap.name()));
                } else {
                    // Without focus the fill reaches the edge. The two checks together also
                    // require that the fill, the prominent one included, differs from the accent
                    // colour, or the ring could not be told from a plain button.
                    QVERIFY2(!near(outer, accent), qPrintable(button->text() + outer.name()));
                    QVERIFY2(near(outer, fill), qPrintable(button->text() + outer.name()));
                }
            }
            ViewTest::save(&s.window, QStringLiteral("shell-onboarding-welcome-focus-%1-%2")
                                          .arg(focused)
                                          .arg(dark ? "dark" : "light"));
        }
    }

    // Pair and Sign in send the texts as typed, once; a refused attempt keeps the form as it was.
    void buttonsSendTheTexts_data()
    {
        QTest::addColumn<WelcomeRoute>("route");
        QTest::newRow("pair") << WelcomeRoute::Code;
        QTest::newRow("sign in") << WelcomeRoute::Login;
    }
    void buttonsSendTheTexts()
    {
        QFETCH(WelcomeRoute, route);
        ServiceRig rig(false);
        Screen s(rig.client.get());
        seed(s.h.model).setRoute(route);
        QByteArray path;
        if (route == WelcomeRoute::Code) {
            Screen::type(s.codeForm()->field(), QStringLiteral("abcde 1234"));
            // "abcde 1234" is ten keystrokes but nine characters without the blank, so the button
            // is still disabled. The "5" below completes the code.
            QVERIFY(!s.codeForm()->pairButton()->isEnabled());
            Screen::type(s.codeForm()->field(), QStringLiteral("5"));
            QTest::mouseClick(s.codeForm()->pairButton(), Qt::LeftButton);
            path = "/auth/pair";
        } else {
            Screen::type(s.loginForm()->accountField(), QStringLiteral(" julie"));
            Screen::type(s.loginForm()->passwordField(), QStringLiteral("wrong "));
            QTest::mouseClick(s.loginForm()->signInButton(), Qt::LeftButton);
            path = "/auth/login";
        }
        // The click returns before the request arrives, so the test waits for it. The first
        // recorded request is the one the click caused.
        QTRY_VERIFY(!rig.server.requests().isEmpty());
        const RecordedRequest request = rig.server.requests().first();
        QCOMPARE(request.path, path);
        const QJsonObject body = request.json().toObject();
        if (route == WelcomeRoute::Code) {
            // The code is the one text that is put into a standard form: "abcde 12345" goes out as
            // "ABCDE-12345".
            QCOMPARE(body[QLatin1String("code")].toString(), QStringLiteral("ABCDE-12345"));
        } else {
            // The blank after the password and the one before the account must arrive unchanged,
            // since either may be part of the real value.
            QCOMPARE(body[QLatin1String("password")].toString(), QStringLiteral("wrong "));
            QCOMPARE(body[QLatin1String("account")].toString(), QStringLiteral(" julie"));
        }
        QTRY_VERIFY(!s.h.model.session().busy());
        s.settle();
        // The answer comes from the rig's own replies, which this test does not replace. The
        // checks on the form and banner apply only when the attempt did not sign in.
        if (!s.h.model.session().signedIn()) {
            QCOMPARE(s.h.model.session().route(), route);
            QVERIFY(s.view->banner()->isVisible());
            QCOMPARE(s.view->banner()->text(), s.h.model.session().banner().value_or(QString()));
            ViewTest::save(&s.window, QStringLiteral("shell-onboarding-banner-") +
                                          QString::fromLatin1(QTest::currentDataTag())
                                              .replace(QLatin1Char(' '), QLatin1Char('-')));
        }
    }

    void prefill()
    {
        Screen s;
        // Set while no form exists yet, so the new form has to pick the code up when it is
        // created.
        seed(s.h.model).setPrefilledCode(QStringLiteral("ABCDE-12345"));
        QTest::mouseClick(s.view->welcomeButtons().at(1), Qt::LeftButton);
        s.settle();
        QLineEdit *field = s.codeForm()->field();
        QCOMPARE(field->text(), QStringLiteral("ABCDE-12345"));
        field->clear();
        Screen::type(field, QStringLiteral("typed"));
        // An emptied code must not wipe what the user has typed meanwhile, whereas the scanned
        // code below does replace the typed text.
        seed(s.h.model).setPrefilledCode(QString());
        QCOMPARE(field->text(), QStringLiteral("typed"));
        s.h.model.acceptQR(otherLink);
        QCOMPARE(field->text(), QStringLiteral("ZZZZZ-99999"));
        // Back to welcome and to the login form: a new form starts empty.
        QTest::mouseClick(s.codeForm()->cancelButton(), Qt::LeftButton);
        s.settle();
        QCOMPARE(s.h.model.session().route(), WelcomeRoute::Welcome);
        seed(s.h.model).setRoute(WelcomeRoute::Login);
        Screen::type(s.loginForm()->accountField(), QStringLiteral("julie"));
        // Goes by way of Welcome so that the login form is really closed and built again; "julie"
        // must not survive that.
        seed(s.h.model).setRoute(WelcomeRoute::Welcome);
        seed(s.h.model).setRoute(WelcomeRoute::Login);
        s.settle();
        QCOMPARE(s.loginForm()->accountField()->text(), QString());
    }

    // From scan to code: a new form, without the camera, filled with the code.
    void scanToCode()
    {
        Screen s;
        seed(s.h.model).setRoute(WelcomeRoute::Scan);
        // Becomes null when the form is deleted, which shows that the scan form is gone and not
        // merely hidden. Its half-typed "abc" must not carry over either.
        QPointer<CodeForm> scan = s.codeForm();
        Screen::type(scan->field(), QStringLiteral("abc"));
        s.h.model.acceptQR(pairLink);
        s.settle();
        QVERIFY(!scan);
        QVERIFY(s.codeForm());
        QVERIFY(!s.codeForm()->camera());
        QCOMPARE(s.codeForm()->field()->text(), QStringLiteral("ABCDE-12345"));
        QVERIFY(!QRCamera::shared().wantsToRun());
    }

    void noCameraShowsTheBanner_data()
    {
        QTest::addColumn<LanguagePreference>("preference");
        QTest::addColumn<QString>("language");
        QTest::newRow("fr") << LanguagePreference::Fr << "fr";
        QTest::newRow("en") << LanguagePreference::En << "en";
    }
    void noCameraShowsTheBanner()
    {
        QFETCH(LanguagePreference, preference);
        QFETCH(QString, language);
        Screen s;
        s.h.model.settings().setPreference(preference);
        // Applied before the Scan route opens, because the banner is stored as finished text and
        // has to be made in the right language from the start.
        s.h.model.applyLanguage();
        seed(s.h.model).setRoute(WelcomeRoute::Scan);
        s.settle();
        QCOMPARE(s.h.model.session().banner(), std::optional<QString>(DesktopCopy::text(
                                                   QStringLiteral("cameraUnavailable"), language)));
        QVERIFY(s.view->banner()->isVisible());
        // The camera widget is still there without a device; it just has nothing to show.
        QVERIFY(!s.codeForm()->camera()->hasPicture());
        // Typing a code still works.
        Screen::type(s.codeForm()->field(), QStringLiteral("abcde12345"));
        QVERIFY(s.codeForm()->pairButton()->isEnabled());
        ViewTest::save(&s.window, QStringLiteral("shell-onboarding-scan-no-camera-") + language);
        s.h.model.settings().setPreference(LanguagePreference::Fr);
        s.h.model.applyLanguage();
    }

    void cancelOnScanStopsTheCamera()
    {
        Screen s;
        seed(s.h.model).setRoute(WelcomeRoute::Scan);
        // Tells that the screen wants the camera, not that a device runs: it is true here although
        // the stub in Screen reports false.
        QVERIFY(QRCamera::shared().wantsToRun());
        QTest::mouseClick(s.codeForm()->cancelButton(), Qt::LeftButton);
        QCOMPARE(s.h.model.session().route(), WelcomeRoute::Welcome);
        QVERIFY(!QRCamera::shared().wantsToRun());
        QVERIFY(!QRCamera::shared().acceptingFrames());
        // A picture offered after Cancel is not examined.
        QSignalSpy route(&s.h.model.session(), &SessionState::routeChanged);
        // The picture holds a valid code, so a frame that got through would set the prefilled code
        // and move to the Code route. settle() gives any queued reading the chance to show.
        QRCamera::shared().offerFrame(qrImage(pairLink));
        s.settle();
        QCOMPARE(route.count(), 0);
        QCOMPARE(s.h.model.session().prefilledCode(), QString());
    }

    void droppedPicture_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("png file") << "png";
        QTest::newRow("jpeg file") << "jpg";
        QTest::newRow("image data") << "data";
        // A picture dragged from a web page: its links (never fetched) and the picture itself.
        QTest::newRow("web picture, image data") << "web-data";
        QTest::newRow("web picture, png bytes") << "web-png";
    }
    void droppedPicture()
    {
        QFETCH(QString, kind);
        Screen s;
        // Starts from the sign-in form, to show that a picture is taken on a route that has
        // nothing to do with codes.
        seed(s.h.model).setRoute(WelcomeRoute::Login);
        QTemporaryDir dir;
        auto *data = new QMimeData;
        const QImage picture = qrImage(pairLink);
        if (kind == QLatin1String("data")) {
            data->setImageData(picture);
        } else if (kind.startsWith(QLatin1String("web-"))) {
            // The links come along as in a real drag from a browser. They are not local files, so
            // the reader has to pass over them and use the picture carried in the same data.
            data->setUrls({QUrl(QStringLiteral("https://pbx.example.test/qr/code.png")),
                           QUrl(QStringLiteral("https://pbx.example.test/account"))});
            if (kind == QLatin1String("web-data")) {
                data->setImageData(picture);
            } else {
                QBuffer bytes;
                QVERIFY(bytes.open(QIODevice::WriteOnly));
                QVERIFY(picture.save(&bytes, "PNG"));
                data->setData(QStringLiteral("image/png"), bytes.data());
            }
        } else {
            const QString file = dir.filePath(QStringLiteral("code.") + kind);
            // No format is given, so Qt chooses it from the file's suffix; the `kind` column
            // decides between PNG and JPEG.
            QVERIFY(picture.save(file));
            data->setUrls({QUrl::fromLocalFile(file)});
        }
        s.drop(data);
        // The reading ends later, so the route is awaited. This wait also keeps the temporary
        // folder and the data alive until the picture has been read.
        QTRY_COMPARE(s.h.model.session().route(), WelcomeRoute::Code);
        s.settle();
        QCOMPARE(s.h.model.session().prefilledCode(), QStringLiteral("ABCDE-12345"));
        QCOMPARE(s.codeForm()->field()->text(), QStringLiteral("ABCDE-12345"));
        delete data;
    }

    // A link and a picture in one item: only the file behind the link is read.
    void fileLinkWinsOverImageData()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("a.png"));
        QVERIFY(qrImage(pairLink).save(file));
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(file)});
        data.setImageData(qrImage(otherLink));
        QObject context;
        QStringList found;
        // The return value is the number of pictures being read, here one for two sources. The
        // text itself arrives afterwards through the callback, hence the wait below.
        QCOMPARE(QRReader::read(&data, &context, [&](const QString &t) { found << t; }), 1);
        QTRY_COMPARE(found.size(), 1);
        QCOMPARE(found.first(), pairLink);
    }

    // A browser's drag brings web links: they are never fetched.
    void webLinksAreNotFetched()
    {
        QTcpServer server;
        // A real listener on a port chosen by the system: an attempt to fetch one of the links
        // would show up as a pending connection.
        QVERIFY(server.listen(QHostAddress::LocalHost));
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("b.png"));
        QVERIFY(qrImage(otherLink).save(file));
        QString web = QStringLiteral("http://127.0.0.1:%1/code.png").arg(server.serverPort());
        QMimeData data;
        const QString secure =
            QString(web).replace(QLatin1String("http:"), QLatin1String("https:"));
        data.setUrls({QUrl(web), QUrl(secure), QUrl::fromLocalFile(file)});
        QObject context;
        QStringList found;
        // Three links, one reading: the http and https ones are left out of the count.
        QCOMPARE(QRReader::read(&data, &context, [&](const QString &t) { found << t; }), 1);
        QTRY_COMPARE(found.size(), 1);
        QCOMPARE(found.first(), otherLink);
        // Gives the server a turn to notice a connection before the check; without it an attempt
        // could be missed.
        QCoreApplication::processEvents();
        QVERIFY(!server.hasPendingConnections());

        Screen s;
        auto *webOnly = new QMimeData;
        webOnly->setUrls(
            {QUrl(QStringLiteral("http://127.0.0.1:%1/x.png").arg(server.serverPort()))});
        QSignalSpy banner(&s.h.model.session(), &SessionState::bannerChanged);
        // The view accepts the drop even though it holds nothing to read, and then stays silent:
        // no banner and no change of route.
        s.drop(webOnly);
        s.settle();
        QVERIFY(!server.hasPendingConnections());
        QCOMPARE(banner.count(), 0);
        QCOMPARE(s.h.model.session().route(), WelcomeRoute::Welcome);
        delete webOnly;
    }

    void droppedThingsWithoutACode_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("text file") << "text";
        QTest::newRow("picture without a code") << "blank";
        QTest::newRow("folder") << "folder";
        QTest::newRow("missing file") << "missing";
    }
    void droppedThingsWithoutACode()
    {
        QFETCH(QString, kind);
        QTemporaryDir dir;
        // The name ends in .png even for the text row, so the reader cannot reject it by its
        // suffix and must cope with the content. For the "missing" row nothing is written and the
        // path stays as it is.
        QString path = dir.filePath(QStringLiteral("item.png"));
        if (kind == QLatin1String("text")) {
            // Declared inside this block so that the file is closed, and its content written out,
            // before the reader opens it.
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("not a picture");
        } else if (kind == QLatin1String("blank")) {
            QImage blank(200, 200, QImage::Format_RGB32);
            blank.fill(Qt::white);
            QVERIFY(blank.save(path));
        } else if (kind == QLatin1String("folder")) {
            path = dir.path();
        }
        // A code dropped after it shows that the earlier item gave nothing.
        const QString marker = dir.filePath(QStringLiteral("marker.png"));
        QVERIFY(qrImage(otherLink).save(marker));
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(path)});
        QObject context;
        QStringList found;
        QRReader::read(&data, &context, [&](const QString &t) { found << t; });
        QMimeData second;
        second.setUrls({QUrl::fromLocalFile(marker)});
        QRReader::read(&second, &context, [&](const QString &t) { found << t; });
        QTRY_COMPARE(found.size(), 1);
        // Readings may end in any order, so the marker can arrive before the item dropped earlier.
        // Waiting for the pool and then running the event loop brings in any late result before
        // the list is compared.
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
        QCOMPARE(found, QStringList{otherLink});
    }

    // Two pictures with codes: each reaches the state object, in the order their reading ends.
    void twoDroppedCodes()
    {
        Screen s;
        QTemporaryDir dir;
        const QString first = dir.filePath(QStringLiteral("1.png"));
        const QString second = dir.filePath(QStringLiteral("2.png"));
        QVERIFY(qrImage(pairLink).save(first));
        QVERIFY(qrImage(otherLink).save(second));
        auto *data = new QMimeData;
        data->setUrls({QUrl::fromLocalFile(first), QUrl::fromLocalFile(second)});
        QStringList seen;
        // Records the code at each change, since the session holds just the latest one and the
        // first would otherwise be lost.
        connect(&s.h.model.session(), &SessionState::prefilledCodeChanged, this,
                [&] { seen << s.h.model.session().prefilledCode(); });
        s.drop(data);
        QTRY_COMPARE(seen.size(), 2);
        // Sorted because the order of arrival can differ from run to run. For the same reason the
        // field is compared below with whatever code the session ended up with.
        seen.sort();
        QCOMPARE(seen, (QStringList{QStringLiteral("ABCDE-12345"), QStringLiteral("ZZZZZ-99999")}));
        s.settle();
        QCOMPARE(s.codeForm()->field()->text(), s.h.model.session().prefilledCode());
        delete data;
    }

    void detectReadsOddWidths()
    {
        // Qt pads image rows to four bytes, so 301 pixels of one byte take 304. Code that took the
        // width for the row length would shift the picture by three bytes a row. The scaling makes
        // the size exactly 301 whatever the writer returned.
        const QImage picture = qrImage(pairLink, 301).scaled(301, 301);
        QCOMPARE(QRReader::detect(picture), std::optional<QString>(pairLink));
        // An empty picture gives no result instead of an error.
        QCOMPARE(QRReader::detect(QImage()), std::nullopt);
    }

    // The picker writes the preference; the main window applies it and every text changes,
    // while the route and the typed text stay.
    void languagePicker()
    {
        AppHarness h;
        QTemporaryDir dir;
        // Keeps the window's settings in a temporary file, away from those of the user. Declared
        // before the window, which holds a pointer to it.
        QSettings frame(dir.filePath(QStringLiteral("f.ini")), QSettings::IniFormat);
        MainWindow window(h.model, {}, SectionFactory::standard(), &frame);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        seed(h.model).setRoute(WelcomeRoute::Code);
        OnboardingView *view = window.onboarding();
        auto *form = qobject_cast<CodeForm *>(view->routeBlock());
        Screen::type(form->field(), QStringLiteral("abcde"));
        QComboBox *picker = view->languagePicker();
        QCOMPARE(picker->count(), 4);
        QCOMPARE(picker->itemText(0), fr("onboarding.languageDevice"));
        QCOMPARE(picker->itemText(2), fr("settings.english"));
        QCOMPARE(picker->currentIndex(), 0);
        QSignalSpy applied(&h.model, &AppModel::textsChanged);
        // QComboBox sends activated() when the user picks an entry, and not when code sets the
        // index. Emitting it by hand leaves the index at 0, so the later check for 2 shows that
        // the picker follows the stored preference.
        Q_EMIT picker->activated(2);
        QCOMPARE(h.model.settings().preference(), LanguagePreference::En);
        // No event loop runs in between, so the texts must change during the call, and just once.
        QCOMPARE(applied.count(), 1);
        QCOMPARE(h.model.settings().language(), QStringLiteral("en"));
        QCOMPARE(view->title()->text(), QStringLiteral("Welcome"));
        QCOMPARE(form->pairButton()->text(), localized(QStringLiteral("onboarding.pair")));
        QCOMPARE(picker->currentIndex(), 2);
        QCOMPARE(picker->itemText(1), localized(QStringLiteral("settings.french")));
        QCOMPARE(h.model.session().route(), WelcomeRoute::Code);
        // The same form object is still in place: its texts are changed without building it again,
        // which is what keeps the typed "abcde".
        QCOMPARE(view->routeBlock(), form);
        QCOMPARE(form->field()->text(), QStringLiteral("abcde"));
        // The new route's block is shown, and the retexted labels laid out, by the event loop.
        QTRY_VERIFY(form->isVisible());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        ViewTest::save(&window, QStringLiteral("shell-onboarding-code-english"));
        // No applyLanguage() here, unlike in the tests built on Screen: the main window reacts to
        // the stored preference. It also leaves French set for later tests.
        h.model.settings().setPreference(LanguagePreference::Fr);
        QCOMPARE(view->title()->text(), fr("onboarding.title"));
    }
};

// Creates the QApplication that the widgets need and runs the slots. The moc file is included
// below because the Q_OBJECT class is defined in a source file.
QTEST_MAIN(TestOnboarding)
#include "tst_onboarding.moc"
