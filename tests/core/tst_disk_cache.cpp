/*
 * Exercises a snapshot cache that keeps values as JSON files in one folder, and the helper that
 * decides which account folders may stay. save and load act on the calling thread, while saveLater
 * and loadLater are queued for a worker; a read has to give whatever was asked for last, landed or
 * not. To make the timing repeatable, tests stop the worker with a Gate value or a write hook and
 * let it go through semaphores. A second cache on the same folder shows what reached the disk and
 * not just memory. Each test uses a temporary folder of its own.
 */
#include "store/account_folders.h"
#include "store/disk_cache.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QScopeGuard>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <thread>

namespace {

// A small snapshot record.
struct Row {
    QString number;
    double seen = 0;
    bool operator==(const Row &) const = default;

    QJsonValue toJson() const
    {
        return QJsonObject{{QStringLiteral("number"), number}, {QStringLiteral("seen"), seen}};
    }
    // Refuses anything but an object with a text number and a numeric seen. Since no default is
    // filled in, a list read as a Row comes back as nothing, which absentCases counts on.
    static std::optional<Row> fromJson(const QJsonValue &json)
    {
        const QJsonObject o = json.toObject();
        if (!json.isObject() || !o.value(QLatin1String("number")).isString() ||
            !o.value(QLatin1String("seen")).isDouble()) {
            return std::nullopt;
        }
        return Row{o.value(QLatin1String("number")).toString(),
                   o.value(QLatin1String("seen")).toDouble()};
    }
};

// The 345 milliseconds make a loss of precision visible when the time goes to JSON and back.
const QDateTime savedTime(QDate(2026, 3, 1), QTime(10, 11, 12, 345), QTimeZone::utc());

// A value whose writing waits until the test lets it go: it holds the cache's worker so that
// the writes queued behind it are still waiting while the test does more.
struct Gate {
    // Neither pointer is owned: both semaphores belong to the test, which learns from entered that
    // the worker has arrived and sends it on through open.
    QSemaphore *entered;
    QSemaphore *open;
    // Runs where the value is turned into JSON, which for saveLater is the worker thread. entered
    // is released first to tell the test that the worker has arrived; acquire then blocks until
    // open has a permit. With the two swapped, the test would wait for a signal that never comes.
    QJsonValue toJson() const
    {
        entered->release();
        open->acquire();
        return 0;
    }
    static std::optional<Gate> fromJson(const QJsonValue &) { return std::nullopt; }
};

QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestDiskCache : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void roundTrip()
    {
        QTemporaryDir root;
        // Neither a nor cache exists yet, so opening has to create the whole path.
        DiskCache cache(root.path() + QStringLiteral("/a/cache"));
        // Qt reports the owner's rights a second time as those of the current user, so both sets
        // are expected; no group or other bit may be set.
        QCOMPARE(QFile(cache.directory()).permissions(),
                 QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                     QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser);
        const QList<Row> rows{{QStringLiteral("+15145550100"), 1.5}, {QStringLiteral("201"), 0}};
        cache.save(rows, QStringLiteral("contacts"), savedTime);
        const auto loaded = cache.load<QList<Row>>(QStringLiteral("contacts"));
        QVERIFY(loaded);
        QCOMPARE(loaded->value, rows);
        QCOMPARE(loaded->savedAt, savedTime);
        const QJsonObject envelope =
            QJsonDocument::fromJson(contents(cache.fileName(QStringLiteral("contacts")))).object();
        QCOMPARE(envelope.keys(),
                 (QStringList{QStringLiteral("savedAt"), QStringLiteral("value")}));
        // The time is stored as seconds since the start of 2001 in UTC: 9190 days of 86400 seconds
        // make 794016000, and 10:11:12.345 adds 36672.345.
        QCOMPARE(envelope.value(QLatin1String("savedAt")).toDouble(), 794052672.345);
    }

    void absentCases()
    {
        QTemporaryDir root;
        DiskCache cache(root.path());
        QVERIFY(!cache.load<QList<Row>>(QStringLiteral("never")));
        cache.save(QList<Row>{{QStringLiteral("1"), 1}}, QStringLiteral("k"), savedTime);
        // The file holds an array, which Row::fromJson refuses in the read below.
        const QByteArray before = contents(cache.fileName(QStringLiteral("k")));
        // Another type than the one saved: absent, and the file stays.
        QVERIFY(!cache.load<Row>(QStringLiteral("k")));
        QCOMPARE(contents(cache.fileName(QStringLiteral("k"))), before);
        cache.remove(QStringLiteral("k"));
        QVERIFY(!cache.load<QList<Row>>(QStringLiteral("k")));
    }

    // Each row breaks one step of the read: parsing the JSON, finding an object at the top, a
    // numeric savedAt, or a value.
    void unreadableFiles_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("truncated")
            << QByteArray("{\"savedAt\":1,\"value\":[{\"number\":\"1\",\"se");
        // The length is given because the leading zero byte would otherwise end the C string and
        // leave an empty array.
        QTest::newRow("not json") << QByteArray("\x00\x01garbage", 9);
        QTest::newRow("no savedAt") << QByteArray("{\"value\":[]}");
        QTest::newRow("savedAt text") << QByteArray("{\"savedAt\":\"1\",\"value\":[]}");
        QTest::newRow("no value") << QByteArray("{\"savedAt\":1}");
        QTest::newRow("array") << QByteArray("[]");
        QTest::newRow("empty") << QByteArray();
    }

    void unreadableFiles()
    {
        QFETCH(QByteArray, bytes);
        QTemporaryDir root;
        DiskCache cache(root.path());
        QFile file(cache.fileName(QStringLiteral("k")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        file.close();
        QVERIFY(!cache.load<QList<Row>>(QStringLiteral("k")));
        QCOMPARE(contents(cache.fileName(QStringLiteral("k"))), bytes);
    }

    // Characters outside a small set become an underscore each, then .json is added. The result is
    // a single name inside the cache folder: a slash cannot open a subfolder, and two dots become
    // ...json instead of pointing to the parent.
    void fileNames_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("name");
        QTest::newRow("plus") << QStringLiteral("sms-thread-+15145550100")
                              << QStringLiteral("sms-thread-_15145550100.json");
        QTest::newRow("slash") << QStringLiteral("a/b") << QStringLiteral("a_b.json");
        QTest::newRow("dots kept") << QStringLiteral("..") << QStringLiteral("...json");
        // The emoji is two UTF-16 units but one code point, and replacement goes by code point; by
        // unit the name would be x__y.json.
        QTest::newRow("emoji one underscore")
            << QStringLiteral("x😀y") << QStringLiteral("x_y.json");
        QTest::newRow("accent") << QStringLiteral("é") << QStringLiteral("_.json");
        QTest::newRow("empty") << QString() << QStringLiteral(".json");
    }

    void fileNames()
    {
        QFETCH(QString, key);
        QFETCH(QString, name);
        QTemporaryDir root;
        DiskCache cache(root.path());
        QCOMPARE(QFileInfo(cache.fileName(key)).fileName(), name);
        cache.save(QString(QStringLiteral("v")), key, savedTime);
        QCOMPARE(cache.load<QString>(key)->value, QStringLiteral("v"));
    }

    void secondSaveReplacesFirst()
    {
        QTemporaryDir root;
        DiskCache cache(root.path());
        // The first list is far longer than the second, so a file overwritten in place without
        // being cut would keep a tail of old rows and no longer parse.
        cache.save(QList<Row>(100, Row{QStringLiteral("long"), 1}), QStringLiteral("k"), savedTime);
        cache.save(QList<Row>{{QStringLiteral("short"), 2}}, QStringLiteral("k"),
                   savedTime.addSecs(5));
        const auto loaded = cache.load<QList<Row>>(QStringLiteral("k"));
        QCOMPARE(loaded->value, (QList<Row>{{QStringLiteral("short"), 2}}));
        QCOMPARE(loaded->savedAt, savedTime.addSecs(5));
        // No temporary file is left beside it.
        QCOMPARE(QDir(root.path()).entryList(QDir::Files | QDir::Hidden),
                 QStringList{QStringLiteral("k.json")});
        // The mask picks the group and other permission bits, so the saved file must be closed to
        // everyone but its owner.
        QCOMPARE(QFile(cache.fileName(QStringLiteral("k"))).permissions() & 0x0077,
                 QFileDevice::Permissions());
    }

    // A list polled again unchanged: the file stays as it is, the newer time is kept in memory and
    // written when the cache closes; a changed list is written at once.
    void unchangedValueIsWrittenOnce()
    {
        QTemporaryDir root;
        const QString key = QStringLiteral("k");
        const QList<Row> rows{{QStringLiteral("1"), 1}, {QStringLiteral("2"), 2}};
        {
            DiskCache cache(root.path());
            cache.save(rows, key, savedTime);
            const QByteArray first = contents(cache.fileName(key));
            cache.save(rows, key, savedTime.addSecs(30));
            cache.saveLater(rows, key, savedTime.addSecs(60));
            // The queued save has to be through before the count is read, or a write it made could
            // be missed.
            cache.waitForWorker();
            QCOMPARE(cache.fileWrites(key), 1);
            QCOMPARE(contents(cache.fileName(key)), first);
            // The time comes from memory here: the file still says savedTime.
            QCOMPARE(cache.load<QList<Row>>(key)->savedAt, savedTime.addSecs(60));
            cache.save(QList<Row>{{QStringLiteral("3"), 3}}, key, savedTime.addSecs(90));
            QCOMPARE(cache.fileWrites(key), 2);
            // These rows were on the disk before, but the comparison is with the latest value, so
            // going back to them counts as a change.
            cache.save(rows, key, savedTime.addSecs(120));
            QCOMPARE(cache.fileWrites(key), 3);
            // Leaves a time in memory that is newer than the file's, which the end of this block
            // has to write out.
            cache.save(rows, key, savedTime.addSecs(150));
            QCOMPARE(cache.fileWrites(key), 3);
        }
        // After a restart the copy is as old as it was, and the value it holds is not written
        // again.
        DiskCache reopened(root.path());
        const auto loaded = reopened.load<QList<Row>>(key);
        QCOMPARE(loaded->value, rows);
        QCOMPARE(loaded->savedAt, savedTime.addSecs(150));
        reopened.save(rows, key, savedTime.addSecs(180));
        // The count belongs to the cache object and starts at zero, so it shows that this one has
        // written nothing.
        QCOMPARE(reopened.fileWrites(key), 0);
        QCOMPARE(reopened.load<QList<Row>>(key)->savedAt, savedTime.addSecs(180));
    }

    // A removed or wiped snapshot is written again, even with the value it held.
    void removedValueIsWrittenAgain_data()
    {
        QTest::addColumn<bool>("all");
        QTest::newRow("key removed") << false;
        QTest::newRow("everything removed") << true;
    }
    void removedValueIsWrittenAgain()
    {
        QFETCH(bool, all);
        QTemporaryDir root;
        DiskCache cache(root.path());
        const QString key = QStringLiteral("k");
        cache.save(QString(QStringLiteral("v")), key, savedTime);
        // This save repeats the value, so the cache has every reason to skip the write. A removal
        // that deleted the file but kept the remembered value would make the third save look
        // unchanged too, and no file would come back.
        cache.save(QString(QStringLiteral("v")), key, savedTime.addSecs(30));
        if (all)
            cache.removeAll();
        else
            cache.remove(key);
        QVERIFY(!cache.load<QString>(key));
        cache.save(QString(QStringLiteral("v")), key, savedTime.addSecs(60));
        QCOMPARE(cache.load<QString>(key)->savedAt, savedTime.addSecs(60));
        // A fresh cache has no memory of the earlier saves, so this time must have come from the
        // file.
        QCOMPARE(DiskCache(root.path()).load<QString>(key)->savedAt, savedTime.addSecs(60));
    }

    // JSON has no infinity. A value that cannot be written is dropped whole, and the earlier
    // snapshot stays readable instead of giving way to one with a null in it.
    void unwritableValueKeepsOldSnapshot()
    {
        QTemporaryDir root;
        DiskCache cache(root.path());
        cache.save(Row{QStringLiteral("1"), 1}, QStringLiteral("k"), savedTime);
        cache.save(Row{QStringLiteral("1"), std::numeric_limits<double>::infinity()},
                   QStringLiteral("k"), savedTime);
        QCOMPARE(cache.load<Row>(QStringLiteral("k"))->value.seen, 1.0);
    }

    // Removal empties the folder down to nested folders and hidden files the cache did not make,
    // but leaves the folder itself in place.
    void removeAllTakesForeignFiles()
    {
        QTemporaryDir root;
        DiskCache cache(root.path() + QStringLiteral("/c"));
        cache.save(QString(QStringLiteral("v")), QStringLiteral("k"), savedTime);
        QVERIFY(QDir(cache.directory()).mkpath(QStringLiteral("sub/deeper")));
        QFile foreign(cache.directory() + QStringLiteral("/.hidden"));
        QVERIFY(foreign.open(QIODevice::WriteOnly));
        foreign.close();
        cache.removeAll();
        QVERIFY(QFileInfo(cache.directory()).isDir());
        QVERIFY(QDir(cache.directory())
                    .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)
                    .isEmpty());
    }

    // A write killed between creating its temporary file and the rename leaves that file;
    // the next opening of the cache deletes it, and only it.
    void openingRemovesStaleTemporaries()
    {
        QTemporaryDir root;
        const QString folder = root.path() + QStringLiteral("/c");
        {
            DiskCache cache(folder);
            cache.save(QString(QStringLiteral("v")), QStringLiteral("k"), savedTime);
        }
        const auto plant = [&folder](const QString &name, qint64 age) {
            QFile file(folder + QLatin1Char('/') + name);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("{\"savedAt\":");
            QVERIFY(file.flush()); // a later flush would make the file new again
            QVERIFY(file.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-age),
                                     QFileDevice::FileModificationTime));
        };
        // Two hours is old enough to count as abandoned, whereas the one-second-old file below
        // could belong to a write still going on. The age limit lies somewhere between the two.
        plant(QStringLiteral(".k.json.x1Y2z3"), 7200);
        plant(QStringLiteral(".k.json.Fresh0"), 1);
        DiskCache cache(folder);
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name),
                 QStringList({QStringLiteral(".k.json.Fresh0"), QStringLiteral("k.json")}));
        QCOMPARE(cache.load<QString>(QStringLiteral("k"))->value, QStringLiteral("v"));
    }

    // Writes queued for the worker keep the order in which they were asked for: a later save or
    // a removal wins, whichever finishes first.
    void queuedWritesKeepTheirOrder_data()
    {
        QTest::addColumn<QStringList>("steps"); // "later:V", "now:V", "remove", "removeAll"
        QTest::addColumn<QString>("kept");      // empty: no file
        // The worker reaches a after b has been saved; it must see that a newer request exists and
        // leave b alone.
        QTest::newRow("a save after a queued one") << QStringList{"later:a", "now:b"} << "b";
        QTest::newRow("two queued saves") << QStringList{"later:a", "later:b"} << "b";
        QTest::newRow("a queued save after a save") << QStringList{"now:a", "later:b"} << "b";
        // A queued value that landed after the removal would bring the deleted file back.
        QTest::newRow("a removal after a queued save")
            << QStringList{"later:a", "remove"} << QString();
        QTest::newRow("removing all after a queued save")
            << QStringList{"later:a", "removeAll"} << QString();
        QTest::newRow("a queued save after removing all")
            << QStringList{"removeAll", "later:b"} << "b";
        // Two keys of one file ("twin" spells the key another way) are one file's writes.
        QTest::newRow("a save of the twin after a queued one")
            << QStringList{"later:a", "twin now:b"} << "b";
        QTest::newRow("a queued save of the twin") << QStringList{"later:a", "twin later:b"} << "b";
        QTest::newRow("removing the twin after a queued save")
            << QStringList{"later:a", "twin remove"} << QString();
    }
    void queuedWritesKeepTheirOrder()
    {
        QFETCH(QStringList, steps);
        QFETCH(QString, kept);
        QTemporaryDir root;
        DiskCache cache(root.path());
        // Space and plus both turn into an underscore, so the two keys share the file
        // thread__1.json.
        const QString key = QStringLiteral("thread +1");
        const QString twin = QStringLiteral("thread_+1");
        QCOMPARE(cache.fileName(twin), cache.fileName(key));
        QSemaphore entered;
        QSemaphore open;
        // With the gate at the head of the queue, the later: steps pile up behind it, while the
        // now: and remove steps have to finish on this thread without waiting for the worker.
        cache.saveLater(Gate{&entered, &open}, QStringLiteral("gate"), savedTime);
        entered.acquire(); // the worker is busy from here until the gate opens
        // A failed check must not leave the worker waiting at the gate.
        const auto openAtLast = qScopeGuard([&open] { open.release(); });
        QList<bool> versionChanged;
        for (QString step : std::as_const(steps)) {
            // The version is asked for under key even when the step uses twin, since both stand
            // for one file and a change through either has to show.
            const quint64 before = cache.version(key);
            const QString &stepKey = step.startsWith(QLatin1String("twin ")) ? twin : key;
            step.remove(QLatin1String("twin "));
            const QString value = step.section(QLatin1Char(':'), 1);
            if (step.startsWith(QLatin1String("later:")))
                cache.saveLater(QList<Row>{{value, 1}}, stepKey, savedTime);
            else if (step.startsWith(QLatin1String("now:")))
                cache.save(QList<Row>{{value, 1}}, stepKey, savedTime);
            else if (step == QLatin1String("remove"))
                cache.remove(stepKey);
            else
                cache.removeAll();
            versionChanged << (cache.version(key) != before);
        }
        // Before the queued writes land, a read gives what was asked for last, as after.
        for (const bool landed : {false, true}) {
            // The first pass reads with the gate still shut, the second after the queue has run
            // dry; both must give the same answer.
            if (landed) {
                open.release();
                cache.waitForWorker();
            }
            for (const QString &read : {key, twin}) {
                const auto loaded = cache.load<QList<Row>>(read);
                if (kept.isEmpty()) {
                    QVERIFY(!loaded);
                } else {
                    QVERIFY(loaded);
                    QCOMPARE(loaded->value, (QList<Row>{{kept, 1}}));
                    QCOMPARE(loaded->savedAt, savedTime);
                }
            }
        }
        // Each step changes the version at once, queued saves included, so a reader can tell from
        // it that an earlier read is out of date.
        QCOMPARE(versionChanged, QList<bool>(steps.size(), true));
        // Nothing but the snapshot files is left behind (no temporary file).
        for (const QString &name : QDir(root.path()).entryList(QDir::Files | QDir::Hidden))
            QVERIFY2(!name.startsWith(QLatin1Char('.')), qPrintable(name));
    }

    // A read on the worker gets what a read on the caller's thread gets, after the writes asked
    // for before it.
    void loadLaterReadsAfterQueuedWrites()
    {
        QTemporaryDir root;
        DiskCache cache(root.path());
        const QList<Row> rows{{QStringLiteral("201"), 2}};
        cache.saveLater(rows, QStringLiteral("k"), savedTime);
        // result() blocks until the worker gets to the read, which stands in the queue behind the
        // save.
        const auto loaded = cache.loadLater<QList<Row>>(QStringLiteral("k")).result();
        QVERIFY(loaded);
        QCOMPARE(loaded->value, rows);
        QCOMPARE(loaded->savedAt, savedTime);
        QVERIFY(!cache.loadLater<QList<Row>>(QStringLiteral("missing")).result());
    }

    // Closing the cache finishes the writes still queued.
    void closingFinishesQueuedWrites()
    {
        QTemporaryDir root;
        {
            DiskCache cache(root.path());
            // Nothing waits here: the cache leaves scope right after, with the write possibly
            // still queued, so its destructor has to finish the work.
            cache.saveLater(QString(QStringLiteral("v")), QStringLiteral("k"), savedTime);
        }
        QCOMPARE(DiskCache(root.path()).load<QString>(QStringLiteral("k"))->value,
                 QStringLiteral("v"));
    }

    // While the worker writes a large list, the window's own calls (reads, small writes,
    // removals) go on: none of them waits for that write's disk work.
    void callsGoOnWhileAWriteIsHeld_data()
    {
        QTest::addColumn<QString>("call");
        QTest::addColumn<QString>("kept"); // what the held key's file holds in the end
        // kept speaks of contacts in every row, whichever key the call uses, so removing profile
        // still expects new there.
        QTest::newRow("read another key") << u"load:profile"_qs << u"new"_qs;
        QTest::newRow("read the key being written") << u"load:contacts"_qs << u"new"_qs;
        QTest::newRow("write another key") << u"save:profile"_qs << u"new"_qs;
        QTest::newRow("ask the version") << u"version:contacts"_qs << u"new"_qs;
        QTest::newRow("remove another key") << u"remove:profile"_qs << u"new"_qs;
        QTest::newRow("remove the key being written") << "remove:contacts" << QString();
        QTest::newRow("remove everything") << "removeAll" << QString();
    }
    void callsGoOnWhileAWriteIsHeld()
    {
        QFETCH(QString, call);
        QFETCH(QString, kept);
        QTemporaryDir root;
        DiskCache cache(root.path());
        const QString key = QStringLiteral("contacts");
        // old is on the disk before the held write starts, so a read that went to the file would
        // give old instead of new.
        cache.save(QList<Row>{{QStringLiteral("old"), 1}}, key, savedTime);
        cache.save(QString(QStringLiteral("me")), QStringLiteral("profile"), savedTime);
        QSemaphore entered;
        QSemaphore open;
        // The hook is told the key being written and stops only contacts, so a write of profile
        // goes through. Unlike Gate, it holds the worker in the write itself and not while the
        // value is turned into JSON.
        cache.setWriteHook([&](const QString &written) {
            if (written == key) {
                entered.release();
                open.acquire();
            }
        });
        cache.saveLater(QList<Row>{{QStringLiteral("new"), 2}}, key, savedTime);
        entered.acquire(); // the worker is inside the write of the list from here on

        // Set by the other thread and polled here, hence atomic. read can stay a plain variable
        // because it is looked at only after the join.
        std::atomic<bool> done = false;
        std::optional<QString> read;
        const QString other = call.section(QLatin1Char(':'), 1);
        // The call runs on a thread of its own, so that one that does wait shows up as a timeout
        // and does not hang the test.
        std::thread caller([&] {
            if (call.startsWith(QLatin1String("load:")) && other == key) {
                const auto rows = cache.load<QList<Row>>(key);
                read = rows && !rows->value.isEmpty() ? rows->value.first().number : QString();
            } else if (call.startsWith(QLatin1String("load:"))) {
                read = cache.load<QString>(other).value_or(CachedValue<QString>{}).value;
            } else if (call.startsWith(QLatin1String("save:"))) {
                cache.save(QString(QStringLiteral("you")), other, savedTime);
            } else if (call.startsWith(QLatin1String("version:"))) {
                cache.version(other);
            } else if (call.startsWith(QLatin1String("remove:"))) {
                cache.remove(other);
            } else {
                cache.removeAll();
            }
            done = true;
        });
        const bool finished = QTest::qWaitFor([&] { return done.load(); }, 10000);
        // The worker is let go before the join, since a call waiting for it could otherwise never
        // end. The outcome is checked only after the join because a failed check returns at once,
        // and destroying a thread not yet joined ends the program.
        open.release();
        caller.join();
        QVERIFY2(finished, "the call waited for the worker's write");
        cache.waitForWorker();
        if (call == QLatin1String("load:profile"))
            QCOMPARE(read, std::optional<QString>(QStringLiteral("me")));
        // The list asked for, though its write has not landed.
        if (call == QLatin1String("load:contacts"))
            QCOMPARE(read, std::optional<QString>(QStringLiteral("new")));
        const auto rows = cache.load<QList<Row>>(key);
        if (kept.isEmpty()) {
            QVERIFY(!rows);
            // The held write was already under way when the removal came, and must not leave its
            // file behind once released.
            QVERIFY(!QFile::exists(cache.fileName(key)));
        } else {
            QVERIFY(rows);
            QCOMPARE(rows->value, (QList<Row>{{kept, 2}}));
        }
        // What a later cache reads from the disk is what this one says.
        cache.setWriteHook({});
        const auto reread = DiskCache(root.path()).load<QList<Row>>(key);
        QCOMPARE(bool(reread), !kept.isEmpty());
    }

    // One cache over the folders of several accounts, one at a time: each folder's snapshots
    // are its own, and closed the cache reads and writes nothing anywhere.
    void foldersAreKeptApart()
    {
        QTemporaryDir root;
        const QString a = root.filePath(QStringLiteral("a"));
        const QString b = root.filePath(QStringLiteral("b"));
        // A cache made without a folder starts closed: saves are dropped, reads give nothing, and
        // no file or folder appears.
        DiskCache cache;
        QVERIFY(!cache.isOpen());
        QCOMPARE(cache.directory(), QString());
        cache.save(QString(QStringLiteral("nowhere")), QStringLiteral("k"), savedTime);
        QVERIFY(!cache.load<QString>(QStringLiteral("k")));
        QCOMPARE(QDir(root.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                 QStringList{});

        cache.open(a);
        QCOMPARE(cache.directory(), a);
        cache.save(QString(QStringLiteral("of a")), QStringLiteral("k"), savedTime);
        // Opening b has to change the version of the same key, so that a reader remembering the
        // number from a does not take b's snapshot for the one it has.
        const quint64 inA = cache.version(QStringLiteral("k"));
        cache.open(b);
        QVERIFY(cache.version(QStringLiteral("k")) != inA);
        QVERIFY(!cache.load<QString>(QStringLiteral("k")));
        cache.saveLater(QString(QStringLiteral("of b")), QStringLiteral("k"), savedTime);
        QCOMPARE(cache.load<QString>(QStringLiteral("k"))->value, QStringLiteral("of b"));
        cache.open(a);
        QCOMPARE(cache.load<QString>(QStringLiteral("k"))->value, QStringLiteral("of a"));

        // Closed: nothing read, written or removed.
        cache.close();
        QVERIFY(!cache.isOpen());
        QVERIFY(!cache.load<QString>(QStringLiteral("k")));
        QVERIFY(!cache.loadLater<QString>(QStringLiteral("k")).result());
        cache.save(QString(QStringLiteral("dropped")), QStringLiteral("k"), savedTime);
        cache.saveLater(QString(QStringLiteral("dropped")), QStringLiteral("new"), savedTime);
        cache.remove(QStringLiteral("k"));
        cache.removeAll();
        QCOMPARE(cache.fileName(QStringLiteral("k")), QString());
        cache.waitForWorker();
        QCOMPARE(QDir(root.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                 (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
        // The saves and removals made while closed must not have reached either folder, so both
        // snapshots are still there and a holds no second file.
        QCOMPARE(DiskCache(a).load<QString>(QStringLiteral("k"))->value, QStringLiteral("of a"));
        QCOMPARE(DiskCache(b).load<QString>(QStringLiteral("k"))->value, QStringLiteral("of b"));
        QCOMPARE(QDir(a).entryList(QDir::Files), QStringList{QStringLiteral("k.json")});
    }

    // What was asked for in one folder lands there, even when the cache uses another by the
    // time the worker writes it, and reads in the other folder never give it.
    void aQueuedWriteLandsInTheFolderItWasAskedFor()
    {
        QTemporaryDir root;
        const QString a = root.filePath(QStringLiteral("a"));
        const QString b = root.filePath(QStringLiteral("b"));
        DiskCache cache(a);
        QSemaphore entered;
        QSemaphore open;
        cache.saveLater(Gate{&entered, &open}, QStringLiteral("gate"), savedTime);
        entered.acquire(); // the worker is held from here on
        cache.saveLater(QString(QStringLiteral("of a")), QStringLiteral("k"), savedTime);
        // Both requests are bound to folder a when they are queued, not when they run, so the
        // switch to b below changes neither.
        const auto later = cache.loadLater<QString>(QStringLiteral("k"));
        // Opening another folder has to return with the worker still held, or the test would never
        // reach the release.
        cache.open(b);
        QVERIFY(!cache.load<QString>(QStringLiteral("k")));
        open.release();
        cache.waitForWorker();
        QCOMPARE(later.result()->value, QStringLiteral("of a"));
        QVERIFY(!cache.load<QString>(QStringLiteral("k")));
        QVERIFY(!QFile::exists(b + QStringLiteral("/k.json")));
        QCOMPARE(DiskCache(a).load<QString>(QStringLiteral("k"))->value, QStringLiteral("of a"));
    }

    // Removing everything takes the folder in use only; the others keep theirs.
    void removeAllTakesTheFolderInUseOnly()
    {
        QTemporaryDir root;
        const QString a = root.filePath(QStringLiteral("a"));
        const QString b = root.filePath(QStringLiteral("b"));
        DiskCache cache(a);
        cache.save(QString(QStringLiteral("of a")), QStringLiteral("k"), savedTime);
        cache.open(b);
        cache.save(QString(QStringLiteral("of b")), QStringLiteral("k"), savedTime);
        cache.removeAll();
        QVERIFY(!cache.load<QString>(QStringLiteral("k")));
        cache.open(a);
        QCOMPARE(cache.load<QString>(QStringLiteral("k"))->value, QStringLiteral("of a"));
        cache.open(b);
        cache.save(QString(QStringLiteral("again")), QStringLiteral("k"), savedTime);
        QCOMPARE(cache.load<QString>(QStringLiteral("k"))->value, QStringLiteral("again"));
    }

    // Below the snapshot and media folders only the accounts' own folders stay: what was kept
    // before belongs to no account anyone can tell.
    void onlyAccountFoldersAreOwned()
    {
        QTemporaryDir root;
        QTemporaryDir elsewhere;
        const QDir dir(root.path());
        QCOMPARE(AccountFolders::of(root.path(), 1042),
                 root.filePath(QStringLiteral("account-1042")));
        // account-x has no number, and account-07 is not how the number 7 is written, so neither
        // counts as an account's folder.
        for (const char *folder : {"account-1042", "account-7", "account-x", "account-07", "sub"})
            QVERIFY(dir.mkpath(QString::fromLatin1(folder) + QStringLiteral("/deeper")));
        // account-9 has a fitting name but is a plain file, so it goes as well.
        for (const char *file : {"outbox.json", ".hidden", "index.json", "vm-7", "account-9"}) {
            QFile f(root.filePath(QString::fromLatin1(file)));
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        QFile target(elsewhere.filePath(QStringLiteral("kept")));
        QVERIFY(target.open(QIODevice::WriteOnly));
        target.close();
        // The name fits, but the entry is a link to a folder elsewhere; it has to be removed
        // itself and not followed.
        QVERIFY(QFile::link(elsewhere.path(), root.filePath(QStringLiteral("account-5"))));

        AccountFolders::removeUnowned(root.path());
        QCOMPARE(
            dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                          QDir::Name),
            (QStringList{QStringLiteral("account-1042"), QStringLiteral("account-7")}));
        QVERIFY(QFileInfo(root.filePath(QStringLiteral("account-7/deeper"))).isDir());
        QVERIFY(QFile::exists(target.fileName())); // a link's target is never touched

        // No folder named: nothing anywhere is deleted (never the working folder).
        const QString working = QDir::currentPath();
        // An empty path can resolve to the working folder, so that is moved to a folder with a
        // file in it: a clean-up that ran there would delete the file and fail the last check.
        QDir::setCurrent(elsewhere.path());
        AccountFolders::removeUnowned(QString());
        // Put back before the check, because a failed check leaves the function at once.
        QDir::setCurrent(working);
        QVERIFY(QFile::exists(target.fileName()));
    }

    // A time three years ahead of the clock is neither refused nor cut to the present.
    void futureSavedAtLoads()
    {
        QTemporaryDir root;
        DiskCache cache(root.path());
        const QDateTime future = QDateTime::currentDateTimeUtc().addYears(3);
        cache.save(QString(QStringLiteral("v")), QStringLiteral("k"), future);
        QCOMPARE(cache.load<QString>(QStringLiteral("k"))->savedAt, future.addMSecs(0));
    }
};

QTEST_GUILESS_MAIN(TestDiskCache)
#include "tst_disk_cache.moc"
