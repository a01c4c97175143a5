#include "platform/settings_writer.h"

#include <QFile>
#include <QLockFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

using Values = QList<std::pair<QString, QVariant>>;

// User defaults written on the writer's own thread: the caller never waits for the settings
// file, every settings object of the process on the file reads what was written, and a quit
// right after a write (the writer closed at once) finds it in the file.
class TestSettingsWriter : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    QString path() const { return dir.filePath(QStringLiteral("defaults.conf")); }
    // The file as it is on disk.
    QByteArray onDisk() const
    {
        QFile file(path());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private Q_SLOTS:
    void init()
    {
        QFile::remove(path());
        QVERIFY(dir.isValid());
    }

    void aQuitRightAfterTheWritesLosesNone_data()
    {
        QTest::addColumn<QList<Values>>("writes");
        QTest::addColumn<QByteArrayList>("lines");
        QTest::newRow("one value")
            << QList<Values>{{{QStringLiteral("languagePreference"), QStringLiteral("system")}}}
            << QByteArrayList{"languagePreference=system"};
        QTest::newRow("a registration record")
            << QList<Values>{{{QStringLiteral("devicePayload"), QStringLiteral("Office-3|1.0.12")},
                              {QStringLiteral("devicePayloadAt"), QStringLiteral("stamp")}}}
            << QByteArrayList{"devicePayload=Office-3|1.0.12", "devicePayloadAt=stamp"};
        QTest::newRow("the later write of a key wins")
            << QList<Values>{{{QStringLiteral("languagePreference"), QStringLiteral("fr")}},
                             {{QStringLiteral("lastDialed"), QStringLiteral("204")}},
                             {{QStringLiteral("languagePreference"), QStringLiteral("es")}}}
            << QByteArrayList{"languagePreference=es", "lastDialed=204"};
    }
    void aQuitRightAfterTheWritesLosesNone()
    {
        QFETCH(QList<Values>, writes);
        QFETCH(QByteArrayList, lines);
        {
            QSettings settings(path(), QSettings::IniFormat);
            SettingsWriter writer(settings);
            for (const Values &values : writes)
                writer.write(values);
        }
        const QByteArray file = onDisk();
        for (const QByteArray &line : lines)
            QVERIFY2(file.contains(line + '\n'), file.constData());
        QVERIFY(!file.contains("languagePreference=fr"));
    }

    // Writes held (while the first window is made) reach the file only once released, in the
    // order asked for; closing the writer releases them.
    void heldWritesWaitForTheRelease_data()
    {
        QTest::addColumn<bool>("closeHeld");
        QTest::newRow("released") << false;
        QTest::newRow("closed while held") << true;
    }
    void heldWritesWaitForTheRelease()
    {
        QFETCH(bool, closeHeld);
        QSettings settings(path(), QSettings::IniFormat);
        {
            SettingsWriter writer(settings);
            writer.hold();
            writer.write({{QStringLiteral("languagePreference"), QStringLiteral("fr")}});
            writer.write({{QStringLiteral("languagePreference"), QStringLiteral("en")}});
            writer.waitForWrites();
            QVERIFY(!onDisk().contains("languagePreference"));
            QVERIFY(!settings.contains(QStringLiteral("languagePreference")));
            if (!closeHeld) {
                writer.release();
                writer.waitForWrites();
                QVERIFY(onDisk().contains("languagePreference=en\n"));
                writer.write({{QStringLiteral("lastDialed"), QStringLiteral("204")}});
                writer.waitForWrites();
                QVERIFY(onDisk().contains("lastDialed=204\n"));
            }
        }
        QVERIFY(onDisk().contains("languagePreference=en\n"));
    }

    // Another writer holds the settings file's lock: the write returns at once, the file is
    // written once the lock is free, and the caller's own settings object then reads the value.
    void theCallerNeverWaitsForTheFile()
    {
        QSettings settings(path(), QSettings::IniFormat);
        SettingsWriter writer(settings);
        QLockFile lock(path() + QStringLiteral(".lock"));
        QVERIFY(lock.lock());
        writer.write({{QStringLiteral("devicePayload"), QStringLiteral("Office-3|1.0.12")}});
        QVERIFY(!onDisk().contains("devicePayload"));
        lock.unlock();
        QTRY_VERIFY(onDisk().contains("devicePayload=Office-3|1.0.12\n"));
        QCOMPARE(settings.value(QStringLiteral("devicePayload")).toString(),
                 QStringLiteral("Office-3|1.0.12"));
    }
};

QTEST_GUILESS_MAIN(TestSettingsWriter)
#include "tst_settings_writer.moc"
