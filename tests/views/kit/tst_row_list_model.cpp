// The one keyed list model of the screens: an update puts in, takes out or announces only the
// rows that changed, never resets, and keeps the identity of the rows that stay.

#include "kit/row_list_model.h"

#include <QAbstractItemModelTester>
#include <QPersistentModelIndex>
#include <QtTest>

namespace {

// Equality covers both fields, so a row with the same key and another value counts as changed
// content and not as another row.
struct Row {
    QString key;
    int value = 0;
    bool operator==(const Row &) const = default;
};

// The using declarations make the base's constructor, setRows and resetRows callable from the
// tests. Because data() answers with the key, a persistent index can later tell which row it
// stands for.
class Model : public RowListModel<Row>
{
public:
    using RowListModel<Row>::RowListModel;
    using RowListModel<Row>::resetRows;
    using RowListModel<Row>::setRows;
    QVariant data(const QModelIndex &index, int role) const override
    {
        // The model tester also reads other roles and checks their types, so the key is given for
        // the display role only.
        if (!index.isValid() || role != Qt::DisplayRole)
            return {};
        return at(index.row()).key;
    }
};

// "a b c": rows keyed a, b, c with value 0; "b=1" gives b the value 1.
QList<Row> rows(const QString &text)
{
    QList<Row> out;
    // Skipping empty parts makes "" an empty list, which the rows "all go" and "from nothing" rely
    // on.
    for (const QString &word : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const QStringList parts = word.split(QLatin1Char('='));
        out.append({parts.at(0), parts.size() > 1 ? parts.at(1).toInt() : 0});
    }
    return out;
}

QStringList keys(const QList<Row> &list)
{
    QStringList out;
    for (const Row &row : list)
        out << row.key;
    return out;
}

} // namespace

class TestRowListModel : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Row numbers are those valid at the moment of the signal, and removals come before
    // insertions. In "replaced in the middle", b leaves row 1, which makes "a c", and then x and y
    // go in at rows 1 to 2.
    void updates_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        // What the model announces, in order: "-first..last", "+first..last", "~row".
        QTest::addColumn<QStringList>("changes");
        QTest::addColumn<bool>("changedInPlace");
        // The rows whose persistent indexes still stand for them.
        QTest::addColumn<QString>("keptKeys");
        QTest::newRow("same") << "a b c"
                              << "a b c" << QStringList{} << false << QString("a b c");
        QTest::newRow("arrives at the end")
            << "a b"
            << "a b c" << QStringList{"+2..2"} << false << QString("a b");
        QTest::newRow("arrives at the top")
            << "a b c"
            << "z a b c" << QStringList{"+0..0"} << false << QString("a b c");
        QTest::newRow("older page above")
            << "c d"
            << "a b c d" << QStringList{"+0..1"} << false << QString("c d");
        QTest::newRow("goes from the middle")
            << "a b c"
            << "a c" << QStringList{"-1..1"} << false << QString("a c");
        QTest::newRow("replaced in the middle")
            << "a b c"
            << "a x y c" << QStringList{"-1..1", "+1..2"} << false << QString("a c");
        QTest::newRow("content changes")
            << "a b c"
            << "a b=1 c" << QStringList{"~1"} << true << QString("a b c");
        // A move is announced as a removal and an insertion, so a and b lose their persistent
        // indexes although both keys are still there; only c keeps its own.
        QTest::newRow("moves up") << "a b c"
                                  << "b a c" << QStringList{"-0..1", "+0..1"} << false
                                  << QString("c");
        // The insertion at row 0 pushes a down first, so its change is announced as row 1 and not
        // as row 0.
        QTest::newRow("arrives and another changes")
            << "a b"
            << "z a=2 b" << QStringList{"+0..0", "~1"} << true << QString("a b");
        QTest::newRow("all go") << "a b"
                                << "" << QStringList{"-0..1"} << false << QString("");
        QTest::newRow("from nothing") << ""
                                      << "a b" << QStringList{"+0..1"} << false << QString("");
    }
    void updates()
    {
        QFETCH(QString, before);
        QFETCH(QString, after);
        QFETCH(QStringList, changes);
        QFETCH(bool, changedInPlace);
        QFETCH(QString, keptKeys);
        Model model;
        // Attached before the first fill, so that fill is checked too; in this mode an
        // inconsistent signal or index fails the test.
        QAbstractItemModelTester tester(&model,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setRows(rows(before));
        // A persistent index follows its row when rows shift and turns invalid when the row is
        // removed, which is how the test sees whether identity was kept.
        QList<QPersistentModelIndex> kept;
        for (int row = 0; row < model.rowCount(); ++row)
            kept << QPersistentModelIndex(model.index(row));

        // Connected after the first fill, so its insertion is not recorded. The three handlers
        // write to one list, which also fixes the order between the kinds of signal.
        QStringList seen;
        connect(&model, &QAbstractItemModel::rowsInserted, this,
                [&](const QModelIndex &, int first, int last) {
                    seen << QStringLiteral("+%1..%2").arg(first).arg(last);
                });
        connect(&model, &QAbstractItemModel::rowsRemoved, this,
                [&](const QModelIndex &, int first, int last) {
                    seen << QStringLiteral("-%1..%2").arg(first).arg(last);
                });
        connect(&model, &QAbstractItemModel::dataChanged, this,
                [&](const QModelIndex &from, const QModelIndex &to) {
                    // A change is expected for one row at a time; a range over several rows fails
                    // here.
                    QCOMPARE(from, to);
                    seen << QStringLiteral("~%1").arg(from.row());
                });
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        // The result tells whether a row that stayed has new content. Arrivals and removals alone
        // give false.
        QCOMPARE(model.setRows(rows(after)), changedInPlace);
        QCOMPARE(seen, changes);
        QCOMPARE(resets.count(), 0);
        QCOMPARE(model.rows(), rows(after));
        // A row that stays is still the same row, wherever it is now.
        QStringList stillThere;
        // The const view keeps the loop from detaching the shared list.
        for (const QPersistentModelIndex &index : std::as_const(kept)) {
            if (index.isValid())
                stillThere << index.data().toString();
        }
        QCOMPARE(stillThere, keys(rows(keptKeys)));
    }

    void resetStartsOver()
    {
        Model model;
        model.setRows(rows("a b"));
        const QPersistentModelIndex first(model.index(0));
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        model.resetRows(rows("x y z"));
        QCOMPARE(resets.count(), 1);
        // A reset drops persistent indexes, unlike setRows, which carries them along with the rows
        // that stay.
        QVERIFY(!first.isValid());
        QCOMPARE(keys(model.rows()), (QStringList{"x", "y", "z"}));
    }

    // A key given as a member of the entry, and an entry that is its own key.
    void otherKeys()
    {
        struct Peer {
            qint64 id = 0;
            QString name;
            bool operator==(const Peer &) const = default;
        };
        // The second template argument names the member used as key, so two entries with the same
        // id are one row even when the name differs.
        struct Peers : RowListModel<Peer, &Peer::id> {
            using RowListModel::RowListModel;
            using RowListModel::setRows;
            QVariant data(const QModelIndex &, int) const override { return {}; }
        } peers;
        peers.setRows({{1, QStringLiteral("Ann")}, {2, QStringLiteral("Luc")}});
        QSignalSpy changed(&peers, &QAbstractItemModel::dataChanged);
        QSignalSpy inserted(&peers, &QAbstractItemModel::rowsInserted);
        // Id 1 keeps its key and gets another name, which is one change in place; id 2 is equal
        // and stays silent.
        peers.setRows({{1, QStringLiteral("Anne")}, {2, QStringLiteral("Luc")}});
        QCOMPARE(changed.count(), 1);
        QCOMPARE(inserted.count(), 0);

        enum class Section { One, Two, Three };
        // Without a key argument the entry itself is the key, so a plain enum works as a row.
        struct Sections : RowListModel<Section> {
            using RowListModel::RowListModel;
            using RowListModel::setRows;
            QVariant data(const QModelIndex &, int) const override { return {}; }
        } sections;
        sections.setRows({Section::One, Section::Three});
        QSignalSpy added(&sections, &QAbstractItemModel::rowsInserted);
        sections.setRows({Section::One, Section::Two, Section::Three});
        QCOMPARE(added.count(), 1);
        // The arguments of rowsInserted are parent, first and last, so at(1) is the first new row:
        // Two lands between One at 0 and Three.
        QCOMPARE(added.first().at(1).toInt(), 1);
    }
};

QTEST_GUILESS_MAIN(TestRowListModel)
#include "tst_row_list_model.moc"
