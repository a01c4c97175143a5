/*
 * Checks which files PrivateFiles::removeStaleTemporaries deletes from a folder and which it
 * leaves. Tests work in their own QTemporaryDir, where plant() writes files with back-dated
 * modification times so that no test has to wait. They compare the returned count of removed files
 * and, where files were planted, what is still on disk.
 */
#include "store/private_files.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Writes a file and sets its modification time `age` seconds in the past.
void plant(const QString &path, qint64 age)
{
    // A failed QVERIFY in this helper records the failure but returns only from the helper, so the
    // calling test carries on.
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("partial");
    QVERIFY(file.flush()); // a later flush would make the file new again
    QVERIFY(file.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-age),
                             QFileDevice::FileModificationTime));
}

} // namespace

class TestPrivateFiles : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void staleTemporaries_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<qint64>("age");
        QTest::addColumn<bool>("removed");
        // A minute past the limit keeps the row clear of the exact boundary.
        const qint64 old = PrivateFiles::staleTemporaryAgeSeconds + 60;
        const qint64 fresh = 5;
        QTest::newRow("killed snapshot write") << ".contacts.json.aB3xZ9" << old << true;
        QTest::newRow("killed index write") << ".index.json.000000" << old << true;
        QTest::newRow("killed media write") << ".vm-42.Qw12er" << old << true;
        // Same name as the first row, so age alone decides that this file stays.
        QTest::newRow("write under way") << ".contacts.json.aB3xZ9" << fresh << false;
        QTest::newRow("snapshot") << "contacts.json" << old << false;
        QTest::newRow("hidden, no suffix") << ".contacts" << old << false;
        // The suffix must be exactly six characters: "aB3xZ" has five and "aB3xZ90" has seven.
        QTest::newRow("suffix too short") << ".contacts.json.aB3xZ" << old << false;
        QTest::newRow("suffix too long") << ".contacts.json.aB3xZ90" << old << false;
        QTest::newRow("suffix not alphanumeric") << ".contacts.json.aB3-Z9" << old << false;
        QTest::newRow("not hidden") << "contacts.json.aB3xZ9" << old << false;
        // The two dots are the leading one and the one before the suffix, with nothing between
        // them.
        QTest::newRow("no name") << "..aB3xZ9" << old << false;
    }
    void staleTemporaries()
    {
        QFETCH(QString, name);
        QFETCH(qint64, age);
        QFETCH(bool, removed);
        QTemporaryDir root;
        const QString path = root.path() + QLatin1Char('/') + name;
        plant(path, age);
        QCOMPARE(PrivateFiles::removeStaleTemporaries(root.path()), removed ? 1 : 0);
        QCOMPARE(QFileInfo::exists(path), !removed);
    }

    void keepsWhatTheCallerNames()
    {
        QTemporaryDir root;
        const qint64 old = PrivateFiles::staleTemporaryAgeSeconds + 60;
        plant(root.path() + QStringLiteral("/.v.abcdef"), old);
        plant(root.path() + QStringLiteral("/.w.abcdef"), old);
        // The list holds bare file names, not paths. Both files qualify by name and age, so the
        // count of 1 is .w alone.
        QCOMPARE(PrivateFiles::removeStaleTemporaries(root.path(), {QStringLiteral(".v.abcdef")}),
                 1);
        QVERIFY(QFileInfo::exists(root.path() + QStringLiteral("/.v.abcdef")));
        QVERIFY(!QFileInfo::exists(root.path() + QStringLiteral("/.w.abcdef")));
    }

    void leavesFoldersAndLinks()
    {
        QTemporaryDir root;
        const qint64 old = PrivateFiles::staleTemporaryAgeSeconds + 60;
        // Without a leading dot this file is no candidate itself; it serves as the link's old
        // target.
        const QString outside = root.path() + QStringLiteral("/outside");
        plant(outside, old);
        QVERIFY(QDir(root.path()).mkdir(QStringLiteral(".folder.abcdef")));
        QVERIFY(QFile::link(outside, root.path() + QStringLiteral("/.link.abcdef")));
        QCOMPARE(PrivateFiles::removeStaleTemporaries(root.path()), 0);
        QVERIFY(QFileInfo(root.path() + QStringLiteral("/.folder.abcdef")).isDir());
        // isSymLink looks at the link itself, while exists() below checks that its target
        // survived.
        QVERIFY(QFileInfo(root.path() + QStringLiteral("/.link.abcdef")).isSymLink());
        QVERIFY(QFileInfo::exists(outside));
    }

    void missingFolder()
    {
        QTemporaryDir root;
        QCOMPARE(PrivateFiles::removeStaleTemporaries(root.path() + QStringLiteral("/none")), 0);
    }
};

QTEST_GUILESS_MAIN(TestPrivateFiles)
#include "tst_private_files.moc"
