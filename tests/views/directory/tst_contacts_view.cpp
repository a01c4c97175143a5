/*
 * Runs a ContactsView on an offscreen-style harness: seed() puts state straight into the model,
 * while h.server holds scripted replies for the requests that clicks and controller calls send.
 * The tests act by clicks, keys or typed text, then read back the view's pages, rows, card,
 * editor, banner and the server's request counts. A reply has to be scripted before the action
 * that asks for it, and the counts are cleared first where earlier traffic would blur them.
 * Results that arrive through the event loop are polled with the QTRY macros; the rest are
 * compared at once.
 */
#include "directory/contact_card.h"
#include "directory/contact_editor.h"
#include "directory/contacts_view.h"
#include "kit/components.h"
#include "kit/reload_button.h"

#include "directory_test.h"
#include "list_fit.h"
#include "unclear_deletion.h"
#include "unsent_rows.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>

using namespace DirectoryTest;

namespace {

// The whole name goes into firstName and displayName and lastName stays unset, so tests compare
// displayName. phoneDisplay repeats the raw digits, which is why expected screen texts can be
// built without any number formatting.
Contact contact(const QString &id, const QString &name, const QString &phone,
                const QString &extension = QString(), bool canText = true)
{
    Contact c;
    c.id = FlexID(id);
    c.firstName = name;
    c.displayName = name;
    c.phone = phone;
    c.phoneDisplay = phone;
    c.extensionNumber = extension;
    c.canText = canText;
    return c;
}

// Each entry covers a different case: Ann has an extension and can be texted, Bruno has accents,
// no extension and cannot be texted, Chloé has no extension but can be texted. Tests address them
// by row 0, 1 and 2 and by id 12, so the order and ids must stay. Every call builds a new list, so
// a test may change its copy.
QList<Contact> book()
{
    return {
        contact(QStringLiteral("12"), QStringLiteral("Ann Roy"), QStringLiteral("5145550199"),
                QStringLiteral("204")),
        contact(QStringLiteral("13"), QStringLiteral("Bruno Côté"), QStringLiteral("4385550123"),
                QString(), false),
        contact(QStringLiteral("14"), QStringLiteral("Chloé Lam"), QStringLiteral("5145557777"))};
}

// Reads the rows the model currently exposes, after any filter and in their order, so a comparison
// with the result checks the order as well as who is listed.
QStringList listed(const ContactListModel *rows)
{
    QStringList names;
    for (const ContactEntry &entry : rows->rows())
        names << entry.contact.displayName;
    return names;
}

} // namespace

// Qt Test runs the private slots in declaration order and calls a slot once per row of its
// namesake ending in _data. A failed check returns from the slot at once, so whatever must be
// undone needs a destructor or a scope guard.
class TestContactsView : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Called once before the first test, so the font is set before any view is measured or saved
    // as an image.
    void initTestCase() { ViewTest::useTestFont(); }

    void showsOneStateAtATime_data()
    {
        pageColumns();
        // Values follow the order loading, rows, query, page. The page travels as an int, which
        // QFETCH reads back without the enum being known to the meta-type system.
        QTest::newRow("first load") << true << false << QString() << int(ListPages::Progress);
        QTest::newRow("empty book") << false << false << QString() << int(ListPages::Empty);
        // "zzz" occurs in no name or number of the book, so three contacts are loaded yet no row
        // is left to show.
        QTest::newRow("no match is the empty state")
            << false << true << QStringLiteral("zzz") << int(ListPages::Empty);
        QTest::newRow("list") << false << true << QString() << int(ListPages::List);
    }
    void showsOneStateAtATime()
    {
        QFETCH(bool, loading);
        QFETCH(bool, rows);
        QFETCH(QString, query);
        QFETCH(int, page);
        ServiceAppHarness h;
        // The view exists before the state is set, so the page checked below is reached by
        // following model changes, not just by reading the model at construction.
        ContactsView view(h.model);
        seed(h.model).setListLoading(h.model.directory().contactsStatus(), loading);
        h.model.directory().setContactQuery(query);
        if (rows)
            seed(h.model).setContacts(book());
        QCOMPARE(int(view.pages()->page()), page);
        QCOMPARE(view.windowTitle(), text("contacts.title"));
        QCOMPARE(view.addButton()->text(), text("contacts.add"));
    }

    void filtersOnNameAndNumbers_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("names");
        // Matching ignores case and accents: "cote" finds "Côté".
        QTest::newRow("name") << QStringLiteral("cote")
                              << QStringList{QStringLiteral("Bruno Côté")};
        // Punctuation in the query does not count: "555-7777" becomes 5557777, the end of
        // 5145557777.
        QTest::newRow("phone digits")
            << QStringLiteral("555-7777") << QStringList{QStringLiteral("Chloé Lam")};
        QTest::newRow("extension")
            << QStringLiteral("204") << QStringList{QStringLiteral("Ann Roy")};
        // Phone and extension are searched as one run of digits: 5145550199 followed by 204 gives
        // 5145550199204, which contains 0199204. Neither number alone would match.
        QTest::newRow("from the phone into the extension")
            << QStringLiteral("0199204") << QStringList{QStringLiteral("Ann Roy")};
        QTest::newRow("empty") << QString()
                               << QStringList{QStringLiteral("Ann Roy"),
                                              QStringLiteral("Bruno Côté"),
                                              QStringLiteral("Chloé Lam")};
    }
    void filtersOnNameAndNumbers()
    {
        QFETCH(QString, query);
        QFETCH(QStringList, names);
        ServiceAppHarness h;
        seed(h.model).setContacts(book());
        ContactsView view(h.model);
        // Typing reaches the model's query and the filtered rows synchronously, so both are
        // compared without waiting. The model keeps the text as typed; any folding belongs to the
        // matching.
        view.search()->setText(query);
        QCOMPARE(h.model.directory().contactQuery(), query);
        QCOMPARE(listed(view.rows()), names);
    }

    // The extension first, else the phone; an extension of "0" is a service's "none", which the
    // card does not show either.
    void callButtonDialsTheExtensionFirst()
    {
        ServiceAppHarness h;
        QList<Contact> contacts = book();
        // Gives Chloé the placeholder extension, so row 2 must fall back to her phone although the
        // field is not empty.
        contacts[2].extensionNumber = QStringLiteral("0");
        seed(h.model).setContacts(contacts);
        ContactsView view(h.model);
        show(&view);
        // Empties the commands recorded so far, leaving only those of the three clicks for the
        // comparison.
        h.app.sip.take();
        for (int row : {0, 1, 2}) {
            clickZone(view.list(), row, ContactDelegate::Call);
            settle();
        }
        // Row 0 has extension 204 and dials it, row 1 has none and row 2 has "0", so those two
        // dial their phones.
        QCOMPARE(h.app.sip.commands, (QStringList{QStringLiteral("place 204 false"),
                                                  QStringLiteral("place 4385550123 false"),
                                                  QStringLiteral("place 5145557777 false")}));
        QVERIFY(!view.card()); // the buttons open nothing
    }

    // Contacts saved here that the service refused or did not confirm show above the book, named
    // as the book names them, with why, Retry and Delete: Delete takes one away, Retry (the
    // service answering by then) saves the other once.
    void unsentContactsShowAboveTheBook_data()
    {
        QTest::addColumn<LanguagePreference>("language");
        QTest::newRow("fr") << LanguagePreference::Fr;
        QTest::newRow("es") << LanguagePreference::Es;
    }
    void unsentContactsShowAboveTheBook()
    {
        QFETCH(LanguagePreference, language);
        ServiceAppHarness h;
        h.model.settings().setPreference(language);
        h.model.applyLanguage();
        // Puts the language back on every exit, including the early return of a failed check.
        // Being declared after h, it runs while the harness still exists.
        const auto restore = qScopeGuard([&] {
            h.model.settings().setPreference(LanguagePreference::System);
            h.model.applyLanguage();
        });
        seed(h.model).setContacts(book());
        ContactsView view(h.model);
        show(&view);
        h.server.replace("POST", "/contacts",
                         ScriptedReply::error(409, QStringLiteral("exists"),
                                              QStringLiteral("Numéro déjà utilisé")));
        // First failure: the service answers with a refusal, whose own text must end up in the
        // row's caption. Passing nullopt as the second argument saves a new contact, which goes
        // out as a POST.
        ContactInput refused;
        refused.firstName = QStringLiteral("Ann");
        refused.lastName = QStringLiteral("Roy");
        refused.phone = QStringLiteral("5145550199");
        h.run(h.model.directoryController().saveContact(refused, std::nullopt));
        // Second failure: the connection goes without an answer, so the save is neither accepted
        // nor refused. The reply is swapped only after the first save has been run to its end.
        ScriptedReply dropped;
        dropped.drop = true;
        h.server.replace("POST", "/contacts", dropped);
        // With no name given, the row has to fall back to the phone number as its title.
        ContactInput numberOnly;
        numberOnly.phone = QStringLiteral("4385550142");
        h.run(h.model.directoryController().saveContact(numberOnly, std::nullopt));
        UnsentList *unsent = view.unsentList();
        QTRY_VERIFY(unsentRowsFit(unsent, 2));
        // A row's text has several lines and section(…, 0, 0) keeps what precedes the first line
        // break, here the name.
        QCOMPARE(unsent->model()->index(0, 0).data().toString().section(QLatin1Char('\n'), 0, 0),
                 QStringLiteral("Ann Roy"));
        QCOMPARE(unsent->model()->index(1, 0).data().toString().section(QLatin1Char('\n'), 0, 0),
                 QStringLiteral("4385550142"));
        QCOMPARE(unsent->caption(0), h.model.localizer().text(QStringLiteral("messages.failed")) +
                                         QStringLiteral(" · Numéro déjà utilisé"));
        // geometry() is relative to the parent widget, so this comparison holds a meaning only
        // while the list and the pages share one parent.
        QVERIFY(unsent->geometry().bottom() < view.pages()->geometry().top());
        ViewTest::save(&view, QStringLiteral("directory-contacts-unsent-%1")
                                  .arg(language == LanguagePreference::Fr ? QStringLiteral("fr")
                                                                          : QStringLiteral("es")));

        // Removing row 0 moves the number-only contact up, so the Retry below also addresses row
        // 0.
        QVERIFY(clickUnsent(unsent, 0, UnsentList::DeleteZone));
        QTRY_VERIFY(unsentRowsFit(unsent, 1));
        h.server.replace("POST", "/contacts",
                         ScriptedReply::file(201, QStringLiteral("contact.json")));
        // Forgets the two failed saves; the count of 1 below then proves that one Retry sends a
        // single POST.
        h.server.clearRequests();
        QVERIFY(clickUnsent(unsent, 0, UnsentList::RetryZone));
        QTRY_VERIFY(!unsent->isVisible());
        QCOMPARE(h.server.count("POST", "/contacts"), 1);
    }

    void messageButtonOnlyWhenTheContactCanBeTexted()
    {
        ServiceAppHarness h;
        seed(h.model).setContacts(book());
        ContactsView view(h.model);
        show(&view);
        // The Message zone needs both texting switched on and a contact with canText. Here Ann has
        // the second without the first; once texting is on she gains the zone, and Bruno in row 1
        // still has none.
        QVERIFY(!zoneRect(view.list(), 0, ContactDelegate::Message).isValid());
        seed(h.model).setSmsOn(true);
        QVERIFY(zoneRect(view.list(), 0, ContactDelegate::Message).isValid());
        QVERIFY(!zoneRect(view.list(), 1, ContactDelegate::Message).isValid());
        for (int zone : {int(ContactDelegate::Call), int(ContactDelegate::Message)}) {
            const QRect rect = zoneRect(view.list(), 0, zone);
            QVERIFY(rect.width() >= 44 && rect.height() >= 44);
        }
        ViewTest::save(&view, QStringLiteral("directory-contacts-sms"));
    }

    void messageButtonLeavesTheScreenSafely()
    {
        ServiceAppHarness h;
        seed(h.model).setSmsOn(true);
        seed(h.model).setContacts(book());
        // Set before the connection below is made, so that this change of section cannot delete
        // the view.
        h.model.session().setSection(SidebarItem::Contacts);
        // Held by a QPointer, which turns null when the view is destroyed; that is how the wait
        // below sees the deletion.
        QPointer<ContactsView> view = new ContactsView(h.model);
        show(view);
        // As the main window does: the screen of the old section goes once the section changes.
        QObject::connect(&h.model.session(), &SessionState::sectionChanged, view.data(),
                         [view] { view->deleteLater(); });
        // The click changes the section, and so requests the deletion, while the view is still
        // handling its own mouse event. deleteLater() puts the destruction off until the event
        // loop runs again, which happens in the QTRY_VERIFY below.
        clickZone(view->list(), 0, ContactDelegate::Message);
        QCOMPARE(h.model.session().section(), SidebarItem::Messages);
        QTRY_VERIFY(!view);
        // The contact's conversation is the open one in the messages section.
        QTRY_COMPARE(h.model.sms().threadContact(),
                     std::optional<QString>(QStringLiteral("5145550199")));
        settle();
    }

    // Tab reaches the contacts; the arrows move and Return opens the current one's card.
    void keyboardOpensTheCard()
    {
        ServiceAppHarness h;
        seed(h.model).setContacts(book());
        ContactsView view(h.model);
        show(&view);
        tabTo(&view, view.list());
        // A check failing inside the helper returns only from the helper, so the test has to ask
        // for itself and stop.
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(view.list()->currentIndex().row(), 0);
        // From row 0, End goes to row 2 and Up to row 1, which is Bruno.
        QTest::keyClick(view.list(), Qt::Key_End);
        QTest::keyClick(view.list(), Qt::Key_Up);
        QTest::keyClick(view.list(), Qt::Key_Return);
        QTRY_VERIFY(view.card());
        QVERIFY(!view.card()->editing());
        QCOMPARE(view.card()->displayed().displayName, QStringLiteral("Bruno Côté"));
        // Escape closes the card.
        QTest::keyClick(view.card(), Qt::Key_Escape);
        QTRY_VERIFY(!view.card());
    }

    void rowOpensTheCardAndTheMenuEdits()
    {
        ServiceAppHarness h;
        seed(h.model).setContacts(book());
        ContactsView view(h.model);
        show(&view);
        clickRow(view.list(), 2);
        QVERIFY(view.card());
        QVERIFY(!view.card()->editing());
        QCOMPARE(view.card()->displayed().displayName, QStringLiteral("Chloé Lam"));
        // For a card that is only being read, the leading button closes it.
        view.card()->leadingButton()->click();
        QTRY_VERIFY(!view.card());

        // openMenu() hands back the menu, so its actions can be triggered by index: 0 edits, 1
        // deletes. The text checks pin the order that deleteAsksFirst() also relies on.
        QMenu *menu = view.openMenu(view.rows()->index(0), QPoint(10, 10));
        QCOMPARE(menu->actions().size(), 2);
        QCOMPARE(menu->actions().at(0)->text(), text("contacts.editTitle"));
        QCOMPARE(menu->actions().at(1)->text(), text("contacts.deleteAction"));
        menu->actions().at(0)->trigger();
        // trigger() runs the action without closing the menu, so it is closed by hand.
        menu->close();
        QVERIFY(view.card());
        QVERIFY(view.card()->editing());
        QCOMPARE(view.card()->displayed().displayName, QStringLiteral("Ann Roy"));
        // Escape while editing closes the whole card; it does not step back to the reading state.
        QTest::keyClick(view.card(), Qt::Key_Escape);
        QTRY_VERIFY(!view.card());

        // A new contact opens the separate editor, not the card in its editing state.
        view.addButton()->click();
        QVERIFY(view.editor());
        QCOMPARE(view.editor()->titleLabel()->text(), text("contacts.newTitle"));
        view.editor()->leadingButton()->click();
        QTRY_VERIFY(!view.editor());
    }

    void deleteAsksFirst()
    {
        ServiceAppHarness h;
        seed(h.model).setContacts(book());
        ContactsView view(h.model);
        show(&view);
        QMenu *menu = view.openMenu(view.rows()->index(0), QPoint(10, 10));
        menu->actions().at(1)->trigger();
        menu->close();
        QVERIFY(view.deleteConfirmation());
        QCOMPARE(view.pendingDelete()->id.raw, QStringLiteral("12"));
        // The alert names the contact.
        QStringList said;
        // Comparing the full list of labels also fails if the alert gains another text or changes
        // their order.
        for (const QLabel *label : view.deleteConfirmation()->findChildren<QLabel *>())
            said << label->text();
        QCOMPARE(said, (QStringList{text("contacts.deleteConfirm"), QStringLiteral("Ann Roy")}));
        const auto buttons = view.deleteConfirmation()->findChildren<QPushButton *>();
        QCOMPARE(buttons.at(0)->text(), text("common.delete"));
        QCOMPARE(buttons.at(1)->text(), text("common.cancel"));
        ViewTest::save(view.deleteConfirmation(),
                       QStringLiteral("directory-contacts-delete-confirmation"));
        buttons.at(1)->click();
        QTRY_VERIFY(!view.deleteConfirmation());
        QVERIFY(!view.pendingDelete());
        // Lets queued work run before the count, since a request sent late would be missed by a
        // zero read straight after the click.
        settle();
        QCOMPARE(h.server.count("DELETE", "/contacts/12"), 0);

        // Enters the same confirmation without the menu. The first contact of the book is Ann, id
        // 12, hence the path counted below.
        view.askDelete(book().first());
        view.deleteConfirmation()->findChildren<QPushButton *>().at(0)->click();
        QTRY_COMPARE(h.server.count("DELETE", "/contacts/12"), 1);
        QTRY_COMPARE(listed(view.rows()),
                     (QStringList{QStringLiteral("Bruno Côté"), QStringLiteral("Chloé Lam")}));
        QVERIFY(!view.pendingDelete());
    }

    // A deletion without a clear answer (none in time, the connection gone after the request,
    // "not found") may have been done: the book is read again and decides. A contact the
    // service no longer lists leaves the screen with no error; one it still lists stays, with
    // the error in the banner, and can be deleted again.
    void unclearDeleteAsksTheBook_data()
    {
        // Each row supplies two values: how the answer to the DELETE goes wrong, and whether the
        // service has in fact removed the contact.
        UnclearDeletion::addRows(
            {QStringLiteral("held"), QStringLiteral("dropped"), QStringLiteral("not found")});
    }
    void unclearDeleteAsksTheBook()
    {
        QFETCH(QString, answer);
        QFETCH(bool, deleted);
        // A short limit of one exchange for the held answer.
        ServiceAppHarness h(answer == u"held"_qs ? 1.0 : 20.0);
        // One deletion is asked for. The network layer itself sends a DELETE once more when its
        // connection closes before any answer (it may, the method being idempotent).
        const auto deletes = [&answer](int count) {
            return UnclearDeletion::deletesAsked(answer, count);
        };
        seed(h.model).setContacts(book());
        // The service lists the same book as the model, so a read caused by opening the view
        // changes nothing.
        h.server.replace("GET", "/contacts", bookReply(book()));
        if (answer == u"held"_qs) {
            h.server.hold("DELETE", "/contacts/12");
        } else {
            ScriptedReply reply =
                answer == u"dropped"_qs
                    ? ScriptedReply::json(204, QByteArray())
                    : ScriptedReply::error(404, u"not_found"_qs, u"Contacto no encontrado"_qs);
            // Even the dropped case carries a success reply, 204, but the connection goes before
            // the view can learn of it.
            reply.drop = answer == u"dropped"_qs;
            h.server.on("DELETE", "/contacts/12", reply);
        }
        ContactsView view(h.model);
        show(&view);
        auto *banner = view.findChild<Banner *>(QStringLiteral("listBanner"));
        QVERIFY(banner);
        // Requests started by opening the view must be over before the counts are cleared and the
        // list is changed, or they would be counted as the re-read or receive the later book.
        QVERIFY(h.waitUntilQuiet());
        h.server.clearRequests();
        QList<Contact> after = book();
        if (deleted)
            after.removeFirst();
        // Scripted replies do not react to the DELETE, so the list after it is set by hand: Bruno
        // and Chloé if it was done, all three if not.
        h.server.replace("GET", "/contacts", bookReply(after));
        view.askDelete(book().first());
        view.deleteConfirmation()->findChildren<QPushButton *>().at(0)->click();
        if (deleted) {
            QTRY_COMPARE(listed(view.rows()),
                         (QStringList{QStringLiteral("Bruno Côté"), QStringLiteral("Chloé Lam")}));
            // The banner is checked once traffic has stopped, because an error could still appear
            // after the row has gone.
            QVERIFY(h.waitUntilQuiet());
            QVERIFY(!banner->isVisible());
            QVERIFY(deletes(h.server.count("DELETE", "/contacts/12")));
            if (answer == u"held"_qs)
                h.server.release();
            return;
        }
        QTRY_VERIFY(banner->isVisible());
        QVERIFY(h.waitUntilQuiet());
        QVERIFY(!banner->text().isEmpty());
        QCOMPARE(listed(view.rows()).first(), QStringLiteral("Ann Roy"));
        // Exactly one re-read settles the matter; the contact staying listed does not lead to
        // repeated reads.
        QCOMPARE(h.server.count("GET", "/contacts"), 1);
        QVERIFY(deletes(h.server.count("DELETE", "/contacts/12")));
        saveScreen(&view, QStringLiteral("contacts-delete-unclear-") + answer, false);
        if (answer == u"held"_qs)
            h.server.release();
    }

    // The contacts loading while the extensions fail: the screen keeps its spinner and shows no
    // error of another list; its own failure then shows.
    void anotherListsFailureLeavesTheScreenAlone()
    {
        ServiceAppHarness h;
        ContactsView view(h.model);
        show(&view);
        auto *banner = view.findChild<Banner *>(QStringLiteral("listBanner"));
        QVERIFY(banner);
        h.server.replace("GET", "/contacts",
                         ScriptedReply::error(500, "down", QStringLiteral("Contacts en panne")));
        // Holding keeps the request pending with its 500 reply ready, so the load stays in
        // progress until release().
        h.server.hold("GET", "/contacts");
        // Started but not run to its end here; the returned handle is kept and finished after the
        // release.
        auto contacts = h.model.directoryController().reloadContacts(true);
        // Waits until the request has reached the server, so the checks below really see a load
        // under way.
        QTRY_COMPARE(h.server.heldCount(), 1);
        QCOMPARE(int(view.pages()->page()), int(ListPages::Progress));
        QVERIFY(!view.reload()->isEnabled());

        h.server.replace("GET", "/extensions",
                         ScriptedReply::error(500, "down", QStringLiteral("Postes en panne")));
        // The extensions fail completely while the contacts are still held, so a status shared
        // between the two lists would show up in the next checks.
        h.run(h.model.directoryController().reloadExtensions(true));
        QCOMPARE(int(view.pages()->page()), int(ListPages::Progress));
        QVERIFY(!banner->isVisible());
        QVERIFY(!view.reload()->isEnabled());
        saveScreen(&view, QStringLiteral("contacts-loading-while-another-list-fails"), false);

        h.server.release();
        h.run(std::move(contacts));
        // With no contacts to keep, a failed load ends on the Empty page plus the banner. The
        // banner shows the app's general server error, not the service's "Contacts en panne".
        QCOMPARE(int(view.pages()->page()), int(ListPages::Empty));
        QVERIFY(banner->isVisible());
        QCOMPARE(banner->text(), text("errors.server"));
        QVERIFY(view.reload()->isEnabled());
        saveScreen(&view, QStringLiteral("contacts-failed"), false);
    }

    void screens_data() { paletteRows(); }
    void screens()
    {
        QFETCH(bool, dark);
        ServiceAppHarness h;
        seed(h.model).setSmsOn(true);
        ContactsView view(h.model);
        show(&view, dark);
        // The header shows its whole prompt and button in every state.
        const QStringList header{text("contacts.searchPlaceholder"), text("contacts.add")};
        QStringList faults;
        // Looks for the header texts plus those of the current state and leaves the findings in
        // faults, which lives outside the lambda so that the failure messages can print them.
        const auto fits = [&](const QStringList &whole) {
            faults = ListFit::screenFaults(&view, header + whole);
            return faults.isEmpty();
        };
        // One view passes through loading, empty and filled in turn, so each state also has to
        // clear away the one before it.
        seed(h.model).setListLoading(h.model.directory().contactsStatus(), true);
        QCOMPARE(view.pages()->page(), ListPages::Progress);
        QVERIFY2(fits({}), qPrintable(faults.join(u'\n')));
        saveScreen(&view, QStringLiteral("contacts-loading"), dark);

        seed(h.model).setListLoading(h.model.directory().contactsStatus(), false);
        QCOMPARE(view.pages()->page(), ListPages::Empty);
        QVERIFY2(fits({text("contacts.empty")}), qPrintable(faults.join(u'\n')));
        saveScreen(&view, QStringLiteral("contacts-empty"), dark);

        seed(h.model).setContacts(book());
        QCOMPARE(view.pages()->page(), ListPages::List);
        // Each contact must show its name and number in full: three contacts give six texts,
        // checked together with the two of the header.
        QStringList rows;
        for (const Contact &contact : book())
            rows << contact.displayName << contact.phoneDisplay;
        QTRY_VERIFY2(fits(rows), qPrintable(faults.join(u'\n')));
        saveScreen(&view, QStringLiteral("contacts-data"), dark);
    }
};

// Supplies main() with the application object widgets need. The moc file is included after it
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestContactsView)
#include "tst_contacts_view.moc"
