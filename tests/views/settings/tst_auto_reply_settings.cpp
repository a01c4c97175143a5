// The auto-reply sheet over the state object and the loopback fake service.
#include "accounts_rig.h"
#include "fake_platform.h"
#include "kit/composer_field.h"
#include "kit/double_click_guard.h"
#include "kit/fit_label.h"
#include "messages_rig.h"
#include "real_mouse.h"
#include "settings/auto_reply_settings.h"
#include "settings/settings_view.h"
#include "unclear_deletion.h"
#include "unsent_rows.h"
#include "view_test.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTextEdit>
#include <QToolButton>
#include <QtMath>

namespace {

// Expected wording is looked up by key instead of being written out, so rewording a text breaks no
// test here. The tests that switch language ask the model's localizer instead.
QString t(const char *key)
{
    return AppHarness::text(key);
}

using ViewTest::settle;

// Delivers one key press that carries the whole text, so a string of 25 letters reaches the field
// as a single insertion. It goes through the field's handling of input, which setText would
// bypass, and that is where the keyword's limit shows. The event is sent straight to the widget,
// then settle() lets the view follow.
void type(QWidget *field, const QString &text)
{
    // The key is unknown because no single key stands for a whole string; the field inserts the
    // text the event carries.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, text);
    QApplication::sendEvent(field, &press);
    settle();
}

// What most tests start from: a rig with its model and the sheet open on it, rules loaded and the
// log of requests emptied. Members are built in the order written: the rig first, then the
// reference into it, and the sheet last, made in the constructor's body.
struct Sheet {
    MessagesRig rig;
    AppModel &model = rig.model;
    // Declared last so that it is destroyed first, while the model it was built on still exists.
    std::unique_ptr<AutoReplySettings> sheet;

    // Shown, with the rules of the fake service loaded (its own two, or the list `rules` of a
    // GET /sms/auto-replies answer).
    explicit Sheet(const QJsonArray &rules = {})
    {
        if (!rules.isEmpty()) {
            // The rules are wrapped in the object the service answers with; the array alone would
            // lack the number and the match mode beside it.
            const QJsonObject list{{QStringLiteral("did"), QStringLiteral("+15145550100")},
                                   {QStringLiteral("match"), QStringLiteral("first_word")},
                                   {QStringLiteral("replies"), rules}};
            // Scripted before the sheet is made and shown, so the load that the wait below counts
            // on gets this list.
            rig.server.replace("GET", "/sms/auto-replies",
                               ScriptedReply::json(200, QJsonDocument(list).toJson()));
        }
        // The number of rules that tells the load is over: 2 for the fake service's own, or the
        // size of the given list, such as 8 in the test with many rules.
        const qsizetype expected = rules.isEmpty() ? 2 : rules.size();
        sheet = std::make_unique<AutoReplySettings>(model);
        sheet->setPalette(ViewTest::lightPalette());
        sheet->show();
        // The wait is on the model, which changes before the widgets do; settle() then lets the
        // rows be built, so that a test can look for them at once.
        QVERIFY(MessagesRig::waitUntil(
            [this, expected] { return model.sms().autoReplies().size() == expected; }));
        settle();
        // Drops what opening the sheet sent. Tests rely on it when they compare sent() with an
        // empty list, or take the first request as the one their own action caused.
        rig.takeSent();
    }
    // Searches the sheet's whole tree by object name and type, and gives null when nothing
    // matches. Names that repeat in each row, such as "edit", have to be searched inside the row
    // instead.
    template <typename T = QWidget> T *find(const QString &name) const
    {
        return sheet->findChild<T *>(name);
    }
    // Null when the list has no row for that id, which the deletion tests use to tell a removed
    // rule from a kept one.
    QWidget *row(const QString &id) const { return find(QStringLiteral("rule-") + id); }
    // Visibility is asked relative to the sheet, so a button hidden inside it fails here rather
    // than taking a click no user could make.
    void click(QAbstractButton *button)
    {
        QVERIFY(button);
        QVERIFY(button->isVisibleTo(sheet.get()));
        QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
        settle();
    }
    // Each row has buttons of the same names ("up", "down", "edit", "delete"), so the row is found
    // by its rule's id first and the button only within it.
    void rowButton(const QString &id, const char *name)
    {
        QWidget *r = row(id);
        QVERIFY2(r, qPrintable(id));
        click(r->findChild<QAbstractButton *>(QString::fromLatin1(name)));
    }
    // A hidden error line reads as empty whatever text its label still holds, so comparing with
    // QString() means that no error is shown.
    QString error() const
    {
        const auto *line = find<QLabel>(QStringLiteral("errorLine"));
        return line->isVisibleTo(sheet.get()) ? line->text() : QString();
    }
    QLineEdit *keyword() const { return find<QLineEdit>(QStringLiteral("keywordField")); }
    ComposerField *body() const { return find<ComposerField>(QStringLiteral("bodyField")); }
    QCheckBox *enabled() const { return find<QCheckBox>(QStringLiteral("enabledToggle")); }
    // The request is written as its verb, a space and its path. One logged at any time since the
    // last takeSent() satisfies the wait at once, so a test that expects a repeated request must
    // empty the log first.
    bool waitFor(const QString &request)
    {
        return MessagesRig::waitUntil([&] { return rig.sent().contains(request); });
    }
};

// Stands between the verb and the path wherever a test spells out a request as sent() lists it.
// The scripted answers and the counts take the bare path.
const QString base;

// A rule as the service lists it.
QJsonObject ruleJson(const QString &id, const QString &keyword, const QString &body, int order)
{
    // Even orders are enabled and odd ones disabled: order 0 gives 1, order 1 gives 0, so a list
    // of several rules shows both badges. The flag is written as a number, not as a JSON boolean.
    return {{QStringLiteral("id"), id},
            {QStringLiteral("keyword"), keyword},
            {QStringLiteral("body"), body},
            {QStringLiteral("enabled"), order % 2 ? 0 : 1},
            {QStringLiteral("sort_order"), order}};
}

// The sheet in a language for the test's length, back to the system's language after it.
struct Language {
    // The model must outlive this object, because the destructor uses it. Declaring it after the
    // Sheet gives that, since locals are destroyed in reverse order.
    AppModel &model;
    Language(AppModel &m, LanguagePreference language) : model(m)
    {
        // The preference goes first: applyLanguage() takes no language, so it has to find the
        // choice already in the settings.
        model.settings().setPreference(language);
        // Widgets given to deleteLater() stay children of their parent until the deferred deletion
        // is handled. Without the flush that follows, a search by name could still return a row in
        // the former language.
        model.applyLanguage();
        // The rows rebuilt in the language, the former ones gone.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        settle();
    }
    // Being a destructor, it also runs when a failed check returns from the test early, so the
    // chosen language does not carry over to the next one.
    ~Language()
    {
        model.settings().setPreference(LanguagePreference::System);
        model.applyLanguage();
    }
};

// Where a widget sits in the sheet.
QRect placeIn(const QWidget *sheet, const QWidget *widget)
{
    // The corner is mapped up to the sheet because geometry() is relative to the direct parent: it
    // would stay the same if a container between the two moved.
    return QRect(widget->mapTo(sheet, QPoint(0, 0)), widget->size());
}

// The buttons are told apart by their visible text, so the caller passes the text in the language
// the dialog was opened in. Gives null when no button has it.
QPushButton *dialogButton(QDialog *dialog, const QString &text)
{
    for (QPushButton *button : dialog->findChildren<QPushButton *>())
        if (button->text() == text)
            return button;
    return nullptr;
}

} // namespace

// Qt Test runs the private slots in turn, and a slot ending in _data supplies the rows for the
// slot of the same name. Each test builds its own rig and fake service, so scripted answers and
// requests do not pass from one test to another; what is shared by the process, such as the
// language, has to be put back.
class TestAutoReplySettings : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs once before the tests. The font and the double click guard apply to the whole run, so
    // the clicks of every test are made with the guard in place.
    void initTestCase()
    {
        ViewTest::useTestFont();
        DoubleClickGuard::install();
    }

    // Goes through the settings page rather than the Sheet helper, to check the way in and out:
    // the button sets the page and opens the dialog, and closing the dialog clears the page again.
    void openedFromSettings()
    {
        MessagesRig rig;
        SettingsView view(rig.model, {});
        view.show();
        settle();
        auto *button = view.findChild<QAbstractButton *>(QStringLiteral("openAutoReplies"));
        QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
        settle();
        QCOMPARE(view.page(), std::optional<SettingsPage>(SettingsPage::AutoReplies));
        QDialog *dialog = view.sheet();
        QVERIFY(dialog);
        QCOMPARE(dialog->size(), QSize(560, 640));
        // The dialog opens before its rules have arrived, so rows may be looked for only after
        // this wait.
        QVERIFY(MessagesRig::waitUntil([&] { return rig.model.sms().autoReplies().size() == 2; }));
        settle();
        auto *sheet = dialog->findChild<AutoReplySettings *>();
        // The fake service's list uses the first word mode, and both the picker and the hint under
        // it must say so.
        QCOMPARE(sheet->findChild<QComboBox *>("matchPicker")->currentText(),
                 t("autoReplies.matchFirstWord"));
        QCOMPARE(sheet->findChild<QLabel *>("matchHint")->text(),
                 t("autoReplies.matchHintFirstWord"));
        // Ids are text, even when they look like numbers: the two rules of the fake service are
        // "12", enabled, and "a7", disabled.
        QWidget *first = sheet->findChild<QWidget *>("rule-12");
        QVERIFY(first);
        QCOMPARE(first->findChild<QLabel *>("keyword")->text(), QStringLiteral("heures"));
        QCOMPARE(first->findChild<QLabel *>("badge")->text(), t("autoReplies.enabledBadge"));
        QCOMPARE(sheet->findChild<QWidget *>("rule-a7")->findChild<QLabel *>("badge")->text(),
                 t("autoReplies.disabledBadge"));
        ViewTest::save(sheet, QStringLiteral("settings-auto-replies-list"));
        // Close ends the page.
        auto *close = sheet->findChild<QPushButton *>("close");
        // Closing may finish only after more events are handled, so the next check polls instead
        // of testing once.
        QTest::mouseClick(close, Qt::LeftButton);
        QTRY_VERIFY(!view.sheet());
        QCOMPARE(view.page(), std::nullopt);
    }

    // The answer is the JSON body when the status is 200 and the service's message otherwise.
    // Modes are given by their place in the picker: 1 is the first word, which the account starts
    // with, and 2 is anywhere. An error of "*" stands for some text, whatever it is.
    void matchMode_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<int>("shown"); // the mode afterwards
        QTest::addColumn<QString>("error");
        QTest::newRow("confirmed") << 200 << "{\"match\":\"anywhere\"}" << 2 << QString();
        // An answer that leaves the mode out still counts as agreement, so the mode asked for, 2,
        // is taken.
        QTest::newRow("answer names none") << 200 << "{}" << 2 << QString();
        // The service's own message is shown word for word, and the mode stays at 1.
        QTest::newRow("refused with a message") << 400 << "Refusé" << 1 << "Refusé";
        // With no message from the service the wording is the application's, so the test asks only
        // that there is some.
        QTest::newRow("service down") << 500 << "" << 1 << "*";
    }
    void matchMode()
    {
        QFETCH(int, status);
        QFETCH(QString, answer);
        QFETCH(int, shown);
        QFETCH(QString, error);
        Sheet s;
        // One row of data scripts either a success or a refusal: "Refusé" with status 400 becomes
        // the message of an error, while a 200 row sends its text as JSON.
        s.rig.server.replace("PUT", "/sms/auto-replies/match",
                             status == 200
                                 ? ScriptedReply::json(200, answer.toUtf8())
                                 : ScriptedReply::error(status, QStringLiteral("x"), answer));
        auto *picker = s.find<QComboBox>(QStringLiteral("matchPicker"));
        // A combo box emits activated when the user picks an entry, and setCurrentIndex does not
        // emit it, so the signal is sent directly to stand for the choice.
        Q_EMIT picker->activated(2);
        // The picker keeps the account's mode until the service answers.
        QCOMPARE(picker->currentIndex(), 1);
        QVERIFY(
            s.waitFor(QStringLiteral("PUT ") + base + QStringLiteral("/sms/auto-replies/match")));
        // Index 2 must go out under the service's name for that mode, not as a number.
        QCOMPARE(s.rig.service.only().json().toObject().value("match").toString(),
                 QStringLiteral("anywhere"));
        // In the refused rows the mode is 1 from the start, so the first half holds before any
        // answer has come; waiting for the error as well is what shows that the answer arrived. In
        // the confirmed rows the change to 2 is enough.
        QVERIFY(MessagesRig::waitUntil([&] {
            return int(s.model.sms().autoMatch()) == shown &&
                   (error.isEmpty() || !s.error().isEmpty());
        }));
        QCOMPARE(picker->currentIndex(), shown);
        if (error == QLatin1String("*"))
            QVERIFY(!s.error().isEmpty());
        else
            QCOMPARE(s.error(), error);
        // The row's name becomes part of the picture's name with its spaces turned into hyphens:
        // "answer names none" ends in "answer-names-none".
        ViewTest::save(s.sheet.get(),
                       QStringLiteral("settings-auto-replies-match-") +
                           QString::fromLatin1(QTest::currentDataTag()).replace(' ', '-'));
    }

    // A match mode chosen just before signing out is answered once the next account has signed
    // in: the answer changes nothing of that account's mode.
    void lateMatchAnswerAfterAnotherSignIn()
    {
        // This test needs two accounts one after the other on the same model, so it uses the
        // accounts rig and makes the sheet by hand.
        AccountsRig r;
        r.signIn(AccountsRig::first());
        auto sheet = std::make_unique<AutoReplySettings>(r.model);
        sheet->show();
        QVERIFY(MessagesRig::waitUntil(
            [&] { return r.model.sms().autoMatch() == AutoReplyMatchMode::FirstWord; }));
        r.server.replace("PUT", "/sms/auto-replies/match",
                         ScriptedReply::json(200, R"({"match":"anywhere"})"));
        // The change of mode reaches the service but its answer is held back until release(),
        // which lets the test place it after the second sign in.
        r.server.hold("PUT", "/sms/auto-replies/match");
        Q_EMIT sheet->findChild<QComboBox *>(QStringLiteral("matchPicker"))->activated(2);
        // The request must be at the service before the sign out; otherwise there would be no late
        // answer to test.
        QVERIFY(MessagesRig::waitUntil([&] { return r.server.heldCount() == 1; }));
        // The sheet goes before the account does, so the late answer can only act through the
        // model.
        sheet.reset();
        QVERIFY(r.signOut());

        // The next account's rules match whole messages.
        r.server.replace("GET", "/sms/auto-replies",
                         ScriptedReply::json(200, R"({"match":"whole","replies":[]})"));
        r.signIn(AccountsRig::second());
        // No sheet is open for the second account, so the test asks for its rules itself. The mode
        // must be Whole before the release, or the last check could not tell a kept mode from one
        // never loaded.
        r.run(r.model.smsController().reloadAutoReplies());
        QCOMPARE(r.model.sms().autoMatch(), AutoReplyMatchMode::Whole);
        r.server.release();
        // Answered, and a whole exchange with the service after it.
        QVERIFY(MessagesRig::waitUntil([&] { return r.server.heldCount() == 0; }));
        // A held count of 0 says that the answer left the service, not that the application has
        // handled it. A complete later request gives the old answer time to be processed before
        // the mode is compared again.
        r.run(r.model.directoryController().reloadContacts(true));
        QCOMPARE(r.model.sms().autoMatch(), AutoReplyMatchMode::Whole);
    }

    // Takes a new rule through the form: the refusal of empty fields, the limit of the keyword,
    // the request sent, then the emptied form and the reloaded list.
    void addRule()
    {
        Sheet s;
        // Empty fields: nothing sent.
        s.click(s.find<QPushButton>(QStringLiteral("save")));
        QCOMPARE(s.error(), t("autoReplies.required"));
        QCOMPARE(s.rig.sent(), QStringList());
        // The keyword keeps 24 characters.
        s.keyword()->setFocus();
        // 25 letters in one insertion: the first 24 stay and the final "y" is dropped.
        type(s.keyword(), QStringLiteral("abcdefghijklmnopqrstuvwxy"));
        QCOMPARE(s.keyword()->text(), QStringLiteral("abcdefghijklmnopqrstuvwx"));
        s.keyword()->selectAll();
        // Three spaces are enough to count as a keyword. They are not trimmed, so the form accepts
        // them and the request must carry all three.
        type(s.keyword(), QStringLiteral("   "));
        s.body()->setText(QStringLiteral("Fermé"));
        // The field's signal for edited text is sent by hand, so that whatever follows the user's
        // typing reacts as if the reply had been typed.
        Q_EMIT s.body()->textEdited(s.body()->text());
        s.enabled()->setChecked(false);
        s.click(s.find<QPushButton>(QStringLiteral("save")));
        QVERIFY(s.waitFor(QStringLiteral("POST ") + base + QStringLiteral("/sms/auto-replies")));
        // The empty save before sent nothing, so the first logged request is the POST of the new
        // rule.
        const QJsonObject sent = s.rig.server.requests().first().json().toObject();
        QCOMPARE(sent.value("keyword").toString(), QStringLiteral("   "));
        QCOMPARE(sent.value("body").toString(), QStringLiteral("Fermé"));
        // The keyword is emptied only once the save has succeeded, so this marks its end; the
        // checks after it look at the form as left for the next rule.
        QVERIFY(MessagesRig::waitUntil([&] { return s.keyword()->text().isEmpty(); }));
        QCOMPARE(s.body()->text(), QString());
        QCOMPARE(s.error(), QString());
        // A successful save empties the two texts but leaves the switch as the user set it, here
        // off.
        QVERIFY(!s.enabled()->isChecked());
        QCOMPARE(s.sheet->editing(), std::nullopt);
        // The new rule reaches the list by reading it again from the service, so a GET has to
        // follow the POST.
        QVERIFY(s.rig.sent().contains(QStringLiteral("GET ") + base +
                                      QStringLiteral("/sms/auto-replies")));
    }

    // The reply may have 1000 characters and the count appears from 100 left: 899 leaves 101 and
    // shows nothing, 900 leaves 100 and shows it, 1000 shows 0.
    void remainingCount_data()
    {
        QTest::addColumn<int>("length");
        QTest::addColumn<QString>("shown"); // empty: hidden
        QTest::newRow("899") << 899 << "";
        QTest::newRow("900") << 900 << "100";
        QTest::newRow("1000") << 1000 << "0";
    }
    void remainingCount()
    {
        QFETCH(int, length);
        QFETCH(QString, shown);
        Sheet s;
        auto *remaining = s.find<QLabel>(QStringLiteral("remaining"));
        QVERIFY(!remaining->isVisibleTo(s.sheet.get()));
        // A copy of the rule is changed and handed to edit(), so the body has the wanted length
        // without the model or the service knowing of it.
        SMSAutoReply rule = s.model.sms().autoReplies().first();
        rule.body = QString(length, QLatin1Char('x'));
        s.sheet->edit(rule);
        QCOMPARE(remaining->isVisibleTo(s.sheet.get()), !shown.isEmpty());
        // The label puts words around the number, so the test looks for the number inside the
        // text.
        if (!shown.isEmpty())
            QVERIFY2(remaining->text().contains(shown), qPrintable(remaining->text()));
    }

    // The limit of 24 holds for typing only. A stored keyword of 30 characters is loaded whole,
    // since cutting it would change the rule at the next save without the user having touched it.
    void longStoredKeywordShownWhole()
    {
        Sheet s;
        SMSAutoReply rule = s.model.sms().autoReplies().first();
        rule.keyword = QString(30, QLatin1Char('k'));
        s.sheet->edit(rule);
        QCOMPARE(s.keyword()->text(), rule.keyword);
    }

    // A refused save's error is about the rule that was being saved: loading another rule
    // clears it.
    void anotherRuleClearsTheError()
    {
        Sheet s;
        s.rowButton(QStringLiteral("12"), "edit");
        // The refusal is tied to rule 12's path, and the save goes there because the form was
        // loaded from that row.
        s.rig.server.replace(
            "PUT", "/sms/auto-replies/12",
            ScriptedReply::error(400, QStringLiteral("x"), QStringLiteral("Trop long")));
        s.click(s.find<QPushButton>(QStringLiteral("save")));
        QVERIFY(MessagesRig::waitUntil([&] { return !s.error().isEmpty(); }));
        const QString other = s.model.sms().autoReplies().last().id.raw;
        // If the last rule were 12 itself, the test would load the same rule again and say nothing
        // about changing rules.
        QVERIFY(other != QStringLiteral("12"));
        s.rowButton(other, "edit");
        QCOMPARE(s.sheet->editing(), std::optional<QString>(other));
        QCOMPARE(s.error(), QString());
    }

    // Rules saved here that the service refused or did not confirm show above the list, with why,
    // Retry and Delete: Delete takes one away, Retry (the service answering by then) saves the
    // other once.
    void unsentRulesShowAboveTheList_data()
    {
        QTest::addColumn<LanguagePreference>("language");
        QTest::newRow("fr") << LanguagePreference::Fr;
        QTest::newRow("es") << LanguagePreference::Es;
    }
    void unsentRulesShowAboveTheList()
    {
        QFETCH(LanguagePreference, language);
        Sheet s;
        Language speaking(s.model, language);
        s.rig.server.replace(
            "POST", "/sms/auto-replies",
            ScriptedReply::error(422, QStringLiteral("invalid"), QStringLiteral("Mot-clé refusé")));
        // Saved through the controller and not through the form, because what matters here is the
        // list of unsent rules. No id means a new rule, hence a POST.
        s.rig.run(s.model.smsController().saveAutoReply(std::nullopt, QStringLiteral("horaires"),
                                                        QStringLiteral("9 h à 17 h"), true));
        ScriptedReply dropped;
        // The connection ends without an answer, so the application cannot know whether the rule
        // was saved. That is why this one is said to be unconfirmed, where the 422 before it is a
        // failure with a reason.
        dropped.drop = true;
        s.rig.server.replace("POST", "/sms/auto-replies", dropped);
        s.rig.run(s.model.smsController().saveAutoReply(
            std::nullopt, QStringLiteral("vacances"),
            QStringLiteral("Le bureau est fermé jusqu’au lundi 5 janvier."), true));
        settle();
        UnsentList *unsent = s.sheet->unsentList();
        QTRY_VERIFY(unsentRowsFit(unsent, 2));
        const QString failed = s.model.localizer().text(QStringLiteral("messages.failed"));
        // Rows follow the order of the saves: 0 is the refused rule, with the service's reason
        // after the dot, and 1 is the unconfirmed one, which has no reason to give.
        QCOMPARE(unsent->caption(0), failed + QStringLiteral(" · Mot-clé refusé"));
        QCOMPARE(unsent->caption(1),
                 s.model.localizer().text(QStringLiteral("messages.unconfirmed")));
        QVERIFY(unsent->geometry().bottom() < s.find(QStringLiteral("ruleList"))->geometry().top());
        ViewTest::save(s.sheet.get(),
                       QStringLiteral("settings-auto-replies-unsent-%1")
                           .arg(language == LanguagePreference::Fr ? QStringLiteral("fr")
                                                                   : QStringLiteral("es")));

        // Taking row 0 away moves the unconfirmed rule up to row 0, so the Retry below uses index
        // 0 as well.
        QVERIFY(clickUnsent(unsent, 0, UnsentList::DeleteZone));
        QTRY_VERIFY(unsentRowsFit(unsent, 1));
        // From here the service accepts the rule; this has to be in place before Retry is clicked.
        s.rig.server.replace("POST", "/sms/auto-replies",
                             ScriptedReply::file(201, QStringLiteral("sms_auto_reply.json")));
        // The two earlier POSTs are dropped from the log, so the count of 1 below is the retry
        // alone.
        s.rig.server.clearRequests();
        QVERIFY(clickUnsent(unsent, 0, UnsentList::RetryZone));
        QTRY_VERIFY(!unsent->isVisible());
        QCOMPARE(s.rig.count("POST", "/sms/auto-replies"), 1);
        // A hidden list is not proof enough: the rule must also have left the outbox, or it could
        // come back or be sent again.
        QVERIFY(s.model.smsController().outboxItems().isEmpty());
    }

    // However many saves are left unsent, the rules under them keep room for two rows whole, and
    // every unsent row, with its buttons, can still be brought into view.
    void unsentRulesLeaveRoomForTheRules_data()
    {
        QTest::addColumn<int>("unsent");
        QTest::newRow("one") << 1;
        QTest::newRow("two") << 2;
        QTest::newRow("five") << 5;
    }
    // Leaves one, two or five saves refused, then measures what remains for the list of rules
    // below them.
    void unsentRulesLeaveRoomForTheRules()
    {
        QFETCH(int, unsent);
        Sheet s;
        Language speaking(s.model, LanguagePreference::Es);
        s.rig.server.replace("POST", "/sms/auto-replies",
                             ScriptedReply::error(422, QStringLiteral("invalid"),
                                                  QStringLiteral("Palabra clave rechazada")));
        // Each save is run to its end before the next starts, and the keywords differ
        // (vacaciones0, vacaciones1 and so on), so each refusal makes a row of its own.
        for (int i = 0; i < unsent; ++i)
            s.rig.run(s.model.smsController().saveAutoReply(
                std::nullopt, QStringLiteral("vacaciones%1").arg(i),
                QStringLiteral("La oficina está cerrada hasta el lunes."), true));
        settle();
        UnsentList *list = s.sheet->unsentList();
        QTRY_VERIFY(unsentRowsFit(list, unsent));

        auto *rules = s.find<QScrollArea>(QStringLiteral("ruleList"));
        QList<QWidget *> rows;
        // Only direct children whose name starts with "rule-" are rows; the labels and buttons
        // inside them must not be counted.
        for (QWidget *row : rules->widget()->findChildren<QWidget *>(
                 QRegularExpression(QStringLiteral("^rule-")), Qt::FindDirectChildrenOnly))
            rows.append(row);
        QCOMPARE(rows.size(), 2);
        // The height needed to see both rows whole with the list at its top: the two rows, the gap
        // between them and the margin above the first. Rows of 60 with a gap of 8 and a margin of
        // 4, for instance, would need 132.
        const int two = rows.at(0)->height() + rows.at(1)->height() +
                        rules->widget()->layout()->spacing() +
                        rules->widget()->layout()->contentsMargins().top();
        QVERIFY2(rules->viewport()->height() >= two,
                 qPrintable(QStringLiteral("%1 < %2").arg(rules->viewport()->height()).arg(two)));
        QVERIFY(list->geometry().bottom() < rules->geometry().top());
        ViewTest::save(s.sheet.get(), QStringLiteral("settings-auto-replies-unsent-%1-es")
                                          .arg(QString::fromLatin1(QTest::currentDataTag())));
    }

    // A body of two lines shows both whole, tops of the letters included: the field takes their
    // height and nothing of the text is scrolled out of it, in French and Spanish.
    void twoLineBodyShowsWhole_data()
    {
        QTest::addColumn<LanguagePreference>("language");
        QTest::newRow("fr") << LanguagePreference::Fr;
        QTest::newRow("es") << LanguagePreference::Es;
    }
    void twoLineBodyShowsWhole()
    {
        QFETCH(LanguagePreference, language);
        Sheet s;
        // Puts the system's language back when the test ends, a failed check included. It is
        // declared after the sheet, so it runs while the model still exists.
        const auto restore = qScopeGuard([&] {
            s.model.settings().setPreference(LanguagePreference::System);
            s.model.applyLanguage();
        });
        s.model.settings().setPreference(language);
        s.model.applyLanguage();
        SMSAutoReply rule = s.model.sms().autoReplies().first();
        // Both lines hold characters that reach high, such as É and Ñ in the second, so a field
        // slightly too short would cut their accents.
        rule.body = QStringLiteral("Ouvert de 9 h à 17 h.\nÉté : fermé le dimanche, Ñandú.");
        s.sheet->edit(rule);
        settle();
        ComposerField *body = s.body();
        QTextEdit *editor = body->editor();
        QCOMPARE(body->text(), rule.body);
        // The document's height is a fraction, so it is rounded up before comparing: text of 41.2
        // needs a viewport of at least 42 whole pixels.
        const qreal content = editor->document()->size().height();
        QVERIFY2(
            editor->viewport()->height() >= qCeil(content),
            qPrintable(QStringLiteral("%1 < %2").arg(editor->viewport()->height()).arg(content)));
        // A field can be tall enough and still be scrolled down by a few pixels, which would hide
        // the top of the first line; the position has to be 0 as well.
        QCOMPARE(editor->verticalScrollBar()->value(), 0);
        QCOMPARE(editor->height(), body->height());
        ViewTest::save(s.sheet.get(), QStringLiteral("settings-auto-replies-two-lines-%1")
                                          .arg(s.model.settings().language()));
        // Typed: the second line comes with Shift+Return.
        body->setText(QString());
        settle();
        editor->setFocus();
        type(editor, QStringLiteral("Ouvert de 9 h à 17 h."));
        // Return alone saves the form, so a line break inside the reply needs Shift.
        QTest::keyClick(editor, Qt::Key_Return, Qt::ShiftModifier);
        settle();
        type(editor, QStringLiteral("Été : fermé"));
        settle();
        // However the editor stores the break typed with Shift, the field's text must give it as a
        // plain newline, since this is the text that is saved.
        QCOMPARE(body->text(), QStringLiteral("Ouvert de 9 h à 17 h.\nÉté : fermé"));
        QVERIFY(editor->viewport()->height() >= qCeil(editor->document()->size().height()));
        QCOMPARE(editor->verticalScrollBar()->value(), 0);
        ViewTest::save(s.sheet.get(), QStringLiteral("settings-auto-replies-two-lines-typed-%1")
                                          .arg(s.model.settings().language()));
    }

    // The rule being edited decides the request: with id 12 loaded the save is a PUT to that rule.
    // It stays loaded through a refusal, so the user can correct it and save again.
    void editSaveAndFailure()
    {
        Sheet s;
        s.rowButton(QStringLiteral("12"), "edit");
        QCOMPARE(s.keyword()->text(), QStringLiteral("heures"));
        QCOMPARE(s.body()->text(), QStringLiteral("Ouvert de 9 h à 17 h."));
        QVERIFY(s.enabled()->isChecked());
        QCOMPARE(s.sheet->editing(), std::optional<QString>("12"));
        // A refused save keeps the form and shows the service's text.
        s.rig.server.replace(
            "PUT", "/sms/auto-replies/12",
            ScriptedReply::error(400, QStringLiteral("x"), QStringLiteral("Trop long")));
        s.click(s.find<QPushButton>(QStringLiteral("save")));
        QVERIFY(MessagesRig::waitUntil([&] { return !s.error().isEmpty(); }));
        QCOMPARE(s.error(), QStringLiteral("Trop long"));
        QCOMPARE(s.keyword()->text(), QStringLiteral("heures"));
        QCOMPARE(s.sheet->editing(), std::optional<QString>("12"));
        ViewTest::save(s.sheet.get(), QStringLiteral("settings-auto-replies-save-failed"));
        // The next save goes through and clears the line.
        s.rig.server.replace("PUT", "/sms/auto-replies/12",
                             ScriptedReply::file(200, "sms_auto_reply.json"));
        // Forgets the refused PUT, so that the first request seen below is the second save.
        s.rig.takeSent();
        s.click(s.find<QPushButton>(QStringLiteral("save")));
        // The rule is let go only after a successful save, so an empty editing() marks the end of
        // it; a refusal would leave "12" here.
        QVERIFY(MessagesRig::waitUntil([&] { return s.sheet->editing() == std::nullopt; }));
        QCOMPARE(s.error(), QString());
        QCOMPARE(s.rig.sent().first(),
                 QStringLiteral("PUT ") + base + QStringLiteral("/sms/auto-replies/12"));
    }

    void reorderAndDelete()
    {
        Sheet s;
        // The first rule up sends nothing.
        s.rowButton(QStringLiteral("12"), "up");
        settle();
        QCOMPARE(s.rig.sent(), QStringList());
        // Moving a rule sends the new order to a path of its own instead of saving the rule.
        s.rowButton(QStringLiteral("12"), "down");
        QVERIFY(
            s.waitFor(QStringLiteral("PUT ") + base + QStringLiteral("/sms/auto-replies/order")));
        // The order request is dropped from the log so that the later check for an empty log is
        // about the deletion only.
        s.rig.takeSent();
        // Delete asks first, naming the keyword, then reloads; the form is left as it is.
        s.rowButton(QStringLiteral("a7"), "edit");
        // The rule being deleted is the one loaded in the form, the case in which the form could
        // most easily be lost.
        s.rowButton(QStringLiteral("a7"), "delete");
        QTRY_VERIFY(s.sheet->confirmation());
        // The confirmation has several labels and the test does not depend on which one asks the
        // question. One of them must equal the whole sentence with the keyword filled in; if none
        // does, the failure prints them all.
        QStringList shown;
        for (QLabel *label : s.sheet->confirmation()->findChildren<QLabel *>())
            shown << label->text();
        QVERIFY2(shown.contains(s.model.localizer().text(
                     QStringLiteral("autoReplies.deleteConfirm"),
                     {{QStringLiteral("keyword"), QStringLiteral("adresse")}})),
                 qPrintable(shown.join(QLatin1Char('|'))));
        ViewTest::save(s.sheet->confirmation(),
                       QStringLiteral("settings-auto-replies-delete-confirmation"));
        QCOMPARE(s.rig.sent(), QStringList());
        QTest::mouseClick(dialogButton(s.sheet->confirmation(), t("common.delete")),
                          Qt::LeftButton);
        // The list is read again after the deletion, so once the GET is logged the DELETE is too,
        // and it must come first.
        QVERIFY(s.waitFor(QStringLiteral("GET ") + base + QStringLiteral("/sms/auto-replies")));
        QCOMPARE(s.rig.sent().first(),
                 QStringLiteral("DELETE ") + base + QStringLiteral("/sms/auto-replies/a7"));
        // The deleted rule's id and keyword are still in the form, so the user loses nothing that
        // was there.
        QCOMPARE(s.sheet->editing(), std::optional<QString>("a7"));
        QCOMPARE(s.keyword()->text(), QStringLiteral("adresse"));
        QCOMPARE(s.error(), QString());
    }

    // A refused deletion says why; not confirming sends nothing.
    void deleteRefusedOrNotConfirmed()
    {
        // The refusal is scripted at the start but only the second attempt meets it: the first is
        // cancelled and must send nothing.
        Sheet s;
        s.rig.server.replace(
            "DELETE", "/sms/auto-replies/12",
            ScriptedReply::error(400, QStringLiteral("x"), QStringLiteral("Règle verrouillée")));
        s.rowButton(QStringLiteral("12"), "delete");
        QTRY_VERIFY(s.sheet->confirmation());
        QTest::mouseClick(dialogButton(s.sheet->confirmation(), t("common.cancel")),
                          Qt::LeftButton);
        // The first dialog must be gone before the row's button is clicked again, or the next wait
        // could find the old confirmation.
        QTRY_VERIFY(!s.sheet->confirmation());
        settle();
        QCOMPARE(s.rig.sent(), QStringList());
        s.rowButton(QStringLiteral("12"), "delete");
        QTRY_VERIFY(s.sheet->confirmation());
        QTest::mouseClick(dialogButton(s.sheet->confirmation(), t("common.delete")),
                          Qt::LeftButton);
        QVERIFY(MessagesRig::waitUntil([&] { return !s.error().isEmpty(); }));
        QCOMPARE(s.error(), QStringLiteral("Règle verrouillée"));
        // The list is read again after a refusal too, and since the service still has the rule its
        // row must remain.
        QVERIFY(s.waitFor(QStringLiteral("GET ") + base + QStringLiteral("/sms/auto-replies")));
        QVERIFY(s.row(QStringLiteral("12")));
        ViewTest::save(s.sheet.get(), QStringLiteral("settings-auto-replies-delete-refused"));
    }

    // A deletion without a clear answer (the connection gone after the request, "not found")
    // may have been done: the list read again decides what is said. A rule the service no
    // longer lists is gone with no error; one it still lists stays, with the error.
    void unclearDeleteSaysWhatTheListShows_data()
    {
        // Supplies the columns answer and deleted that the test fetches: how the deletion was
        // answered, and whether the rule is in fact gone from the service.
        UnclearDeletion::addRows({QStringLiteral("dropped"), QStringLiteral("not found")});
    }
    void unclearDeleteSaysWhatTheListShows()
    {
        QFETCH(QString, answer);
        QFETCH(bool, deleted);
        Sheet s;
        ScriptedReply reply = answer == u"dropped"_qs
                                  ? ScriptedReply::json(204, QByteArray())
                                  : ScriptedReply::error(404, u"not_found"_qs, u"Introuvable"_qs);
        // For the dropped case the 204 never reaches the application, because the connection ends
        // instead; the reply is there only to carry this flag.
        reply.drop = answer == u"dropped"_qs;
        s.rig.server.replace("DELETE", "/sms/auto-replies/12", reply);
        QJsonObject list{{QStringLiteral("did"), u"+15145550100"_qs},
                         {QStringLiteral("match"), u"first_word"_qs}};
        QJsonArray replies;
        // The rule is left out of the coming list when the deletion was done. Its id is a number
        // and its flag the text "1", while rule a7 has a text id and the number 0: both forms must
        // be read, and the row is still found under "12".
        if (!deleted)
            replies.append(QJsonObject{{QStringLiteral("id"), 12},
                                       {QStringLiteral("keyword"), u"heures"_qs},
                                       {QStringLiteral("body"), u"Ouvert de 9 h \u00E0 17 h."_qs},
                                       {QStringLiteral("enabled"), u"1"_qs},
                                       {QStringLiteral("sort_order"), 1}});
        replies.append(QJsonObject{{QStringLiteral("id"), u"a7"_qs},
                                   {QStringLiteral("keyword"), u"adresse"_qs},
                                   {QStringLiteral("body"), u"123 rue Principale"_qs},
                                   {QStringLiteral("enabled"), 0},
                                   {QStringLiteral("sort_order"), 0}});
        list.insert(QStringLiteral("replies"), replies);
        // Replaced after the sheet has loaded its first list, so only the reading that follows the
        // deletion sees this one.
        s.rig.server.replace("GET", "/sms/auto-replies",
                             ScriptedReply::json(200, QJsonDocument(list).toJson()));
        s.rowButton(QStringLiteral("12"), "delete");
        QTRY_VERIFY(s.sheet->confirmation());
        QTest::mouseClick(dialogButton(s.sheet->confirmation(), t("common.delete")),
                          Qt::LeftButton);
        QVERIFY(s.waitFor(QStringLiteral("GET ") + base + QStringLiteral("/sms/auto-replies")));
        // A logged GET means that the request was made, not that its answer has been applied, so
        // the test waits for the traffic to end before looking at the rules.
        QVERIFY(s.rig.waitUntilQuiet());
        settle();
        QCOMPARE(s.model.sms().autoReplies().size(), deleted ? 1 : 2);
        // The row exists exactly when the service still lists the rule, whatever the answer to the
        // deletion was.
        QCOMPARE(bool(s.row(QStringLiteral("12"))), !deleted);
        if (deleted) {
            QCOMPARE(s.error(), QString());
            return;
        }
        QVERIFY(!s.error().isEmpty());
        ViewTest::save(s.sheet.get(),
                       QStringLiteral("settings-auto-replies-delete-unclear-%1").arg(answer));
    }

    // With more rules than the list shows at once, in the languages of the longest texts and with
    // a very long keyword and reply: every row's buttons lie inside the list, clear of its
    // scrollbar; a text too long for its row ends with an ellipsis and shows whole in its tooltip.
    void rowButtonsStayInsideTheList_data()
    {
        QTest::addColumn<LanguagePreference>("language");
        QTest::newRow("es") << LanguagePreference::Es;
        QTest::newRow("fr") << LanguagePreference::Fr;
    }
    void rowButtonsStayInsideTheList()
    {
        QFETCH(LanguagePreference, language);
        // 52 characters, far more than the 24 that can be typed, as a rule already stored by the
        // service may have.
        const QString longKeyword =
            QStringLiteral("confirmación-de-la-cita-médica-del-próximo-miércoles");
        QJsonArray rules;
        rules.append(ruleJson(QStringLiteral("long"), longKeyword,
                              QStringLiteral("Su cita está confirmada; si no puede venir, "
                                             "llámenos al menos veinticuatro horas antes."),
                              0));
        // Seven short rules after the long one make eight, enough for the list to need its
        // scrollbar.
        for (int i = 1; i < 8; ++i)
            rules.append(ruleJson(QStringLiteral("r%1").arg(i), QStringLiteral("horario%1").arg(i),
                                  QStringLiteral("Abierto de 9 h a 17 h."), i));
        Sheet s(rules);
        Language chosen(s.model, language);
        auto *list = s.find<QScrollArea>(QStringLiteral("ruleList"));
        QVERIFY(list);
        // The scrollbar has to be there first: it takes its width from the viewport, and without
        // it the checks below would not cover the narrow case.
        QTRY_VERIFY(list->verticalScrollBar()->isVisible());
        QWidget *viewport = list->viewport();
        for (const QJsonValue &rule : std::as_const(rules)) {
            QWidget *row = s.row(rule.toObject().value("id").toString());
            QVERIFY(row);
            for (const char *name : {"up", "down", "edit", "delete"}) {
                auto *button = row->findChild<QAbstractButton *>(QString::fromLatin1(name));
                QVERIFY(button);
                // Measured against the viewport, which leaves the scrollbar out. A rectangle's
                // right() is its last pixel, so in a viewport 480 wide a button may end at 479 at
                // most. Heights are not checked, as rows further down are scrolled out of view.
                const QRect place(button->mapTo(viewport, QPoint(0, 0)), button->size());
                QVERIFY2(place.right() < viewport->width(),
                         qPrintable(QStringLiteral("%1: %2 > %3")
                                        .arg(QString::fromLatin1(name))
                                        .arg(place.right())
                                        .arg(viewport->width())));
                QVERIFY(place.left() >= 0);
            }
        }
        QWidget *longRow = s.row(QStringLiteral("long"));
        auto *keyword = longRow->findChild<FitLabel *>(QStringLiteral("keyword"));
        QVERIFY(keyword);
        QVERIFY(keyword->isCut());
        QCOMPARE(keyword->text(), longKeyword); // whole in the label's tooltip
        ViewTest::save(s.sheet.get(), QStringLiteral("settings-auto-replies-many-rules-%1")
                                          .arg(s.model.settings().language()));
    }

    // The fields keep their place when the error line or a count of characters left appears:
    // a click aimed at the keyword after a refused save lands in it, and the next save sends
    // the keyword typed there. A long error ends with an ellipsis and shows whole in its tooltip.
    void fieldsKeepTheirPlace_data()
    {
        QTest::addColumn<QString>("error");
        QTest::newRow("short") << QStringLiteral("Palabra clave duplicada");
        QTest::newRow("long") << QStringLiteral(
            "La palabra clave ya se usa en otra respuesta automática de esta "
            "cuenta; elija otra palabra o cambie primero la regla existente "
            "antes de guardar esta respuesta.");
    }
    // Compares the fields' rectangles before and after each thing that could push them: an error,
    // the keyword's count, the reply's count and, at the end, a successful save.
    void fieldsKeepTheirPlace()
    {
        QFETCH(QString, error);
        Sheet s;
        Language spanish(s.model, LanguagePreference::Es);
        QWidget *sheet = s.sheet.get();
        // The order matters: the keyword comes first, and its former place is later read back as
        // before[0].
        const QList<QWidget *> fields{s.keyword(), s.body(), s.enabled(),
                                      s.find<QPushButton>(QStringLiteral("save")),
                                      s.find<QPushButton>(QStringLiteral("close"))};
        // Takes the rectangles in the sheet's own coordinates, so a field also counts as moved
        // when only the container around it did.
        const auto places = [&] {
            QList<QRect> shown;
            for (const QWidget *field : fields)
                shown << placeIn(sheet, field);
            return shown;
        };
        s.rowButton(QStringLiteral("12"), "edit");
        settle();
        // Taken with rule 12 loaded and its reply on one line; the later comparisons hold only
        // while the reply has that height.
        const QList<QRect> before = places();
        s.rig.server.replace("PUT", "/sms/auto-replies/12",
                             ScriptedReply::error(400, QStringLiteral("x"), error));
        s.click(s.find<QPushButton>(QStringLiteral("save")));
        QVERIFY(MessagesRig::waitUntil([&] { return !s.error().isEmpty(); }));
        settle();
        QCOMPARE(s.error(), error);
        QCOMPARE(places(), before);
        auto *line = s.find<FitLabel>(QStringLiteral("errorLine"));
        QVERIFY(line->isVisible());
        QCOMPARE(line->text(), error); // whole in the label's tooltip when cut
        ViewTest::save(sheet, QStringLiteral("settings-auto-replies-error-kept-place-%1")
                                  .arg(QString::fromLatin1(QTest::currentDataTag())));

        // The user clicks where the keyword was and types another one; the save sends it.
        const QPoint aimed = before[0].center();
        // childAt gives the deepest visible widget at that point, so this also fails if the error
        // line had come to lie over the keyword.
        QCOMPARE(sheet->childAt(aimed), static_cast<QWidget *>(s.keyword()));
        QTest::mouseClick(s.keyword(), Qt::LeftButton, {}, s.keyword()->mapFrom(sheet, aimed));
        s.keyword()->selectAll();
        type(s.keyword(), QStringLiteral("horario"));
        QCOMPARE(s.keyword()->text(), QStringLiteral("horario"));

        // The counts of characters left move nothing either (the reply's field grows with its
        // lines, the count alone takes no room).
        s.keyword()->selectAll();
        // 19 characters leave 5 of the 24, which is where the keyword's count appears.
        type(s.keyword(), QStringLiteral("horario de atención"));
        QVERIFY(s.find<QLabel>(QStringLiteral("keywordRemaining"))->isVisible());
        QCOMPARE(places(), before);
        // The sample has 9 characters, so 100 copies make exactly 900 and left() cuts from there.
        // At 899 only the final space is missing, so the two lengths differ by nothing that can be
        // seen.
        const auto setBody = [&](qsizetype length) {
            s.body()->setText(QStringLiteral("Abierto. ").repeated(100).left(length));
            Q_EMIT s.body()->textEdited(s.body()->text());
            settle();
        };
        setBody(899);
        QVERIFY(!s.find<QLabel>(QStringLiteral("remaining"))->isVisible());
        // A reply this long makes its field grow, so the places are taken afresh; comparing 899
        // with 900 then shows the effect of the count alone.
        const QList<QRect> longBody = places();
        setBody(900);
        QVERIFY(s.find<QLabel>(QStringLiteral("remaining"))->isVisible());
        QCOMPARE(places(), longBody);
        ViewTest::save(sheet, QStringLiteral("settings-auto-replies-counts-kept-place-%1")
                                  .arg(QString::fromLatin1(QTest::currentDataTag())));
        // Back to a single line, so that the places after the save can be compared with the first
        // ones.
        s.body()->setText(QStringLiteral("Abierto de 9 h a 17 h."));
        s.rig.server.replace("PUT", "/sms/auto-replies/12",
                             ScriptedReply::file(200, "sms_auto_reply.json"));
        s.rig.takeSent();
        s.click(s.find<QPushButton>(QStringLiteral("save")));
        QVERIFY(MessagesRig::waitUntil([&] { return s.sheet->editing() == std::nullopt; }));
        // The keyword typed after the refused save is the one sent, so the click did land in the
        // field and its text was not replaced.
        QCOMPARE(s.rig.server.requests().first().json().toObject().value("keyword").toString(),
                 QStringLiteral("horario de atención"));
        QCOMPARE(places(), before);
    }

    // The keyword's limit is said as the user types near it, in the words of the reply's count;
    // what goes past it is not taken, and the line says none are left.
    void keywordLimitSaidAsTyped_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("kept");  // characters kept
        QTest::addColumn<int>("shown"); // the count said, -1: none
        // The limit is 24 and the count is said from 5 left: 18 characters leave 6 and nothing is
        // shown, 19 leave 5, and 24 leave 0. Past the limit the count stays at 0.
        QTest::newRow("short") << QStringLiteral("horario") << 7 << -1;
        QTest::newRow("six left") << QStringLiteral("horario de atenció") << 18 << -1;
        QTest::newRow("five left") << QStringLiteral("horario de atención") << 19 << 5;
        QTest::newRow("at the limit") << QStringLiteral("abcdefghijklmnopqrstuvwx") << 24 << 0;
        QTest::newRow("one past") << QStringLiteral("abcdefghijklmnopqrstuvwxy") << 24 << 0;
        // The text is cut in the middle of the phrase: its first 24 characters end with the space
        // after "cita", and that space is kept.
        QTest::newRow("long spanish")
            << QStringLiteral("confirmación de la cita médica del miércoles") << 24 << 0;
    }
    void keywordLimitSaidAsTyped()
    {
        QFETCH(QString, typed);
        QFETCH(int, kept);
        QFETCH(int, shown);
        Sheet s;
        Language spanish(s.model, LanguagePreference::Es);
        auto *count = s.find<QLabel>(QStringLiteral("keywordRemaining"));
        QVERIFY(count);
        QVERIFY(!count->isVisibleTo(s.sheet.get()));
        s.keyword()->setFocus();
        // One key press for each character, as a person types, so the count is updated on the way
        // and the characters past the 24th are refused one by one.
        for (const QChar c : typed)
            type(s.keyword(), QString(c));
        QCOMPARE(s.keyword()->text(), typed.left(kept));
        QCOMPARE(count->isVisibleTo(s.sheet.get()), shown >= 0);
        // The whole sentence is compared here, with the number filled in, so the count must use
        // the same text as the reply's.
        if (shown >= 0)
            QCOMPARE(count->text(),
                     s.model.localizer().text(QStringLiteral("autoReplies.remaining"),
                                              {{QStringLiteral("count"), QString::number(shown)}}));
        ViewTest::save(s.sheet.get(), QStringLiteral("settings-auto-replies-keyword-limit-%1")
                                          .arg(QString::fromLatin1(QTest::currentDataTag())
                                                   .replace(QLatin1Char(' '), QLatin1Char('-'))));
    }

    // Return in the keyword or in the reply saves the form, as Save does; while a save runs,
    // Return starts no second one.
    void returnSaves_data()
    {
        QTest::addColumn<QString>("field");
        QTest::newRow("keyword") << "keyword";
        QTest::newRow("reply") << "reply";
    }
    // The answer to the first save is held back, so the second Return surely falls while that save
    // is running.
    void returnSaves()
    {
        QFETCH(QString, field);
        Sheet s;
        s.keyword()->setText(QStringLiteral("horaire"));
        s.body()->setText(QStringLiteral("9 h à 17 h"));
        // The reply's field wraps an editor, and it is the editor that receives the keys.
        QWidget *target = field == QLatin1String("keyword")
                              ? static_cast<QWidget *>(s.keyword())
                              : static_cast<QWidget *>(s.body()->editor());
        target->setFocus();
        s.rig.server.hold("POST", "/sms/auto-replies");
        QTest::keyClick(target, Qt::Key_Return);
        // Pressing Return again before this point would not prove that a save was under way.
        QVERIFY(MessagesRig::waitUntil([&] { return s.rig.server.heldCount() == 1; }));
        QVERIFY(!s.find<QPushButton>(QStringLiteral("save"))->isEnabled());
        QTest::keyClick(target, Qt::Key_Return);
        s.rig.server.release();
        QVERIFY(MessagesRig::waitUntil([&] { return s.keyword()->text().isEmpty(); }));
        // A second POST could still be on its way when the form empties, so the requests are
        // counted only after the traffic has ended.
        QVERIFY(s.rig.waitUntilQuiet());
        QCOMPARE(s.rig.count("POST", "/sms/auto-replies"), 1);
        const QJsonObject sent = s.rig.server.requests().first().json().toObject();
        QCOMPARE(sent.value("keyword").toString(), QStringLiteral("horaire"));
        QCOMPARE(sent.value("body").toString(), QStringLiteral("9 h à 17 h"));
        QCOMPARE(s.error(), QString());
    }

    // A double click on Save saves once: the second click, after the form was saved and
    // emptied, does not save the empty form (which would say the fields are required).
    void doubleClickOnSaveSavesOnce()
    {
        Sheet s;
        s.keyword()->setText(QStringLiteral("horaire"));
        s.body()->setText(QStringLiteral("9 h à 17 h"));
        QPushButton *save = s.find<QPushButton>(QStringLiteral("save"));
        // The checks given here run between the two clicks. They wait until the rule is saved, the
        // form is empty and Save is enabled again, so a disabled button cannot be what stops the
        // second click.
        QVERIFY(RealMouse::doubleClick(save, {}, [&] {
            QVERIFY(MessagesRig::waitUntil([&] { return s.keyword()->text().isEmpty(); }));
            QVERIFY(save->isEnabled());
        }));
        QVERIFY(s.rig.waitUntilQuiet());
        QCOMPARE(s.error(), QString());
        QCOMPARE(s.rig.count("POST", "/sms/auto-replies"), 1);
        // The sheet must not be left believing that a save is running, which would block the next
        // one.
        QVERIFY(!s.sheet->saving());
    }

    // A second click while a save runs saves nothing more: one rule, one request.
    void doubleClickSavesOnce()
    {
        Sheet s;
        s.keyword()->setText(QStringLiteral("horaire"));
        s.body()->setText(QStringLiteral("9 h à 17 h"));
        // Unlike the double click above, the answer is held back here, so both clicks and the
        // direct call come before the first save can end.
        s.rig.server.hold("POST", "/sms/auto-replies");
        QPushButton *save = s.find<QPushButton>(QStringLiteral("save"));
        QTest::mouseClick(save, Qt::LeftButton);
        QTest::mouseClick(save, Qt::LeftButton);
        // Called directly because the button is bypassed that way: save() itself has to turn down
        // a second run, not only the disabled button.
        s.sheet->save();
        QVERIFY(MessagesRig::waitUntil([&] { return s.rig.server.heldCount() == 1; }));
        QVERIFY(!save->isEnabled());
        s.rig.server.release();
        QVERIFY(MessagesRig::waitUntil([&] { return s.keyword()->text().isEmpty(); }));
        // Save has to be usable again once the answer has come, or only one rule could be saved
        // for each opening of the sheet.
        QVERIFY(save->isEnabled());
        QCOMPARE(s.rig.count("POST", "/sms/auto-replies"), 1);
    }
};

// Makes the application object, which widgets need, and runs the class's slots. The moc output is
// included below it because the class with Q_OBJECT is defined in a source file and not in a
// header.
QTEST_MAIN(TestAutoReplySettings)
#include "tst_auto_reply_settings.moc"
