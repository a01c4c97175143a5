/*
 * Exercises a cache that keeps media files in one folder beside an index.json recording name,
 * size, creation and last use for each key. The tests judge it mostly by what is on disk: the
 * files, and the index read directly rather than through the cache. Storing evicts the least
 * recently used items above a byte cap, and purging removes items by age. Where the order of uses
 * matters, a fake clock is moved by hand between calls, since two uses at the same moment could
 * not be told apart.
 */
#include "fake_clock.h"
#include "store/media_cache.h"
#include "util/reference_time.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

namespace {

// Reads the index from disk, not through the cache, so the tests see what was really written. A
// file that is absent or not valid JSON gives an empty object, as fromJson() then returns a null
// document.
QJsonObject index(const QString &directory)
{
    QFile file(directory + QStringLiteral("/index.json"));
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return QJsonDocument::fromJson(file.readAll()).object();
}

// The index file's inode: a write replaces the file (a new inode), whatever it holds.
ino_t indexInode(const QString &directory)
{
    struct stat status {
    };
    const QByteArray path = QFile::encodeName(directory + QStringLiteral("/index.json"));
    // 0 stands for no file, so a caller must check the first value it takes: two absent files
    // would compare equal.
    return ::stat(path.constData(), &status) == 0 ? status.st_ino : 0;
}

} // namespace

class TestMediaCache : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void storeAndLookUp()
    {
        QTemporaryDir root;
        FakeClock clock;
        MediaCache cache(root.path() + QStringLiteral("/media"), 1000, clock.function());
        const QDateTime created = clock.now().addSecs(-10);
        const auto path = cache.store("audio", QStringLiteral("vm-42"), created);
        QVERIFY(path);
        QCOMPARE(*path, cache.directory() + QStringLiteral("/vm-42"));
        QFile file(*path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("audio"));
        // In QFileDevice the bits under 0x0077 are the permissions of the group and of others;
        // none may be set, so the clip is open to its owner alone.
        QCOMPARE(file.permissions() & 0x0077, QFileDevice::Permissions());
        const QJsonObject entry = index(cache.directory()).value(QLatin1String("vm-42")).toObject();
        QCOMPARE(entry.value(QLatin1String("name")).toString(), QStringLiteral("vm-42"));
        QCOMPARE(entry.value(QLatin1String("bytes")).toInt(), 5);
        QCOMPARE(entry.value(QLatin1String("created")).toDouble(), ReferenceTime::seconds(created));

        clock.advance(30);
        QCOMPARE(cache.file(QStringLiteral("vm-42")), path);
        // The lookup itself writes the time of use: created lies 10 seconds before the start, so
        // after 30 more seconds used is 40 seconds past it.
        QCOMPARE(index(cache.directory())
                     .value(QLatin1String("vm-42"))
                     .toObject()
                     .value(QLatin1String("used"))
                     .toDouble(),
                 ReferenceTime::seconds(clock.now()));
        QVERIFY(!cache.file(QStringLiteral("vm-7")));
    }

    void fileDeletedBehindTheCacheIsDropped()
    {
        QTemporaryDir root;
        MediaCache cache(root.path(), 1000);
        const auto path = cache.store("x", QStringLiteral("vm-1"), QDateTime::currentDateTimeUtc());
        QVERIFY(QFile::remove(*path));
        QVERIFY(!cache.file(QStringLiteral("vm-1")));
        QVERIFY(!index(cache.directory()).contains(QLatin1String("vm-1")));
    }

    void replacingAKeyDeletesItsOldFile()
    {
        QTemporaryDir root;
        MediaCache cache(root.path(), 1000);
        QVERIFY(cache.store("old", QStringLiteral("vm/1"), QDateTime::currentDateTimeUtc()));
        const auto path =
            cache.store("newer", QStringLiteral("vm/1"), QDateTime::currentDateTimeUtc());
        QCOMPARE(QFileInfo(*path).fileName(), QStringLiteral("vm_1"));
        QCOMPARE(index(cache.directory())
                     .value(QLatin1String("vm/1"))
                     .toObject()
                     .value(QLatin1String("bytes"))
                     .toInt(),
                 5);
        // The clip and index.json. Hidden files are counted so that a temporary left by either
        // write would show.
        QCOMPARE(QDir(cache.directory()).entryList(QDir::Files | QDir::Hidden).size(), 2);
    }

    void evictsLeastRecentlyUsed()
    {
        QTemporaryDir root;
        FakeClock clock;
        // With a cap of 100 and items of 40 bytes two fit: the third makes 120, and dropping the
        // oldest brings it back to 80.
        MediaCache cache(root.path(), 100, clock.function());
        const QByteArray forty(40, 'a');
        const auto first = cache.store(forty, QStringLiteral("a"), clock.now());
        clock.advance(1);
        const auto second = cache.store(forty, QStringLiteral("b"), clock.now());
        clock.advance(1);
        QVERIFY(cache.store(forty, QStringLiteral("c"), clock.now()));
        QVERIFY(!cache.file(QStringLiteral("a")));
        QVERIFY(!QFileInfo::exists(*first));
        // This lookup is a use at the same second in which "c" was stored, so it does not yet
        // settle which of the two is older.
        QVERIFY(cache.file(QStringLiteral("b")));
        QCOMPARE(index(cache.directory()).size(), 2);

        // A lookup refreshes "b": storing "d" now evicts "c", stored after it.
        clock.advance(1);
        QVERIFY(cache.file(QStringLiteral("b")));
        clock.advance(1);
        // Uses now stand at 3 seconds for "b" and 2 for "c", counted from the first store, so of
        // the 120 bytes "c" goes.
        QVERIFY(cache.store(forty, QStringLiteral("d"), clock.now()));
        QVERIFY(cache.file(QStringLiteral("b")));
        QVERIFY(!cache.file(QStringLiteral("c")));
        QVERIFY(QFileInfo::exists(*second));
    }

    void itemLargerThanTheCapIsNotKept()
    {
        QTemporaryDir root;
        MediaCache cache(root.path(), 100);
        const auto kept = cache.store(QByteArray(60, 'k'), QStringLiteral("vm-1"),
                                      QDateTime::currentDateTimeUtc());
        QString error;
        QVERIFY(!cache.store(QByteArray(101, 'x'), QStringLiteral("vm-2"),
                             QDateTime::currentDateTimeUtc(), &error));
        QVERIFY(!error.isEmpty());
        QVERIFY(!QFileInfo::exists(cache.directory() + QStringLiteral("/vm-2")));
        // The refusal must come before any eviction: the 60 bytes stored earlier are untouched.
        QCOMPARE(cache.file(QStringLiteral("vm-1")), kept);
        // Exactly the cap fits.
        const auto full = cache.store(QByteArray(100, 'f'), QStringLiteral("vm-3"),
                                      QDateTime::currentDateTimeUtc());
        QVERIFY(full && QFileInfo::exists(*full));
    }

    void fileNames_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("name");
        QTest::newRow("slashes") << QStringLiteral("///") << QStringLiteral("___");
        // Used as it stands, this key would name the parent folder.
        QTest::newRow("dot dot") << QStringLiteral("..") << QStringLiteral("__");
        // As a file name this key would overwrite the index itself. Dots are not replaced
        // everywhere: .vm.abc123 keeps its own in a test below.
        QTest::newRow("index") << QStringLiteral("index.json") << QStringLiteral("index_json");
        // An empty expected name marks a key for which the cache makes up a name, checked by its
        // form alone.
        QTest::newRow("empty") << QString() << QString();
    }

    void fileNames()
    {
        QFETCH(QString, key);
        QFETCH(QString, name);
        QTemporaryDir root;
        MediaCache cache(root.path(), 1000);
        const auto path = cache.store("x", key, QDateTime::currentDateTimeUtc());
        QVERIFY(path);
        const QString stored = QFileInfo(*path).fileName();
        if (name.isEmpty()) {
            QCOMPARE(stored.size(), 36);
            QVERIFY(stored == stored.toUpper());
        } else {
            QCOMPARE(stored, name);
        }
        // The lookup goes by the original key, whatever the file is called, and works for the
        // empty key too.
        QCOMPARE(cache.file(key), path);
    }

    void purgeByAge()
    {
        QTemporaryDir root;
        MediaCache cache(root.path(), 1000);
        const QDateTime now = QDateTime(QDate(2026, 6, 15), QTime(12, 0));
        // An hour short of 91 days, so 90 whole days; the next item is exactly 91 days old, and
        // that is already enough to be purged.
        QVERIFY(cache.store("a", QStringLiteral("young"), now.addDays(-91).addSecs(3600)));
        QVERIFY(cache.store("b", QStringLiteral("old"), now.addDays(-91)));
        QVERIFY(cache.store("c", QStringLiteral("new"), now));
        // All three were stored a moment ago, so it is the created time that is measured, not the
        // time of storing or of last use.
        cache.purgeExpired(now, 91);
        QVERIFY(cache.file(QStringLiteral("young")));
        QVERIFY(cache.file(QStringLiteral("new")));
        QVERIFY(!cache.file(QStringLiteral("old")));
        QVERIFY(!QFileInfo::exists(cache.directory() + QStringLiteral("/old")));
    }

    // Each write of the index waits for the disk on the window's thread: a call that changes
    // nothing leaves the file as it was. Asking whether a clip is stored is not a use.
    void callsThatChangeNothingWriteNothing_data()
    {
        QTest::addColumn<QString>("call");
        QTest::newRow("whether a clip is stored") << QStringLiteral("contains");
        QTest::newRow("whether an unknown clip is stored") << QStringLiteral("contains unknown");
        QTest::newRow("a purge with nothing old enough") << QStringLiteral("purge");
        QTest::newRow("the removal of an unknown key") << QStringLiteral("remove unknown");
    }
    void callsThatChangeNothingWriteNothing()
    {
        QFETCH(QString, call);
        QTemporaryDir root;
        FakeClock clock;
        MediaCache cache(root.path(), 1000, clock.function());
        QVERIFY(cache.store("a", QStringLiteral("vm-1"), clock.now()));
        const ino_t before = indexInode(cache.directory());
        QVERIFY(before != 0);
        const QJsonObject indexBefore = index(cache.directory());
        // A minute passes so that a refreshed time of use would differ from the stored one and
        // show in the index.
        clock.advance(60);
        if (call == QLatin1String("contains"))
            QVERIFY(cache.contains(QStringLiteral("vm-1")));
        else if (call == QLatin1String("contains unknown"))
            QVERIFY(!cache.contains(QStringLiteral("vm-2")));
        else if (call == QLatin1String("purge"))
            cache.purgeExpired(clock.now(), 91);
        else
            cache.remove(QStringLiteral("vm-2"));
        // The inode catches a rewrite with the same content, the comparison after it a change made
        // in place.
        QCOMPARE(indexInode(cache.directory()), before);
        QCOMPARE(index(cache.directory()), indexBefore);
        QVERIFY(cache.contains(QStringLiteral("vm-1")));
    }

    // A clip whose file has gone is not stored.
    void containsNeedsTheFile()
    {
        QTemporaryDir root;
        MediaCache cache(root.path(), 1000);
        const auto path = cache.store("a", QStringLiteral("vm-1"), QDateTime::currentDateTimeUtc());
        QVERIFY(path);
        QVERIFY(QFile::remove(*path));
        QVERIFY(!cache.contains(QStringLiteral("vm-1")));
        cache.close();
        QVERIFY(!cache.contains(QStringLiteral("vm-1")));
    }

    void wholeDays()
    {
        const QDateTime t(QDate(2026, 3, 1), QTime(12, 0));
        // Rounded down, and not by change of date: noon plus 23 hours falls on the next date but
        // still counts 0.
        QCOMPARE(MediaCache::wholeDays(t, t.addSecs(23 * 3600)), 0);
        QCOMPARE(MediaCache::wholeDays(t, t.addDays(1)), 1);
        QCOMPARE(MediaCache::wholeDays(t, t.addDays(91).addSecs(-1)), 90);
        QCOMPARE(MediaCache::wholeDays(t, t.addDays(91)), 91);
    }

    void corruptIndexCountsAsEmpty()
    {
        QTemporaryDir root;
        MediaCache cache(root.path(), 1000);
        QVERIFY(cache.store("x", QStringLiteral("vm-1"), QDateTime::currentDateTimeUtc()));
        QFile file(cache.directory() + QStringLiteral("/index.json"));
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // Cut in the middle of a field, as a write that stopped halfway would leave it.
        file.write("{\"vm-1\":{\"name\":\"vm-1\",\"by");
        file.close();
        // The same cache object notices the damage, so the lookup has to read the index again from
        // disk rather than rely on a copy in memory.
        QVERIFY(!cache.file(QStringLiteral("vm-1")));
        QVERIFY(cache.store("y", QStringLiteral("vm-2"), QDateTime::currentDateTimeUtc()));
        // The next store starts a new index: the entry for vm-1 is lost, not repaired.
        QCOMPARE(index(cache.directory()).keys(), QStringList{QStringLiteral("vm-2")});
    }

    // Temporary files of killed writes are deleted when the cache opens; a stored item whose
    // key makes a name of the same shape stays.
    void openingRemovesStaleTemporaries()
    {
        QTemporaryDir root;
        const QString folder = root.path() + QStringLiteral("/media");
        // Opening with ReadWrite creates the file when it is not there, so one helper both plants
        // temporaries and ages the stored clip.
        const auto age = [](const QString &path, qint64 seconds) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadWrite));
            QVERIFY(file.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-seconds),
                                     QFileDevice::FileModificationTime));
        };
        std::optional<QString> dotted;
        {
            MediaCache cache(folder, 1000);
            dotted =
                cache.store("kept", QStringLiteral(".vm.abc123"), QDateTime::currentDateTimeUtc());
            QVERIFY(dotted);
        }
        // The stored clip is aged like the stale temporaries, so only its entry in the index can
        // save it: its name has the same form, a dot, a name, a dot and six characters.
        age(*dotted, 7200);
        age(folder + QStringLiteral("/.vm-42.Zz9yY8"), 7200);
        age(folder + QStringLiteral("/.index.json.Aa1bB2"), 7200);
        // Two seconds old instead of two hours: it could belong to a write still going on, so it
        // stays.
        age(folder + QStringLiteral("/.vm-43.Zz9yY8"), 2);
        MediaCache cache(folder, 1000);
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name),
                 QStringList({QStringLiteral(".vm-43.Zz9yY8"), QStringLiteral(".vm.abc123"),
                              QStringLiteral("index.json")}));
        QCOMPARE(cache.file(QStringLiteral(".vm.abc123")), dotted);
    }

    void removeAndRemoveAll()
    {
        QTemporaryDir root;
        MediaCache cache(root.path(), 1000);
        const auto a = cache.store("x", QStringLiteral("a"), QDateTime::currentDateTimeUtc());
        QVERIFY(cache.store("y", QStringLiteral("b"), QDateTime::currentDateTimeUtc()));
        cache.remove(QStringLiteral("a"));
        QVERIFY(!QFileInfo::exists(*a));
        QVERIFY(!cache.file(QStringLiteral("a")));
        cache.removeAll();
        QVERIFY(!cache.file(QStringLiteral("b")));
        // The index is gone as well, and the lookup just above did not write a new one.
        QVERIFY(QDir(cache.directory())
                    .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)
                    .isEmpty());
    }

    // One cache over the folders of several accounts, one at a time: each finds only its own
    // files, and closed the cache finds, keeps and deletes nothing.
    void foldersAreKeptApart()
    {
        QTemporaryDir root;
        const QString a = root.filePath(QStringLiteral("a"));
        const QString b = root.filePath(QStringLiteral("b"));
        const QDateTime now = QDateTime::currentDateTimeUtc();
        MediaCache cache(1000);
        QCOMPARE(cache.directory(), QString());
        QString error;
        QVERIFY(!cache.store("x", QStringLiteral("vm-1"), now, &error));
        QVERIFY(!error.isEmpty());

        cache.open(a);
        const auto ofA = cache.store("of a", QStringLiteral("vm-1"), now);
        QVERIFY(ofA);
        QVERIFY(ofA->startsWith(a + QLatin1Char('/')));
        cache.open(b);
        QCOMPARE(cache.directory(), b);
        QVERIFY(!cache.file(QStringLiteral("vm-1")));
        QVERIFY(cache.store("of b", QStringLiteral("vm-2"), now));
        cache.removeAll();
        QVERIFY(!cache.file(QStringLiteral("vm-2")));
        cache.open(a);
        QCOMPARE(cache.file(QStringLiteral("vm-1")), ofA);

        cache.close();
        QVERIFY(!cache.file(QStringLiteral("vm-1")));
        cache.remove(QStringLiteral("vm-1"));
        // With a time one year ahead and a limit of one day this would delete vm-1 if the cache
        // were still open.
        cache.purgeExpired(now.addYears(1), 1);
        cache.removeAll();
        QVERIFY(QFileInfo::exists(*ofA));
        // A fresh cache on the same folder proves that the index is intact too, not just the file.
        QCOMPARE(MediaCache(a, 1000).file(QStringLiteral("vm-1")), ofA);
    }
};

QTEST_GUILESS_MAIN(TestMediaCache)
#include "tst_media_cache.moc"
