/*
 * Checks the date, duration, paging and cache-age rules against fixed instants, so no result
 * depends on when the tests run. Time zones enter in two ways: some tests pass a QTimeZone to the
 * rule, others change the zone of the whole process through setProcessZone(), which lasts until
 * the next change or the final cleanup. Most tests are tables whose rows sit on both sides of a
 * limit, so a changed comparison or rounding shows up as one named row.
 */
#include "config.h"
#include "rules/date_rules.h"

#include <QTest>

#include <ctime>

namespace {

// Stands for "no date" in the expected column. No formatted date can equal it, so a single QString
// column covers both parsed and rejected texts.
const QString absent = QStringLiteral("<absent>");
// Two zones far from Toronto's and Toronto itself.
const QList<QByteArray> zones{"UTC", "Pacific/Kiritimati", "America/Toronto"};

QDateTime utc(const char *text)
{
    // The literals end in Z, so they are read as UTC whatever the process zone is. In debug builds
    // the assertion stops on a mistyped literal before it can turn into a misleading comparison.
    const QDateTime time = QDateTime::fromString(QString::fromLatin1(text), Qt::ISODateWithMs);
    Q_ASSERT(time.isValid());
    return time.toUTC();
}

// Callers write an underscore where that space belongs, as in "2:55_PM", because the real
// character would look like an ordinary blank in the source.
QString narrow(const char *text)
{
    // ICU writes a narrow no-break space before the AM/PM marker.
    return QString::fromUtf8(text).replace(QLatin1Char('_'), QChar(0x202F));
}

// Sets the process time zone, as a user or the system would.
void setProcessZone(const QByteArray &zone)
{
    // Changing the variable is not enough by itself: tzset() makes the C library read it again.
    qputenv("TZ", zone);
    tzset();
}

} // namespace

class TestDateRules : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void cleanupTestCase()
    {
        // Runs once after the last test and takes away the override, so that the zone comes from
        // the system again.
        qunsetenv("TZ");
        tzset();
    }

    void parseISO_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("Z with milliseconds") << "2024-06-01T12:34:56.789Z"
                                             << "2024-06-01T12:34:56.789Z";
        QTest::newRow("Z without fraction") << "2024-06-01T12:34:56Z"
                                            << "2024-06-01T12:34:56.000Z";
        // The offset is subtracted to reach UTC: 12:34:56 at +05:00 is 07:34:56Z. In the next row,
        // 12:34:56.5 at -03:30 becomes 16:04:56.500Z.
        QTest::newRow("positive offset") << "2024-06-01T12:34:56+05:00"
                                         << "2024-06-01T07:34:56.000Z";
        QTest::newRow("negative offset with fraction") << "2024-06-01T12:34:56.5-03:30"
                                                       << "2024-06-01T16:04:56.500Z";
        // Finer fractions are accepted, but only milliseconds survive.
        QTest::newRow("microseconds") << "2024-06-01T12:34:56.123456Z"
                                      << "2024-06-01T12:34:56.123Z";
        QTest::newRow("offset crossing the day") << "2024-01-01T01:00:00+02:00"
                                                 << "2023-12-31T23:00:00.000Z";
        // A text without a zone is read as Toronto time. In July that is four hours behind UTC, so
        // 09:30 gives 13:30Z; in January it is five, which gives 14:30Z.
        QTest::newRow("summer without zone: daylight time") << "2024-07-15T09:30:00"
                                                            << "2024-07-15T13:30:00.000Z";
        QTest::newRow("winter without zone: standard time") << "2024-01-15T09:30:00"
                                                            << "2024-01-15T14:30:00.000Z";
        QTest::newRow("without seconds or zone") << "2024-07-15T09:30"
                                                 << "2024-07-15T13:30:00.000Z";
        // Clocks went from 02:00 to 03:00 that night, so 02:30 never occurred. It is read with the
        // winter offset of five hours: 07:30Z, which is 03:30 daylight time.
        QTest::newRow("skipped hour reads as after the change") << "2024-03-10T02:30:00"
                                                                << "2024-03-10T07:30:00.000Z";
        // 01:30 occurred twice that night. The first, still in daylight time, is 05:30Z; the
        // second would be 06:30Z.
        QTest::newRow("repeated hour reads as its first occurrence") << "2024-11-03T01:30:00"
                                                                     << "2024-11-03T05:30:00.000Z";
        // One minute before the jump at 07:00Z, so the winter offset still applies.
        QTest::newRow("just before the spring change") << "2024-03-10T01:59:00"
                                                       << "2024-03-10T06:59:00.000Z";
        // From here on each text must be rejected as a whole, not repaired or read in part.
        QTest::newRow("date alone") << "2024-06-01" << absent;
        QTest::newRow("empty") << "" << absent;
        QTest::newRow("blank for T") << "2024-06-01 12:34:56Z" << absent;
        QTest::newRow("offset without colon") << "2024-06-01T12:34:56+0500" << absent;
        // Seconds may be left out only when there is no zone either; compare the accepted
        // "2024-07-15T09:30" above.
        QTest::newRow("zone without seconds") << "2024-06-01T12:34Z" << absent;
        QTest::newRow("dot without fraction") << "2024-06-01T12:34:56.Z" << absent;
        QTest::newRow("leading blank") << " 2024-06-01T12:34:56Z" << absent;
        QTest::newRow("trailing text") << "2024-06-01T12:34:56Zx" << absent;
        QTest::newRow("lower-case letters") << "2024-06-01t12:34:56z" << absent;
        QTest::newRow("no such day") << "2024-02-30T10:00:00Z" << absent;
        QTest::newRow("hour 24") << "2024-06-01T24:00:00Z" << absent;
        // The range checks apply to the form without a zone as well.
        QTest::newRow("minute 60 without zone") << "2024-06-01T10:60" << absent;
        QTest::newRow("offset hour 24") << "2024-06-01T12:00:00+24:00" << absent;
        QTest::newRow("short year") << "24-06-01T12:00:00Z" << absent;
        // Digits of other scripts count as digits in Unicode, so a parser that asks only for "a
        // digit" would let these through.
        QTest::newRow("non-ascii digits") << QString::fromUtf8("٢٠٢٤-06-01T12:00:00Z") << absent;
    }
    void parseISO()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        // The reading must not depend on the machine's zone.
        for (const QByteArray &zone : zones) {
            // Texts without a zone are the ones at risk here: read as local time, they would give
            // a different instant in each of the three zones.
            setProcessZone(zone);
            const std::optional<QDateTime> parsed = DateDisplay::parseISO(text);
            QCOMPARE(parsed ? parsed->toUTC().toString(Qt::ISODateWithMs) : absent, expected);
        }
    }

    void relative_data()
    {
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QDateTime>("date");
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<QString>("expected");
        const QDateTime now = utc("2024-12-14T15:00:00Z");
        const QDateTime minutesBefore = utc("2024-12-14T14:55:00Z");
        const QDateTime lateYesterday = utc("2024-12-13T23:50:00Z");
        const QDateTime twoDaysBefore = utc("2024-12-12T09:05:00Z");
        QTest::newRow("UTC en, minutes before")
            << QByteArray("UTC") << "en" << minutesBefore << now << narrow("2:55_PM");
        QTest::newRow("UTC fr, minutes before")
            << QByteArray("UTC") << "fr" << minutesBefore << now << "14:55";
        QTest::newRow("UTC es, minutes before")
            << QByteArray("UTC") << "es" << minutesBefore << now << "14:55";
        // Only 15 hours and 10 minutes earlier, yet "yesterday": the calendar day decides, not 24
        // hours elapsed.
        QTest::newRow("UTC en, late yesterday")
            << QByteArray("UTC") << "en" << lateYesterday << now << "yesterday";
        QTest::newRow("UTC fr, late yesterday")
            << QByteArray("UTC") << "fr" << lateYesterday << now << "hier";
        QTest::newRow("UTC es, late yesterday")
            << QByteArray("UTC") << "es" << lateYesterday << now << "ayer";
        QTest::newRow("UTC en, two days before")
            << QByteArray("UTC") << "en" << twoDaysBefore << now << narrow("Dec 12, 2024, 9:05_AM");
        // Hour padding follows the language: French writes 09:05 where the Spanish row below has
        // 9:05.
        QTest::newRow("UTC fr, two days before") << QByteArray("UTC") << "fr" << twoDaysBefore
                                                 << now << QString::fromUtf8("12 déc. 2024, 09:05");
        QTest::newRow("UTC es, two days before")
            << QByteArray("UTC") << "es" << twoDaysBefore << now << "12 dic 2024, 9:05";
        // The same instants seen from a zone 14 hours ahead: the earlier one falls on the
        // previous local day.
        const QDateTime morning = utc("2024-12-14T09:00:00Z");
        // Kiritimati is 14 hours ahead of UTC, so 09:00Z is 23:00 on the 14th there and 10:30Z is
        // 00:30 on the 15th. In UTC both fall on the 14th.
        const QDateTime later = utc("2024-12-14T10:30:00Z");
        QTest::newRow("UTC, same day")
            << QByteArray("UTC") << "en" << morning << later << narrow("9:00_AM");
        QTest::newRow("Kiritimati, previous day")
            << QByteArray("Pacific/Kiritimati") << "en" << morning << later << "yesterday";
        // 11:00Z and 12:00Z are 01:00 and 02:00 on the 15th there, so the day is the same and only
        // the local time is shown.
        QTest::newRow("Kiritimati fr, same day")
            << QByteArray("Pacific/Kiritimati") << "fr" << utc("2024-12-14T11:00:00Z")
            << utc("2024-12-14T12:00:00Z") << "01:00";
        // Both the day choice and the printed time use the given zone: 09:05Z is 23:05 on the 12th
        // there, while `now` is already 05:00 on the 15th.
        QTest::newRow("Kiritimati en, two days before")
            << QByteArray("Pacific/Kiritimati") << "en" << twoDaysBefore << now
            << narrow("Dec 12, 2024, 11:05_PM");
        // Toronto is five hours behind in winter, so these are 23:55 on the 13th and 00:05 on the
        // 14th: ten minutes apart, but on different days.
        QTest::newRow("Toronto, just after midnight")
            << QByteArray("America/Toronto") << "fr" << utc("2024-12-14T04:55:00Z")
            << utc("2024-12-14T05:05:00Z") << "hier";
        QTest::newRow("UTC, across the new year")
            << QByteArray("UTC") << "en" << utc("2024-12-31T08:00:00Z")
            << utc("2025-01-01T00:30:00Z") << "yesterday";
        // A time later than `now` on the same day is still shown as a time alone.
        QTest::newRow("UTC, later the same day")
            << QByteArray("UTC") << "fr" << utc("2024-12-14T22:00:00Z") << now << "22:00";
        // Following days get no word of their own and fall through to the full date.
        QTest::newRow("UTC, tomorrow") << QByteArray("UTC") << "fr" << utc("2024-12-15T08:00:00Z")
                                       << now << QString::fromUtf8("15 déc. 2024, 08:00");
        // The day and month match `now`, so a comparison that leaves out the year would take this
        // for today.
        QTest::newRow("UTC, a year before")
            << QByteArray("UTC") << "es" << utc("2023-12-14T15:00:00Z") << now
            << "14 dic 2023, 15:00";
    }
    void relative()
    {
        QFETCH(QByteArray, zone);
        QFETCH(QString, language);
        QFETCH(QDateTime, date);
        QFETCH(QDateTime, now);
        QFETCH(QString, expected);
        // The zone is passed in, so the rows need no change to the process zone.
        QCOMPARE(DateDisplay::relative(date, now, language, QTimeZone(zone)), expected);
    }

    void relativeFollowsTheSystemZone()
    {
        const QDateTime morning = utc("2024-12-14T09:00:00Z");
        const QDateTime later = utc("2024-12-14T10:30:00Z");
        setProcessZone("Pacific/Kiritimati");
        // Without a zone argument the current system zone applies. The second call, after another
        // change within the same process, shows that the zone must not be kept from the first.
        QCOMPARE(DateDisplay::relative(morning, later, QStringLiteral("en")),
                 QStringLiteral("yesterday"));
        setProcessZone("UTC");
        QCOMPARE(DateDisplay::relative(morning, later, QStringLiteral("en")), narrow("9:00_AM"));
    }

    void duration_data()
    {
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<QString>("expected");
        // Negative lengths are shown as zero, down to the lowest value, which cannot be negated
        // without overflow.
        QTest::newRow("negative") << qint64(-5) << "0:00";
        QTest::newRow("zero") << qint64(0) << "0:00";
        QTest::newRow("59") << qint64(59) << "0:59";
        QTest::newRow("65") << qint64(65) << "1:05";
        QTest::newRow("3599") << qint64(3599) << "59:59";
        // The hour part appears only from 3600 seconds on, and the minutes then get two digits:
        // 3661 is 1 h, 1 min and 1 s, or "1:01:01".
        QTest::newRow("3600") << qint64(3600) << "1:00:00";
        QTest::newRow("3661") << qint64(3661) << "1:01:01";
        // Hours keep counting past a day: 90000 / 3600 = 25.
        QTest::newRow("90000") << qint64(90000) << "25:00:00";
        QTest::newRow("lowest") << std::numeric_limits<qint64>::min() << "0:00";
    }
    void duration()
    {
        QFETCH(qint64, seconds);
        QFETCH(QString, expected);
        QCOMPARE(DurationFormat::string(seconds), expected);
    }

    void olderOffset_data()
    {
        QTest::addColumn<qint64>("current");
        QTest::addColumn<qint64>("limit");
        QTest::addColumn<qint64>("expected");
        // The next older page starts one limit lower, 120 - 50 = 70, but never below zero: 30 - 50
        // gives 0, not -20.
        QTest::newRow("120 by 50") << qint64(120) << qint64(50) << qint64(70);
        QTest::newRow("30 by 50") << qint64(30) << qint64(50) << qint64(0);
        QTest::newRow("50 by 50") << qint64(50) << qint64(50) << qint64(0);
        // Subtracting the limit from this value would overflow, so the floor at zero has to hold
        // without relying on that subtraction.
        QTest::newRow("lowest current")
            << std::numeric_limits<qint64>::min() << qint64(50) << qint64(0);
    }
    void olderOffset()
    {
        QFETCH(qint64, current);
        QFETCH(qint64, limit);
        QFETCH(qint64, expected);
        QCOMPARE(Paging::olderOffset(current, limit), expected);
    }

    void isComplete()
    {
        QVERIFY(Paging::isComplete(0));
        QVERIFY(!Paging::isComplete(1));
        QVERIFY(!Paging::isComplete(50));
        // Only exactly zero is complete, so the check must not be loosened to "zero or less".
        QVERIFY(!Paging::isComplete(-1));
    }

    void trimByAge_data()
    {
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<int>("days");
        QTest::addColumn<int>("hours");
        QTest::addColumn<bool>("kept");
        // `now` is fixed; the message is that many calendar days and hours before it.
        for (const QByteArray &zone : zones) {
            // Names the row after its zone and fills the first column. It returns the row by
            // reference, so the caller can stream in the other three columns.
            const auto row = [&](const char *name) -> QTestData & {
                return QTest::addRow("%s, %s", zone.constData(), name) << zone;
            };
            // This row and the next enclose the limit: a message is dropped once it is a full 91
            // calendar days old, so the limit itself is already too old.
            row("90 days 23 hours") << 90 << 23 << true;
            row("91 days, same clock time") << 91 << 0 << false;
            row("91 days 1 hour") << 91 << 1 << false;
            row("just now") << 0 << 0 << true;
            // Negative days put the message after `now`; it counts as recent.
            row("in the future") << -3 << 0 << true;
        }
    }
    void trimByAge()
    {
        QFETCH(QByteArray, zone);
        QFETCH(int, days);
        QFETCH(int, hours);
        QFETCH(bool, kept);
        const QTimeZone timeZone(zone);
        // A date after the autumn clock change in Toronto, so that 91 days reach back into
        // daylight time there.
        const QDateTime now = utc("2024-12-14T15:00:00Z").toTimeZone(timeZone);
        // addDays() keeps the local clock time, while addSecs() counts elapsed time. In Toronto
        // `now` is 10:00 winter time, and 91 days earlier is 14 September at 10:00 daylight time,
        // or 14:00Z. The row with 90 days and 23 hours lands at 15:00Z and is kept; a cutoff of 91
        // * 24 hours would also be 15:00Z and would drop it.
        const QDateTime date = now.addDays(-days).addSecs(-hours * 3600);
        const auto result = Paging::trim(QList<QString>{QStringLiteral("m")}, {date}, now, 7,
                                         Config::localRetentionDays, timeZone);
        QCOMPARE(result.rows.size(), kept ? 1 : 0);
        // Each row dropped by age adds one to the starting offset, here 7.
        QCOMPARE(result.offset, kept ? 7 : 8);
    }

    void trimKeepsOrderAndCounts()
    {
        const QTimeZone zone("Pacific/Kiritimati");
        const QDateTime now = utc("2024-12-14T15:00:00Z");
        // Six rows meet only five dates, so the last row has no partner. "undated" has no date at
        // all and "invalid" holds an invalid QDateTime, which are separate cases for the code.
        const QList<QString> rows{QStringLiteral("old"),     QStringLiteral("undated"),
                                  QStringLiteral("recent"),  QStringLiteral("older"),
                                  QStringLiteral("invalid"), QStringLiteral("unpaired")};
        const QList<std::optional<QDateTime>> dates{now.addDays(-200), std::nullopt,
                                                    now.addDays(-1), now.addDays(-91), QDateTime()};
        const auto result = Paging::trim(rows, dates, now, 40, 91, zone);
        // Rows whose age cannot be told are kept, and the row beyond the end of the dates is left
        // out. The offset rises only by the two rows that were too old, 40 + 2 = 42, and does not
        // count the unpaired one.
        QCOMPARE(result.rows, (QList<QString>{QStringLiteral("undated"), QStringLiteral("recent"),
                                              QStringLiteral("invalid")}));
        QCOMPARE(result.offset, 42);

        const auto empty = Paging::trim(QList<int>{}, {}, now, 5, 91, zone);
        QVERIFY(empty.rows.isEmpty());
        // With no rows the offset comes back unchanged.
        QCOMPARE(empty.offset, 5);
    }

    void trimDatedParsesEachRowsDate()
    {
        // QCOMPARE on the lists needs the rows to be comparable, hence the defaulted operator.
        struct Row {
            QString name;
            QString date;
            bool operator==(const Row &) const = default;
        };
        const QTimeZone zone("Europe/Paris");
        const QDateTime now = utc("2024-12-14T15:00:00Z");
        const QList<Row> rows{{QStringLiteral("old"), QStringLiteral("2024-01-02T10:00:00Z")},
                              {QStringLiteral("unreadable"), QStringLiteral("yesterday")},
                              {QStringLiteral("recent"), QStringLiteral("2024-12-13T09:30:00Z")},
                              {QStringLiteral("empty"), QString()}};
        // No list of dates is passed here: trimDated() takes each row's date from its own text.
        const auto result = Paging::trimDated(rows, now, 10, 91, zone);
        // A text that cannot be parsed, or an empty one, counts as undated and keeps its row. Only
        // the January row goes, which moves the offset from 10 to 11.
        QCOMPARE(result.rows, (QList<Row>{rows.at(1), rows.at(2), rows.at(3)}));
        QCOMPARE(result.offset, 11);
    }

    void isStale_data()
    {
        QTest::addColumn<qint64>("ageMs");
        QTest::addColumn<bool>("hasMaxAge");
        QTest::addColumn<double>("maxAge");
        QTest::addColumn<bool>("stale");
        // An entry is stale as soon as its age reaches the limit: 59.9 s is fresh, exactly 60 s is
        // not.
        QTest::newRow("59.9 s of 60") << qint64(59900) << true << 60.0 << false;
        QTest::newRow("exactly 60 s") << qint64(60000) << true << 60.0 << true;
        QTest::newRow("an hour") << qint64(3600000) << true << 60.0 << true;
        // Without a limit nothing goes stale; the 0.0 is only a filler that the test leaves out.
        QTest::newRow("no limit") << qint64(3600000) << false << 0.0 << false;
        // A save time after `now`, as after a clock correction, gives a negative age and counts as
        // fresh.
        QTest::newRow("saved in the future") << qint64(-5000) << true << 60.0 << false;
        QTest::newRow("contacts fresh")
            << qint64(899000) << true << double(CacheAge::contacts) << false;
        // The age equals the message limit of 30 s, so it is already stale, while 899 s stays
        // under the 900 s for contacts.
        QTest::newRow("messages stale")
            << qint64(30000) << true << double(CacheAge::messages) << true;
    }
    void isStale()
    {
        QFETCH(qint64, ageMs);
        QFETCH(bool, hasMaxAge);
        QFETCH(double, maxAge);
        QFETCH(bool, stale);
        const QDateTime now = utc("2024-12-14T15:00:00Z");
        const auto limit = hasMaxAge ? std::optional<double>(maxAge) : std::nullopt;
        // The save time is worked out backwards from the age, so a negative age puts it after
        // `now`.
        QCOMPARE(CacheAge::isStale(now.addMSecs(-ageMs), now, limit), stale);
    }

    void cacheAgeLimits()
    {
        // The limits are in seconds, so contacts stay fresh for 900 / 60 = 15 minutes.
        QCOMPARE(CacheAge::contacts, 900.0);
        QCOMPARE(CacheAge::calls, 60.0);
        QCOMPARE(CacheAge::voicemail, 60.0);
        QCOMPARE(CacheAge::messages, 30.0);
        QCOMPARE(CacheAge::smsStatus, 300.0);
    }
};

QTEST_GUILESS_MAIN(TestDateRules)
#include "tst_date_rules.moc"
