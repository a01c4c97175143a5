/*
 * Exercises the contact card sheet: its read-only view, the form behind Edit, saving, copying,
 * calling and texting. A test builds its own ServiceAppHarness, opens a card over that model,
 * drives it through its buttons and fields, then checks the card, the recorded requests, the SIP
 * commands or the directory's list. A closed card is destroyed later, from the event loop, so the
 * tests hold it in a QPointer and wait for null; a card left open is deleted while the harness
 * still lives. Form fields go by position: 0 is the first name, 2 the company, 3 the phone, 4 the
 * extension.
 */
#include "directory/contact_card.h"

#include "directory_test.h"
#include "real_mouse.h"
#include "screen_fit.h"

#include "kit/double_click_guard.h"
#include "kit/fit_label.h"
#include "kit/text_layout.h"

#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>

using namespace DirectoryTest;

namespace {

// The sample contact carries the edge cases the tests lean on: a company padded with blanks, an
// extension "0" that the card treats as none, and a displayed phone that differs from the raw one.
// Notes stay unset, so the card makes no notes widget unless a test fills them in.
Contact ann()
{
    Contact c;
    c.id = FlexID(QStringLiteral("42"));
    c.firstName = QStringLiteral("Ann");
    c.lastName = QStringLiteral("Roy");
    c.company = QStringLiteral("  Acme  ");
    c.phone = QStringLiteral("5145550199");
    c.phoneDisplay = QStringLiteral("(514) 555-0199");
    c.extensionNumber = QStringLiteral("0");
    c.email = QStringLiteral("ann@example.test");
    c.displayName = QStringLiteral("Ann Roy");
    return c;
}

// Reads the values in the card's order: phone, extension, e-mail, company. A value the card leaves
// out is a null label, written here as "-", so a missing row can be told from a row with an empty
// text.
QStringList shownValues(const ContactCard *card)
{
    QStringList values;
    for (SelectableText *label : card->readOnlyValues())
        values << (label ? label->text() : QStringLiteral("-"));
    return values;
}

// Opens a card without a parent, so it goes when it closes or when the test deletes it. The
// palette is set before open() so that the first paint has the right colours. The QPointer becomes
// null once the card is destroyed, which is how the tests see that it closed.
QPointer<ContactCard> openCard(AppModel &model, const Contact &contact, bool editing,
                               bool dark = false)
{
    auto *card = new ContactCard(model, contact, editing);
    card->setPalette(ViewTest::palette(dark));
    card->open();
    return card;
}

} // namespace

// Qt Test runs the private slots one by one; a slot ending in _data fills the table for the slot
// of the same name, which then runs once for each row.
class TestContactCard : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Runs once before the tests. The font must be set before a card is laid out, as sizes and
    // line counts depend on it, and the double click guard must be in place for
    // doubleClickOnSaveDoesNotEditAgain.
    void initTestCase()
    {
        ViewTest::useTestFont();
        DoubleClickGuard::install();
    }

    void readOnlyShowsTheContact()
    {
        ServiceAppHarness h;
        // The Text action shows when SMS is on, the contact can be texted and it has a phone, so
        // SMS is switched on before the card opens.
        seed(h.model).setSmsOn(true);
        QPointer<ContactCard> card = openCard(h.model, ann(), false);
        QVERIFY(QTest::qWaitForWindowExposed(card));
        QCOMPARE(card->size(), QSize(520, 620));
        QCOMPARE(card->titleLabel()->text(), QStringLiteral("Ann Roy"));
        QCOMPARE(card->leadingButton()->text(), text("common.close"));
        QCOMPARE(card->trailingButton()->text(), text("common.edit"));
        // Edit must not be the default button: Return would press it and turn the card into a
        // form.
        QVERIFY(!card->trailingButton()->isDefault());
        QCOMPARE(card->monogram()->initials(), QStringLiteral("AR"));
        QVERIFY(card->monogram()->nameLabel()->isVisible());
        // Phone as displayed, the extension "0" left out, the company trimmed.
        QCOMPARE(shownValues(card),
                 (QStringList{QStringLiteral("(514) 555-0199"), QStringLiteral("-"),
                              QStringLiteral("ann@example.test"), QStringLiteral("Acme")}));
        // The first value is the phone; the list just compared shows that its label is not null.
        QVERIFY(card->readOnlyValues().first()->textInteractionFlags() & Qt::TextSelectableByMouse);
        QVERIFY(!card->notes());
        QVERIFY(card->textAction()->isVisible());
        ViewTest::save(card, QStringLiteral("directory-contact-card-light"));
        // Return does nothing in read-only mode.
        QTest::keyClick(card, Qt::Key_Return);
        // Lets work queued by the key run first; otherwise the two checks below could pass before
        // a wrong edit or request had started.
        settle();
        QVERIFY(!card->editing());
        // The card is filled from the contact it was given, so showing it asks nothing of the
        // service.
        QCOMPARE(h.server.requests().size(), 0);
        card->leadingButton()->click();
        QTRY_VERIFY(!card);
    }

    // A contact with a huge name, in French and Spanish, read-only and in its form: every text
    // the card paints lies within its widget and the card; the title takes one line and the name
    // under the monogram three at most, the last elided, with the name whole in their tooltips;
    // the monogram and the actions stay in the middle of the card.
    void hugeNameFitsTheCard_data()
    {
        // Two languages, two modes and two kinds of name give eight rows, such as "edit-fr-words".
        // The values must be streamed in the order of the columns (language, words, editing),
        // which is not the order of the row's name.
        QTest::addColumn<LanguagePreference>("language");
        QTest::addColumn<bool>("words");
        QTest::addColumn<bool>("editing");
        for (const auto &[language, code] : fitLanguages()) {
            for (const bool editing : {false, true}) {
                for (const bool words : {true, false})
                    QTest::addRow("%s-%s-%s", editing ? "edit" : "read-only", qPrintable(code),
                                  words ? "words" : "one-word")
                        << language << words << editing;
            }
        }
    }
    void hugeNameFitsTheCard()
    {
        QFETCH(LanguagePreference, language);
        QFETCH(bool, words);
        QFETCH(bool, editing);
        ServiceAppHarness h;
        seed(h.model).setSmsOn(true);
        // Declared after the harness, so it is destroyed before it: the guard still uses the model
        // when it puts the language back.
        const auto restore = useLanguage(h.model, language);
        Contact c = ann();
        // The name is exactly 10,000 characters, and " Roy" makes the display name 10,004. The
        // company and the notes take the other kind of text, so each row tests both a text that
        // can break at blanks and one that cannot.
        c.firstName = hugeName(words);
        c.displayName = c.firstName + QStringLiteral(" Roy");
        c.notes = QStringLiteral("Rappeler ") + hugeName(!words);
        c.company = hugeName(!words);
        // One word of a name on a dark desktop, words on a light one.
        const bool dark = !words;
        QPointer<ContactCard> card = openCard(h.model, c, editing, dark);
        QVERIFY(QTest::qWaitForWindowExposed(card));
        QCOMPARE(card->size(), QSize(520, 620));
        settle();
        // An empty list means that the text fits. The check is retried because the layout may
        // still be settling, and the second call only builds the message for a failure.
        QTRY_VERIFY2(ScreenFit::faults(card).isEmpty(),
                     qPrintable(ScreenFit::faults(card).join(u'\n')));

        // The content is as wide as the card: the monogram in its middle, the actions too.
        QWidget *content = card->content();
        QCOMPARE(content->width(), content->parentWidget()->width());
        // The circle's rect is relative to the monogram, so it is moved into the card's
        // coordinates before it is compared with the card's middle.
        const QRect circle =
            card->monogram()->circleRect().translated(card->monogram()->mapTo(card, QPoint(0, 0)));
        // With a width of 520 the middle is 260, so a centre from 244 to 276 passes. That leaves
        // room for small offsets but not for a monogram pushed aside by the long name.
        QVERIFY2(qAbs(circle.center().x() - card->width() / 2) <= 16,
                 qPrintable(QStringLiteral("circle at %1").arg(circle.center().x())));
        if (!editing) {
            // The casts give the list a single element type. These actions exist only in the
            // read-only view, which is why this part is skipped for the form.
            for (QWidget *action : {static_cast<QWidget *>(card->callAction()),
                                    static_cast<QWidget *>(card->textAction()),
                                    static_cast<QWidget *>(card->copyAction())}) {
                QVERIFY(action->isVisible());
                const QRect rect(action->mapTo(card, QPoint(0, 0)), action->size());
                QVERIFY(card->rect().contains(rect));
            }
            // The title on one line, the name under the monogram on three at most, each cut
            // with an ellipsis and shown whole in its tooltip.
            for (const auto &[label, lines] :
                 {std::pair{card->titleLabel(), 1}, std::pair{card->monogram()->nameLabel(), 3}}) {
                // Rendering the label into the recorder collects the texts it paints, one entry
                // per line.
                TextRecorder recorder;
                label->render(&recorder);
                // The name is long enough to fill every permitted line, so the count is compared
                // exactly. A mismatch leaves the test here, before last() could be called on an
                // empty list.
                QCOMPARE(recorder.texts().size(), lines);
                QVERIFY2(recorder.texts().last().endsWith(QChar(0x2026)),
                         qPrintable(recorder.texts().last()));
                // The tooltip is compared with what TextLayout::toolTip makes of the full display
                // name, not with the raw string.
                QCOMPARE(toolTipOver(label), TextLayout::toolTip(c.displayName));
            }
        }
        // The file name holds the mode, language, kind of name and palette, so no row overwrites
        // another row's picture.
        ViewTest::save(card,
                       QStringLiteral("directory-contact-card-huge-%1-%2-%3-%4")
                           .arg(editing ? QStringLiteral("edit") : QStringLiteral("read-only"),
                                h.model.settings().language(),
                                words ? QStringLiteral("words") : QStringLiteral("one-word"),
                                dark ? QStringLiteral("dark") : QStringLiteral("light")));
        // Goes before the guard and the harness do, so the language is put back with no card open.
        delete card;
    }

    // Notes made of blanks still count as notes: the card shows them untrimmed. With company,
    // e-mail and phone cleared, the extension "0" is the last value left, and as it counts as
    // none, four dashes remain.
    void darkAndBlankNotes()
    {
        ServiceAppHarness h;
        Contact c = ann();
        c.notes = QStringLiteral("   ");
        c.company.clear();
        c.email.clear();
        c.phone.clear();
        c.phoneDisplay.clear();
        QPointer<ContactCard> card = openCard(h.model, c, false, true);
        QVERIFY(QTest::qWaitForWindowExposed(card));
        QVERIFY(card->notes());
        QCOMPARE(card->notes()->text(), QStringLiteral("   "));
        QCOMPARE(shownValues(card), QStringList(4, QStringLiteral("-")));
        ViewTest::save(card, QStringLiteral("directory-contact-card-dark"));
        delete card;
    }

    // The first row meets the three conditions for Text; each of the others takes away one of
    // them, so a failure points at the condition that was missed.
    void textActionVisibility_data()
    {
        QTest::addColumn<bool>("sms");
        QTest::addColumn<bool>("canText");
        QTest::addColumn<QString>("phone");
        QTest::addColumn<bool>("shown");
        QTest::newRow("all") << true << true << QStringLiteral("5145550199") << true;
        QTest::newRow("sms off") << false << true << QStringLiteral("5145550199") << false;
        QTest::newRow("cannot text") << true << false << QStringLiteral("5145550199") << false;
        QTest::newRow("no phone") << true << true << QString() << false;
    }
    void textActionVisibility()
    {
        QFETCH(bool, sms);
        QFETCH(bool, canText);
        QFETCH(QString, phone);
        QFETCH(bool, shown);
        ServiceAppHarness h;
        seed(h.model).setSmsOn(sms);
        Contact c = ann();
        c.canText = canText;
        c.phone = phone;
        // A real extension keeps something to call and copy in the "no phone" row. Text must still
        // be hidden there: an extension is no number to text, and the displayed phone, which keeps
        // ann()'s value, does not count.
        c.extensionNumber = QStringLiteral("204");
        QPointer<ContactCard> card = openCard(h.model, c, false);
        QVERIFY(QTest::qWaitForWindowExposed(card));
        QCOMPARE(card->textAction()->isVisible(), shown);
        QVERIFY(card->callAction()->isVisible());
        QVERIFY(card->copyAction()->isVisible());
        delete card;
    }

    // A card opened read-only goes back to that view on Cancel, and what was typed is dropped.
    void editThenCancelReturnsToTheContact()
    {
        ServiceAppHarness h;
        QPointer<ContactCard> card = openCard(h.model, ann(), false);
        QVERIFY(QTest::qWaitForWindowExposed(card));
        card->trailingButton()->click();
        QVERIFY(card->editing());
        QCOMPARE(card->titleLabel()->text(), text("contacts.editTitle"));
        QCOMPARE(card->leadingButton()->text(), text("common.cancel"));
        QCOMPARE(card->trailingButton()->text(), text("common.save"));
        QVERIFY(card->trailingButton()->isDefault());
        QVERIFY(!card->monogram()->nameLabel()->isVisible());
        // In the form the action is null, not merely hidden, so it must not be dereferenced while
        // editing.
        QVERIFY(!card->callAction());
        QCOMPARE(card->fields().size(), 6);
        // The form holds the raw values, with the company's blanks and the extension "0" that the
        // read-only view trims or leaves out.
        QCOMPARE(card->fields().at(2)->text(), QStringLiteral("  Acme  "));
        QCOMPARE(card->fields().at(4)->text(), QStringLiteral("0"));
        card->fields().at(0)->setText(QStringLiteral("Anne"));
        // Escape follows the leading button: back to the contact, the sheet stays.
        QTest::keyClick(card, Qt::Key_Escape);
        QVERIFY(card);
        QVERIFY(card->isVisible());
        QVERIFY(!card->editing());
        QVERIFY(!card->error());
        QCOMPARE(card->titleLabel()->text(), QStringLiteral("Ann Roy"));
        // Editing again fills the form from the contact: "Ann" is back, and the "Anne" typed
        // before Cancel was not kept as a draft.
        card->trailingButton()->click();
        QCOMPARE(card->fields().at(0)->text(), QStringLiteral("Ann"));
        delete card;
    }

    // Here there is no earlier read-only view to return to, so the Escape that only left the form
    // in the test above closes the card.
    void openedInEditModeCancelCloses()
    {
        ServiceAppHarness h;
        QPointer<ContactCard> card = openCard(h.model, ann(), true);
        QVERIFY(QTest::qWaitForWindowExposed(card));
        QVERIFY(card->editing());
        QCOMPARE(card->titleLabel()->text(), text("contacts.editTitle"));
        QVERIFY(!card->monogram()->nameLabel()->isVisible());
        // The field takes the raw phone, not the displayed "(514) 555-0199".
        QCOMPARE(card->fields().at(3)->text(), QStringLiteral("5145550199"));
        QTest::keyClick(card, Qt::Key_Escape);
        QTRY_VERIFY(!card);
    }

    // Return in a field presses the default button, Save. The form turns back into the read-only
    // view when the service's answer is in, and the card then shows that answer, not what was
    // typed.
    void returnSavesAndShowsTheSavedContact()
    {
        ServiceAppHarness h;
        QPointer<ContactCard> card = openCard(h.model, ann(), true);
        QVERIFY(QTest::qWaitForWindowExposed(card));
        // The field needs an active window to take the focus and receive the key as it would from
        // a user.
        card->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(card));
        card->fields().at(3)->setText(QStringLiteral(" 5145550199 "));
        card->fields().at(3)->setFocus();
        QTest::keyClick(card->fields().at(3), Qt::Key_Return);
        QTRY_VERIFY(!card->editing());
        // Being the last request, it also shows that nothing was asked of the service after the
        // save.
        const RecordedRequest sent = h.server.requests().last();
        QCOMPARE(sent.method, QByteArray("PATCH"));
        QCOMPARE(sent.path, QByteArray("/contacts/42"));
        // Sent as typed, blanks included.
        QCOMPARE(sent.json()[QStringLiteral("phone")].toString(), QStringLiteral(" 5145550199 "));
        QCOMPARE(sent.json()[QStringLiteral("company")].toString(), QStringLiteral("  Acme  "));
        // The service's copy is shown: company and e-mail cleared there disappear.
        QVERIFY(card);
        QCOMPARE(card->titleLabel()->text(), QStringLiteral("Ann Roy"));
        // The extension 204 comes from the service; the card was opened with "0".
        QCOMPARE(shownValues(card),
                 (QStringList{QStringLiteral("(514) 555-0199"), QStringLiteral("204"),
                              QStringLiteral("-"), QStringLiteral("-")}));
        QCOMPARE(card->leadingButton()->text(), text("common.close"));
        // The list was empty before, so the saved contact was added to it by the save itself.
        QCOMPARE(h.model.directory().contacts().size(), 1);
        // Edit again: Cancel of a card opened in edit mode still closes it.
        card->trailingButton()->click();
        card->leadingButton()->click();
        QTRY_VERIFY(!card);
    }

    // A double click on Save saves once: the second click does not press the "Modifier" that
    // the saved card shows in its place.
    void doubleClickOnSaveDoesNotEditAgain()
    {
        ServiceAppHarness h;
        QPointer<ContactCard> card = openCard(h.model, ann(), false);
        QVERIFY(QTest::qWaitForWindowExposed(card));
        card->trailingButton()->click();
        QVERIFY(card->editing());
        card->fields().at(0)->setText(QStringLiteral("Anne"));
        // The callback holds the double click until the saved card shows Edit where Save was, the
        // moment at which a stray second click would do harm. A failed check inside it leaves only
        // the callback, so the state is checked again below.
        QVERIFY(RealMouse::doubleClick(card->trailingButton(), {}, [&] {
            QTRY_VERIFY(!card->editing());
            QCOMPARE(card->trailingButton()->text(), text("common.edit"));
        }));
        // Waits for the traffic to end before counting, so that a second PATCH still on its way
        // would be seen.
        QVERIFY(h.waitUntilQuiet());
        QVERIFY(!card->editing());
        QCOMPARE(card->trailingButton()->text(), text("common.edit"));
        QCOMPARE(h.server.count("PATCH", "/contacts/42"), 1);
        delete card;
    }

    // Spaces and a tab count as no phone. The refusal comes before any request, and the form stays
    // open with the text as typed and Save enabled, ready for a correction.
    void blankPhoneIsRefused()
    {
        ServiceAppHarness h;
        QPointer<ContactCard> card = openCard(h.model, ann(), true);
        QVERIFY(QTest::qWaitForWindowExposed(card));
        card->fields().at(3)->setText(QStringLiteral(" \t "));
        card->trailingButton()->click();
        QTRY_COMPARE(card->error(), std::optional<QString>(text("contacts.phoneRequired")));
        QVERIFY(card->errorLabel()->isVisible());
        QCOMPARE(card->errorLabel()->text(), text("contacts.phoneRequired"));
        QVERIFY(card->editing());
        QVERIFY(card->trailingButton()->isEnabled());
        QCOMPARE(card->fields().at(3)->text(), QStringLiteral(" \t "));
        QCOMPARE(h.server.requests().size(), 0);
        ViewTest::save(card, QStringLiteral("directory-contact-card-error"));
        delete card;
    }

    // The service refuses the save: the form keeps what was typed, Save can be pressed again and
    // the directory's list is left alone.
    void aFailedSaveKeepsTheForm()
    {
        ServiceAppHarness h;
        // The message contains markup on purpose. The label must be plain text, or the service's
        // words would be rendered as HTML instead of being shown as they are.
        h.server.on("PATCH", "/contacts/42",
                    ScriptedReply::error(422, QStringLiteral("invalid"),
                                         QStringLiteral("Numéro <b>refusé</b>")));
        QPointer<ContactCard> card = openCard(h.model, ann(), true);
        QVERIFY(QTest::qWaitForWindowExposed(card));
        card->fields().at(0)->setText(QStringLiteral("Anne"));
        card->trailingButton()->click();
        QTRY_VERIFY(card->error().has_value());
        QVERIFY(card->editing());
        QVERIFY(!card->saving());
        QVERIFY(card->trailingButton()->isEnabled());
        QCOMPARE(card->fields().at(0)->text(), QStringLiteral("Anne"));
        QCOMPARE(card->errorLabel()->textFormat(), Qt::PlainText);
        QVERIFY(h.model.directory().contacts().isEmpty());
        delete card;
    }

    // The save belongs to the state object, not to the card, so closing the card neither cancels
    // it nor loses the contact.
    void savingDisablesSaveAndACloseDropsTheResult()
    {
        ServiceAppHarness h;
        ScriptedReply slow = ScriptedReply::file(200, QStringLiteral("contact.json"));
        // The delay keeps the request open long enough to check the saving state and close the
        // card before the answer arrives.
        slow.delayMs = 150;
        h.server.on("PATCH", "/contacts/42", slow);
        QPointer<ContactCard> card = openCard(h.model, ann(), true);
        QVERIFY(QTest::qWaitForWindowExposed(card));
        card->trailingButton()->click();
        // Checked without waiting: the click itself must put the card in the saving state, or a
        // quick second press could start another save.
        QVERIFY(card->saving());
        QCOMPARE(card->trailingButton()->text(), text("onboarding.connecting"));
        QVERIFY(!card->trailingButton()->isEnabled());
        // Return starts no second save.
        QTest::keyClick(card, Qt::Key_Return);
        QVERIFY(card->leadingButton()->isEnabled());
        card->leadingButton()->click();
        QTRY_VERIFY(!card);
        // The save still completes into the list.
        QTRY_COMPARE(h.model.directory().contacts().size(), 1);
        // Counted after the contact has arrived, so the Return pressed during the save has had
        // time to show up as a second request.
        QCOMPARE(h.server.count("PATCH", "/contacts/42"), 1);
    }

    // Time comes from the harness's clock, which moves only when advanced, so the 1.5 seconds are
    // checked without a real wait.
    void copyTakesTheNumberForOneAndAHalfSeconds()
    {
        ServiceAppHarness h;
        QPointer<ContactCard> card = openCard(h.model, ann(), false);
        QVERIFY(QTest::qWaitForWindowExposed(card));
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        card->copyAction()->click();
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("5145550199"));
        QVERIFY(card->copied());
        QCOMPARE(card->copyAction()->text(), text("contacts.copied"));
        QCOMPARE(card->copyAction()->symbol(), QStringLiteral("checkmark"));
        // The second click comes at 1.0 s and the clock then moves to 1.5 s. The label is back to
        // Copy at that point, counted from the first click: a click while "copied" shows does not
        // extend it.
        h.app.clock.advance(1.0);
        card->copyAction()->click();
        h.app.clock.advance(0.5);
        settle();
        QVERIFY(!card->copied());
        QCOMPARE(card->copyAction()->text(), text("contacts.copy"));
        QCOMPARE(card->copyAction()->symbol(), QStringLiteral("doc.on.doc"));
        // Moves on to 2.5 s, when a period counted from the second click would end, while the card
        // still exists.
        h.app.clock.advance(1.0);
        delete card;

        // No phone: the extension; neither: nothing at all.
        Contact c = ann();
        c.phone.clear();
        c.extensionNumber = QStringLiteral("204");
        card = openCard(h.model, c, false);
        // Called directly, so the card need not be on screen yet.
        card->copyNumber();
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("204"));
        delete card;
        c.extensionNumber.clear();
        card = openCard(h.model, c, false);
        // A known text on the clipboard shows that copying with no number leaves it as it was,
        // rather than emptying it.
        QGuiApplication::clipboard()->setText(QStringLiteral("kept"));
        card->copyNumber();
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("kept"));
        QVERIFY(!card->copied());
        delete card;
    }

    // Call and copy take the number the card shows: an extension the card leaves out as none
    // ("0") is not dialled or copied.
    void callAndCopyTakeTheShownNumber_data()
    {
        // Calling prefers the extension and copying prefers the phone: with 5145550199 and 204,
        // the call goes to 204 and the phone is copied. An empty expected value means that nothing
        // is dialled or that the clipboard keeps its text.
        QTest::addColumn<QString>("phone");
        QTest::addColumn<QString>("extension");
        QTest::addColumn<QString>("dialled");
        QTest::addColumn<QString>("copied");
        const QString phone = QStringLiteral("5145550199");
        QTest::newRow("extension")
            << phone << QStringLiteral("204") << QStringLiteral("204") << phone;
        QTest::newRow("no extension") << phone << QString() << phone << phone;
        QTest::newRow("extension 0") << phone << QStringLiteral("0") << phone << phone;
        QTest::newRow("extension 0, blanks") << phone << QStringLiteral(" 0 ") << phone << phone;
        QTest::newRow("extension 0, no phone")
            << QString() << QStringLiteral("0") << QString() << QString();
        QTest::newRow("extension 204, no phone")
            << QString() << QStringLiteral("204") << QStringLiteral("204") << QStringLiteral("204");
    }
    void callAndCopyTakeTheShownNumber()
    {
        QFETCH(QString, phone);
        QFETCH(QString, extension);
        QFETCH(QString, dialled);
        QFETCH(QString, copied);
        ServiceAppHarness h;
        Contact c = ann();
        c.phone = phone;
        // Set to the same value, so that in the rows without a phone no number is left over from
        // ann().
        c.phoneDisplay = phone;
        c.extensionNumber = extension;
        QPointer<ContactCard> card = openCard(h.model, c, false);
        QVERIFY(QTest::qWaitForWindowExposed(card));
        QGuiApplication::clipboard()->setText(QStringLiteral("kept"));
        card->copyNumber();
        QCOMPARE(QGuiApplication::clipboard()->text(),
                 copied.isEmpty() ? QStringLiteral("kept") : copied);
        // Passes the 1.5 seconds of the "copied" state before the card is closed by the call.
        h.app.clock.advance(2.0);
        settle();
        // Clears the commands recorded so far, so that the comparison below sees just those of
        // this call.
        h.app.sip.take();
        card->callAction()->click();
        // The card closes even when there is nothing to dial, as in the "extension 0, no phone"
        // row.
        QTRY_VERIFY(!card);
        settle();
        QCOMPARE(h.app.sip.commands,
                 dialled.isEmpty() ? QStringList()
                                   : QStringList{QStringLiteral("place %1 false").arg(dialled)});
    }

    // Both actions hand over to another part of the app and close the card. The same contact is
    // called on its extension, 204, but texted on its phone, 5145550199.
    void callAndTextActionsCloseTheCard()
    {
        ServiceAppHarness h;
        seed(h.model).setSmsOn(true);
        Contact c = ann();
        c.extensionNumber = QStringLiteral("204");
        QPointer<ContactCard> card = openCard(h.model, c, false);
        QVERIFY(QTest::qWaitForWindowExposed(card));
        h.app.sip.take();
        card->callAction()->click();
        QTRY_VERIFY(!card);
        settle();
        QCOMPARE(h.app.sip.commands, QStringList{QStringLiteral("place 204 false")});

        card = openCard(h.model, c, false);
        QVERIFY(QTest::qWaitForWindowExposed(card));
        card->textAction()->click();
        // Checked right after the click: the section changes at once, while the closing of the
        // card and the opening of the thread are waited for.
        QCOMPARE(h.model.session().section(), SidebarItem::Messages);
        QTRY_VERIFY(!card);
        QTRY_COMPARE(h.model.sms().threadContact(),
                     std::optional<QString>(QStringLiteral("5145550199")));
        // Runs what is still queued while the harness is alive.
        settle();
    }
};

QTEST_MAIN(TestContactCard)
#include "tst_contact_card.moc"
