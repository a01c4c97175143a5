/*
 * Exercises the sheet that creates a contact, or edits one it is given, over the loopback fake
 * service. A test opens an editor on its own harness's model, fills the fields by position (0
 * first name, 1 last name, 2 company, 3 phone, 4 extension), presses Save or Cancel, and checks
 * the form, the recorded requests and the directory's list. A save that succeeds closes the sheet;
 * one that fails leaves it open with the form intact. For a new contact the book is read before
 * the POST, so the tests that reach that point script the GET as well.
 */
#include "directory/contact_editor.h"

#include "directory_test.h"
#include "kit/text_layout.h"
#include "screen_fit.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>

using namespace DirectoryTest;

namespace {

// Without a contact the editor starts a new one; with one it edits that contact. It has no parent
// and goes when it closes, which turns the returned QPointer null; a test that leaves it open must
// delete it.
QPointer<ContactEditor> openEditor(AppModel &model, std::optional<Contact> contact = {},
                                   bool dark = false)
{
    auto *editor = new ContactEditor(model, std::move(contact));
    editor->setPalette(ViewTest::palette(dark));
    editor->open();
    return editor;
}

} // namespace

// One harness per test keeps the recorded requests and the list apart, so counts such as "one
// POST" start from zero.
class TestContactEditor : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Set once before the tests, as the fit checks, line counts and saved pictures depend on the
    // font.
    void initTestCase() { ViewTest::useTestFont(); }

    // Covers the blank form, the monogram that follows the typed name, and where the dividers lie.
    void aNewContactStartsBlank()
    {
        ServiceAppHarness h;
        QPointer<ContactEditor> editor = openEditor(h.model);
        QVERIFY(QTest::qWaitForWindowExposed(editor));
        QCOMPARE(editor->size(), QSize(520, 620));
        QCOMPARE(editor->titleLabel()->text(), text("contacts.newTitle"));
        QCOMPARE(editor->leadingButton()->text(), text("common.cancel"));
        QCOMPARE(editor->trailingButton()->text(), text("common.save"));
        QVERIFY(editor->trailingButton()->isDefault());
        for (QLineEdit *field : editor->fields())
            QVERIFY(field->text().isEmpty());
        QVERIFY(editor->notesEditor()->toPlainText().isEmpty());
        // With no name typed, the monogram uses the sheet's title as the name, with "NC" as its
        // initials.
        QCOMPARE(editor->monogram()->nameLabel()->text(), text("contacts.newTitle"));
        QCOMPARE(editor->monogram()->initials(), QStringLiteral("NC"));
        ViewTest::save(editor, QStringLiteral("directory-contact-editor-new-light"));
        editor->fields().at(0)->setText(QStringLiteral("zoé"));
        // The name appears as typed, while its initial is turned into a capital: "zoé" gives "Z".
        QCOMPARE(editor->monogram()->nameLabel()->text(), QStringLiteral("zoé"));
        QCOMPARE(editor->monogram()->initials(), QStringLiteral("Z"));
        // Dividers under first name, last name, phone and extension only.
        QList<int> under;
        const auto dividers = editor->content()->findChildren<QWidget *>(QStringLiteral("divider"));
        QCOMPARE(dividers.size(), 4);
        for (QWidget *divider : dividers) {
            // Finds the field a divider belongs to by position: same parent, and the divider's top
            // from 0 to 14 pixels below the field's bottom. With a bottom at 100, a divider at 100
            // to 114 matches. Both are mapped to the editor first, so the heights can be compared.
            for (int i = 0; i < editor->fields().size(); ++i) {
                QLineEdit *field = editor->fields().at(i);
                const int bottom = field->mapTo(editor, QPoint(0, field->height())).y();
                const int top = divider->mapTo(editor, QPoint(0, 0)).y();
                if (divider->parentWidget() == field->parentWidget() && top >= bottom &&
                    top - bottom <= 14)
                    under << i;
            }
            // The divider starts at the left edge of its parent, with no indent.
            QCOMPARE(divider->mapTo(divider->parentWidget(), QPoint(0, 0)).x(), 0);
        }
        // The search follows the order of the child widgets, which need not be the order on
        // screen, so the positions are sorted first. A divider that matched two fields, or none,
        // would change the list and fail the comparison.
        std::sort(under.begin(), under.end());
        QCOMPARE(under, (QList<int>{0, 1, 3, 4}));
        editor->leadingButton()->click();
        QTRY_VERIFY(!editor);
    }

    // The form of a new contact in French and Spanish, with a huge name typed: every label and
    // text it paints lies within its widget and the sheet (a label longer than its column takes
    // a second line), and the name under the monogram takes three lines at most, the last
    // elided, with the name whole in its tooltip.
    void hugeNameFitsTheForm_data()
    {
        // Two languages and two kinds of name give four rows, such as "fr-one-word".
        QTest::addColumn<LanguagePreference>("language");
        QTest::addColumn<bool>("words");
        for (const auto &[language, code] : fitLanguages()) {
            for (const bool words : {true, false})
                QTest::addRow("%s-%s", qPrintable(code), words ? "words" : "one-word")
                    << language << words;
        }
    }
    void hugeNameFitsTheForm()
    {
        QFETCH(LanguagePreference, language);
        QFETCH(bool, words);
        ServiceAppHarness h;
        // Declared after the harness, so that the language is put back while the model still
        // exists. It also comes before the editor is made, which therefore takes its texts in this
        // language.
        const auto restore = useLanguage(h.model, language);
        // One word of a name on a dark desktop, words on a light one.
        const bool dark = !words;
        QPointer<ContactEditor> editor = openEditor(h.model, {}, dark);
        QVERIFY(QTest::qWaitForWindowExposed(editor));
        // The blank form must fit first: a fault here comes from the labels of the language, not
        // from the long texts typed below.
        QTRY_VERIFY2(ScreenFit::faults(editor).isEmpty(),
                     qPrintable(ScreenFit::faults(editor).join(u'\n')));
        const QString name = hugeName(words);
        // The company and the notes take the other kind of text, so one row covers both a text
        // that can break at blanks and one that cannot.
        editor->fields().at(0)->setText(name);
        editor->fields().at(2)->setText(hugeName(!words));
        editor->notesEditor()->setPlainText(hugeName(!words));
        settle();
        // The sheet keeps its size however much is typed; the long texts must not stretch it.
        QCOMPARE(editor->size(), QSize(520, 620));
        QTRY_VERIFY2(ScreenFit::faults(editor).isEmpty(),
                     qPrintable(ScreenFit::faults(editor).join(u'\n')));
        QLabel *shown = editor->monogram()->nameLabel();
        TextRecorder recorder;
        shown->render(&recorder);
        // The recorder gets one entry for each painted line. The name of 10,000 characters fills
        // the three lines allowed, so the count is exact, and checking it first means last() has
        // an entry to return.
        QCOMPARE(recorder.texts().size(), 3);
        QVERIFY2(recorder.texts().last().endsWith(QChar(0x2026)),
                 qPrintable(recorder.texts().last()));
        // The last name is blank, so the name under the monogram is the first name alone.
        QCOMPARE(toolTipOver(shown), TextLayout::toolTip(name));
        ViewTest::save(editor,
                       QStringLiteral("directory-contact-editor-huge-%1-%2-%3")
                           .arg(h.model.settings().language(),
                                words ? QStringLiteral("words") : QStringLiteral("one-word"),
                                dark ? QStringLiteral("dark") : QStringLiteral("light")));
        // Deleted before the guard puts the language back, so no open editor has to follow that
        // change.
        delete editor;
    }

    // A part made of blanks is left out together with its separator: "  \t" and "Roy" give "Roy",
    // not " Roy". A part with other characters is joined untrimmed, so " Ann" keeps its blank,
    // though its initial is still "A". With neither part the title takes over.
    void displayName_data()
    {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("last");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("initials");
        QTest::newRow("both") << QStringLiteral("Ann") << QStringLiteral("Roy")
                              << QStringLiteral("Ann Roy") << QStringLiteral("AR");
        QTest::newRow("blank first") << QStringLiteral("  \t") << QStringLiteral("Roy")
                                     << QStringLiteral("Roy") << QStringLiteral("R");
        QTest::newRow("leading blank kept")
            << QStringLiteral(" Ann") << QString() << QStringLiteral(" Ann") << QStringLiteral("A");
        QTest::newRow("neither") << QStringLiteral(" ") << QString() << text("contacts.newTitle")
                                 << QStringLiteral("NC");
    }
    // There is no wait between typing and checking: the name and the monogram must follow the
    // fields at once, even before the window is exposed.
    void displayName()
    {
        QFETCH(QString, first);
        QFETCH(QString, last);
        QFETCH(QString, name);
        QFETCH(QString, initials);
        ServiceAppHarness h;
        QPointer<ContactEditor> editor = openEditor(h.model);
        editor->fields().at(0)->setText(first);
        editor->fields().at(1)->setText(last);
        QCOMPARE(editor->displayName(), name);
        QCOMPARE(editor->monogram()->nameLabel()->text(), name);
        QCOMPARE(editor->monogram()->initials(), initials);
        delete editor;
    }

    // The phone is the one thing missing here, and three spaces do not count as one.
    void aBlankPhoneIsRequired()
    {
        ServiceAppHarness h;
        QPointer<ContactEditor> editor = openEditor(h.model);
        QVERIFY(QTest::qWaitForWindowExposed(editor));
        editor->fields().at(0)->setText(QStringLiteral("Ann"));
        editor->fields().at(3)->setText(QStringLiteral("   "));
        editor->trailingButton()->click();
        QTRY_VERIFY(editor->error().has_value());
        QCOMPARE(*editor->error(), text("contacts.phoneRequired"));
        QVERIFY(editor->errorLabel()->isVisible());
        QVERIFY(editor->isVisible());
        QVERIFY(editor->trailingButton()->isEnabled());
        QCOMPARE(editor->fields().at(0)->text(), QStringLiteral("Ann"));
        // The refusal comes before any traffic: not even the book is read.
        QCOMPARE(h.server.requests().size(), 0);
        ViewTest::save(editor, QStringLiteral("directory-contact-editor-error-light"));
        delete editor;
    }

    // A phone alone is enough to create a contact; the other fields may stay blank.
    void savingOnlyAPhoneCreatesTheContact()
    {
        ServiceAppHarness h;
        // An empty book at the service (read before the save, as nothing is shown).
        h.server.replace("GET", "/contacts", bookReply({}));
        QPointer<ContactEditor> editor = openEditor(h.model);
        QVERIFY(QTest::qWaitForWindowExposed(editor));
        // The key presses go to the focused field, which needs an active window.
        editor->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(editor));
        editor->fields().at(3)->setFocus();
        QTest::keyClicks(editor->fields().at(3), QStringLiteral("5145550199"));
        // Return saves (the default action).
        QTest::keyClick(editor->fields().at(3), Qt::Key_Return);
        QTRY_VERIFY(!editor);
        // The book was read earlier, so the POST is the last request, not the only one.
        const RecordedRequest sent = h.server.requests().last();
        QCOMPARE(sent.method, QByteArray("POST"));
        QCOMPARE(sent.path, QByteArray("/contacts"));
        const QJsonObject body = sent.json().toObject();
        // Blank fields are sent too, as empty strings. The count matters: toString() also gives an
        // empty text for a key that is absent, so the loop below could not notice a missing one by
        // itself.
        QCOMPARE(body.size(), 7);
        QCOMPARE(body[QStringLiteral("phone")].toString(), QStringLiteral("5145550199"));
        for (const char *key :
             {"first_name", "last_name", "company", "extension", "email", "notes"})
            QCOMPARE(body[QLatin1String(key)].toString(), QString());
        QCOMPARE(h.model.directory().contacts().size(), 1);
        // The identifier 42 comes from the service's answer, as nothing in the form supplies one.
        // The list therefore holds the service's copy of the contact.
        QCOMPARE(h.model.directory().contacts().first().id.raw, QStringLiteral("42"));
    }

    // A contact with an identifier is updated in place: PATCH on /contacts/42 instead of a POST
    // that would make a second one. The line break in the notes must survive the way through the
    // editor and the request.
    void aGivenContactIsSavedUnderItsIdentifier()
    {
        ServiceAppHarness h;
        Contact c;
        c.id = FlexID(QStringLiteral("42"));
        c.firstName = QStringLiteral("Ann");
        c.phone = QStringLiteral("5145550199");
        c.notes = QStringLiteral("ligne 1\nligne 2");
        QPointer<ContactEditor> editor = openEditor(h.model, c, true);
        QVERIFY(QTest::qWaitForWindowExposed(editor));
        QCOMPARE(editor->titleLabel()->text(), text("contacts.editTitle"));
        QCOMPARE(editor->fields().at(0)->text(), QStringLiteral("Ann"));
        QCOMPARE(editor->notesEditor()->toPlainText(), QStringLiteral("ligne 1\nligne 2"));
        ViewTest::save(editor, QStringLiteral("directory-contact-editor-edit-dark"));
        editor->trailingButton()->click();
        QTRY_VERIFY(!editor);
        QCOMPARE(h.server.requests().last().method, QByteArray("PATCH"));
        QCOMPARE(h.server.requests().last().path, QByteArray("/contacts/42"));
        QCOMPARE(h.server.requests().last().json()[QStringLiteral("notes")].toString(),
                 QStringLiteral("ligne 1\nligne 2"));
    }

    // After an error answer the editor stays open, Save has its usual label back and can be
    // pressed again, the phone is still there and no contact was added to the list.
    void aFailedSaveKeepsTheForm()
    {
        ServiceAppHarness h;
        // An empty book at the service (read before the save, as nothing is shown).
        h.server.replace("GET", "/contacts", bookReply({}));
        h.server.on("POST", "/contacts",
                    ScriptedReply::error(500, QStringLiteral("boom"), QStringLiteral("Panne")));
        QPointer<ContactEditor> editor = openEditor(h.model);
        editor->fields().at(3)->setText(QStringLiteral("5145550199"));
        editor->trailingButton()->click();
        QTRY_VERIFY(editor->error().has_value());
        QVERIFY(editor->isVisible());
        QVERIFY(editor->trailingButton()->isEnabled());
        QCOMPARE(editor->trailingButton()->text(), text("common.save"));
        QCOMPARE(editor->fields().at(3)->text(), QStringLiteral("5145550199"));
        QVERIFY(h.model.directory().contacts().isEmpty());
        delete editor;
    }

    // A new contact whose request got no readable answer (the connection gone after the
    // request, a body that is not the contact) is neither saved nor refused: the form stays
    // whole with the "not confirmed" text, which fits the sheet in French and Spanish. Saving
    // again reads the book first: a contact it shows now is the one saved, and no second one
    // is made.
    void unconfirmedSaveKeepsTheFormAndLooksFirst_data()
    {
        // Each language meets both kinds of unreadable answer, giving rows such as "es-dropped".
        QTest::addColumn<LanguagePreference>("language");
        QTest::addColumn<QString>("answer");
        for (const auto &[language, code] : fitLanguages()) {
            for (const char *answer : {"dropped", "garbage"})
                QTest::addRow("%s-%s", qPrintable(code), answer)
                    << language << QString::fromLatin1(answer);
        }
    }
    void unconfirmedSaveKeepsTheFormAndLooksFirst()
    {
        QFETCH(LanguagePreference, language);
        QFETCH(QString, answer);
        ServiceAppHarness h;
        const auto restore = useLanguage(h.model, language);
        // The body stops in the middle of a key, so it does not parse although the status is 200.
        // In the "dropped" rows the connection is cut instead.
        ScriptedReply reply = ScriptedReply::json(200, "{\"id\": 99, \"first_na");
        reply.drop = answer == u"dropped"_qs;
        h.server.on("POST", "/contacts", reply);
        // The first look at the book finds no such contact, so the first save does go on to its
        // POST.
        h.server.replace("GET", "/contacts", bookReply({}));
        QPointer<ContactEditor> editor = openEditor(h.model);
        QVERIFY(QTest::qWaitForWindowExposed(editor));
        // An accented name with a joined emoji, a name written right to left and a company of 200
        // letters (8 times 25) check that the form gives back exactly what was typed and that the
        // error text still fits beside it.
        const QString first = u"María José 👩‍💻"_qs;
        const QString last = u"مريم"_qs;
        const QString company = QStringLiteral("Compañía").repeated(25);
        editor->fields().at(0)->setText(first);
        editor->fields().at(1)->setText(last);
        editor->fields().at(2)->setText(company);
        editor->fields().at(3)->setText(QStringLiteral("5145550199"));
        editor->trailingButton()->click();
        QTRY_VERIFY(editor->error().has_value());
        // Lets the exchange end before the checks, so that a later answer cannot change the error
        // or the list behind them.
        QVERIFY(h.waitUntilQuiet());
        QCOMPARE(*editor->error(), text("outbox.saveUnconfirmed"));
        QVERIFY(editor->errorLabel()->isVisible());
        QVERIFY(editor->isVisible());
        QVERIFY(editor->trailingButton()->isEnabled());
        QCOMPARE(editor->fields().at(0)->text(), first);
        QCOMPARE(editor->fields().at(1)->text(), last);
        QCOMPARE(editor->fields().at(2)->text(), company);
        QCOMPARE(editor->fields().at(3)->text(), QStringLiteral("5145550199"));
        // An unconfirmed contact is not put in the list, as the service may not have made it.
        QVERIFY(h.model.directory().contacts().isEmpty());
        // The text is in view whole, all its lines, without scrolling.
        auto *scroll = editor->findChild<QScrollArea *>();
        QVERIFY(scroll);
        // Maps the label into the viewport's coordinates and asks for its whole rect to lie
        // inside: in a viewport 400 high, a label from 380 to 420 would fail.
        const auto errorInView = [&] {
            QLabel *label = editor->errorLabel();
            const QRect shown(label->mapTo(scroll->viewport(), QPoint(0, 0)), label->size());
            return scroll->viewport()->rect().contains(shown);
        };
        // Retried, as the form may bring the error into view a little after setting it.
        QTRY_VERIFY(errorInView());
        settle();
        QTRY_VERIFY2(ScreenFit::faults(editor).isEmpty(),
                     qPrintable(ScreenFit::faults(editor).join(u'\n')));
        ViewTest::save(editor, QStringLiteral("directory-contact-editor-unconfirmed-%1-%2")
                                   .arg(h.model.settings().language(), answer));

        // The service made it after all: the book shows it, and saving again makes none.
        Contact made;
        // The contact carries the same names, company and phone as the form, which lets the editor
        // recognise it in the book. The identifier 99 is known only to the service.
        made.id = FlexID(QStringLiteral("99"));
        made.firstName = first;
        made.lastName = last;
        made.company = company;
        made.phone = QStringLiteral("5145550199");
        made.displayName = first + u' ' + last;
        h.server.replace("GET", "/contacts", bookReply({made}));
        // This save reads the book again, finds the contact and closes the sheet as saved. The
        // POST count stays at 1, and the list holds the book's contact with its identifier 99.
        editor->trailingButton()->click();
        QTRY_VERIFY(!editor);
        QCOMPARE(h.server.count("POST", "/contacts"), 1);
        QCOMPARE(h.model.directory().contacts().size(), 1);
        QCOMPARE(h.model.directory().contacts().first().id.raw, QStringLiteral("99"));
    }

    // Once started, the save no longer depends on the editor: Escape closes the sheet while the
    // request is open, and the contact still reaches the directory's list.
    void cancelDuringASaveClosesAndTheContactStillArrives()
    {
        ServiceAppHarness h;
        // An empty book at the service (read before the save, as nothing is shown).
        h.server.replace("GET", "/contacts", bookReply({}));
        ScriptedReply slow = ScriptedReply::file(200, QStringLiteral("contact.json"));
        // Holds the answer back long enough to check the saving state, save its picture and press
        // Escape before the contact arrives.
        slow.delayMs = 150;
        h.server.on("POST", "/contacts", slow);
        QPointer<ContactEditor> editor = openEditor(h.model);
        QVERIFY(QTest::qWaitForWindowExposed(editor));
        editor->fields().at(3)->setText(QStringLiteral("5145550199"));
        editor->trailingButton()->click();
        // No wait here: the click itself must start the saving state, which disables Save and so
        // prevents a second POST.
        QVERIFY(editor->saving());
        QCOMPARE(editor->trailingButton()->text(), text("onboarding.connecting"));
        QVERIFY(!editor->trailingButton()->isEnabled());
        ViewTest::save(editor, QStringLiteral("directory-contact-editor-saving-light"));
        QTest::keyClick(editor, Qt::Key_Escape);
        QTRY_VERIFY(!editor);
        // Waits for the contact before counting, so that the count covers the completed save.
        QTRY_COMPARE(h.model.directory().contacts().size(), 1);
        QCOMPARE(h.server.count("POST", "/contacts"), 1);
    }
};

// Supplies main(). The test class is declared in a .cpp, so the moc output has to be included
// after it for its signals and slots data to be compiled.
QTEST_MAIN(TestContactEditor)
#include "tst_contact_editor.moc"
