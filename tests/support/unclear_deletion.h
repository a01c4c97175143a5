#pragma once

// The answers to a deletion that leave its outcome unclear, as rows of a data table, and how many
// DELETE requests each may bring to the service.
//   "held": no answer in time; "dropped": the connection closes after the request, before any
//   answer; "not found": the service no longer has it (a deletion done before, perhaps ours).
// Each row says whether the service still lists the item when the list is read again.

#include <QString>
#include <QStringList>
#include <QTest>

namespace UnclearDeletion {

// Columns "answer" (QString) and "deleted" (bool): each answer with the item gone and kept,
// except "not found" with the item still listed.
inline void addRows(const QStringList &answers)
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("deleted");
    for (const QString &answer : answers) {
        for (const bool deleted : {true, false}) {
            if (answer == QLatin1String("not found") && !deleted)
                continue;
            QTest::addRow("%s-%s", qPrintable(answer), deleted ? "deleted" : "kept")
                << answer << deleted;
        }
    }
}

// Whether `count` DELETE requests are what one deletion may bring: one, or two when the
// connection closed before any answer (the network layer sends an idempotent request again).
inline bool deletesAsked(const QString &answer, int count)
{
    return count == 1 || (answer == QLatin1String("dropped") && count == 2);
}

} // namespace UnclearDeletion
