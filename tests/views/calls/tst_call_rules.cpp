// What the call window shows, decided from the call list alone.
#include "calls/call_rules.h"

#include <QTest>

namespace {

// One call from a short spec: "id:phase" with "+held" appended for a held call, e.g.
// "a:active+held".
LiveCall call(const QString &spec, const QString &name = {}, const QString &number = {})
{
    // The spec is split from the outside in: the "+held" tail is cut first, then the rest is
    // divided at the colon. "a:active+held" gives the head "a:active", so the id is "a" and the
    // phase "active".
    LiveCall c;
    const QString head = spec.section(u'+', 0, 0);
    c.id = head.section(u':', 0, 0);
    // The phase text must be one that fromRawValue knows, because its value is taken without a
    // check.
    c.phase = CallPhases::fromRawValue(head.section(u':', 1, 1)).value();
    // The held flag is read apart from the phase, so "a:ended+held" builds a call that is both
    // ended and held, a pair some rows below depend on.
    c.held = spec.endsWith(QLatin1String("+held"));
    c.name = name;
    c.number = number;
    return c;
}

// Keeps the order of the specs, which matters because several rules choose the first or the last
// matching call.
QList<LiveCall> calls(const QStringList &specs)
{
    QList<LiveCall> list;
    for (const QString &spec : specs)
        list << call(spec);
    return list;
}

// The state object's primary call: the first neither held nor ended, else the first not ended.
std::optional<LiveCall> primaryOf(const QList<LiveCall> &list)
{
    // The first pass skips held calls but accepts a ringing one: for "a:active+held", "b:incoming"
    // it returns b, although the screen is expected to go on showing a.
    for (const LiveCall &c : list) {
        if (!c.held && !c.isEnded())
            return c;
    }
    // Reached when no live call is off hold, as with a single "a:active+held", which is then
    // returned here.
    for (const LiveCall &c : list) {
        if (!c.isEnded())
            return c;
    }
    // An empty list and a list of ended calls both end here, so displayedCall has to cope with
    // having no primary call.
    return std::nullopt;
}

// Turns "no call" into "-", so that a row can state both outcomes as plain text. No spec may
// therefore use "-" as an id.
QString idOf(const std::optional<LiveCall> &c)
{
    return c ? c->id : QStringLiteral("-");
}

// Sets the three fields that the favourites rule is tested on and leaves the others at their
// defaults.
ExtensionRow row(ExtensionType type, const QString &number, const QString &name)
{
    ExtensionRow r;
    r.type = type;
    r.number = number;
    r.name = name;
    return r;
}

} // namespace

// Qt Test runs a slot once for each row of the slot with the same name plus "_data". The column
// names and types there must match the QFETCH lines, or the row cannot be read.
class TestCallRules : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // "card" is the id expected from secondaryIncoming and "displayed" the id expected from
    // displayedCall, both worked out from the same list.
    void whichCallsShow_data()
    {
        QTest::addColumn<QStringList>("specs");
        QTest::addColumn<QString>("card");
        QTest::addColumn<QString>("displayed");

        QTest::newRow("no calls") << QStringList{} << "-"
                                  << "-";
        // A lone ringing call takes the whole screen, so there is no card for it.
        QTest::newRow("one incoming") << QStringList{"a:incoming"} << "-"
                                      << "a";
        // A second ringing call alone does not bring up a card: that needs a call in another live
        // phase beside it.
        QTest::newRow("two incoming, nothing else")
            << QStringList{"a:incoming", "b:incoming"} << "-"
            << "a";
        QTest::newRow("active then incoming") << QStringList{"a:active", "b:incoming"} << "b"
                                              << "a";
        // primaryOf returns b here, being the first call neither held nor ended, yet a must be
        // displayed: a call shown as a card does not take the screen as well.
        QTest::newRow("incoming listed first") << QStringList{"b:incoming", "a:active"} << "b"
                                               << "a";
        // The third call appears in neither column, since the card has room for one call and the
        // first in list order gets it.
        QTest::newRow("one active, two incoming: the first")
            << QStringList{"a:active", "b:incoming", "c:incoming"} << "b"
            << "a";
        QTest::newRow("ended call does not count") << QStringList{"a:ended", "b:incoming"} << "-"
                                                   << "b";
        // The primary call handed in is b, because a is held. The rule has to look past it and
        // keep the held call on screen under the card.
        QTest::newRow("held call and incoming: the held call shows")
            << QStringList{"a:active+held", "b:incoming"} << "b"
            << "a";
        QTest::newRow("calling and incoming") << QStringList{"a:calling", "b:incoming"} << "b"
                                              << "a";
        QTest::newRow("active and held: the active one")
            << QStringList{"a:active+held", "b:active"} << "-"
            << "b";
        QTest::newRow("a single held call") << QStringList{"a:active+held"} << "-"
                                            << "a";
        // primaryOf finds nothing here, so the displayed call comes from the list itself, where
        // the last entry is the newest.
        QTest::newRow("every call ended: the newest") << QStringList{"a:ended", "b:ended"} << "-"
                                                      << "b";
        QTest::newRow("a redial that failed beside the call before it")
            << QStringList{"a:ended", "b:ended", "c:ended"} << "-"
            << "c";
        QTest::newRow("ended calls skipped for primary")
            << QStringList{"a:ended", "b:active"} << "-"
            << "b";
    }
    void whichCallsShow()
    {
        QFETCH(QStringList, specs);
        QFETCH(QString, card);
        QFETCH(QString, displayed);
        const QList<LiveCall> list = calls(specs);
        QCOMPARE(idOf(CallRules::secondaryIncoming(list)), card);
        // displayedCall takes the primary call as an argument, so it is derived from the very list
        // under test to keep the two consistent.
        QCOMPARE(idOf(CallRules::displayedCall(list, primaryOf(list))), displayed);
    }

    // The number line depends on the title already chosen: it stays empty when the title is
    // showing the number.
    void titleAndNumberLine_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("number");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("numberLine");

        QTest::newRow("name and number") << "Ann Lee"
                                         << "5145550199"
                                         << "Ann Lee"
                                         << "(514) 555-0199";
        QTest::newRow("number only") << ""
                                     << "5145550199"
                                     << "(514) 555-0199"
                                     << "";
        // A name equal to the unknown text counts as no name, so the number moves up into the
        // title. With eleven digits the leading 1 stands before the brackets.
        QTest::newRow("name is the unknown text") << "Unknown"
                                                  << "15145550199"
                                                  << "1 (514) 555-0199"
                                                  << "";
        QTest::newRow("neither") << ""
                                 << ""
                                 << "Unknown"
                                 << "";
        QTest::newRow("unknown text and no number") << "Unknown"
                                                    << ""
                                                    << "Unknown"
                                                    << "";
        // The comparison has to be made with the formatted number: the raw "5145550199" differs
        // from the name, and the same number would then show twice.
        QTest::newRow("name equals the formatted number") << "(514) 555-0199"
                                                          << "5145550199"
                                                          << "(514) 555-0199"
                                                          << "";
        // A short extension is shown as it is, with no brackets or dash.
        QTest::newRow("extension") << "Front desk"
                                   << "204"
                                   << "Front desk"
                                   << "204";
    }
    void titleAndNumberLine()
    {
        QFETCH(QString, name);
        QFETCH(QString, number);
        QFETCH(QString, title);
        QFETCH(QString, numberLine);
        const LiveCall c = call(QStringLiteral("a:active"), name, number);
        const QString shown = CallRules::callTitle(c, QStringLiteral("Unknown"));
        QCOMPARE(shown, title);
        // Takes the title computed above rather than the expected one, so the two functions are
        // tested in the order they depend on each other.
        QCOMPARE(CallRules::numberLine(c, shown), numberLine);
    }

    // "of" is the id of the call on screen and "held" lists the ids expected beside it, in order.
    void heldEntries_data()
    {
        QTest::addColumn<QStringList>("specs");
        QTest::addColumn<QString>("of");
        QTest::addColumn<QStringList>("held");

        QTest::newRow("none") << QStringList{"a:active"} << "a" << QStringList{};
        QTest::newRow("one held other")
            << QStringList{"a:active+held", "b:active"} << "b" << QStringList{"a"};
        QTest::newRow("itself is not listed")
            << QStringList{"a:active+held"} << "a" << QStringList{};
        QTest::newRow("an ended held call is not listed")
            << QStringList{"a:ended+held", "b:active"} << "b" << QStringList{};
        // The result follows the call list, c before b, and is not sorted by id.
        QTest::newRow("list order") << QStringList{"c:active+held", "a:active", "b:active+held"}
                                    << "a" << QStringList{"c", "b"};
    }
    void heldEntries()
    {
        QFETCH(QStringList, specs);
        QFETCH(QString, of);
        QFETCH(QStringList, held);
        const QList<LiveCall> list = calls(specs);
        QStringList ids;
        // The call passed in is built afresh as active and not held, while the list may hold the
        // same id as held. The row "itself is not listed" thus passes only if calls are matched
        // without comparing every field.
        for (const LiveCall &c : CallRules::heldOthers(list, call(of + QStringLiteral(":active"))))
            ids << c.id;
        QCOMPARE(ids, held);
    }

    // In these rows a call can be added while fewer than two calls are live, and swap and merge
    // show when exactly two calls are in the active phase, held or not.
    void controlsOffered_data()
    {
        QTest::addColumn<QStringList>("specs");
        QTest::addColumn<bool>("addCall");
        QTest::addColumn<double>("opacity");
        QTest::addColumn<bool>("swapMerge");

        QTest::newRow("one active") << QStringList{"a:active"} << true << 1.0 << false;
        QTest::newRow("active and held")
            << QStringList{"a:active+held", "b:active"} << false << 0.35 << true;
        // A ringing second call already blocks adding another, but it cannot be swapped or merged
        // until it is active.
        QTest::newRow("active and ringing out")
            << QStringList{"a:active+held", "b:ringing"} << false << 0.35 << false;
        QTest::newRow("two active (conference)")
            << QStringList{"a:active", "b:active"} << false << 0.35 << true;
        QTest::newRow("one live, one ended")
            << QStringList{"a:ended", "b:active"} << true << 1.0 << false;
        QTest::newRow("held call ended beside a talking one")
            << QStringList{"a:ended+held", "b:active"} << true << 1.0 << false;
        QTest::newRow("talking call ended beside a held one")
            << QStringList{"a:active+held", "b:ended"} << true << 1.0 << false;
        // The incoming call is not in the active phase, so two active calls remain and swap and
        // merge stay.
        QTest::newRow("three") << QStringList{"a:active+held", "b:active", "c:incoming"} << false
                               << 0.35 << true;
        // Three active calls leave no single pair to swap or merge, so the buttons go.
        QTest::newRow("three talking")
            << QStringList{"a:active+held", "b:active", "c:active"} << false << 0.35 << false;
        QTest::newRow("none") << QStringList{} << true << 1.0 << false;
    }
    void controlsOffered()
    {
        QFETCH(QStringList, specs);
        QFETCH(bool, addCall);
        QFETCH(double, opacity);
        QFETCH(bool, swapMerge);
        const QList<LiveCall> list = calls(specs);
        QCOMPARE(CallRules::addCallEnabled(list), addCall);
        // QCOMPARE compares doubles with a small tolerance, so 0.35 need not match bit for bit.
        QCOMPARE(CallRules::addCallOpacity(list), opacity);
        QCOMPARE(CallRules::swapMergeShown(list), swapMerge);
    }

    // The symbol size is a step, not a proportion: 72 still gives 24, and 76 already gives 30.
    void roundSymbol_data()
    {
        QTest::addColumn<double>("size");
        QTest::addColumn<int>("symbol");
        QTest::newRow("60") << 60.0 << 24;
        QTest::newRow("72") << 72.0 << 24;
        QTest::newRow("76") << 76.0 << 30;
    }
    void roundSymbol()
    {
        QFETCH(double, size);
        QFETCH(int, symbol);
        QCOMPARE(CallRules::roundSymbolSize(size), symbol);
    }

    // The rows 19.5 and 20 close in on the step: the lighter weight starts above 19.5 and no later
    // than 20.
    void keyWeight_data()
    {
        QTest::addColumn<double>("fontSize");
        QTest::addColumn<int>("weight");
        QTest::newRow("17") << 17.0 << int(QFont::DemiBold);
        QTest::newRow("19.5") << 19.5 << int(QFont::DemiBold);
        QTest::newRow("20") << 20.0 << int(QFont::Medium);
        QTest::newRow("22") << 22.0 << int(QFont::Medium);
    }
    void keyWeight()
    {
        QFETCH(double, fontSize);
        QFETCH(int, weight);
        QCOMPARE(int(CallRules::keyWeight(fontSize)), weight);
    }

    void favourites_data()
    {
        QTest::addColumn<QList<ExtensionRow>>("extensions");
        QTest::addColumn<QStringList>("favorites");
        QTest::addColumn<QStringList>("expected"); // numbers, in order

        const auto st = ExtensionType::Station;
        QTest::newRow("no favourites")
            << QList<ExtensionRow>{row(st, "201", "Ann")} << QStringList{} << QStringList{};
        // All three numbers are favourites, but the forwarding and park entries are dropped by
        // their type.
        QTest::newRow("only stations")
            << QList<ExtensionRow>{row(ExtensionType::Forwarding, "300", "Fwd"),
                                   row(ExtensionType::Park, "701", "Lot"), row(st, "201", "Ann")}
            << QStringList{"300", "701", "201"} << QStringList{"201"};
        QTest::newRow("unknown favourite shows nothing")
            << QList<ExtensionRow>{row(st, "201", "Ann")} << QStringList{"999"} << QStringList{};
        QTest::newRow("sorted by name, case-insensitive")
            << QList<ExtensionRow>{row(st, "1", "zoe"), row(st, "2", "Bob"), row(st, "3", "alice")}
            << QStringList{"1", "2", "3"} << QStringList{"3", "2", "1"};
        QTest::newRow("empty name first")
            << QList<ExtensionRow>{row(st, "1", "Ann"), row(st, "2", "")} << QStringList{"1", "2"}
            << QStringList{"2", "1"};
        // The names tie when case is ignored, so the sort must be stable: 9, 4, 5 is the order of
        // the directory, not of the numbers or the favourites.
        QTest::newRow("names equal but for case keep directory order")
            << QList<ExtensionRow>{row(st, "9", "MARC"), row(st, "4", "marc"), row(st, "5", "Marc")}
            << QStringList{"4", "5", "9"} << QStringList{"9", "4", "5"};
        // Numbers are compared as text, so "0201" and "201" are two different extensions.
        QTest::newRow("exact text match of the number")
            << QList<ExtensionRow>{row(st, "0201", "Ann")} << QStringList{"201"} << QStringList{};
        // Sorting by code point would put É after Z. Here É counts as E, and "Élise" comes before
        // "Eve" because l comes before v.
        QTest::newRow("accents sort with their letter")
            << QList<ExtensionRow>{row(st, "1", "Zed"), row(st, "2", "Élise"), row(st, "3", "Eve")}
            << QStringList{"1", "2", "3"} << QStringList{"2", "3", "1"};
    }
    void favourites()
    {
        QFETCH(QList<ExtensionRow>, extensions);
        QFETCH(QStringList, favorites);
        QFETCH(QStringList, expected);
        QStringList numbers;
        // The favourites go in as a set, which has no order, so the expected order can come only
        // from the extensions and the sort. The locale is fixed to keep the result the same on any
        // machine.
        const QList<ExtensionRow> rows = CallRules::favoriteExtensions(
            extensions, QSet<QString>(favorites.begin(), favorites.end()),
            QLocale(QStringLiteral("fr_CA")));
        for (const ExtensionRow &r : rows)
            numbers << r.number;
        QCOMPARE(numbers, expected);
    }
};

// Builds a QCoreApplication, which is enough because the rules are plain functions and no widget
// is created.
QTEST_GUILESS_MAIN(TestCallRules)
#include "tst_call_rules.moc"
