/*
 * Checks how date stamps are read, shown and compared by day, using tables of cases whose expected
 * values were worked out by hand. A slot ending in _data fills a table, and Qt Test then runs the
 * slot of the same name without that ending once per row, which fetches its columns by name. The
 * current moment is the fixed `now`, passed in as an argument along with the reader's locale and
 * zone, so no result depends on the machine's clock or settings. The last test chains the day
 * comparison and the label over a list of stamps.
 */
#include "kit/date_texts.h"

#include <QtTest>

namespace {
// 2024-05-01 18:00 UTC: 14:00 in Toronto, 20:00 in Paris.
const QDateTime now(QDate(2024, 5, 1), QTime(18, 0), Qt::UTC);
const QTimeZone toronto("America/Toronto");
// Passed directly by labelsOfATranscript; the table tests build their zone from the name in their
// row.
const QTimeZone paris("Europe/Paris");
} // namespace

class TestDateTexts : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // A stamp with a zone is an exact instant, with or without a fraction. One without a zone is
    // read only as whole seconds or as minutes.
    void readers_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("msecs"); // -1: refused
        // The instant most rows spell in a different way: 14:05:09 UTC, which is 10:05:09 in
        // Toronto in May.
        const qint64 base =
            QDateTime(QDate(2024, 5, 1), QTime(14, 5, 9), Qt::UTC).toMSecsSinceEpoch();
        QTest::newRow("without fraction") << "2024-05-01T14:05:09Z" << base;
        QTest::newRow("with fraction") << "2024-05-01T14:05:09.123Z" << base + 123;
        // 14:05:09 at two hours ahead of UTC is 12:05:09 UTC, so two hours come off in
        // milliseconds.
        QTest::newRow("offset") << "2024-05-01T14:05:09+02:00" << base - 2 * 3600 * 1000;
        // The cast matters: a value streamed into a row must have exactly the column's type, and a
        // plain -1 is an int.
        QTest::newRow("date only") << "2024-05-01" << qint64(-1);
        // The service's stamps without a zone are its local time: Toronto, daylight time in May.
        QTest::newRow("no zone") << "2024-05-01T10:05:09" << base;
        // Missing seconds count as zero: 10:05:00 is nine seconds before `base`.
        QTest::newRow("no zone, no seconds") << "2024-05-01T10:05" << base - 9000;
        // In January Toronto is five hours behind UTC, so 09:05:09 gives 14:05:09 UTC. A fixed
        // four-hour offset would pass the May rows and fail here.
        QTest::newRow("no zone in winter")
            << "2024-01-15T09:05:09"
            << QDateTime(QDate(2024, 1, 15), QTime(14, 5, 9), Qt::UTC).toMSecsSinceEpoch();
        QTest::newRow("no zone with fraction") << "2024-05-01T10:05:09.5" << qint64(-1);
        QTest::newRow("offset without colon") << "2024-05-01T14:05:09+0200" << qint64(-1);
        QTest::newRow("word") << "hier" << qint64(-1);
        // The reader itself does not trim, whereas messageStamp accepts the same blanks around a
        // stamp.
        QTest::newRow("blanks around") << " 2024-05-01T14:05:09Z " << qint64(-1);
        QTest::newRow("no such day") << "2024-02-30T10:00:00Z" << qint64(-1);
    }
    void readers()
    {
        QFETCH(QString, text);
        QFETCH(qint64, msecs);
        const std::optional<QDateTime> parsed = transcriptParse(text);
        QCOMPARE(parsed.has_value(), msecs >= 0);
        // A failed comparison above already left the function, so a value here belongs to a row
        // that expects one.
        if (parsed)
            QCOMPARE(parsed->toMSecsSinceEpoch(), msecs);
    }

    // A stamp on the same calendar day as `now` in the reader's zone shows its time, one on
    // another day its date, and text that cannot be read is returned trimmed.
    void messageStamp_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("zone");
        QTest::addColumn<QString>("expected");
        QTest::newRow("today fr") << "2024-05-01T14:05:09Z"
                                  << "fr_CA"
                                  << "America/Toronto"
                                  << "10 h 05";
        QTest::newRow("today fr-FR paris") << "2024-05-01T14:05:09Z"
                                           << "fr_FR"
                                           << "Europe/Paris"
                                           << "16:05";
        // The locale puts a narrow no-break space (U+202F) before AM, hence the escape; an
        // ordinary space would not compare equal. The half second leaves no trace in the result.
        QTest::newRow("today en") << "2024-05-01T14:05:09.5Z"
                                  << "en_US"
                                  << "America/Toronto" << QStringLiteral("10:05\u202FAM");
        // The offset is applied before converting: 12:05:09 UTC is 14:05 again in Paris.
        QTest::newRow("today es") << "2024-05-01T14:05:09+02:00"
                                  << "es_ES"
                                  << "Europe/Paris"
                                  << "14:05";
        // Unlike transcriptDateLabel, this gives neither a word for the day nor the time.
        QTest::newRow("yesterday: a date") << "2024-04-30T14:05:09Z"
                                           << "en_US"
                                           << "America/Toronto"
                                           << "Apr 30, 2024";
        QTest::newRow("yesterday fr") << "2024-04-30T14:05:09Z"
                                      << "fr_FR"
                                      << "Europe/Paris"
                                      << "30 avr. 2024";
        QTest::newRow("yesterday es") << "2024-04-30T14:05:09Z"
                                      << "es_ES"
                                      << "Europe/Paris"
                                      << "30 abr 2024";
        // One minute after the coming midnight in Toronto: a future day shows its date.
        QTest::newRow("after midnight") << "2024-05-02T04:01:00Z"
                                        << "en_US"
                                        << "America/Toronto"
                                        << "May 2, 2024";
        // 23:30 in Toronto is still today there.
        QTest::newRow("late today in toronto")
            << "2024-05-02T03:30:00Z"
            << "en_US"
            << "America/Toronto" << QStringLiteral("11:30\u202FPM");
        QTest::newRow("blanks around") << "  2024-05-01T14:05:09Z\n"
                                       << "es_ES"
                                       << "Europe/Paris"
                                       << "16:05";
        QTest::newRow("unreadable kept trimmed") << "  bientôt "
                                                 << "fr_FR"
                                                 << "Europe/Paris"
                                                 << "bientôt";
        // The zone column is the reader's, not the stamp's: 10:05:09 in Toronto is 14:05:09 UTC,
        // shown as 16:05 in Paris.
        QTest::newRow("no zone: the service's time, today") << "2024-05-01T10:05:09"
                                                            << "fr_FR"
                                                            << "Europe/Paris"
                                                            << "16:05";
        QTest::newRow("no zone: another day") << "2024-04-30T10:05:09"
                                              << "en_US"
                                              << "America/Toronto"
                                              << "Apr 30, 2024";
        // The day is that of `now`, yet a date alone is not a readable stamp, so it comes back as
        // written and not as a time or a formatted date.
        QTest::newRow("date alone kept") << "2024-05-01"
                                         << "fr_FR"
                                         << "Europe/Paris"
                                         << "2024-05-01";
        QTest::newRow("blank") << " \t\n"
                               << "fr_FR"
                               << "Europe/Paris"
                               << "";
    }
    void messageStamp()
    {
        QFETCH(QString, text);
        QFETCH(QString, locale);
        QFETCH(QString, zone);
        QFETCH(QString, expected);
        // The leading :: is needed: inside the class the bare name finds this slot, which takes no
        // arguments.
        QCOMPARE(::messageStamp(text, now, locale, QTimeZone(zone.toUtf8())), expected);
    }

    // Here the time is always kept when the stamp is readable; the day before it is a word for
    // yesterday, today or tomorrow, and a date otherwise.
    void transcriptDateLabel_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("zone");
        QTest::addColumn<std::optional<QString>>("expected");
        QTest::newRow("today en") << "2024-05-01T14:05:09Z"
                                  << "en_US"
                                  << "America/Toronto"
                                  << std::optional<QString>(QStringLiteral("Today, 10:05\u202FAM"));
        QTest::newRow("yesterday fr")
            << "2024-04-30T14:05:09Z"
            << "fr_FR"
            << "Europe/Paris" << std::optional<QString>(QStringLiteral("Hier, 16:05"));
        // 09:00 UTC is 11:00 in Paris on May 2, one calendar day after `now` there.
        QTest::newRow("tomorrow es")
            << "2024-05-02T09:00:00Z"
            << "es_ES"
            << "Europe/Paris" << std::optional<QString>(QStringLiteral("Mañana, 11:00"));
        QTest::newRow("older en") << "2024-04-20T14:05:09Z"
                                  << "en_US"
                                  << "America/Toronto"
                                  << std::optional<QString>(
                                         QStringLiteral("Apr 20, 2024, 10:05\u202FAM"));
        QTest::newRow("older fr") << "2024-04-20T14:05:09Z"
                                  << "fr_FR"
                                  << "Europe/Paris"
                                  << std::optional<QString>(QStringLiteral("20 avr. 2024, 16:05"));
        QTest::newRow("no zone yesterday fr")
            << "2024-04-30T10:05:09"
            << "fr_FR"
            << "Europe/Paris" << std::optional<QString>(QStringLiteral("Hier, 16:05"));
        // Blanks are trimmed before reading, and the missing seconds do no harm: 10:05 in Toronto
        // is shown unchanged to a reader there.
        QTest::newRow("no zone older en")
            << " 2024-04-20T10:05 "
            << "en_US"
            << "America/Toronto"
            << std::optional<QString>(QStringLiteral("Apr 20, 2024, 10:05\u202FAM"));
        // Blank text gives no label at all, distinct from an empty one; messageStamp returns an
        // empty string for it.
        QTest::newRow("blank") << "   "
                               << "fr_FR"
                               << "Europe/Paris" << std::optional<QString>();
        QTest::newRow("unreadable")
            << " le 3 mai "
            << "fr_FR"
            << "Europe/Paris" << std::optional<QString>(QStringLiteral("le 3 mai"));
    }
    void transcriptDateLabel()
    {
        QFETCH(QString, text);
        QFETCH(QString, locale);
        QFETCH(QString, zone);
        QFETCH(std::optional<QString>, expected);
        QCOMPARE(::transcriptDateLabel(text, now, locale, QTimeZone(zone.toUtf8())), expected);
    }

    // Days are compared in the reader's zone, and a stamp that cannot be read shares its day with
    // nothing.
    void sameDay_data()
    {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::addColumn<QString>("zone");
        QTest::addColumn<bool>("same");
        // 23:59 and 00:01 in Toronto on consecutive days, the same day in UTC.
        QTest::newRow("local midnight between") << "2024-05-01T03:59:00Z"
                                                << "2024-05-01T04:01:00Z"
                                                << "America/Toronto" << false;
        // The instants of the row above, now 05:59 and 06:01 in Paris.
        QTest::newRow("same in utc is same in paris") << "2024-05-01T03:59:00Z"
                                                      << "2024-05-01T04:01:00Z"
                                                      << "Europe/Paris" << true;
        // 08:00 and 13:00 UTC, so 04:00 and 09:00 in Toronto on May 1.
        QTest::newRow("different offsets same local day") << "2024-05-01T10:00:00+02:00"
                                                          << "2024-05-01T09:00:00-04:00"
                                                          << "America/Toronto" << true;
        QTest::newRow("fraction and none") << "2024-05-01T12:00:00.250Z"
                                           << "2024-05-01T13:00:00Z"
                                           << "Europe/Paris" << true;
        // Both texts name the same instant, but the comparison does not trim, so the first is
        // unreadable.
        QTest::newRow("blank around is refused") << " 2024-05-01T12:00:00Z"
                                                 << "2024-05-01T12:00:00Z"
                                                 << "Europe/Paris" << false;
        QTest::newRow("unreadable") << "2024-05-01"
                                    << "2024-05-01T12:00:00Z"
                                    << "Europe/Paris" << false;
        // 20:30 in Toronto is 02:30 the next day in Paris; 17:00 is 23:00 the same day.
        QTest::newRow("no zone and zone, other day in paris") << "2024-05-01T20:30:00"
                                                              << "2024-05-01T21:00:00Z"
                                                              << "Europe/Paris" << false;
        // 23:00 and 22:00 in Paris, both on May 1.
        QTest::newRow("no zone and zone, same day") << "2024-05-01T17:00"
                                                    << "2024-05-01T20:00:00Z"
                                                    << "Europe/Paris" << true;
    }
    void sameDay()
    {
        QFETCH(QString, first);
        QFETCH(QString, second);
        QFETCH(QString, zone);
        QFETCH(bool, same);
        QCOMPARE(transcriptSameDay(first, second, QTimeZone(zone.toUtf8())), same);
        // Swapping the stamps must not change the answer, including when only one is readable.
        QCOMPARE(transcriptSameDay(second, first, QTimeZone(zone.toUtf8())), same);
    }

    // The labels of a transcript: the first message, and each one after a change of day or a
    // stamp that cannot be read.
    void labelsOfATranscript()
    {
        // The unreadable stamp sits between two days, so it breaks the run on both sides.
        const QStringList stamps{QStringLiteral("2024-04-30T14:00:00Z"),
                                 QStringLiteral("2024-04-30T15:00:00Z"), QStringLiteral("inconnu"),
                                 QStringLiteral("2024-05-01T10:00:00Z"),
                                 QStringLiteral("2024-05-01T11:00:00Z")};
        QStringList labels;
        for (int i = 0; i < stamps.size(); ++i) {
            // Each stamp is compared with its direct predecessor, not with the last one labelled.
            // The test on i comes first because at(i - 1) is out of range for the first stamp.
            if (i == 0 || !transcriptSameDay(stamps.at(i - 1), stamps.at(i), paris))
                labels << ::transcriptDateLabel(stamps.at(i), now, QStringLiteral("fr_FR"), paris)
                              .value_or(QString());
        }
        // Five stamps give three labels: 15:00 follows 14:00 on one day and 11:00 follows 10:00 on
        // the next, so neither gets its own. The parentheses keep the macro from splitting the
        // list at its commas.
        QCOMPARE(labels, (QStringList{QStringLiteral("Hier, 16:00"), QStringLiteral("inconnu"),
                                      QStringLiteral("Aujourd’hui, 12:00")}));
    }
};

// Supplies main, which runs the slots. The include after it brings in the generated code that
// Q_OBJECT needs for a class defined in a source file.
QTEST_MAIN(TestDateTexts)
#include "tst_date_texts.moc"
