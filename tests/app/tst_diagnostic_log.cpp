#include "diagnostic_log.h"

#include <QFile>
#include <QRegularExpression>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <functional>
#include <thread>

#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
        // The log joins folded lines: a folded header's continuation must not land in clear.
        QTest::newRow("folded header")
            << "Proxy-Authorization: Digest username=\"201\",\r\n response=\"66ab\""
            << "Proxy-Authorization: [redacted]";
        // Nor the second half of a value broken by a line feed, which the log puts right
        // after the first.
        QTest::newRow("value broken by a line feed") << "password=\"ab\ncdefgh\", sent"
                                                     << "password=\"[redacted]\", sent";
        QTest::newRow("service's message in another script")
            << QString::fromUtf8("auth failed 認証トークンBearer eyJhbGciOi")
            << QString::fromUtf8("auth failed 認証トークンBearer [redacted]");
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

    // Exactly 1,000,000 bytes stays; one byte more is cut to at most the last 900,000, from the
    // first whole line among them, ending with the new line. `offset` moves where the 900,000th
    // byte from the end falls: inside a line, or just after a line feed (nothing more dropped).
    void cut_data()
    {
        QTest::addColumn<int>("total");
        QTest::addColumn<int>("offset");
        QTest::addColumn<int>("expected"); // -1: less than 900,000, from a line's start
        QTest::newRow("at the limit") << 1000000 << 0 << 1000000;
        QTest::newRow("one byte over, mid-line") << 1000001 << 37 << -1;
        QTest::newRow("one byte over, on a line feed") << 1000001 << 0 << 900000;
        QTest::newRow("far over, mid-line") << 1200000 << 1 << -1;
    }
    void cut()
    {
        QFETCH(int, total);
        QFETCH(int, offset);
        QFETCH(int, expected);
        QTemporaryDir dir;
        DiagnosticLog log(dir.path());
        const QString text = QStringLiteral("the last entry");
        const int lineBytes = stampAndBlank + int(text.size()) + 1;
        // Lines of 100 bytes after a first line of `head` bytes chosen so that the kept part's
        // first byte falls `offset` bytes into one of them.
        const int before = total - lineBytes;
        const int from = total - DiagnosticLog::keptBytes;
        const int head = ((from - offset) % 100 + 100) % 100;
        QByteArray filler = head > 0 ? QByteArray(head - 1, 'h') + '\n' : QByteArray();
        for (int n = 0; filler.size() < before; ++n)
            filler +=
                QByteArray("line ").append(QByteArray::number(n)).leftJustified(99, '.') + '\n';
        filler.truncate(before);
        fill(log.path(), filler);
        log.write(text);
        const QByteArray content = readAll(log.path());
        if (expected >= 0) {
            QCOMPARE(content.size(), expected);
        } else {
            QVERIFY(content.size() < DiagnosticLog::keptBytes);
            QVERIFY(content.size() > DiagnosticLog::keptBytes - 100);
        }
        QVERIFY(content.endsWith(" the last entry\n"));
        // Starts on a whole line of the old content: right after one of its line feeds.
        if (content.size() < total) {
            QVERIFY2(content.startsWith("line ") || content.startsWith("hh"),
                     content.left(40).constData());
            const QByteArray whole = filler + content.right(lineBytes);
            QCOMPARE(whole.at(whole.size() - content.size() - 1), '\n');
        }
    }

    // A cut inside a line of French text starts at the next line; a log of one endless line
    // (no line feed to cut at) keeps whole characters, so the export still reads as text.
    void cutKeepsWholeCharacters_data()
    {
        QTest::addColumn<bool>("lines");
        QTest::newRow("lines") << true;
        QTest::newRow("one endless line") << false;
    }
    void cutKeepsWholeCharacters()
    {
        QFETCH(bool, lines);
        QTemporaryDir dir;
        DiagnosticLog log(dir.path());
        QByteArray filler;
        while (filler.size() < 1000100)
            filler += lines ? QByteArray("2026-12-14T15:00:00Z ééééééééééééééééééé\n")
                            : QByteArray("é"); // two bytes each
        fill(log.path(), filler);
        log.write(QStringLiteral("après!"));
        const QByteArray content = readAll(log.path());
        QVERIFY(content.size() <= DiagnosticLog::keptBytes);
        QVERIFY(content.size() >= DiagnosticLog::keptBytes - (lines ? 60 : 3));
        if (lines)
            QVERIFY2(content.startsWith("2026-12-14T15:00:00Z ééé"), content.left(40).constData());
        else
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
        // The system it runs on, by its own name.
        QCOMPARE(lines[1], DiagnosticLog::systemName());
        QVERIFY2(lines[1].startsWith(QSysInfo::prettyProductName() + QStringLiteral(", ")),
                 qPrintable(lines[1]));
        QVERIFY(lines[1].contains(QSysInfo::kernelVersion()));
        QVERIFY2(!lines[1].contains(QStringLiteral("macOS")), qPrintable(lines[1]));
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

    // A line written while an export reads the log from a slow disk is not held until the
    // export ends. The disk is a pipe here: the export's read of it waits until a line is
    // written into it, and the line's write waits until the export reads, so a line that waits
    // for the export never ends, nor does the export.
    void lineNotHeldBySlowExport()
    {
        QTemporaryDir dir;
        DiagnosticLog log(dir.path());
        const QByteArray path = QFile::encodeName(log.path());
        QCOMPARE(::mkfifo(path.constData(), 0600), 0);
        std::atomic<bool> exported = false;
        std::atomic<bool> written = false;
        QString text;
        std::thread exporter([&] {
            text = log.exportText();
            exported = true;
        });
        std::thread writer([&] {
            log.write(QStringLiteral("written while exporting"));
            written = true;
        });
        // Should they wait for each other, the pipe is opened from here at both ends, again and
        // again, until both have ended (a write into the pipe once its readers are gone fails
        // rather than ending the test).
        const auto ended = qScopeGuard([&] {
            const auto previous = std::signal(SIGPIPE, SIG_IGN);
            while (!exported || !written) {
                const int reader = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
                const int feeder = ::open(path.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                if (feeder >= 0)
                    ::close(feeder);
                QTest::qWait(20);
                if (reader >= 0) {
                    char drained[256];
                    while (::read(reader, drained, sizeof drained) > 0) {
                    }
                    ::close(reader);
                }
            }
            exporter.join();
            writer.join();
            std::signal(SIGPIPE, previous);
        });
        QTRY_VERIFY_WITH_TIMEOUT(exported && written, 10000);
        QVERIFY2(text.endsWith(QStringLiteral(" written while exporting\n")), qPrintable(text));
    }
};

QTEST_GUILESS_MAIN(TestDiagnosticLog)
#include "tst_diagnostic_log.moc"
