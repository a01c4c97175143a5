// The settings screen over the state object, the loopback fake service, a fake clock and fake
// platform seams (login items, browser, "Save as"), with private folders.
#include "config.h"
#include "fake_platform.h"
#include "kit/components.h"
#include "kit/theme.h"
#include "list_fit.h"
#include "messages_rig.h"
#include "platform/desktop_entry.h"
#include "platform/login_item.h"
#include "platform/private_export.h"
#include "settings/form.h"
#include "settings/settings_view.h"
#include "shell/main_window.h"
#include "shell/section_factory.h"
#include "store/keychain_store.h"
#include "view_test.h"

#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using SettingsForm::RowButton;
using SettingsForm::ToggleSwitch;

namespace {

// Looks texts up by key, so the tests follow the wording of the string tables.
QString t(const char *key)
{
    return AppHarness::text(key);
}

using ViewTest::settle;

// The signed-in person of these tests. The tenant name matters most: "Dupuis & Fils" becomes the
// default caller-ID name "DUPUIS & FILS" that several tests expect. The caller number 5145550199
// is shown as "(514) 555-0199".
AccountProfile julie()
{
    AccountProfile profile;
    profile.id = 1042;
    profile.name = QStringLiteral("Julie Tremblay");
    profile.extensionNumber = QStringLiteral("204");
    profile.callerIDNumber = QStringLiteral("5145550199");
    profile.tenantName = QStringLiteral("Dupuis & Fils");
    return profile;
}

// Gives the permission bits alone, without the file type. lstat() reads a link itself and not what
// it points to, so a link left in place cannot pass for the file behind it. A failure gives 0,
// which matches neither 0600 nor 0700.
mode_t modeOf(const QString &path)
{
    struct stat info {
    };
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return 0;
    return info.st_mode & 07777;
}

// The screen signed in (SMS on, with its number) over the fakes.
struct Screen {
    // The order of the members matters. The references below are bound to parts of the rig, so it
    // must come first, and the view comes last so that it is destroyed before the model it reads.
    MessagesRig rig;
    AppModel &model = rig.model;
    // The platform services the state object gives the screen.
    FakeLoginItem &login = rig.app.loginItem;
    RecordingUrlOpener &urls = rig.app.urls;
    FakeFilePicker &picker = rig.app.files;
    QTemporaryDir privateDir;
    // Only a path, and it needs privateDir to be built before it. The folder is not created here:
    // a test that cares about its permissions makes it itself.
    QString exportFolder = privateDir.filePath(QStringLiteral("export"));
    int templatesOpened = 0;
    std::unique_ptr<SettingsView> view;

    // Puts the account straight into the state object, with no sign-in exchange. A test without a
    // profile still has a number and an online registration.
    explicit Screen(bool profile = true)
    {
        if (profile)
            seed(model).setProfile(julie());
        seed(model).setSmsDID(QStringLiteral("+15145550100"));
        seed(model).setRegistration(Registration::Online);
        // Comes after the profile so that the draft can be taken from it: a screen opened on this
        // state shows "DUPUIS & FILS" in the name field.
        model.settingsController().refreshCallerIDDraft();
    }
    // The string tables are shared by the process: the next test starts in French again.
    ~Screen()
    {
        // Runs before the members are destroyed, so a view still open gets the language change
        // while its model is alive.
        model.settings().setPreference(LanguagePreference::System);
        model.applyLanguage();
    }
    // Kept apart from the constructor so that a test can change the state or the fakes before the
    // screen first reads them. The palette and size are fixed, which keeps the saved images
    // comparable.
    SettingsView &open()
    {
        SettingsSeams seams;
        seams.exportFolder = exportFolder;
        // Counts the calls instead of opening anything. The lambda keeps a pointer to this Screen,
        // which owns the view and so outlives it.
        seams.openTemplates = [this](QWidget *) { ++templatesOpened; };
        view = std::make_unique<SettingsView>(model, seams);
        view->setPalette(ViewTest::lightPalette());
        view->resize(600, 900);
        view->show();
        settle();
        return *view;
    }
    // Looks among all descendants of the view, by name and type. The result is null if either does
    // not match, and open() must have been called first.
    template <typename T = QWidget> T *find(const char *name) const
    {
        return view->findChild<T *>(QString::fromLatin1(name));
    }
    QString text(const char *name) const
    {
        const QLabel *label = find<QLabel>(name);
        // A missing label gives "<missing>", which keeps it apart from a label that is there but
        // empty. rows() needs this: with no profile it expects the account value to be an empty
        // text.
        return label ? label->text() : QStringLiteral("<missing>");
    }
    bool shown(const char *name) const
    {
        // Asks whether the widget is hidden within the view, whatever the state of the window. A
        // widget that does not exist counts as not shown.
        const QWidget *widget = find(name);
        return widget && widget->isVisibleTo(view.get());
    }
    void click(const char *name)
    {
        auto *button = find<QAbstractButton>(name);
        QVERIFY2(button, name);
        // A click sent by code would reach a hidden button too, so the button must be one the user
        // could see. The name is printed with the failure.
        QVERIFY2(button->isVisibleTo(view.get()), name);
        QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
        settle();
    }
    void save(const QString &state)
    {
        settle();
        // Takes the content widget by name and not the view around it.
        ViewTest::save(find(QStringLiteral("settingsContent").toLatin1()),
                       "settings-settings-" + state);
    }
};

// Sends typed text to a field as one key event (as an input method or a paste would).
void type(QWidget *field, const QString &text)
{
    // The whole text arrives in a single event, so the field's cleaning sees it at once and not
    // letter by letter. sendEvent() delivers before it returns and takes no ownership, which is
    // why the event can live on the stack.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, text);
    QApplication::sendEvent(field, &press);
    settle();
}

// Finds a dialog button by its exact label in the language now applied, or returns null when there
// is none.
QPushButton *dialogButton(QDialog *dialog, const QString &text)
{
    for (QPushButton *button : dialog->findChildren<QPushButton *>())
        if (button->text() == text)
            return button;
    return nullptr;
}

} // namespace

// The tests share the Screen fixture: set the state or the fakes, open() the screen, act by widget
// name, then check the widgets, the state object and what the fakes recorded. The recorders add up
// until they are emptied, so a test calls take() or takeSent() just before the action it measures.
// Work that goes through the service or another thread must be waited for.
class TestSettingsView : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { ViewTest::useTestFont(); }

    // The three flags are separate because the SMS section depends on SMS being on, while its
    // number row needs a number as well. The last row has none of them, as before the account has
    // loaded.
    void rows_data()
    {
        QTest::addColumn<bool>("profile");
        QTest::addColumn<bool>("smsOn");
        QTest::addColumn<bool>("did");
        QTest::newRow("signed in with SMS") << true << true << true;
        QTest::newRow("SMS without a number") << true << true << false;
        QTest::newRow("no SMS") << true << false << true;
        QTest::newRow("no profile yet") << false << false << false;
    }
    void rows()
    {
        QFETCH(bool, profile);
        QFETCH(bool, smsOn);
        QFETCH(bool, did);
        Screen s(profile);
        seed(s.model).setSmsOn(smsOn);
        // The Screen constructor gives every test a number, so this row takes it away again before
        // the screen opens.
        if (!did)
            seed(s.model).setSmsDID(std::nullopt);
        s.open();
        QCOMPARE(s.view->windowTitle(), t("settings.title"));
        QCOMPARE(s.text("accountValue"), profile ? QStringLiteral("Julie Tremblay") : QString());
        QCOMPARE(s.text("extensionValue"), profile ? QStringLiteral("204") : QString());
        QCOMPARE(s.text("callerIdNumber"), profile ? QStringLiteral("(514) 555-0199") : QString());
        QCOMPARE(s.text("statusText"), t("registration.registered"));
        QCOMPARE(s.find<StatusDot>("statusDot")->isVisible(), true);
        QCOMPARE(s.shown("smsSection"), smsOn);
        // The row needs both conditions. A number kept while SMS is off, as in "no SMS", must not
        // show.
        QCOMPARE(s.shown("smsNumberRow"), smsOn && did);
        if (smsOn && did)
            QCOMPARE(s.text("smsNumberValue"), QStringLiteral("1 (514) 555-0100"));
        // The footer states the limit and the default name.
        const QString hint = s.find<SettingsForm::FormSection>("callerIdSection")->footer()->text();
        // The length limit that callerIDTyping() tests must be told to the user, as must the name
        // used when none is set.
        QVERIFY2(hint.contains(QStringLiteral("15")), qPrintable(hint));
        if (profile)
            QVERIFY2(hint.contains(QStringLiteral("DUPUIS & FILS")), qPrintable(hint));
        QCOMPARE(s.text("versionValue"), QString::fromLatin1(Config::versionLabel));
        QCOMPARE(s.text("productName"), QString::fromLatin1(Config::productName));
        QCOMPARE(s.find<RowButton>("signOut")->text(), t("settings.signOut"));
        // The SMS rows follow the state object while shown.
        seed(s.model).setSmsOn(!smsOn);
        settle();
        QCOMPARE(s.shown("smsSection"), !smsOn);
        // Put back so that the saved image shows the case its tag names. The tag "SMS without a
        // number" becomes the file part "SMS-without-a-number".
        seed(s.model).setSmsOn(smsOn);
        QString state = QString::fromLatin1(QTest::currentDataTag()).replace(' ', '-');
        s.save(state);
    }

    void darkAppearance()
    {
        Screen s;
        seed(s.model).setSmsOn(true);
        s.open();
        // The palette changes after the screen is open, so the widgets must follow a live change
        // and not only the colours they were built with.
        s.view->setPalette(ViewTest::darkPalette());
        settle();
        // Every label and button on screen shows its whole text, within the column.
        QStringList whole;
        for (const QLabel *label : s.view->findChildren<QLabel *>()) {
            if (label->isVisibleTo(s.view.get()) && !label->text().isEmpty())
                whole << label->text();
        }
        for (const QAbstractButton *button : s.view->findChildren<QAbstractButton *>()) {
            if (button->isVisibleTo(s.view.get()) && !button->text().isEmpty())
                whole << button->text();
        }
        // Guards the check below: if the loops had collected nothing, there would be no text to
        // find fault with and the test would prove nothing.
        QVERIFY(whole.contains(t("settings.signOut")));
        const QStringList faults = ListFit::screenFaults(s.view.get(), whole);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u'\n')));
        s.save(QStringLiteral("dark"));
    }

    // Each row gives the text typed at once and the name that must remain: capitals, no accents,
    // at most 15 characters.
    void callerIDTyping_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shown");
        // Accents are removed but their letters stay, and the run of three blanks shrinks to one.
        QTest::newRow("accents, case, blanks") << QStringLiteral("élise   côté") << "ELISE COTE";
        QTest::newRow("leading blank") << QStringLiteral("  ann") << "ANN";
        QTest::newRow("sixteenth dropped")
            << QStringLiteral("abcdefghijklmnop") << "ABCDEFGHIJKLMNO";
        // The result is exactly 15 characters long, counting blanks and marks. The "-1" at the end
        // falls past the limit, so this row says nothing about whether a hyphen is kept.
        QTest::newRow("allowed marks") << QStringLiteral("o'neil & co., x-1") << "O'NEIL & CO., X";
        // Marks outside the allowed set disappear without leaving a blank, and the emoji goes
        // whole.
        QTest::newRow("others dropped") << QStringLiteral("a!b@c#😀d_é") << "ABCDE";
        QTest::newRow("digits") << QStringLiteral("bureau 204") << "BUREAU 204";
    }
    void callerIDTyping()
    {
        QFETCH(QString, typed);
        QFETCH(QString, shown);
        Screen s;
        s.open();
        auto *field = s.find<QLineEdit>("callerIdField");
        QCOMPARE(field->text(), QStringLiteral("DUPUIS & FILS"));
        // The field opens with the default name, so it must be selected for the typed text to
        // replace it and not be added to it.
        field->selectAll();
        type(field, typed);
        // The state object and the field must agree: the cleaned name is also written back into
        // the field, so the user sees what would be saved.
        QCOMPARE(s.model.settings().callerIDDraft(), shown);
        QCOMPARE(field->text(), shown);
    }

    void saveAndResetCallerID()
    {
        Screen s;
        s.open();
        QVERIFY(!s.shown("resetCallerId"));
        auto *field = s.find<QLineEdit>("callerIdField");
        field->selectAll();
        type(field, QStringLiteral("Julie T"));
        // Drops the commands recorded so far, so that the exact comparison below sees only those
        // caused by saving.
        s.rig.app.sip.take();
        s.click("saveCallerId");
        // The cleaned form is stored, and the same form goes to the engine right after.
        QCOMPARE(s.rig.app.secrets.values.value(KeychainStore::callerIDOverride),
                 QStringLiteral("JULIE T"));
        QCOMPARE(s.rig.app.sip.take(), QStringList{QStringLiteral("display [JULIE T]")});
        QVERIFY(s.shown("resetCallerId"));
        s.save(QStringLiteral("caller-id-override"));
        s.click("resetCallerId");
        QCOMPARE(field->text(), QStringLiteral("DUPUIS & FILS"));
        // Resetting removes the stored entry and does not write the default name into it.
        QVERIFY(!s.rig.app.secrets.values.contains(KeychainStore::callerIDOverride));
        QVERIFY(!s.shown("resetCallerId"));
        // Saving the default name removes the override.
        field->selectAll();
        type(field, QStringLiteral("Autre"));
        s.click("saveCallerId");
        QVERIFY(s.shown("resetCallerId"));
        field->selectAll();
        // In small letters on purpose: once cleaned it equals the default name, so saving it must
        // leave no override and no reset button.
        type(field, QStringLiteral("dupuis & fils"));
        s.click("saveCallerId");
        QVERIFY(!s.shown("resetCallerId"));
        QVERIFY(!s.rig.app.secrets.values.contains(KeychainStore::callerIDOverride));
    }

    // Return in the caller-ID name saves it, as the Save button does.
    void returnSavesTheCallerID()
    {
        Screen s;
        s.open();
        auto *field = s.find<QLineEdit>("callerIdField");
        field->selectAll();
        type(field, QStringLiteral("Julie T"));
        // Typing alone must not be what sends the name, so the record is emptied between typing
        // and the key.
        s.rig.app.sip.take();
        QTest::keyClick(field, Qt::Key_Return);
        settle();
        QCOMPARE(s.rig.app.secrets.values.value(KeychainStore::callerIDOverride),
                 QStringLiteral("JULIE T"));
        QCOMPARE(s.rig.app.sip.take(), QStringList{QStringLiteral("display [JULIE T]")});
        QVERIFY(s.shown("resetCallerId"));
        QCOMPARE(field->text(), QStringLiteral("JULIE T"));
    }

    void hideNumber()
    {
        Screen s;
        s.open();
        auto *toggle = s.find<ToggleSwitch>("hideNumber");
        QVERIFY(!toggle->isChecked());
        s.click("hideNumber");
        QVERIFY(s.model.settings().hideNumber());
        QVERIFY(toggle->isChecked());
        // Off is stored as "0" and not by removing the entry, unlike the caller-ID name, whose
        // entry goes away on reset.
        QCOMPARE(s.rig.app.secrets.values.value(KeychainStore::hideMyNumber), QStringLiteral("1"));
        // On in the answer green.
        const QImage image = toggle->grab().toImage();
        QCOMPARE(image.pixelColor(8, image.height() / 2), CallSurface::answer());
        s.click("hideNumber");
        QVERIFY(!s.model.settings().hideNumber());
        QCOMPARE(s.rig.app.secrets.values.value(KeychainStore::hideMyNumber), QStringLiteral("0"));
    }

    void language()
    {
        Screen s;
        s.open();
        // Gathers every row that carries a mark, so that two marked rows, or none, fail the
        // comparison just as the wrong one would.
        const auto checked = [&s] {
            QStringList rows;
            for (const char *name :
                 {"language-system", "language-fr", "language-en", "language-es"})
                if (!s.find<RowButton>(name)->trailingSymbol().isEmpty())
                    rows << QString::fromLatin1(name);
            return rows;
        };
        QCOMPARE(checked(), QStringList{"language-system"});
        QSignalSpy applied(&s.model, &AppModel::textsChanged);
        // The pointer turns null if the row is deleted. The language change runs inside that row's
        // own click, so rebuilding the rows there would destroy the button still handling it.
        QPointer<RowButton> english = s.find<RowButton>("language-en");
        s.click("language-en");
        QCOMPARE(s.model.settings().preference(), LanguagePreference::En);
        QCOMPARE(s.model.settings().language(), QStringLiteral("en"));
        QCOMPARE(checked(), QStringList{"language-en"});
        // The expected texts are read from the English table itself, so they do not depend on
        // which language is applied at this moment.
        const auto &en = s.model.localizer().tables().value(QStringLiteral("en"));
        QCOMPARE(s.view->windowTitle(), en.value(QStringLiteral("settings.title")));
        QCOMPARE(s.find<RowButton>("signOut")->text(),
                 en.value(QStringLiteral("settings.signOut")));
        QCOMPARE(s.text("inputTitle"), QStringLiteral("Audio input"));
        QCOMPARE(s.text("loginTitle"), QStringLiteral("Open at login"));
        // The row that was clicked is the same row, re-texted in place.
        QVERIFY(english);
        QCOMPARE(applied.count(), 1);
        // Clicking the chosen language applies it again.
        s.click("language-en");
        QCOMPARE(applied.count(), 2);
        QCOMPARE(checked(), QStringList{"language-en"});
        s.click("language-system");
        QCOMPARE(checked(), QStringList{"language-system"});
        // With the system preference the tests resolve to French, which is also the language that
        // the Screen destructor returns to.
        QCOMPARE(s.model.settings().language(), QStringLiteral("fr"));
    }

    // "Open System Settings" opens the notifications pane; on a desktop without a settings
    // program the section says so instead of doing nothing.
    void openSystemSettings()
    {
        Screen s;
        s.open();
        auto *section = s.find<SettingsForm::FormSection>("notificationsSection");
        s.click("openSystemSettings");
        QCOMPARE(s.rig.app.settingsOpened,
                 QStringList{QStringLiteral("com.apple.preference.notifications")});
        QCOMPARE(section->footer()->text(), t("settings.notificationsHint"));
        // From here the fake answers like a desktop with no settings program.
        s.rig.app.settingsAvailable = false;
        s.click("openSystemSettings");
        // The usual hint stays and the explanation is added after a blank, so the user does not
        // lose the first text.
        QCOMPARE(section->footer()->text(), t("settings.notificationsHint") + QLatin1Char(' ') +
                                                t("settings.systemSettingsUnavailable"));
        ViewTest::save(s.view.get(), QStringLiteral("settings-settings-no-settings-program-light"));
    }

    void startAtLogin()
    {
        Screen s;
        // Set before open(), because the screen reads the system's own state when it is shown.
        s.login.registered = true;
        s.open();
        // Read from the system when shown.
        QVERIFY(s.model.settings().startAtLogin());
        auto *toggle = s.find<ToggleSwitch>("startAtLogin");
        QVERIFY(toggle->isChecked());
        s.click("startAtLogin");
        // The toggle was on, so the click must ask to unregister, once.
        QCOMPARE(s.login.requests, QStringList{"unregister"});
        QVERIFY(!toggle->isChecked());
        // Waiting for approval leaves it off, with no banner.
        s.login.needsApproval = true;
        s.click("startAtLogin");
        QVERIFY(!toggle->isChecked());
        // Waiting for the user's approval is not a failure. The toggle stays off because the item
        // does not run yet, but no error is announced.
        QCOMPARE(s.model.session().banner(), std::nullopt);
        // A failed request shows the error and the real state.
        s.login.needsApproval = false;
        s.login.failRequests = true;
        s.click("startAtLogin");
        QCOMPARE(s.model.session().banner(), std::optional<QString>(t("common.error")));
        QVERIFY(!toggle->isChecked());
        // Off while not registered asks nothing.
        s.login.requests.clear();
        s.model.settingsController().chooseStartAtLogin(false);
        // There is nothing to undo when the item is not registered, so no request reaches the
        // system.
        QCOMPARE(s.login.requests, QStringList());
        // Re-read each time the screen is shown.
        s.login.registered = true;
        // The registration was changed in the fake alone, as it would be from the system's
        // settings. Only the next showing can pick that up.
        s.view->hide();
        s.view->show();
        settle();
        QVERIFY(toggle->isChecked());
    }

    void autostartFile()
    {
        QTemporaryDir config;
        const QString folder = config.filePath(QStringLiteral("autostart"));
        // The path holds a blank, quotes, a dollar sign and a percent sign, each of which needs
        // its own treatment in the Exec line.
        const QString program = QStringLiteral("/opt/My \"Apps\"/bin/$brivane 100%");
        XdgAutostart item(program, folder);
        QVERIFY(!item.enabled());
        QVERIFY(item.setEnabled(true));
        QVERIFY(item.enabled());
        QFile file(item.path());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(file.readAll());
        QVERIFY2(text.startsWith(QStringLiteral("[Desktop Entry]\n")), qPrintable(text));
        // Two escapes are applied one after the other. Quoting the argument puts a backslash
        // before a quote or a dollar sign, then writing it as a text value doubles that backslash,
        // so the file holds two. The percent sign is simply doubled.
        QVERIFY2(text.contains(QStringLiteral(
                     "\nExec=\"/opt/My \\\\\"Apps\\\\\"/bin/\\\\$brivane 100%%\"\n")),
                 qPrintable(text));
        file.close();
        // Hidden or disabled entries count as off.
        for (const char *line : {"Hidden=true", "X-GNOME-Autostart-enabled=false"}) {
            // Opening for writing empties the file, so each pass tests an entry with only its own
            // switch in it.
            QFile edit(item.path());
            QVERIFY(edit.open(QIODevice::WriteOnly));
            edit.write(QByteArray("[Desktop Entry]\nType=Application\nExec=x\n") + line + "\n");
            edit.close();
            QVERIFY2(!item.enabled(), line);
        }
        QVERIFY(item.setEnabled(false));
        QVERIFY(!QFile::exists(item.path()));
        // Turning it off when the file is already gone counts as success.
        QVERIFY(item.setEnabled(false));
        // A folder that cannot be made fails the request.
        QFile blocker(config.filePath(QStringLiteral("blocked")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        // The parent of the folder is a plain file, so making the folder fails whatever the user's
        // rights are, even for root.
        XdgAutostart blocked(program, blocker.fileName() + QStringLiteral("/autostart"));
        QVERIFY(!blocked.setEnabled(true));
        QVERIFY(!blocked.enabled());
    }

    void defaultFoldersFollowXdg()
    {
        QTemporaryDir home;
        const QString runtime = home.filePath(QStringLiteral("runtime"));
        QVERIFY(QDir().mkpath(runtime));
        QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                           QFileDevice::ExeOwner);
        // The variables belong to the whole process, so their values are kept to be put back for
        // the tests that follow.
        const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
        const QByteArray oldRuntime = qgetenv("XDG_RUNTIME_DIR");
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(QStringLiteral("config"))));
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
        // Built without a folder, so that it must take its own from the environment.
        XdgAutostart item(QStringLiteral("/usr/bin/brivane"));
        const QString path = item.path();
        const QString folder = PrivateExport::defaultFolder();
        // Put back before the comparisons: a failing QCOMPARE returns at once, and the later tests
        // would then run with folders that no longer exist.
        qputenv("XDG_CONFIG_HOME", oldConfig);
        qputenv("XDG_RUNTIME_DIR", oldRuntime);
        QCOMPARE(path,
                 home.filePath(QStringLiteral("config/autostart/")) + DesktopEntry::fileName());
        QCOMPARE(folder, runtime + QStringLiteral("/brivane"));
    }

    // The expected texts are what stands in the file, after both escapes. Even an argument with
    // nothing special in it is put in quotes.
    void quoteExec_data()
    {
        QTest::addColumn<QString>("argument");
        QTest::addColumn<QString>("quoted");
        QTest::newRow("plain") << "/usr/bin/brivane"
                               << "\"/usr/bin/brivane\"";
        QTest::newRow("blank") << "/a b/c"
                               << "\"/a b/c\"";
        QTest::newRow("quote") << "a\"b"
                               << "\"a\\\\\"b\"";
        // One backslash becomes four: quoting doubles it, then writing it as a text value doubles
        // each of those two.
        QTest::newRow("backslash") << "a\\b"
                                   << "\"a\\\\\\\\b\"";
        // Neither mark needs doubling itself. Each gets one backslash from quoting, which the
        // second escape turns into two.
        QTest::newRow("dollar and backtick") << "$x`y"
                                             << "\"\\\\$x\\\\`y\"";
        // In an Exec line a percent sign starts a field code, so a real one is written twice.
        QTest::newRow("percent") << "50%"
                                 << "\"50%%\"";
    }
    void quoteExec()
    {
        QFETCH(QString, argument);
        QFETCH(QString, quoted);
        QCOMPARE(XdgAutostart::quoteExec(argument), quoted);
    }

    void exportIsPrivateAndFollowsNoLink()
    {
        Screen s;
        s.rig.app.log.write(QStringLiteral("line one"));
        QVERIFY(QDir().mkpath(s.exportFolder));
        // mkpath() leaves the permissions to the process's umask, so they are set outright to the
        // owner only. The export refuses a folder open to others, as
        // exportFolderOpenToOthersIsRefused() shows.
        QFile::setPermissions(s.exportFolder, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                  QFileDevice::ExeOwner);
        // Another user's link at the export's name, pointing at a file of the victim's.
        const QString victim = s.privateDir.filePath(QStringLiteral("victim"));
        {
            // The inner block closes the file, so its text is on disk before the export runs.
            QFile file(victim);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("keep me");
        }
        const QString target = s.exportFolder + QStringLiteral("/brivane-diagnostics.txt");
        QVERIFY(QFile::link(victim, target));
        s.picker.saveAnswer = s.privateDir.filePath(QStringLiteral("saved.txt"));
        s.open();
        s.click("exportLogs");
        // Written off the window's thread: done once the copy the user chose is there.
        QTRY_VERIFY(QFileInfo(s.picker.saveAnswer).size() > 0);
        QFile kept(victim);
        QVERIFY(kept.open(QIODevice::ReadOnly));
        // Had the export written through the link, this file would now hold the diagnostics.
        QCOMPARE(kept.readAll(), QByteArray("keep me"));
        // The link is replaced by a plain file of its own, with the permissions checked next.
        QVERIFY(!QFileInfo(target).isSymLink());
        QCOMPARE(modeOf(target), mode_t(0600));
        QCOMPARE(modeOf(s.exportFolder), mode_t(0700));
        QFile exported(target);
        QVERIFY(exported.open(QIODevice::ReadOnly));
        const QByteArray text = exported.readAll();
        // The first line names the program's user agent, and the log follows.
        QVERIFY(text.startsWith(QByteArray(Config::userAgent) + '\n'));
        QVERIFY(text.contains("line one"));
        // Offered through "Save as" under its name, and written where the user chose.
        QCOMPARE(s.picker.suggested, QStringList{"brivane-diagnostics.txt"});
        QFile saved(s.picker.saveAnswer);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QCOMPARE(saved.readAll(), text);
        QCOMPARE(modeOf(s.picker.saveAnswer), mode_t(0600));
        QVERIFY(!s.shown("diagnosticsError"));
        // A second export replaces the file: after a clearing it holds the header and what was
        // logged since.
        s.click("clearLogs");
        s.rig.app.log.write(QStringLiteral("line two"));
        // The first copy must go, or the wait below would be met at once by the earlier file and
        // the checks could read an export not yet rewritten.
        QFile::remove(s.picker.saveAnswer);
        s.click("exportLogs");
        QTRY_VERIFY(QFileInfo(s.picker.saveAnswer).size() > 0);
        QFile again(target);
        QVERIFY(again.open(QIODevice::ReadOnly));
        const QByteArray second = again.readAll();
        QVERIFY(second.contains("line two"));
        // The line logged before the clearing must be gone from the new export, which shows that
        // the file was replaced and not added to.
        QVERIFY(!second.contains("line one"));
    }

    void exportFolderOpenToOthersIsRefused()
    {
        Screen s;
        QVERIFY(QDir().mkpath(s.exportFolder));
        // The owner keeps full rights and others may read and enter, which is mode 0705. The extra
        // rights for others are what the export must refuse.
        QFile::setPermissions(s.exportFolder, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                  QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                                  QFileDevice::ExeOther);
        s.open();
        s.click("exportLogs");
        // The refusal is also found out away from the click, so the message has to be waited for.
        QTRY_VERIFY(s.shown("diagnosticsError"));
        QCOMPARE(s.text("diagnosticsError"), t("common.error"));
        // No earlier file is offered instead.
        QCOMPARE(s.picker.suggested, QStringList());
        // Nothing may be left behind in a folder that others can read.
        QVERIFY(!QFile::exists(s.exportFolder + QStringLiteral("/brivane-diagnostics.txt")));
        s.save(QStringLiteral("export-failed"));
    }

    void clearLogs()
    {
        Screen s;
        s.rig.app.log.write(QStringLiteral("something"));
        s.open();
        QVERIFY(!s.shown("logsCleared"));
        s.click("clearLogs");
        QCOMPARE(QFileInfo(s.rig.app.log.path()).size(), 0);
        QVERIFY(s.model.settings().logsCleared());
        QVERIFY(s.shown("logsCleared"));
        QCOMPARE(s.text("logsCleared"), t("settings.logsCleared"));
        // The note is already showing at this point. Clearing again must empty the new line too
        // and leave the note in place.
        s.rig.app.log.write(QStringLiteral("more"));
        s.click("clearLogs");
        QCOMPARE(QFileInfo(s.rig.app.log.path()).size(), 0);
        QVERIFY(s.shown("logsCleared"));
        s.save(QStringLiteral("logs-cleared"));
    }

    void clearFailureIsNotReportedAsCleared()
    {
        Screen s;
        // The log's name is taken by a folder: it cannot be emptied.
        s.open();
        // Done after the screen is open, so that only the clearing meets the folder. A folder
        // cannot be opened for writing as a file, whatever the permissions.
        QFile::remove(s.rig.app.log.path());
        QVERIFY(QDir().mkpath(s.rig.app.log.path()));
        s.click("clearLogs");
        // The note, the state object and the error line must agree: a clearing that failed is not
        // announced as done.
        QVERIFY(!s.model.settings().logsCleared());
        QVERIFY(!s.shown("logsCleared"));
        QCOMPARE(s.text("diagnosticsError"), t("common.error"));
        QVERIFY(s.shown("diagnosticsError"));
    }

    void privacyLinkFollowsTheLanguage()
    {
        Screen s;
        s.open();
        s.click("privacyPolicy");
        s.click("language-en");
        s.click("privacyPolicy");
        // The address is worked out at each click. The first one follows French, the second the
        // language chosen in between, with the same row.
        QCOMPARE(s.urls.opened, (QList<QUrl>{Config::privacyURL(QStringLiteral("fr")),
                                             Config::privacyURL(QStringLiteral("en"))}));
    }

    void audioPickers()
    {
        Screen s;
        // After the id and the name, the first two flags say whether the device serves as input
        // and as output. The first two devices can therefore only be inputs and the third only an
        // output.
        s.rig.app.sip.devices = {{1, QStringLiteral("Micro USB"), true, false, false, false},
                                 {2, QStringLiteral("Casque"), true, false, false, false},
                                 {7, QStringLiteral("Haut-parleurs"), false, true, false, false}};
        // Chosen before the screen opens, so the picker must start on a choice already made and
        // not on the first entry.
        s.model.audioController().chooseInput(2);
        s.model.audioController().chooseOutput(7);
        s.open();
        s.rig.app.sip.take();
        auto *inputs = s.find<QComboBox>("inputPicker");
        QCOMPARE(inputs->currentText(), QStringLiteral("Casque"));
        // A refill chooses nothing.
        seed(s.model).setInputs({{3, QStringLiteral("Webcam")}, {2, QStringLiteral("Casque")}});
        // The new list drops device 1 and adds device 3 in front. The picker is filled again but
        // must stay on device 2, found by its id.
        settle();
        QCOMPARE(inputs->count(), 2);
        QCOMPARE(inputs->currentText(), QStringLiteral("Casque"));
        QCOMPARE(s.model.audio().inputID(), 2);
        QCOMPARE(s.rig.app.sip.take(), QStringList());
        // The user's choice goes to the state object and on to the engine.
        Q_EMIT inputs->activated(0);
        // activated() is the signal a combo box sends for the user's choices and not for changes
        // made by code. Position 0 is now the webcam, so the handler must turn the position into
        // id 3.
        settle();
        QCOMPARE(s.model.audio().inputID(), 3);
        QCOMPARE(s.rig.app.defaults.value(QStringLiteral("audioInput")).toInt(), 3);
        QVERIFY2(!s.rig.app.sip.take().isEmpty(), "the engine was given the device");
    }

    // The engine looks for the sound devices only when something needs them: the screen asks for
    // them as it is shown, with a rescan, so that its pickers list the devices present now even
    // when nothing asked before, and again at each showing.
    void shownScreenListsTheDevicesPresent()
    {
        Screen s;
        // The last two flags mark the engine's default input and default output, and that is why
        // each picker shows its device although none was chosen.
        s.rig.app.sip.devices = {{1, QStringLiteral("Micro USB"), true, false, true, false},
                                 {4, QStringLiteral("Haut-parleurs"), false, true, false, true}};
        s.rig.app.sip.take();
        s.open();
        // Compared as a whole list: a showing asks exactly once, and asks for nothing else.
        QCOMPARE(s.rig.app.sip.take(), QStringList{QStringLiteral("list-devices rescan")});
        auto *inputs = s.find<QComboBox>("inputPicker");
        auto *outputs = s.find<QComboBox>("outputPicker");
        QCOMPARE(inputs->count(), 1);
        QCOMPARE(inputs->currentText(), QStringLiteral("Micro USB"));
        QCOMPARE(outputs->currentText(), QStringLiteral("Haut-parleurs"));
        s.save(QStringLiteral("devices-listed"));
        // A headset plugged in while the screen was away shows at the next showing.
        s.view->hide();
        // The headset serves both ways, so each picker must grow from one device to two.
        s.rig.app.sip.devices << BXAudioDevice{5,    QStringLiteral("Casque"), true, true, false,
                                               false};
        s.view->show();
        settle();
        QCOMPARE(s.rig.app.sip.take(), QStringList{QStringLiteral("list-devices rescan")});
        QCOMPARE(inputs->count(), 2);
        QCOMPARE(outputs->count(), 2);
    }

    // A side the user never chose shows the engine's default device. With the screen open, that
    // change made by the state object is not taken for a choice: nothing is stored, and the
    // engine is told nothing.
    void theEnginesDefaultDeviceIsShownNotChosen()
    {
        Screen s;
        s.open();
        auto *inputs = s.find<QComboBox>("inputPicker");
        // Device 5 is the default on both sides and stands second, so picking the first entry by
        // mistake would show.
        s.rig.app.sip.devices = {{1, QStringLiteral("Micro USB"), true, false, false, false},
                                 {5, QStringLiteral("Casque"), true, true, true, true}};
        s.rig.app.sip.take();
        // Asks without a rescan, hence the plain "list-devices" in the record checked below.
        s.model.audioController().refreshDevices(false);
        settle();
        QCOMPARE(s.model.audio().inputID(), 5);
        QCOMPARE(inputs->currentText(), QStringLiteral("Casque"));
        // A stored id would turn the default of the moment into a choice and keep it after the
        // system's default had changed.
        QVERIFY(!s.rig.app.defaults.contains(QStringLiteral("audioInput")));
        QVERIFY(!s.rig.app.defaults.contains(QStringLiteral("audioOutput")));
        QCOMPARE(s.rig.app.sip.take(), QStringList{QStringLiteral("list-devices")});
        s.save(QStringLiteral("default-device"));
    }

    void mainWindowBuildsIt()
    {
        Screen s;
        // The screen comes without a parent, so the test has to own it.
        std::unique_ptr<QWidget> screen(
            SectionFactory::standard().build(SidebarItem::Settings, s.model));
        QVERIFY(qobject_cast<SettingsView *>(screen.get()));
        QCOMPARE(screen->windowTitle(), t("settings.title"));
    }

    // In the main window: the language row re-texts the whole window from its own click, and
    // the sign-out leaves for onboarding.
    void inTheMainWindow()
    {
        Screen s;
        QTemporaryDir dir;
        // The window gets its own settings file in a temporary folder, so it neither reads nor
        // changes the user's real one. It is declared before the window, which uses it, and so
        // outlives it.
        QSettings frame(dir.filePath(QStringLiteral("frame.ini")), QSettings::IniFormat);
        // The section is chosen before the window is built, so the window must open straight on
        // the settings screen.
        s.model.session().setSection(SidebarItem::Settings);
        MainWindow window(s.model, {}, SectionFactory::standard(), &frame);
        window.setPalette(ViewTest::lightPalette());
        window.resize(900, 700);
        window.show();
        settle();
        auto *screen = qobject_cast<SettingsView *>(window.detail());
        QVERIFY(screen);
        QCOMPARE(window.detailTitle()->text(), t("settings.title"));
        ViewTest::save(&window, QStringLiteral("settings-settings-main-window"));
        auto *english = screen->findChild<RowButton *>(QStringLiteral("language-en"));
        // The row holds the focus when its click changes every text in the window, as it would for
        // a user.
        english->setFocus();
        QTest::mouseClick(english, Qt::LeftButton, {}, english->rect().center());
        settle();
        // The same screen must still be in place: its texts change, but it is not built again
        // under the click.
        QCOMPARE(window.detail(), screen);
        QCOMPARE(window.detailTitle()->text(),
                 s.model.localizer().text(QStringLiteral("settings.title")));
        QCOMPARE(s.model.settings().language(), QStringLiteral("en"));
        ViewTest::save(&window, QStringLiteral("settings-settings-main-window-english"));
    }

    void templatesGoThroughTheSeam()
    {
        Screen s;
        seed(s.model).setSmsOn(true);
        s.open();
        s.click("openTemplates");
        // The count comes from the function that Screen::open() hands to the view, so one click
        // makes exactly one call.
        QCOMPARE(s.templatesOpened, 1);
    }

    void signOut()
    {
        Screen s;
        s.open();
        // Both recorders are emptied so that turning down the question can be shown to send
        // nothing.
        s.rig.takeSent();
        s.rig.app.sip.take();
        s.click("signOut");
        QDialog *dialog = s.view->signOutConfirmation();
        QVERIFY(dialog);
        QVERIFY(dialog->isVisible());
        ViewTest::save(dialog, QStringLiteral("settings-settings-sign-out-confirmation"));
        QPushButton *cancel = dialogButton(dialog, t("common.cancel"));
        QVERIFY(cancel);
        // A cancel button that was the default would answer Return, so the dialog must not make it
        // so.
        QVERIFY(!cancel->isDefault());
        QTest::mouseClick(cancel, Qt::LeftButton);
        // The dialog does not go away within the click, so its end has to be waited for before the
        // next one is opened.
        QTRY_VERIFY(!s.view->signOutConfirmation());
        settle();
        QCOMPARE(s.rig.sent(), QStringList());
        QVERIFY(s.model.session().signedIn());
        // Confirmed: logout, then the SIP unregistration, then after the grace the local wipe.
        s.click("signOut");
        // The first dialog is gone, so the pointer must be taken again for the one just opened.
        dialog = s.view->signOutConfirmation();
        QPushButton *confirm = dialogButton(dialog, t("settings.signOut"));
        QVERIFY(confirm);
        QTest::mouseClick(confirm, Qt::LeftButton);
        QVERIFY(MessagesRig::waitUntil(
            [&] { return s.rig.app.sip.commands.contains(QStringLiteral("unregister")); }));
        QVERIFY(s.rig.sent().contains(QStringLiteral("POST /auth/logout")));
        // The clock is a fake and moves only when told to, so the wipe cannot have started yet.
        // This proves that the local data outlasts the logout and the unregistration.
        QVERIFY(s.rig.app.localData.erased.isEmpty());
        // Lets the grace run out, with no real waiting.
        s.rig.app.clock.advance(0.4);
        QVERIFY(MessagesRig::waitUntil([&] { return !s.rig.app.localData.erased.isEmpty(); }));
        QVERIFY(!s.model.session().signedIn());
    }

    // Signing out loses what has not reached the service: the confirmation says how many items
    // (a refused SMS and a contact the service did not confirm).
    void signOutSaysWhatWillBeLost_data()
    {
        QTest::addColumn<LanguagePreference>("language");
        QTest::newRow("fr") << LanguagePreference::Fr;
        QTest::newRow("es") << LanguagePreference::Es;
    }
    void signOutSaysWhatWillBeLost()
    {
        QFETCH(LanguagePreference, language);
        Screen s;
        // Applied before the screen opens, so the dialog is built in the language of the row. The
        // Screen destructor puts the default back.
        s.model.settings().setPreference(language);
        s.model.applyLanguage();
        seed(s.model).setSmsOn(true);
        const QString ann = QStringLiteral("+15145550199");
        s.rig.storeThread(ann, MessagesRig::records({QStringLiteral("1")}), 1, 0, 1);
        s.rig.run(s.model.smsController().openThread(ann));
        // The service refuses the message, so the draft sent just below stays with the client.
        // That is the first item counted as lost.
        s.rig.server.replace(
            "POST", "/sms/send",
            ScriptedReply::error(422, QStringLiteral("invalid"), QStringLiteral("Non")));
        s.model.sms().setDraft(QStringLiteral("Pas parti"));
        s.rig.run(s.model.smsController().sendDraft());
        ContactInput input;
        input.firstName = QStringLiteral("Ann");
        input.phone = QStringLiteral("5145550199");
        ScriptedReply dropped;
        // The connection closes with no answer, so the contact may or may not have been saved. It
        // counts as the second item, being unconfirmed.
        dropped.drop = true;
        s.rig.server.replace("POST", "/contacts", dropped);
        s.rig.run(s.model.directoryController().saveContact(input, std::nullopt));
        s.open();
        s.click("signOut");
        QDialog *dialog = s.view->signOutConfirmation();
        QVERIFY(dialog);
        QStringList shown;
        for (const QLabel *label : dialog->findChildren<QLabel *>())
            shown << label->text();
        // Two items are expected, so the text is the form for several, with 2 in place of its
        // "count" mark.
        const QString lost =
            s.model.localizer().text(QStringLiteral("settings.signOutUnsentMany"),
                                     {{QStringLiteral("count"), QStringLiteral("2")}});
        // Makes sure that the expected text itself carries the number. A table entry without the
        // mark would otherwise match the dialog and hide the loss.
        QVERIFY(lost.contains(QLatin1Char('2')));
        QVERIFY2(shown.contains(lost), qPrintable(shown.join(QLatin1Char('|'))));
        ViewTest::save(dialog, QStringLiteral("settings-settings-sign-out-unsent-%1")
                                   .arg(language == LanguagePreference::Fr ? QStringLiteral("fr")
                                                                           : QStringLiteral("es")));
        // The question is turned down so that no sign-out is under way when the Screen is
        // destroyed.
        QTest::mouseClick(
            dialogButton(dialog, s.model.localizer().text(QStringLiteral("common.cancel"))),
            Qt::LeftButton);
        QTRY_VERIFY(!s.view->signOutConfirmation());
    }
};

// Supplies main() for this second test program, with the application object created before the
// tests.
QTEST_MAIN(TestSettingsView)
#include "tst_settings_view.moc"
