/*
 * Drives ExtensionsView against a scripted application and checks what the user would see and what
 * the view asks for. Each case that opens a view builds its own ServiceAppHarness, so no
 * directory, query or line state carries over. seed() writes into the model; the view turns that
 * into a page, list rows and delegate text, and clicks or keys come back as commands recorded by
 * h.app.sip or as requests sent. Because those records accumulate, a case empties them with take()
 * or takeSent() just before the action it measures. Cases with a _data twin run once per row.
 */
#include "directory/extensions_view.h"

#include "directory_test.h"
#include "kit/components.h"
#include "kit/reload_button.h"

#include <QLineEdit>
#include <QScrollBar>
#include <QSignalSpy>

using namespace DirectoryTest;

namespace {

// blf is on unless turned off, and it decides whether a station shows its line state and is
// subscribed to. A row of another type can carry it without either effect: see the forwarding row
// in subtitlesAndTitles_data.
ExtensionRow row(ExtensionType type, const QString &number, const QString &name, bool blf = true)
{
    ExtensionRow r;
    r.type = type;
    r.number = number;
    r.name = name;
    r.blf = blf;
    return r;
}

// The order is mixed on purpose for the cases below: forwarding comes before parking and splits
// the stations, so grouping by type gives a different order from the directory's. 204 has neither
// a name nor a watched line. Several expected lists depend on these exact rows and their order.
QList<ExtensionRow> directory()
{
    return {row(ExtensionType::Station, QStringLiteral("201"), QStringLiteral("Marc Roy")),
            row(ExtensionType::Forwarding, QStringLiteral("5145550199"), QStringLiteral("Support")),
            row(ExtensionType::Park, QStringLiteral("701"), QStringLiteral("Parking 1")),
            row(ExtensionType::Station, QStringLiteral("203"), QStringLiteral("Élise Côté")),
            row(ExtensionType::Station, QStringLiteral("204"), QString(), false)};
}

// The keys of the rows as listed: "#Title" for a section label, the row's number otherwise.
QStringList listed(const ExtensionListModel *rows)
{
    QStringList keys;
    for (const ExtensionEntry &entry : rows->rows())
        keys << (entry.header ? QLatin1Char('#') + entry.section : entry.row.number);
    return keys;
}

// A favourite is listed twice, so from lets a caller skip the first copy. Labels are passed over,
// and -1 means that no row from there on has the number.
int indexOf(const ExtensionListModel *rows, const QString &number, int from = 0)
{
    for (int i = from; i < rows->rowCount(); ++i) {
        if (!rows->at(i).header && rows->at(i).row.number == number)
            return i;
    }
    return -1;
}

} // namespace

class TestExtensionsView : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { ViewTest::useTestFont(); }

    void showsOneStateAtATime_data()
    {
        // The rows below fill the columns in the order loading, rows, query, page, which are the
        // names the test fetches.
        pageColumns();
        QTest::newRow("first load") << true << false << QString() << int(ListPages::Progress);
        QTest::newRow("empty directory") << false << false << QString() << int(ListPages::Empty);
        // An empty directory wins over an unmatched query: NoResults needs rows that the query
        // could have filtered out.
        QTest::newRow("empty whatever the query")
            << false << false << QStringLiteral("zzz") << int(ListPages::Empty);
        QTest::newRow("no match") << false << true << QStringLiteral("zzz")
                                  << int(ListPages::NoResults);
        QTest::newRow("list") << false << true << QString() << int(ListPages::List);
        // Loading takes over the page only while there is nothing to list, so a reload leaves the
        // rows on screen.
        QTest::newRow("reload over a list") << true << true << QString() << int(ListPages::List);
    }
    void showsOneStateAtATime()
    {
        QFETCH(bool, loading);
        QFETCH(bool, rows);
        QFETCH(QString, query);
        QFETCH(int, page);
        ServiceAppHarness h;
        // The view exists before the state is seeded, so the page, the search text and the button
        // must follow changes in the model and not just its content at construction.
        ExtensionsView view(h.model);
        seed(h.model).setListLoading(h.model.directory().extensionsStatus(), loading);
        h.model.directory().setExtensionQuery(query);
        if (rows)
            seed(h.model).setExtensions(directory());
        QCOMPARE(int(view.pages()->page()), page);
        QCOMPARE(view.search()->text(), query);
        QCOMPARE(view.windowTitle(), text("extensions.title"));
        // The reload button follows the loading flag and not the page: in the "reload over a list"
        // row the list shows and the button is still disabled.
        QCOMPARE(view.reload()->isEnabled(), !loading);
    }

    void sectionsWithFavouritesFirst()
    {
        ServiceAppHarness h;
        seed(h.model).setExtensions(directory());
        seed(h.model).setFavorites({QStringLiteral("203")});
        ExtensionsView view(h.model);
        // A query of nothing but spaces counts as no query, so the sections stay.
        h.model.directory().setExtensionQuery(QStringLiteral("   "));
        const QString favourites = QLatin1Char('#') + text("extensions.favorites");
        // 203 is listed under the favourites and again under its own type. Parking comes before
        // forwarding here although the directory has them the other way round, while the stations
        // keep the directory's order: 201, 203, 204.
        QCOMPARE(
            listed(view.rows()),
            (QStringList{favourites, QStringLiteral("203"),
                         QLatin1Char('#') + text("extensions.types.extension"),
                         QStringLiteral("201"), QStringLiteral("203"), QStringLiteral("204"),
                         QLatin1Char('#') + text("extensions.types.park"), QStringLiteral("701"),
                         QLatin1Char('#') + text("extensions.types.forwarding"),
                         QStringLiteral("5145550199")}));
        // Both rows of a favourite show its star filled.
        QVERIFY(view.rows()->at(1).favorite);
        // Rows 0 and 1 are the favourites label and its 203. The search from row 2 passes the
        // stations label and 201, and finds the second copy at row 4.
        QVERIFY(view.rows()->at(indexOf(view.rows(), QStringLiteral("203"), 2)).favorite);

        // A query lists the matches in one unlabelled section, in the directory's order.
        view.search()->setText(QStringLiteral("ro"));
        // Typing reaches the model at once. "ro" matches "Marc Roy" whatever the case, and no
        // other name or number in the directory contains it.
        QCOMPARE(h.model.directory().extensionQuery(), QStringLiteral("ro"));
        QCOMPARE(listed(view.rows()), (QStringList{QStringLiteral("201")}));
    }

    void subtitlesAndTitles_data()
    {
        QTest::addColumn<ExtensionRow>("row");
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("subtitle");
        QTest::addColumn<bool>("enabled");
        const QString dot = QStringLiteral(" \u00B7 ");
        QTest::newRow("watched station")
            << row(ExtensionType::Station, QStringLiteral("201"), QStringLiteral("Marc Roy"))
            << QStringLiteral("busy") << QStringLiteral("Marc Roy")
            << QStringLiteral("201") + dot + text("extensions.states.busy") << true;
        // The title falls back to the bare number and the subtitle shows it formatted. The seeded
        // "busy" is left out because the row is not watched.
        QTest::newRow("unwatched station without a name")
            << row(ExtensionType::Station, QStringLiteral("5145550100"), QString(), false)
            << QStringLiteral("busy") << QStringLiteral("5145550100")
            << QStringLiteral("(514) 555-0100") << true;
        // A forwarding row shows no line state even though blf is on by default here, and it can
        // be called whatever that state is.
        QTest::newRow("forwarding")
            << row(ExtensionType::Forwarding, QStringLiteral("5145550199"), QStringLiteral("Aide"))
            << QStringLiteral("idle") << QStringLiteral("Aide") << QStringLiteral("(514) 555-0199")
            << true;
        // A slot can be used only when a call is parked in it: "idle" disables the row, while
        // "ringing" in the next row counts as occupied just as "busy" would.
        QTest::newRow("free slot")
            << row(ExtensionType::Park, QStringLiteral("701"), QStringLiteral("P1"))
            << QStringLiteral("idle") << QStringLiteral("P1") << text("extensions.parkFree")
            << false;
        QTest::newRow("occupied slot")
            << row(ExtensionType::Park, QStringLiteral("701"), QStringLiteral("P1"))
            << QStringLiteral("ringing") << QStringLiteral("P1") << text("extensions.parkOccupied")
            << true;
    }
    void subtitlesAndTitles()
    {
        QFETCH(ExtensionRow, row);
        QFETCH(QString, state);
        QFETCH(QString, title);
        QFETCH(QString, subtitle);
        QFETCH(bool, enabled);
        ServiceAppHarness h;
        seed(h.model).setExtensions({row});
        seed(h.model).setSipStates({{row.number, state}});
        ExtensionsView view(h.model);
        // Without a query a section label comes before the single row, so the entry wanted is the
        // last one and not the first.
        const ExtensionEntry &entry = view.rows()->at(view.rows()->rowCount() - 1);
        QCOMPARE(ExtensionDelegate::title(entry), title);
        QCOMPARE(ExtensionDelegate::subtitle(h.model, entry), subtitle);
        QCOMPARE(ExtensionDelegate::enabled(entry), enabled);
    }

    void starTogglesTheFavouriteInPlace()
    {
        ServiceAppHarness h;
        seed(h.model).setExtensions(directory());
        // With a query there are no sections, so making 201 a favourite adds no row and the click
        // has to show up as a change to row 0 alone.
        h.model.directory().setExtensionQuery(QStringLiteral("Marc"));
        ExtensionsView view(h.model);
        show(&view);
        h.app.sip.take();
        // A model reset would make the list lose its current row and selection. The spies tell a
        // reset apart from rows changed or inserted in place.
        QSignalSpy resets(view.rows(), &QAbstractItemModel::modelReset);
        QSignalSpy inserted(view.rows(), &QAbstractItemModel::rowsInserted);
        QSignalSpy changed(view.rows(), &QAbstractItemModel::dataChanged);
        QCOMPARE(listed(view.rows()), QStringList{QStringLiteral("201")});
        clickZone(view.list(), 0, ExtensionDelegate::Star);
        QCOMPARE(h.model.directory().favorites(), QSet<QString>{QStringLiteral("201")});
        QVERIFY(view.rows()->at(0).favorite);
        QCOMPARE(changed.count(), 1);
        // The first argument of dataChanged is the top left index of the changed range, here the
        // row whose star was clicked.
        QCOMPARE(changed.first().at(0).toModelIndex().row(), 0);
        QCOMPARE(inserted.count(), 0);
        QCOMPARE(resets.count(), 0);
        // The star is no call: nothing was dialled.
        settle();
        QCOMPARE(h.app.sip.take(), QStringList());
        ViewTest::save(&view, QStringLiteral("directory-extensions-favourite"));

        // Without a query the favourite comes in as its own section, still without a reset.
        view.search()->clear();
        QCOMPARE(resets.count(), 0);
        QCOMPARE(
            listed(view.rows()).mid(0, 2),
            (QStringList{QLatin1Char('#') + text("extensions.favorites"), QStringLiteral("201")}));
        // Row 0 is now the favourites label, so the click lands on the favourite copy of 201 at
        // row 1. Taking away the last favourite must not reset the model either.
        clickZone(view.list(), 1, ExtensionDelegate::Star);
        QCOMPARE(h.model.directory().favorites(), QSet<QString>());
        QCOMPARE(resets.count(), 0);
    }

    void rowClickDials_data()
    {
        QTest::addColumn<ExtensionRow>("row");
        QTest::addColumn<QString>("state");
        QTest::addColumn<QStringList>("placed");
        const auto station =
            row(ExtensionType::Station, QStringLiteral("201"), QStringLiteral("M"));
        const auto park = row(ExtensionType::Park, QStringLiteral("701"), QStringLiteral("P"));
        // The scripted phone records a call as "place", the number dialled and a flag. The
        // expected lists compare the whole string.
        QTest::newRow("idle colleague")
            << station << QStringLiteral("idle") << QStringList{QStringLiteral("place 201 false")};
        // Picking up a ringing colleague dials *8 followed by the extension, so 201 becomes *8201.
        QTest::newRow("ringing colleague is picked up")
            << station << QStringLiteral("ringing")
            << QStringList{QStringLiteral("place *8201 false")};
        QTest::newRow("free slot") << park << QStringLiteral("idle") << QStringList();
        // A parked call is retrieved by dialling the slot's own number, with no prefix. The free
        // slot above places no call at all.
        QTest::newRow("occupied slot retrieved")
            << park << QStringLiteral("busy") << QStringList{QStringLiteral("place 701 false")};
        QTest::newRow("forwarding")
            << row(ExtensionType::Forwarding, QStringLiteral("300"), QStringLiteral("F"))
            << QStringLiteral("busy") << QStringList{QStringLiteral("place 300 false")};
    }
    void rowClickDials()
    {
        QFETCH(ExtensionRow, row);
        QFETCH(QString, state);
        QFETCH(QStringList, placed);
        ServiceAppHarness h;
        seed(h.model).setExtensions({row});
        // The state comes in as a polled one here, where subtitlesAndTitles uses the SIP one, so
        // both sources are shown to reach the rows.
        seed(h.model).setPolledStates({{row.number, state}});
        // Searching for the row's own number removes the section label, which puts the row at
        // index 0 for the click below.
        h.model.directory().setExtensionQuery(row.number);
        ExtensionsView view(h.model);
        show(&view);
        h.app.sip.take();
        clickRow(view.list(), 0);
        settle();
        QCOMPARE(h.app.sip.commands, placed);
    }

    // Tab reaches the rows; the arrows move over the rows that can be called (not the section
    // labels, not a free parking slot); Return calls the current one.
    void keyboardReachesTheRows()
    {
        ServiceAppHarness h;
        seed(h.model).setExtensions(directory());
        ExtensionsView view(h.model);
        show(&view);
        tabTo(&view, view.list());
        // A check that fails inside tabTo returns from that helper only, so the case has to stop
        // itself before it goes on with the focus in the wrong place.
        if (QTest::currentTestFailed())
            return;
        // The rows the arrows should stop at are worked out with the delegate's own enabled(). The
        // labels sit at rows 0, 4 and 6 in this directory.
        QList<int> usable;
        for (int i = 0; i < view.rows()->rowCount(); ++i) {
            if (ExtensionDelegate::enabled(view.rows()->at(i)))
                usable << i;
        }
        // Three usable rows give Down more than one step, and having fewer usable rows than rows
        // proves there is something to skip.
        QVERIFY(usable.size() >= 3);
        QVERIFY(usable.size() < view.rows()->rowCount());
        QCOMPARE(view.list()->currentIndex().row(), usable.first());
        // The current row is outlined in the accent colour.
        ViewTest::save(&view, QStringLiteral("directory-extensions-keyboard"));
        for (const int expected : usable.mid(1)) {
            QTest::keyClick(view.list(), Qt::Key_Down);
            QCOMPARE(view.list()->currentIndex().row(), expected);
        }
        // Down on the last usable row stays there; the selection does not wrap to the top.
        QTest::keyClick(view.list(), Qt::Key_Down);
        QCOMPARE(view.list()->currentIndex().row(), usable.last());
        // Home must land on the first usable row and not on the label above it, or the next Down
        // would not reach the second one.
        QTest::keyClick(view.list(), Qt::Key_Home);
        QTest::keyClick(view.list(), Qt::Key_Down);
        QCOMPARE(view.list()->currentIndex().row(), usable.at(1));
        h.app.sip.take();
        QTest::keyClick(view.list(), Qt::Key_Return);
        settle();
        QCOMPARE(
            h.app.sip.take(),
            QStringList{
                QStringLiteral("place %1 false").arg(view.rows()->at(usable.at(1)).row.number)});
    }

    // Return in the search calls the only row that matches, and nothing while several match.
    void returnInTheSearchCallsTheOnlyMatch_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("placed");
        // Qt Test stores a plain literal in a QString column by reading it as UTF-8, which the
        // accent needs.
        QTest::newRow("one") << "Élise" << QStringList{QStringLiteral("place 203 false")};
        // Without a query 201 would show under the favourites and under the stations. It must
        // still count as a single match.
        QTest::newRow("a favourite, listed twice")
            << "Marc" << QStringList{QStringLiteral("place 201 false")};
        // "20" is found in 201, 203 and 204, so Return has no single row to call.
        QTest::newRow("several") << "20" << QStringList();
        QTest::newRow("none") << "zzz" << QStringList();
    }
    void returnInTheSearchCallsTheOnlyMatch()
    {
        QFETCH(QString, query);
        QFETCH(QStringList, placed);
        ServiceAppHarness h;
        seed(h.model).setExtensions(directory());
        seed(h.model).setFavorites({QStringLiteral("201")});
        ExtensionsView view(h.model);
        show(&view);
        view.search()->setText(query);
        h.app.sip.take();
        QTest::keyClick(view.search(), Qt::Key_Return);
        settle();
        QCOMPARE(h.app.sip.take(), placed);
    }

    void lineStatesRepaintRowsInPlace()
    {
        ServiceAppHarness h;
        QList<ExtensionRow> many;
        for (int i = 0; i < 40; ++i)
            many << row(ExtensionType::Station, QString::number(300 + i),
                        QStringLiteral("Poste %1").arg(i));
        seed(h.model).setExtensions(many);
        ExtensionsView view(h.model);
        // Forty rows in a window 400 high make the list overflow, which the scrolling below relies
        // on.
        show(&view, false, {420, 400});
        view.list()->verticalScrollBar()->setValue(600);
        // The scroll bar limits 600 to its range, so the position really reached is read back and
        // used for the later comparison.
        const int scrolled = view.list()->verticalScrollBar()->value();
        QVERIFY(scrolled > 0);
        QSignalSpy resets(view.rows(), &QAbstractItemModel::modelReset);
        QSignalSpy changed(view.rows(), &QAbstractItemModel::dataChanged);
        seed(h.model).setSipStates({{QStringLiteral("320"), QStringLiteral("busy")}});
        QCOMPARE(changed.count(), 1);
        // A label takes row 0 and the numbers start at 300, so 320 is at row 21. The signal must
        // name that row and no wider range.
        const int row320 = indexOf(view.rows(), QStringLiteral("320"));
        QCOMPARE(changed.first().at(0).toModelIndex().row(), row320);
        QCOMPARE(view.rows()->at(row320).presence, QStringLiteral("busy"));
        seed(h.model).setPolledStates({{QStringLiteral("321"), QStringLiteral("ringing")}});
        QCOMPARE(changed.count(), 2);
        // The same list coming back from a reload changes nothing.
        seed(h.model).setExtensions({});
        // The list is emptied and filled again with equal rows, which must go through removals and
        // insertions because the reset count has to stay at zero.
        seed(h.model).setExtensions(many);
        QCOMPARE(resets.count(), 0);
        // The position is set again after the list was emptied, so that the check below measures
        // the state change alone.
        view.list()->verticalScrollBar()->setValue(scrolled);
        seed(h.model).setSipStates({{QStringLiteral("320"), QStringLiteral("idle")}});
        QCOMPARE(view.list()->verticalScrollBar()->value(), scrolled);
        QCOMPARE(resets.count(), 0);
    }

    void watchesLineStateEachTimeItIsShown()
    {
        ServiceAppHarness h;
        seed(h.model).setExtensions(directory());
        // The server, the selected section and the online registration are all in place before the
        // view is built. Being shown is then the one thing left that can start the subscription.
        h.snapshot(QStringLiteral("sip-public"),
                   SipPublic{QStringLiteral("pbx.example.test"), 5061, QStringLiteral("2001")});
        h.model.session().setSection(SidebarItem::Extensions);
        seed(h.model).setRegistration(Registration::Online);
        h.app.sip.take();
        ExtensionsView view(h.model);
        // Building the view must not subscribe; only showing it does.
        QCOMPARE(h.app.sip.take(), QStringList());
        show(&view);
        // 204 is left out because its line is not watched, and the forwarding number because of
        // its type. The rest follows the directory's order, not the order of the sections on
        // screen.
        const QString subscribe = QStringLiteral("subscribe [201,701,203] pbx.example.test");
        QCOMPARE(h.app.sip.take(), QStringList{subscribe});
        view.hide();
        view.show();
        // Exactly one command for the pair of calls: showing the view again repeats the whole
        // subscription, and hiding it sends nothing.
        QCOMPARE(h.app.sip.take(), QStringList{subscribe});
    }

    void bannerFollowsTheListError()
    {
        ServiceAppHarness h;
        seed(h.model).setExtensions(directory());
        ExtensionsView view(h.model);
        show(&view);
        auto *banner = view.findChild<Banner *>(QStringLiteral("listBanner"));
        QVERIFY(banner);
        QVERIFY(!banner->isVisible());
        // The markup has to come back from text() unchanged, tags included.
        seed(h.model).setListBanner(QStringLiteral("<b>Réseau</b> indisponible"));
        QVERIFY(banner->isVisible());
        QCOMPARE(banner->text(), QStringLiteral("<b>Réseau</b> indisponible"));
        ViewTest::save(&view, QStringLiteral("directory-extensions-banner"));
        seed(h.model).setListBanner(std::nullopt);
        QVERIFY(!banner->isVisible());
        // The directory's own load error shows; another list's does not.
        seed(h.model).setListError(h.model.directory().contactsStatus(), QStringLiteral("x"));
        QVERIFY(!banner->isVisible());
        // The list's own error uses the same banner as setListBanner, with the message unchanged.
        seed(h.model).setListError(h.model.directory().extensionsStatus(),
                                   QStringLiteral("Réseau indisponible"));
        QVERIFY(banner->isVisible());
        QCOMPARE(banner->text(), QStringLiteral("Réseau indisponible"));
    }

    void reloadForcesTheDirectory()
    {
        ServiceAppHarness h;
        ExtensionsView view(h.model);
        show(&view);
        h.takeSent();
        view.reload()->click();
        // The scripted service answers with three extensions; waiting for them makes sure the
        // request has run its course before it is counted.
        QTRY_COMPARE(h.model.directory().extensions().size(), 3);
        QCOMPARE(h.takeSent(), QStringList{QStringLiteral("GET /extensions")});
    }

    void aChangeOfLanguageRetexts()
    {
        ServiceAppHarness h;
        seed(h.model).setExtensions(directory());
        ExtensionsView view(h.model);
        show(&view);
        QSignalSpy resets(view.rows(), &QAbstractItemModel::modelReset);
        h.model.settings().setPreference(LanguagePreference::En);
        h.model.applyLanguage();
        QCOMPARE(view.windowTitle(), QStringLiteral("Extensions"));
        QCOMPARE(view.search()->placeholderText(), text("extensions.searchPlaceholder"));
        // Equality with text() would not show which language both sides are in. This check rules
        // out the French wording.
        QVERIFY(!view.search()->placeholderText().startsWith(QStringLiteral("Rechercher")));
        // The section label is text held by the model, so it has to be renewed there, and without
        // a reset.
        QCOMPARE(view.rows()->at(0).section, QStringLiteral("Extensions"));
        QCOMPARE(resets.count(), 0);
        ViewTest::save(&view, QStringLiteral("directory-extensions-english"));
        h.model.settings().setPreference(LanguagePreference::Fr);
        h.model.applyLanguage();
        QCOMPARE(view.windowTitle(), QStringLiteral("Postes"));
    }

    void screens_data() { paletteRows(); }
    // Takes one open view through loading, empty, list and no results, so each page is also
    // reached from the one before it, in both palettes.
    void screens()
    {
        QFETCH(bool, dark);
        ServiceAppHarness h;
        ExtensionsView view(h.model);
        show(&view, dark);
        seed(h.model).setListLoading(h.model.directory().extensionsStatus(), true);
        QCOMPARE(view.pages()->page(), ListPages::Progress);
        saveScreen(&view, QStringLiteral("extensions-loading"), dark);
        seed(h.model).setListLoading(h.model.directory().extensionsStatus(), false);
        QCOMPARE(view.pages()->page(), ListPages::Empty);
        saveScreen(&view, QStringLiteral("extensions-empty"), dark);
        seed(h.model).setExtensions(directory());
        seed(h.model).setFavorites({QStringLiteral("201")});
        seed(h.model).setSipStates({{QStringLiteral("201"), QStringLiteral("ringing")},
                                    {QStringLiteral("203"), QStringLiteral("idle")},
                                    {QStringLiteral("701"), QStringLiteral("busy")}});
        QCOMPARE(view.pages()->page(), ListPages::List);
        saveScreen(&view, QStringLiteral("extensions-data"), dark);
        // The favourite's star is painted in the brand orange.
        const QRect star = zoneRect(view.list(), 1, ExtensionDelegate::Star);
        const QImage image = view.list()->viewport()->grab().toImage();
        bool orange = false;
        // Both loops stop at the first matching pixel. That also keeps the result, as orange is
        // assigned for each pixel and a later one would overwrite it.
        for (int x = star.left(); x <= star.right() && !orange; ++x) {
            for (int y = star.top(); y <= star.bottom() && !orange; ++y) {
                const QColor c = image.pixelColor(x, y);
                // A range allows for smoothed edges: (255, 140, 0) passes, while yellow with green
                // at 255 and red with green at 0 do not.
                orange = c.red() > 200 && c.green() > 80 && c.green() < 170 && c.blue() < 80;
            }
        }
        QVERIFY(orange);
        h.model.directory().setExtensionQuery(QStringLiteral("zzz"));
        QCOMPARE(view.pages()->page(), ListPages::NoResults);
        saveScreen(&view, QStringLiteral("extensions-noresults"), dark);
    }
};

// The class and its Q_OBJECT are declared in a source file, so the generated moc code has to be
// included here, after the declaration.
QTEST_MAIN(TestExtensionsView)
#include "tst_extensions_view.moc"
