#include "diagnostic_log.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <functional>
#include <thread>

#include <sys/stat.h>

namespace {
constexpr int stampAndBlank = 21; // "2026-12-14T15:00:00Z "

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void fill(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}
} // namespace

class TestDiagnosticLog : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void lineFormat_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("written");
        QTest::newRow("plain") << "sip: registered"
                               << "sip: registered";
        QTest::newRow("line feeds") << "a\nb\n"
                                    << "a b ";
        QTest::newRow("carriage return kept") << "a\rb"
                                              << "a\rb";
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("bearer token") << "Authorization: Bearer abc.def"
                                      << "Authorization: [redacted]";
        QTest::newRow("password field") << R"({"password":"hunter2"})"
                                        << R"({"password":"[redacted]"})";
    }
    void lineFormat()
    {
        QFETCH(QString, text);
        QFETCH(QString, written);
        QTemporaryDir dir;
        const QString folder = dir.path() + QStringLiteral("/Brivane");
        DiagnosticLog log(folder);
        QVERIFY(QFileInfo(folder).isDir());
        QVERIFY(!QFile::exists(log.path()));
        log.write(text);
        const QString content = QString::fromUtf8(readAll(log.path()));
        static const QRegularExpression line(
            QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ (.*)\n$"),
            QRegularExpression::DotMatchesEverythingOption);
        const auto match = line.match(content);
        QVERIFY2(match.hasMatch(), qPrintable(content));
        QCOMPARE(match.captured(1), written);
        QCOMPARE(QFile::permissions(log.path()) & 0x0077, QFileDevice::Permissions());
    }

    void appendsLines()
    {
        QTemporaryDir dir;
        DiagnosticLog log(dir.path());
        log.write(QStringLiteral("one"));
        log.write(QStringLiteral("two"));
        const QList<QByteArray> lines = readAll(log.path()).split('\n');
        QCOMPARE(lines.size(), 3);
        QVERIFY(lines[0].endsWith(" one"));
        QVERIFY(lines[1].endsWith(" two"));
        QVERIFY(lines[2].isEmpty());
    }

    // Exactly 1,000,000 bytes stays; one byte more is cut to the last 900,000, ending with the
    // new line.
    void cut_data()
    {
        QTest::addColumn<int>("total");
        QTest::addColumn<int>("expected");
        QTest::newRow("at the limit") << 1000000 << 1000000;
        QTest::newRow("one byte over") << 1000001 << 900000;
    }
    void cut()
    {
        QFETCH(int, total);
        QFETCH(int, expected);
        QTemporaryDir dir;
        DiagnosticLog log(dir.path());
        const QString text = QStringLiteral("the last entry");
        const int lineBytes = stampAndBlank + int(text.size()) + 1;
        fill(log.path(), QByteArray(total - lineBytes, 'x'));
        log.write(text);
        const QByteArray content = readAll(log.path());
        QCOMPARE(content.size(), expected);
        QVERIFY(content.endsWith(" the last entry\n"));
    }

    // A cut that falls inside a French character keeps whole characters, so the export still
    // reads as text.
    void cutKeepsWholeCharacters()
    {
        QTemporaryDir dir;
        DiagnosticLog log(dir.path());
        QByteArray filler;
        while (filler.size() < 1000100)
            filler += QByteArray("é"); // two bytes each
        fill(log.path(), filler);
        log.write(QStringLiteral("après!")); // makes the cut fall inside a character
        const QByteArray content = readAll(log.path());
        QVERIFY(content.size() < DiagnosticLog::keptBytes);
        QVERIFY(content.size() >= DiagnosticLog::keptBytes - 3);
        QVERIFY((quint8(content[0]) & 0xC0) != 0x80);
        const QString exported = log.exportText();
        QVERIFY(exported.endsWith(QStringLiteral(" après!\n")));
        QVERIFY(exported.contains(QStringLiteral("ééé")));
    }

    void exportOfMissingLog()
    {
        QTemporaryDir dir;
        DiagnosticLog log(dir.path());
        const QStringList lines = log.exportText().split(QLatin1Char('\n'));
        QCOMPARE(lines.size(), 5);
        QCOMPARE(lines[0], QStringLiteral("RedevovAvir/1.0.12 (macOS)"));
        QVERIFY(lines[1].startsWith(QStringLiteral("macOS ")));
        QVERIFY(!lines[2].isEmpty());
        QCOMPARE(lines[3], QString());
        QCOMPARE(lines[4], QString());
    }

    void clearEmptiesTheLog()
    {
        QTemporaryDir dir;
        DiagnosticLog log(dir.path());
        log.write(QStringLiteral("something"));
        log.clear();
        QVERIFY(log.exportText().endsWith(QStringLiteral("\n\n")));
        QCOMPARE(readAll(log.path()), QByteArray());
    }

    // The log holds what the user did and called: only its owner may read it, whatever the
    // umask and whichever operation makes the file.
    void ownerOnlyWhoeverCreatesIt_data()
    {
        QTest::addColumn<std::function<void(DiagnosticLog &)>>("operation");
        QTest::addColumn<int>("wider"); // a mode the log had before, 0 when there was none
        using Op = std::function<void(DiagnosticLog &)>;
        const Op write = [](DiagnosticLog &log) { log.write(QStringLiteral("line")); };
        const Op clear = [](DiagnosticLog &log) { log.clear(); };
        const Op clearThenWrite = [](DiagnosticLog &log) {
            log.clear();
            log.write(QStringLiteral("line"));
        };
        const Op cut = [](DiagnosticLog &log) {
            fill(log.path(), QByteArray(DiagnosticLog::maxBytes, 'x'));
            log.write(QStringLiteral("line"));
        };
        QTest::newRow("write on a missing log") << write << 0;
        QTest::newRow("clear on a missing log") << clear << 0;
        QTest::newRow("clear, then write") << clearThenWrite << 0;
        QTest::newRow("write past the cap") << cut << 0;
        QTest::newRow("write to a world-readable log") << write << 0666;
        QTest::newRow("clear of a world-readable log") << clear << 0644;
    }
    void ownerOnlyWhoeverCreatesIt()
    {
        QFETCH(std::function<void(DiagnosticLog &)>, operation);
        QFETCH(int, wider);
        QTemporaryDir dir;
        DiagnosticLog log(dir.path());
        const mode_t previous = ::umask(0);
        if (wider) {
            fill(log.path(), "old\n");
            QCOMPARE(::chmod(QFile::encodeName(log.path()).constData(), mode_t(wider)), 0);
        }
        operation(log);
        ::umask(previous);
        struct stat info {
        };
        QCOMPARE(::stat(QFile::encodeName(log.path()).constData(), &info), 0);
        QCOMPARE(info.st_mode & 0777, mode_t(0600));
    }

    // An export while another thread writes (and cuts) sees whole lines only.
    void exportDuringWrites()
    {
        QTemporaryDir dir;
        DiagnosticLog log(dir.path());
        fill(log.path(), QByteArray(999000, 'x') + '\n');
        std::atomic<bool> stop = false;
        std::thread writer([&] {
            for (int i = 0; !stop && i < 20000; ++i)
                log.write(QStringLiteral("entry %1 with some length to it").arg(i));
        });
        for (int i = 0; i < 50; ++i) {
            const QString exported = log.exportText();
            QVERIFY(exported.endsWith(QLatin1Char('\n')));
        }
        stop = true;
        writer.join();
    }
};

QTEST_GUILESS_MAIN(TestDiagnosticLog)
#include "tst_diagnostic_log.moc"
