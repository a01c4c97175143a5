// The trusted authorities read and written into the SIP transport's file on a worker, ahead of the
// start: the file holds exactly the trust's anchors, the start's wait resolves once it is written,
// and a file gone meanwhile is written again.
#include "api/server_trust.h"
#include "https_fixture.h"
#include "platform/system_roots_file.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <qcoro/qcorotask.h>

#include <sys/stat.h>

namespace {

QList<QSslCertificate> anchors()
{
    return {TestCertificates::shared().ca, TestCertificates::unknown().ca};
}

ino_t inode(const QString &path)
{
    struct stat info {
    };
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_ino : 0;
}

QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestSystemRootsFile : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void readAheadWritesTheAnchors()
    {
        QTemporaryDir dir;
        const ServerTrust trust(anchors());
        SystemRootsFile file(trust, dir.path());
        QVERIFY(!file.done());
        file.readAhead();
        file.readAhead(); // once
        QTRY_VERIFY(file.done());
        const QString expected = dir.filePath(QStringLiteral("system-roots.pem"));
        QCOMPARE(contents(expected), SystemRoots::pemText(anchors()));
        const ino_t written = inode(expected);
        // The path is the worker's file: not written again (a write replaces the file).
        QCOMPARE(file.path(), std::optional<QString>(expected));
        QCOMPARE(inode(expected), written);
        struct stat info {
        };
        QCOMPARE(::stat(QFile::encodeName(expected).constData(), &info), 0);
        QCOMPARE(info.st_mode & 0777, mode_t(0600));
    }

    void readyResolvesOnceWritten()
    {
        QTemporaryDir dir;
        const ServerTrust trust(anchors());
        SystemRootsFile file(trust, dir.path());
        // Not read ahead: awaiting starts the reading.
        QCoro::waitFor(file.ready());
        QVERIFY(file.done());
        QVERIFY(QFile::exists(dir.filePath(QStringLiteral("system-roots.pem"))));
        // Once done, at once.
        QCoro::waitFor(file.ready());
    }

    void fileGoneIsWrittenAgain()
    {
        QTemporaryDir dir;
        const ServerTrust trust(anchors());
        SystemRootsFile file(trust, dir.path());
        QCoro::waitFor(file.ready());
        const QString path = dir.filePath(QStringLiteral("system-roots.pem"));
        QVERIFY(QFile::remove(path));
        QCOMPARE(file.path(), std::optional<QString>(path));
        QCOMPARE(contents(path), SystemRoots::pemText(anchors()));
    }

    void unwritableFolderGivesNothing()
    {
        QTemporaryDir dir;
        QFile blocker(dir.filePath(QStringLiteral("file")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        const ServerTrust trust(anchors());
        // A folder below a plain file cannot be made.
        SystemRootsFile file(trust, blocker.fileName() + QStringLiteral("/roots"));
        QCoro::waitFor(file.ready());
        QCOMPARE(file.path(), std::nullopt);
    }

    // Gone while its worker still reads: the worker ends first, and nothing comes back.
    void destroyedWhileReading()
    {
        QTemporaryDir dir;
        const ServerTrust trust(anchors());
        for (int i = 0; i < 20; ++i) {
            auto file = std::make_unique<SystemRootsFile>(trust, dir.path());
            file->readAhead();
            file.reset();
        }
        QCoreApplication::processEvents();
    }
};

QTEST_GUILESS_MAIN(TestSystemRootsFile)
#include "tst_system_roots_file.moc"
