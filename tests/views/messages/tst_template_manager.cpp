// The template manager (order, edit, delete, fetched on opening) and the template form (limits,
// remaining count, refusals and saving), against the state object over the fake service.

#include "sms_screen.h"

#include "config.h"
#include "kit/double_click_guard.h"
#include "kit/grapheme.h"
#include "kit/zone_delegate.h"
#include "list_fit.h"
#include "messages/template_manager.h"
#include "real_mouse.h"
#include "unclear_deletion.h"
#include "unsent_rows.h"

#include <QClipboard>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollBar>
#include <QToolButton>
#include <QtTest>

namespace {

// Screen that each test builds for itself: a shown parent window, with the state object,
// controllers and fake service inherited from the base. Members of this struct are destroyed
// before the base, so the host window, and the manager or heap-made forms it owns as children, go
// away while the state they refer to still exists. Keep the host here and keep parenting dialogs
// to it.
struct ManagerScreen : SmsScreen {
    QWidget host;
    TemplateManager *manager = nullptr;
    // Dialogs are windows of their own: they take the application's palette.
    explicit ManagerScreen(bool dark = false)
    {
        QApplication::setPalette(ViewTest::palette(dark));
        host.setPalette(ViewTest::palette(dark));
        host.resize(700, 700);
        host.show();
    }
    // Opens the manager on the rig's default list and waits until the state holds its two
    // templates. A failed check in here returns from this helper only, so the calling test goes
    // on. A test that scripts a list of another size before opening must build the manager itself,
    // or the wait for two would run out.
    void open()
    {
        manager = new TemplateManager(model, &host);
        manager->open();
        QVERIFY(MessagesRig::waitUntil([&] { return model.sms().templates().size() == 2; }));
        // The wait ends as soon as the state has the templates. This delivers events still queued,
        // so that the widgets can catch up before a test measures or clicks them.
        QCoreApplication::processEvents();
    }
    // The application's palette outlives this struct. Without the reset, a dark run would leave
    // its colours to whatever is shown next.
    ~ManagerScreen() { QApplication::setPalette(ViewTest::lightPalette()); }
    // Reads the labels from the state, not from the list widget, in the state's own order. Tests
    // check the widget's rows separately.
    QStringList labels() const
    {
        QStringList out;
        for (const SMSTemplate &t : model.sms().templates())
            out << t.label;
        return out;
    }
};

// Builds the service's answer for a list in the given order. For the ids t-4 and 3 it gives labels
// Lt-4 and L3 with sort_order 0 and 1. These labels differ from the default Retard and Merci, so a
// test can tell that the list came from this answer and was not merely reshuffled locally. Ids are
// inserted without escaping, so they must not contain quotes or backslashes.
QByteArray orderReply(const QStringList &ids)
{
    QByteArray body = "{\"templates\":[";
    for (int i = 0; i < ids.size(); ++i)
        body += (i ? "," : "") + QByteArray("{\"id\":\"") + ids[i].toUtf8() + "\",\"label\":\"L" +
                ids[i].toUtf8() + "\",\"body\":\"B\",\"sort_order\":" + QByteArray::number(i) + "}";
    return body + "]}";
}

} // namespace

// Each private slot is one test, and a slot ending in _data supplies the rows that its namesake
// runs through. Every test or row makes a new ManagerScreen, so requests and scripted replies do
// not carry over from one to the next.
class TestTemplateManager : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Runs once, before the first test. The font and the double click guard are set up for the
    // whole run, and main does not do it, so a test moved to another program needs the same
    // set-up.
    void initTestCase()
    {
        ViewTest::useTestFont();
        DoubleClickGuard::install();
    }

    // Templates saved here that the service refused or did not confirm show above the list,
    // with why, Retry and Delete: Delete takes one away, Retry (the service answering by then)
    // saves the other once.
    void unsentTemplatesShowAboveTheList_data()
    {
        QTest::addColumn<LanguagePreference>("language");
        QTest::newRow("fr") << LanguagePreference::Fr;
        QTest::newRow("es") << LanguagePreference::Es;
    }
    void unsentTemplatesShowAboveTheList()
    {
        QFETCH(LanguagePreference, language);
        ManagerScreen s;
        s.model.settings().setPreference(language);
        s.model.applyLanguage();
        // Declared after the screen, so it runs before the screen is destroyed, and it runs even
        // when a failed check leaves the test early. The language is put back while the model
        // still exists.
        const auto cleanup = qScopeGuard([&] {
            s.model.settings().setPreference(LanguagePreference::System);
            s.model.applyLanguage();
        });
        s.open();
        // First failure: a clear refusal. The service's own message has to come back in the
        // caption of row 0, after the translated "failed" text.
        s.rig.server.replace(
            "POST", "/sms/templates",
            ScriptedReply::error(422, QStringLiteral("invalid"), QStringLiteral("Libellé refusé")));
        // Saves through the controller, without a form, because only what is left in the unsent
        // list matters here. The order of the two saves fixes the rows: the refused one is row 0
        // and the dropped one is row 1.
        s.rig.run(s.model.smsController().saveTemplate(std::nullopt, QStringLiteral("Refusé"),
                                                       QStringLiteral("Texte refusé")));
        // Second failure: the connection goes with no answer, so the client cannot know whether
        // the template was saved. That is why its caption says unconfirmed instead of failed.
        ScriptedReply dropped;
        dropped.drop = true;
        s.rig.server.replace("POST", "/sms/templates", dropped);
        s.rig.run(s.model.smsController().saveTemplate(
            std::nullopt, QStringLiteral("Rendez-vous de l’après-midi avec le client"),
            QStringLiteral("Je serai là à 15 h.")));
        UnsentList *unsent = s.manager->unsentList();
        QTRY_VERIFY(unsentRowsFit(unsent, 2));
        QCOMPARE(unsent->caption(0), s.t("messages.failed") + QStringLiteral(" · Libellé refusé"));
        QCOMPARE(unsent->caption(1), s.t("messages.unconfirmed"));
        QCOMPARE(unsent->buttons(0).size(), 2);
        QCOMPARE(unsent->buttons(1).size(), 2);
        // The list of templates keeps its room below.
        QVERIFY(s.manager->list()->height() > unsent->height());
        ViewTest::save(s.manager,
                       QStringLiteral("messages-templates-unsent-%1")
                           .arg(language == LanguagePreference::Fr ? QStringLiteral("fr")
                                                                   : QStringLiteral("es")));

        // Deleting row 0 moves the unconfirmed template up from row 1 to row 0, which is why the
        // Retry click further down also uses index 0.
        QVERIFY(clickUnsent(unsent, 0, UnsentList::DeleteZone));
        QTRY_VERIFY(unsentRowsFit(unsent, 1));
        s.rig.server.replace("POST", "/sms/templates",
                             ScriptedReply::file(201, QStringLiteral("sms_template.json")));
        // Forgets the two failed POSTs above, so that the count of 1 below covers the retry alone.
        s.rig.server.clearRequests();
        QVERIFY(clickUnsent(unsent, 0, UnsentList::RetryZone));
        QTRY_VERIFY(!unsent->isVisible());
        QCOMPARE(s.rig.count("POST", "/sms/templates"), 1);
        // The row disappearing is not enough: the controller must no longer hold the item either,
        // or it could still be sent.
        QVERIFY(s.model.smsController().outboxItems().isEmpty());
    }

    void emptyManager()
    {
        ManagerScreen s;
        s.rig.server.replace("GET", "/sms/templates",
                             ScriptedReply::json(200, QByteArray("{\"templates\":[]}")));
        auto *manager = new TemplateManager(s.model, &s.host);
        manager->open();
        // Waits on the request count because the number of templates is no help here: zero is also
        // what an unfetched list would give.
        QVERIFY(MessagesRig::waitUntil([&] { return s.rig.count("GET", "/sms/templates") == 1; }));
        QVERIFY(manager->emptyTitle()->isVisible());
        QCOMPARE(manager->emptyTitle()->text(), s.t("templates.empty"));
        QCOMPARE(manager->list()->model()->rowCount(), 0);
        QCOMPARE(manager->windowModality(), Qt::WindowModal);
        // Qt makes push buttons in a dialog autoDefault unless told otherwise, and Return could
        // then press Close.
        QVERIFY(!manager->closeButton()->autoDefault());
        ViewTest::save(manager, QStringLiteral("messages-templates-empty-light"));
        // "plus" opens an empty form.
        QTest::mouseClick(manager->newButton(), Qt::LeftButton);
        auto *form = qobject_cast<TemplateForm *>(manager->form());
        QVERIFY(form && form->isVisible());
        QCOMPARE(form->labelField()->text(), QString());
        QCOMPARE(form->windowTitle(), s.t("templates.newTitle"));
        manager->closeButton()->click();
        QVERIFY(!manager->isVisible());
    }

    // More templates than the sheet shows, with long labels and bodies: the cards fit the
    // sheet's width (no sideways scrolling), their texts and buttons inside them.
    void cardsFitTheSheet_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void cardsFitTheSheet()
    {
        QFETCH(bool, dark);
        ManagerScreen s(dark);
        // Nine cards with long texts, enough to need the vertical scroll bar. That bar takes width
        // from the viewport, which is when a card of fixed or stale width would stick out.
        QByteArray body = "{\"templates\":[";
        for (int i = 0; i < 9; ++i)
            body += (i ? "," : "") + QByteArray("{\"id\":\"t") + QByteArray::number(i) +
                    "\",\"label\":\"Rendez-vous confirmé pour demain matin " +
                    QByteArray::number(i) +
                    "\",\"body\":\"Bonjour, votre rendez-vous de demain à 9 h 30 à la "
                    "clinique est confirmé. Présentez-vous dix minutes à l’avance avec votre "
                    "carte d’assurance maladie.\",\"sort_order\":" +
                    QByteArray::number(i) + "}";
        body += "]}";
        s.rig.server.replace("GET", "/sms/templates", ScriptedReply::json(200, body));
        auto *manager = new TemplateManager(s.model, &s.host);
        manager->open();
        QVERIFY(MessagesRig::waitUntil([&] { return s.model.sms().templates().size() == 9; }));
        QListView *list = manager->list();
        QTRY_VERIFY(list->verticalScrollBar()->isVisible());
        // The helper returns a description of what does not fit, empty when all is well, so a
        // failure prints the reason. It is polled because the layout may settle only after the
        // scroll bar has appeared.
        QTRY_COMPARE(ListFit::fault(list), QString());
        auto *delegate = qobject_cast<ZoneDelegate *>(list->itemDelegate());
        QStyleOptionViewItem option;
        // Zones are worked out from the rectangle in the option, so it must be the row's real
        // place in the viewport. An empty rectangle would make the check below meaningless.
        option.rect = list->visualRect(list->model()->index(0, 0));
        for (const ZoneDelegate::Zone &zone : delegate->zones(option, list->model()->index(0, 0)))
            QVERIFY(list->viewport()->rect().contains(zone.rect));
        ViewTest::save(manager,
                       QStringLiteral("messages-templates-many-%1").arg(dark ? "dark" : "light"));
    }

    void listsInOrderAndMoves()
    {
        // One screen per palette, each closed at the end of its turn, so that the light and dark
        // pictures start from the same state.
        for (const bool dark : {false, true}) {
            ManagerScreen s(dark);
            s.open();
            QCOMPARE(s.labels(), (QStringList{QStringLiteral("Retard"), QStringLiteral("Merci")}));
            QCOMPARE(s.manager->list()->model()->rowCount(), 2);
            QVERIFY(!s.manager->emptyTitle()->isVisible());
            QCoreApplication::processEvents();
            ViewTest::save(
                s.manager,
                QStringLiteral("messages-templates-list-%1").arg(dark ? "dark" : "light"));
        }
        ManagerScreen s;
        s.open();
        s.rig.server.clearRequests();
        // Past either end: nothing is sent.
        s.manager->moveUp(0);
        s.manager->moveDown(1);
        QCoreApplication::processEvents();
        QCOMPARE(s.rig.count("PUT", "/sms/templates/order"), 0);
        // Down on the first row sends the swapped order; the list is the service's answer.
        s.rig.server.replace(
            "PUT", "/sms/templates/order",
            ScriptedReply::json(200, orderReply({QStringLiteral("t-4"), QStringLiteral("3")})));
        // Through the row's button.
        QListView *list = s.manager->list();
        const QRect first = list->visualRect(list->model()->index(0, 0));
        QStyleOptionViewItem option;
        option.rect = first;
        // Worked out once and used for both clicks below. The zones belong to the place of row 0,
        // not to a template, so after the swap the edit zone acts on t-4.
        const auto zones = static_cast<ZoneDelegate *>(list->itemDelegate())
                               ->zones(option, list->model()->index(0, 0));
        QCOMPARE(zones.size(), 3);
        // Edit, down, up from the right.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, zones.at(1).rect.center());
        QVERIFY(MessagesRig::waitUntil(
            [&] { return s.rig.count("PUT", "/sms/templates/order") == 1; }));
        QVERIFY(s.rig.server.requests().last().body.contains("t-4"));
        QVERIFY(MessagesRig::waitUntil([&] {
            return s.labels() == QStringList{QStringLiteral("Lt-4"), QStringLiteral("L3")};
        }));
        // The display text has the label on its first line, so it is cut at the first line break
        // before comparing.
        QCOMPARE(list->model()->index(0, 0).data().toString().section(QLatin1Char('\n'), 0, 0),
                 QStringLiteral("Lt-4"));
        // The edit button opens the form filled from the template.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, zones.at(0).rect.center());
        auto *form = qobject_cast<TemplateForm *>(s.manager->form());
        QVERIFY(form);
        QCOMPARE(form->labelField()->text(), QStringLiteral("Lt-4"));
        QCOMPARE(form->windowTitle(), s.t("templates.editTitle"));
    }

    // A deletion asks first, naming the template; once confirmed the list is fetched again
    // whatever the outcome, and a refusal says why.
    void deleteAsksFirstAndReportsARefusal_data()
    {
        // The choice names the button pressed in the confirmation and the status is the service's
        // answer to the deletion. In the "not confirmed" row no deletion is sent, so its 204 only
        // selects which list is scripted.
        QTest::addColumn<QString>("choice");
        QTest::addColumn<int>("status");
        QTest::newRow("deleted") << "delete" << 204;
        QTest::newRow("refused") << "delete" << 500;
        QTest::newRow("not confirmed") << "cancel" << 204;
    }
    void deleteAsksFirstAndReportsARefusal()
    {
        QFETCH(QString, choice);
        QFETCH(int, status);
        ManagerScreen s;
        s.open();
        QMenu *menu = s.manager->contextMenu(0);
        QCOMPARE(menu->actions().size(), 2);
        QCOMPARE(menu->actions().at(0)->text(), s.t("common.edit"));
        QCOMPARE(menu->actions().at(1)->text(), s.t("templates.deleteAction"));
        // For 204 the next fetch lists only t-4. The cancel row gets this reply too: a fetch made
        // by mistake after cancelling would shrink the list to one and fail the check for two. For
        // 500 the list reply stays as it was, so both templates are still there afterwards.
        if (status == 204) {
            s.rig.server.replace("GET", "/sms/templates",
                                 ScriptedReply::json(200, orderReply({QStringLiteral("t-4")})));
        } else {
            s.rig.server.replace("DELETE", "/sms/templates/3",
                                 ScriptedReply::error(500, "boom", "Panne"));
        }
        // Opening has already fetched the list, so later checks compare with this count and not
        // with zero.
        const int fetches = s.rig.count("GET", "/sms/templates");
        menu->actions().at(1)->trigger();
        QTRY_VERIFY(s.manager->confirmation());
        QDialog *confirm = s.manager->confirmation();
        // Gathers the text of every label in the dialog, so the question is found wherever it is
        // laid out, and a failure prints everything that was shown.
        QStringList shown;
        for (QLabel *label : confirm->findChildren<QLabel *>())
            shown << label->text();
        QVERIFY2(shown.contains(s.t("templates.deleteConfirm",
                                    {{QStringLiteral("label"), QStringLiteral("Retard")}})),
                 qPrintable(shown.join(QLatin1Char('|'))));
        // The dialog is up but unanswered: the deletion must not have been sent yet.
        QCOMPARE(s.rig.count("DELETE", "/sms/templates/3"), 0);
        ViewTest::save(confirm, QStringLiteral("messages-template-delete-confirmation"));
        QPushButton *button =
            SmsScreen::button(confirm, s.t(choice == "delete" ? "common.delete" : "common.cancel"));
        QVERIFY(button);
        QTest::mouseClick(button, Qt::LeftButton);
        QTRY_VERIFY(!s.manager->confirmation());
        if (choice == "cancel") {
            QCoreApplication::processEvents();
            QCOMPARE(s.rig.count("DELETE", "/sms/templates/3"), 0);
            QCOMPARE(s.model.sms().templates().size(), 2);
            return;
        }
        // Exactly one further fetch, for a refusal as for a success. Since the wait is for
        // equality, a quick second fetch could make it miss its moment.
        QVERIFY(MessagesRig::waitUntil(
            [&] { return s.rig.count("GET", "/sms/templates") == fetches + 1; }));
        QCOMPARE(s.rig.count("DELETE", "/sms/templates/3"), 1);
        // The list shows what the service kept once the fetch is in.
        const int kept = status == 204 ? 1 : 2;
        QVERIFY(MessagesRig::waitUntil([&] { return s.model.sms().templates().size() == kept; }));
        QCoreApplication::processEvents();
        QCOMPARE(s.manager->list()->model()->rowCount(), kept);
        QCOMPARE(s.manager->errorLine()->isVisible(), status != 204);
        if (status != 204) {
            QVERIFY(!s.manager->errorLine()->text().isEmpty());
            ViewTest::save(s.manager, QStringLiteral("messages-template-delete-refused-light"));
        }
    }

    // A deletion without a clear answer (the connection gone after the request, "not found")
    // may have been done: the list read again decides what is said. A template the service no
    // longer lists is gone with no error; one it still lists stays, with the error.
    void unclearDeleteSaysWhatTheListShows_data()
    {
        UnclearDeletion::addRows({QStringLiteral("dropped"), QStringLiteral("not found")});
    }
    // The service's answer and what it really did are separate columns. The list scripted for the
    // next fetch follows the deleted column only, so the same unclear answer is tried with the
    // template gone and with it still there.
    void unclearDeleteSaysWhatTheListShows()
    {
        QFETCH(QString, answer);
        QFETCH(bool, deleted);
        ManagerScreen s;
        s.open();
        ScriptedReply reply = answer == u"dropped"_qs
                                  ? ScriptedReply::json(204, QByteArray())
                                  : ScriptedReply::error(404, u"not_found"_qs, u"Introuvable"_qs);
        // Only the dropped case cuts the connection. The 204 set for it above is never a clear
        // success to the client, while the 404 does arrive as an answer.
        reply.drop = answer == u"dropped"_qs;
        s.rig.server.replace("DELETE", "/sms/templates/3", reply);
        s.rig.server.replace(
            "GET", "/sms/templates",
            ScriptedReply::json(200, orderReply(deleted ? QStringList{QStringLiteral("t-4")}
                                                        : QStringList{QStringLiteral("3"),
                                                                      QStringLiteral("t-4")})));
        const int fetches = s.rig.count("GET", "/sms/templates");
        s.manager->contextMenu(0)->actions().at(1)->trigger();
        QTRY_VERIFY(s.manager->confirmation());
        QTest::mouseClick(SmsScreen::button(s.manager->confirmation(), s.t("common.delete")),
                          Qt::LeftButton);
        QTRY_VERIFY(!s.manager->confirmation());
        // More than one new fetch is accepted here, so the test then waits for the traffic to
        // stop. Checking earlier could catch the list or the error line before the last answer is
        // in.
        QVERIFY(
            MessagesRig::waitUntil([&] { return s.rig.count("GET", "/sms/templates") > fetches; }));
        QVERIFY(s.rig.waitUntilQuiet());
        QCoreApplication::processEvents();
        const int kept = deleted ? 1 : 2;
        QCOMPARE(s.model.sms().templates().size(), kept);
        QCOMPARE(s.manager->list()->model()->rowCount(), kept);
        // The error shows exactly when the template is still listed, whichever unclear answer
        // came.
        QCOMPARE(s.manager->errorLine()->isVisible(), !deleted);
        if (!deleted) {
            QVERIFY(!s.manager->errorLine()->text().isEmpty());
            ViewTest::save(s.manager,
                           QStringLiteral("messages-template-delete-unclear-%1").arg(answer));
        }
    }

    // A second click while a save runs saves nothing more: one template, one request.
    void doubleClickSavesOnce()
    {
        ManagerScreen s;
        auto *form = new TemplateForm(s.model, std::nullopt, &s.host);
        form->open();
        // The form may be deleted once it closes. The pointer turns null in that case, so the wait
        // below can accept either a deleted form or a hidden one without touching freed memory.
        QPointer<TemplateForm> guard(form);
        form->labelField()->setText(QStringLiteral("Retard"));
        form->bodyField()->setPlainText(QStringLiteral("J'arrive"));
        // Keeps the POST unanswered, so the save is still running when the second click and the
        // direct call come. With an instant answer the form could close first and nothing would be
        // tested.
        s.rig.server.hold("POST", "/sms/templates");
        QTest::mouseClick(form->saveButton(), Qt::LeftButton);
        QTest::mouseClick(form->saveButton(), Qt::LeftButton);
        // Calling save directly goes round the disabled button, so the form itself must also
        // ignore a save while one is running.
        form->save();
        QVERIFY(MessagesRig::waitUntil([&] { return s.rig.server.heldCount() == 1; }));
        QVERIFY(!form->saveButton()->isEnabled());
        s.rig.server.release();
        QVERIFY(MessagesRig::waitUntil([&] { return !guard || !guard->isVisible(); }));
        QCOMPARE(s.rig.count("POST", "/sms/templates"), 1);
    }

    // While a save is under way the Save button looks disabled: its prominent fill is gone, in
    // French and Spanish, light and dark; it comes back when the save is refused.
    void slowSaveShowsSaveDisabled_data()
    {
        QTest::addColumn<LanguagePreference>("language");
        QTest::addColumn<bool>("dark");
        QTest::newRow("fr-light") << LanguagePreference::Fr << false;
        QTest::newRow("es-light") << LanguagePreference::Es << false;
        QTest::newRow("fr-dark") << LanguagePreference::Fr << true;
    }
    void slowSaveShowsSaveDisabled()
    {
        QFETCH(LanguagePreference, language);
        QFETCH(bool, dark);
        ManagerScreen s(dark);
        const auto restore = qScopeGuard([&] {
            s.model.settings().setPreference(LanguagePreference::System);
            s.model.applyLanguage();
        });
        s.model.settings().setPreference(language);
        s.model.applyLanguage();
        auto *form = new TemplateForm(s.model, std::nullopt, &s.host);
        form->open();
        QPointer<TemplateForm> guard(form);
        QVERIFY(QTest::qWaitForWindowExposed(form));
        form->labelField()->setText(QStringLiteral("Retard"));
        form->bodyField()->setPlainText(QStringLiteral("J'arrive dans dix minutes."));
        QPushButton *save = form->saveButton();
        // A point of the button's fill, left of its text.
        const auto fill = [save] {
            return save->grab().toImage().pixelColor(6, save->height() / 2);
        };
        const QColor enabled = fill();
        const QString state = QStringLiteral("%1-%2").arg(s.model.settings().language(),
                                                          QLatin1String(dark ? "dark" : "light"));
        ViewTest::save(form, QStringLiteral("messages-template-form-%1").arg(state));
        // The scripted answer is a refusal, so the form stays open and the button can be seen to
        // come back. The hold delays that answer until the release below.
        s.rig.server.replace("POST", "/sms/templates",
                             ScriptedReply::error(400, QStringLiteral("x"), QStringLiteral("Non")));
        s.rig.server.hold("POST", "/sms/templates");
        QTest::mouseClick(save, Qt::LeftButton);
        QVERIFY(MessagesRig::waitUntil([&] { return s.rig.server.heldCount() == 1; }));
        QVERIFY(!save->isEnabled());
        const QColor disabled = fill();
        // Sum of the differences in red, green and blue, from 0 for equal colours to 765 for black
        // against white. For example 40 + 30 + 25 = 95 passes, while 30 in each channel gives 90
        // and fails.
        const int distance = std::abs(enabled.red() - disabled.red()) +
                             std::abs(enabled.green() - disabled.green()) +
                             std::abs(enabled.blue() - disabled.blue());
        QVERIFY2(distance > 90,
                 qPrintable(
                     QStringLiteral("%1 and %2 look alike").arg(enabled.name(), disabled.name())));
        ViewTest::save(form, QStringLiteral("messages-template-form-saving-%1").arg(state));
        s.rig.server.release();
        QVERIFY(MessagesRig::waitUntil([&] { return guard && save->isEnabled(); }));
        // The very same colour as before the save, not just a different one from the disabled
        // fill.
        QCOMPARE(fill(), enabled);
        form->reject();
    }

    // Return in the label saves the form, as Save does, once however often it is pressed while
    // the save runs; Return in the body breaks the line.
    void returnInTheLabelSaves_data()
    {
        QTest::addColumn<bool>("inBody");
        QTest::newRow("label") << false;
        QTest::newRow("body") << true;
    }
    void returnInTheLabelSaves()
    {
        QFETCH(bool, inBody);
        ManagerScreen s;
        auto *form = new TemplateForm(s.model, std::nullopt, &s.host);
        form->open();
        QPointer<TemplateForm> guard(form);
        form->activateWindow();
        // Keyboard focus takes effect only in the active window, so the focus set below depends on
        // this wait.
        QVERIFY(QTest::qWaitForWindowActive(form));
        form->labelField()->setText(QStringLiteral("Retard"));
        form->bodyField()->setPlainText(QStringLiteral("J'arrive"));
        // setPlainText leaves the cursor at the start. Without this move, Return would put the
        // line break before the text instead of after it.
        form->bodyField()->moveCursor(QTextCursor::End);
        QWidget *field = inBody ? static_cast<QWidget *>(form->bodyField())
                                : static_cast<QWidget *>(form->labelField());
        field->setFocus();
        s.rig.server.hold("POST", "/sms/templates");
        QTest::keyClick(field, Qt::Key_Return);
        if (inBody) {
            // Nothing is expected, so there is no event to wait for. The test lets the traffic
            // settle before it states that no save was sent.
            QVERIFY(s.rig.waitUntilQuiet());
            QCOMPARE(s.rig.count("POST", "/sms/templates"), 0);
            QCOMPARE(form->bodyField()->toPlainText(), QStringLiteral("J'arrive\n"));
            QVERIFY(form->isVisible());
            return;
        }
        QVERIFY(MessagesRig::waitUntil([&] { return s.rig.server.heldCount() == 1; }));
        QVERIFY(!form->saveButton()->isEnabled());
        // The first save is still held, so this Return arrives while it runs and must not add a
        // second POST.
        QTest::keyClick(field, Qt::Key_Return);
        s.rig.server.release();
        QVERIFY(MessagesRig::waitUntil([&] { return !guard || !guard->isVisible(); }));
        QVERIFY(s.rig.waitUntilQuiet());
        QCOMPARE(s.rig.count("POST", "/sms/templates"), 1);
    }

    // A double click on Save saves once: the form closes at the first click, and the second
    // one lands on nothing, not on the arrow of the row that lies under the form's button.
    void doubleClickOnSaveFallsThroughToNothing()
    {
        ManagerScreen s;
        s.rig.server.replace(
            "GET", "/sms/templates",
            ScriptedReply::json(200, orderReply({QStringLiteral("3"), QStringLiteral("t-4"),
                                                 QStringLiteral("t-5")})));
        s.manager = new TemplateManager(s.model, &s.host);
        s.manager->open();
        QVERIFY(MessagesRig::waitUntil([&] { return s.model.sms().templates().size() == 3; }));
        QCoreApplication::processEvents();
        QListView *list = s.manager->list();
        QStyleOptionViewItem option;
        // The middle one of three rows can move down, so a stray click on its arrow would really
        // send an order request. On the last row the click would do nothing and the test would
        // pass for the wrong reason.
        option.rect = list->visualRect(list->model()->index(1, 0));
        const auto zones = static_cast<ZoneDelegate *>(list->itemDelegate())
                               ->zones(option, list->model()->index(1, 0));
        // Edit, down, up from the right: the second row's down arrow, on the screen.
        const QPoint arrow = list->viewport()->mapToGlobal(zones.at(1).rect.center());

        s.manager->edit(0);
        QPointer<TemplateForm> form = qobject_cast<TemplateForm *>(s.manager->form());
        QVERIFY(form);
        QVERIFY(QTest::qWaitForWindowExposed(form));
        QPushButton *save = form->saveButton();
        // Where the user had moved it: its Save button over that arrow.
        for (int i = 0; i < 3 && save->mapToGlobal(save->rect().center()) != arrow; ++i) {
            form->move(form->pos() + arrow - save->mapToGlobal(save->rect().center()));
            QCoreApplication::processEvents();
        }
        QCOMPARE(save->mapToGlobal(save->rect().center()), arrow);
        // From here on, a GET can only be the fetch that follows the save, not the one made on
        // opening.
        s.rig.server.clearRequests();

        // The function passed in waits until the form has closed and the list has been fetched
        // again. The second click is only a fair test once the arrow is no longer covered by the
        // form.
        QVERIFY(RealMouse::doubleClick(save, {}, [&] {
            QVERIFY(MessagesRig::waitUntil([&] { return !form || !form->isVisible(); }));
            QVERIFY(
                MessagesRig::waitUntil([&] { return s.rig.count("GET", "/sms/templates") == 1; }));
            QCoreApplication::processEvents();
        }));
        QVERIFY(s.rig.waitUntilQuiet());
        QCOMPARE(s.rig.count("PUT", "/sms/templates/3"), 1);
        // The check that matters most: a second click reaching the arrow would show up as an order
        // request.
        QCOMPARE(s.rig.count("PUT", "/sms/templates/order"), 0);
        QCOMPARE(s.labels(), (QStringList{QStringLiteral("L3"), QStringLiteral("Lt-4"),
                                          QStringLiteral("Lt-5")}));
        QVERIFY(!s.manager->form());
    }

    void formLimits()
    {
        ManagerScreen s;
        // A form on the stack that also has a parent. It is declared after the screen, so it is
        // destroyed first and takes itself out of the host's children; declared the other way
        // round, the host would try to delete it.
        TemplateForm form(s.model, std::nullopt, &s.host);
        form.open();
        form.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&form));
        // Pasting 50 characters into the label keeps 40.
        QGuiApplication::clipboard()->setText(QStringLiteral("é").repeated(50));
        form.labelField()->setFocus();
        QTest::keyClick(form.labelField(), Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(Grapheme::count(form.labelField()->text()), Config::cannedLabelMax);
        // Pasting 1200 into the body keeps 1000.
        QGuiApplication::clipboard()->setText(QString(1200, QLatin1Char('x')));
        form.bodyField()->setFocus();
        QTest::keyClick(form.bodyField(), Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(form.bodyField()->toPlainText().size(), Config::cannedBodyMax);
        QVERIFY(form.remainingLabel()->isVisible());
        QCOMPARE(form.remainingLabel()->text(),
                 s.t("templates.remaining", {{QStringLiteral("count"), QStringLiteral("0")}}));
        // Typing more changes nothing.
        QTest::keyClick(form.bodyField(), Qt::Key_Y);
        QCOMPARE(form.bodyField()->toPlainText().size(), Config::cannedBodyMax);
        QVERIFY(!form.bodyField()->toPlainText().contains(QLatin1Char('y')));
        QCoreApplication::processEvents();
        ViewTest::save(&form, QStringLiteral("messages-template-form-full-light"));
    }

    void remainingCount_data()
    {
        // The count appears once 100 characters or fewer remain: 1000 - 900 = 100 is shown, while
        // at 899 there would be 101 left and the label stays hidden.
        QTest::addColumn<int>("length");
        QTest::addColumn<QString>("shown"); // empty: hidden
        QTest::newRow("899") << 899 << "";
        QTest::newRow("900") << 900 << "100";
        QTest::newRow("999") << 999 << "1";
        QTest::newRow("1000") << 1000 << "0";
    }
    void remainingCount()
    {
        QFETCH(int, length);
        QFETCH(QString, shown);
        ManagerScreen s;
        TemplateForm form(s.model, std::nullopt, &s.host);
        // A child of a window that is not shown is never visible, so without this the rows that
        // expect a count would fail.
        form.show();
        form.bodyField()->setPlainText(QString(length, QLatin1Char('a')));
        QCOMPARE(form.remainingLabel()->isVisible(), !shown.isEmpty());
        if (!shown.isEmpty())
            QCOMPARE(form.remainingLabel()->text(),
                     s.t("templates.remaining", {{QStringLiteral("count"), shown}}));
    }

    void saveRefusesBlanksThenSaves()
    {
        for (const bool dark : {false, true}) {
            ManagerScreen s(dark);
            auto *form = new TemplateForm(s.model, std::nullopt, &s.host);
            form->open();
            QPointer<TemplateForm> guard(form);
            // One blank and 40 letters, 41 characters in all. The blank must go before the limit
            // of 40 counts: cutting first would keep the blank and only 39 letters, and the search
            // for 40 below would fail.
            form->labelField()->setText(QStringLiteral(" ") + QString(40, QLatin1Char('L')));
            // Line breaks alone count as an empty body, so the label being filled in is not enough
            // to save.
            form->bodyField()->setPlainText(QStringLiteral("\n\n"));
            form->save();
            QVERIFY(MessagesRig::waitUntil([&] { return form->errorLabel()->isVisible(); }));
            QCOMPARE(form->errorLabel()->text(), s.t("templates.required"));
            QCOMPARE(s.rig.count("POST", "/sms/templates"), 0);
            QVERIFY(form->isVisible());
            QCoreApplication::processEvents();
            ViewTest::save(
                form,
                QStringLiteral("messages-template-form-error-%1").arg(dark ? "dark" : "light"));
            // Saved trimmed: 40 characters reach the service; the form closes.
            form->bodyField()->setPlainText(QStringLiteral("Bonjour"));
            form->save();
            QVERIFY(
                MessagesRig::waitUntil([&] { return s.rig.count("POST", "/sms/templates") == 1; }));
            QVERIFY(MessagesRig::waitUntil([&] { return !guard || !guard->isVisible(); }));
            QVERIFY(s.rig.server.requests().size() > 0);
            bool found = false;
            // Looks for the POST among all recorded requests, the fetches included. The body must
            // hold the 40 letters in a row and must not have the blank in front of them.
            for (const RecordedRequest &r : s.rig.server.requests()) {
                if (r.method == "POST" && r.path == "/sms/templates") {
                    found = r.body.contains(QByteArray(40, 'L')) &&
                            !r.body.contains(" " + QByteArray(40, 'L'));
                }
            }
            QVERIFY(found);
        }
    }

    void editingFillsAndUpdates()
    {
        ManagerScreen s;
        SMSTemplate item;
        item.id = FlexID(QStringLiteral("3"));
        // 45 characters against a limit of 40, as a template stored under other rules might have.
        // The limit applies to what is entered, so opening the form must not shorten the label.
        item.label = QString(45, QLatin1Char('n'));
        item.body = QStringLiteral("Corps");
        TemplateForm form(s.model, item, &s.host);
        form.show();
        // A stored label over the limit is shown whole.
        QCOMPARE(form.labelField()->text(), item.label);
        QCOMPARE(form.bodyField()->toPlainText(), item.body);
        // The item's id makes this a PUT to that template and not a POST. The label, though over
        // the limit, does not stop the save.
        form.save();
        QVERIFY(
            MessagesRig::waitUntil([&] { return s.rig.count("PUT", "/sms/templates/3") == 1; }));
        QVERIFY(MessagesRig::waitUntil([&] { return !form.isVisible(); }));
        // The service failing keeps the form open with the error.
        TemplateForm again(s.model, item, &s.host);
        again.show();
        s.rig.server.replace("PUT", "/sms/templates/3", ScriptedReply::error(500, "boom", "Panne"));
        again.save();
        QVERIFY(MessagesRig::waitUntil([&] { return again.errorLabel()->isVisible(); }));
        QVERIFY(again.isVisible());
        // What was typed must survive a failed save, so that the user can try again.
        QCOMPARE(again.bodyField()->toPlainText(), item.body);
    }
};

// A main of its own, so that the time zone can be set before the application object exists and any
// local time is read. The test object is made after the application and destroyed before it, as
// widgets need a live application. The result is the number of failed tests, zero when all pass.
int main(int argc, char **argv)
{
    qputenv("TZ", "UTC");
    QApplication app(argc, argv);
    TestTemplateManager test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_template_manager.moc"
