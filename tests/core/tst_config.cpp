/*
 * Pins the limits, addresses and fixed texts that Config gives to the rest of the program. The
 * clamping and privacy page tests are table-driven: Qt Test runs the slot ending in _data first,
 * then the slot of the same name once per row, where QFETCH reads the columns by name and type.
 */
#include "config.h"

#include <QTest>

class TestConfig : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void clampedExpires_data()
    {
        QTest::addColumn<bool>("present");
        QTest::addColumn<qint64>("value");
        QTest::addColumn<qint64>("expected");
        // With `present` false the value column is ignored, and a missing lifetime becomes the
        // upper limit of 3600.
        QTest::newRow("absent") << false << qint64(0) << qint64(3600);
        QTest::newRow("30") << true << qint64(30) << qint64(60);
        // Both limits are inclusive: 60 and 3600 pass unchanged, 30 is raised to 60 and 7200 is
        // lowered to 3600.
        QTest::newRow("60") << true << qint64(60) << qint64(60);
        QTest::newRow("61") << true << qint64(61) << qint64(61);
        QTest::newRow("3599") << true << qint64(3599) << qint64(3599);
        QTest::newRow("3600") << true << qint64(3600) << qint64(3600);
        QTest::newRow("7200") << true << qint64(7200) << qint64(3600);
        QTest::newRow("negative") << true << qint64(-5) << qint64(60);
        // The extreme values must clamp like any other, with no arithmetic that could overflow on
        // the way.
        QTest::newRow("min int") << true << std::numeric_limits<qint64>::min() << qint64(60);
        QTest::newRow("max int") << true << std::numeric_limits<qint64>::max() << qint64(3600);
    }
    void clampedExpires()
    {
        QFETCH(bool, present);
        QFETCH(qint64, value);
        QFETCH(qint64, expected);
        const auto given = present ? std::optional<std::int64_t>(value) : std::nullopt;
        QCOMPARE(Config::clampedExpires(given), expected);
    }

    void privacyURL_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("path");
        QTest::newRow("fr") << "fr"
                            << "/privacy";
        QTest::newRow("en") << "en"
                            << "/en/privacy";
        QTest::newRow("es") << "es"
                            << "/en/privacy";
        // The match is exact: only lower-case "fr" gets the path without a prefix, and every other
        // row falls back to the English page.
        QTest::newRow("FR capitals") << "FR"
                                     << "/en/privacy";
        QTest::newRow("empty") << ""
                               << "/en/privacy";
    }
    void privacyURL()
    {
        QFETCH(QString, language);
        QFETCH(QString, path);
        const QUrl url = Config::privacyURL(language);
        QCOMPARE(url.scheme(), QStringLiteral("https"));
        QCOMPARE(url.path(), path);
        // Compared with the API's host instead of a literal, so the two addresses cannot drift
        // apart unnoticed.
        QCOMPARE(url.host(), Config::apiBaseURL().host());
    }

    void apiBaseURL()
    {
        const QUrl url = Config::apiBaseURL();
        QVERIFY(url.isValid());
        QCOMPARE(url.scheme(), QStringLiteral("https"));
        // There is no slash at the end, which matters to code that appends endpoint paths.
        QCOMPARE(url.path(), QStringLiteral("/api/mobile/v1"));
        QVERIFY(!url.host().isEmpty());
    }

    void fixedTexts()
    {
        QCOMPARE(QString::fromUtf8(Config::userAgent),
                 QStringLiteral("RedevovAvir/1.0.12 (macOS)"));
        QCOMPARE(QString::fromUtf8(Config::authPlatform), QStringLiteral("ios"));
        QCOMPARE(QString::fromUtf8(Config::versionLabel), QStringLiteral("1.0.12 (6)"));
        QCOMPARE(QString::fromUtf8(Config::buildNumber), QStringLiteral("1"));
        QCOMPARE(QString::fromUtf8(Config::pairingURLPrefix), QStringLiteral("redevovavir://pair"));
        QVERIFY(!Config::bundleIdentifier().isEmpty());
    }

    void limits()
    {
        // The image limit is a decimal million, while the others are binary megabytes: 5 * 1024 *
        // 1024 = 5242880, then 100 and 200 times 1048576.
        QCOMPARE(Config::smsImageMaxBytes, 1000000);
        QCOMPARE(Config::smsFileMaxBytes, 5242880);
        QCOMPARE(Config::chatFileMaxBytes, 104857600);
        QCOMPARE(Config::mediaCacheBytes, 209715200);
    }
};

QTEST_GUILESS_MAIN(TestConfig)
#include "tst_config.moc"
