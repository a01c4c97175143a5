// A library loaded at the first use of a feature, its functions resolved into a table: all of
// them or none, with a warning that says what is missing.

#include "util/library_functions.h"

#include <QLoggingCategory>
#include <QRegularExpression>
#include <QTest>

namespace {
Q_LOGGING_CATEGORY(testLog, "brivane.test.library")

// Two functions of the compression library every Qt program has beside it.
struct Zlib {
    unsigned long (*crc32)(unsigned long crc, const unsigned char *data,
                           unsigned int size) = nullptr;
    const char *(*version)() = nullptr;
    void (*extra)() = nullptr; // only for the case of a function the library lacks
};
} // namespace

class TestLibraryFunctions : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void resolvesAllOrNothing_data()
    {
        QTest::addColumn<QString>("library");
        QTest::addColumn<int>("version");
        QTest::addColumn<QByteArray>("extra"); // a third function asked for, when not empty
        QTest::addColumn<QString>("warning");  // a pattern; empty: loaded, no warning
        QTest::newRow("present") << QStringLiteral("z") << 1 << QByteArray() << QString();
        QTest::newRow("no such library")
            << QStringLiteral("brivane-test-no-such-library") << 0 << QByteArray()
            << QStringLiteral("^zlib not used: .*brivane-test-no-such-library.*$");
        QTest::newRow("a function missing")
            << QStringLiteral("z") << 1 << QByteArray("brivane_test_no_such_function")
            << QStringLiteral(
                   "^zlib not used: libz\\.so\\.1 has no brivane_test_no_such_function$");
    }

    void resolvesAllOrNothing()
    {
        QFETCH(QString, library);
        QFETCH(int, version);
        QFETCH(QByteArray, extra);
        QFETCH(QString, warning);
        QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
        if (!warning.isEmpty())
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(warning));

        Zlib api;
        // Slots filled before: each is left null when the table is not loaded whole.
        api.crc32 = [](unsigned long, const unsigned char *, unsigned int) { return 0UL; };
        api.extra = [] {};
        bool loaded = false;
        if (extra.isEmpty())
            loaded = loadLibraryFunctions(library, version,
                                          {{api.crc32, "crc32"}, {api.version, "zlibVersion"}},
                                          testLog(), "zlib not used");
        else
            loaded = loadLibraryFunctions(library, version,
                                          {{api.crc32, "crc32"},
                                           {api.version, "zlibVersion"},
                                           {api.extra, extra.constData()}},
                                          testLog(), "zlib not used");

        QCOMPARE(loaded, warning.isEmpty());
        if (!loaded) {
            QVERIFY(!api.crc32);
            QVERIFY(!api.version);
            if (!extra.isEmpty())
                QVERIFY(!api.extra);
            return;
        }
        // The slots hold the library's own functions: the check value of CRC-32.
        const QByteArray digits("123456789");
        QCOMPARE(api.crc32(0, reinterpret_cast<const unsigned char *>(digits.constData()),
                           unsigned(digits.size())),
                 0xCBF43926UL);
        QVERIFY(QByteArray(api.version()).startsWith('1'));
    }
};

QTEST_GUILESS_MAIN(TestLibraryFunctions)
#include "tst_library_functions.moc"
