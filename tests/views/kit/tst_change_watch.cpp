/*
 * Checks that an action runs only when a watched value really differs from the last one seen.
 * ChangeWatch is fed by hand through update(), while onChangeCompat reads its value again when a
 * signal fires. In both, the value present at the start is a baseline and runs nothing.
 */
#include "kit/change_watch.h"

#include <QStringList>
#include <QtTest>

namespace {
// A state object with one published list.
class Source : public QObject
{
    Q_OBJECT
public:
    struct Row {
        QString id;
        int unread = 0;
        bool operator==(const Row &) const = default;
    };
    QList<Row> rows;
    // Emits even when the new rows equal the old ones, so filtering out unchanged values is left
    // to the watcher.
    void set(QList<Row> value)
    {
        rows = std::move(value);
        Q_EMIT rowsChanged();
    }
    QStringList ids() const
    {
        QStringList result;
        for (const Row &row : rows)
            result << row.id;
        return result;
    }
Q_SIGNALS:
    void rowsChanged();
};
} // namespace

class TestChangeWatch : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void newValuesOnly()
    {
        QList<int> seen;
        ChangeWatch<int> watch([&](const int &value) { seen << value; });
        watch.update(7); // shown first, not the default value: no call
        watch.update(7);
        watch.update(8);
        watch.update(8);
        watch.update(7);
        QCOMPARE(seen, (QList<int>{8, 7}));
    }

    // Watching the identifiers of a list: other fields changing run nothing; a new, removed or
    // moved identifier runs the action once with the new list.
    void identifiersOfAList()
    {
        Source source;
        // Set before the watch begins, so a, b is the baseline and is absent from the expected
        // calls.
        source.set({{QStringLiteral("a"), 0}, {QStringLiteral("b"), 0}});
        QList<QStringList> seen;
        QObject context;
        onChangeCompat(
            &context, &source, &Source::rowsChanged, [&] { return source.ids(); },
            [&](const QStringList &ids) { seen << ids; });
        source.set({{QStringLiteral("a"), 3}, {QStringLiteral("b"), 1}});
        QVERIFY(seen.isEmpty());
        source.set({{QStringLiteral("b"), 1}, {QStringLiteral("a"), 3}});
        source.set({{QStringLiteral("b"), 1}, {QStringLiteral("a"), 3}, {QStringLiteral("c"), 0}});
        source.set({{QStringLiteral("b"), 1}, {QStringLiteral("c"), 0}});
        QCOMPARE(seen, (QList<QStringList>{{"b", "a"}, {"b", "a", "c"}, {"b", "c"}}));
    }

    void endsWithItsContext()
    {
        Source source;
        int calls = 0;
        {
            // Destroyed at the closing brace, which must end the watch.
            QObject context;
            onChangeCompat(
                &context, &source, &Source::rowsChanged, [&] { return source.rows.size(); },
                [&](qsizetype) { ++calls; });
            source.set({{QStringLiteral("a"), 0}});
            QCOMPARE(calls, 1);
        }
        // The size falls from 1 to 0, a change that would raise the count if the watch were still
        // running.
        source.set({});
        QCOMPARE(calls, 1);
    }
};

QTEST_MAIN(TestChangeWatch)
#include "tst_change_watch.moc"
