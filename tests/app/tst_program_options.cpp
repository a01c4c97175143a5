// The program's information options, run as a user runs them in a terminal without a display:
// they print their text and end at once, and leave nothing behind.
#include "config.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

class TestProgramOptions : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void printsAndEndsWithoutADisplay_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("expected"); // the first line of what it prints
        const QString version = QStringLiteral("%1 %2").arg(
            QString::fromUtf8(Config::productName), QString::fromUtf8(Config::marketingVersion));
        QTest::newRow("version") << QStringList{"--version"} << "fr_CA.UTF-8" << version;
        QTest::newRow("version after a link")
            << QStringList{"tel:5145550100", "--version"} << "fr_CA.UTF-8" << version;
        QTest::newRow("help, French") << QStringList{"--help"} << "fr_CA.UTF-8"
                                      << "Utilisation : brivane [LIEN]...";
        QTest::newRow("help, English") << QStringList{"--help"} << "en_US.UTF-8"
                                       << "Usage: brivane [LINK]...";
        QTest::newRow("short help, Spanish") << QStringList{"-h"} << "es_ES.UTF-8"
                                             << "Uso: brivane [ENLACE]...";
        QTest::newRow("help, other language") << QStringList{"--help"} << "de_DE.UTF-8"
                                              << "Utilisation : brivane [LIEN]...";
    }
    void printsAndEndsWithoutADisplay()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, locale);
        QFETCH(QString, expected);
        QTemporaryDir home;
        QTemporaryDir temporary;
        QVERIFY(home.isValid() && temporary.isValid());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char *name :
             {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_RUNTIME_DIR",
              "DBUS_SESSION_BUS_ADDRESS", "LANGUAGE", "LC_MESSAGES", "XDG_CONFIG_HOME",
              "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"})
            env.remove(QString::fromLatin1(name));
        env.insert(QStringLiteral("LC_ALL"), locale);
        env.insert(QStringLiteral("LANG"), locale);
        env.insert(QStringLiteral("HOME"), home.path());
        env.insert(QStringLiteral("TMPDIR"), temporary.path());
        QProcess program;
        program.setProcessEnvironment(env);
        program.start(QStringLiteral(BRIVANE_PROGRAM), arguments);
        QVERIFY(program.waitForFinished(60000));
        const QString out = QString::fromUtf8(program.readAllStandardOutput());
        const QString errors = QString::fromUtf8(program.readAllStandardError());
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QVERIFY2(program.exitCode() == 0, qPrintable(errors));
        QCOMPARE(errors, QString());
        QVERIFY(out.endsWith(u'\n'));
        const QStringList lines = out.split(u'\n');
        QCOMPARE(lines.first(), expected);
        if (arguments.contains(QStringLiteral("--version")))
            QCOMPARE(lines.size(), 2);
        else
            QVERIFY2(out.contains(QStringLiteral("--version")) &&
                         out.contains(QStringLiteral("tel:")),
                     qPrintable(out));
        // Nothing written: no settings, data or runtime folder.
        const auto left = [](const QTemporaryDir &dir) {
            return QDir(dir.path())
                .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        };
        QCOMPARE(left(home), QStringList());
        QCOMPARE(left(temporary), QStringList());
    }

    // What the program loads as it starts, before its first window, is what that window needs:
    // the libraries of features used later are loaded when first used, off the window's thread.
    void startsWithoutTheLibrariesOfLaterFeatures_data()
    {
        QTest::addColumn<QString>("library"); // the start of its file name
        QTest::newRow("Secret Service client") << "libsecret-1.so";
        QTest::newRow("GIO, which it needs") << "libgio-2.0.so";
        QTest::newRow("old secrets file's reader") << "libplist-2.0.so";
    }
    void startsWithoutTheLibrariesOfLaterFeatures()
    {
        QFETCH(QString, library);
        // The dynamic loader lists every library the program maps as it starts, then ends.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("LD_TRACE_LOADED_OBJECTS"), QStringLiteral("1"));
        QProcess program;
        program.setProcessEnvironment(env);
        program.start(QStringLiteral(BRIVANE_PROGRAM), {});
        QVERIFY(program.waitForFinished(60000));
        QCOMPARE(program.exitCode(), 0);
        const QString listed = QString::fromUtf8(program.readAllStandardOutput());
        QVERIFY2(listed.contains(QStringLiteral("libQt6Widgets.so")), qPrintable(listed));
        QVERIFY2(!listed.contains(library), qPrintable(listed));
    }
};

QTEST_GUILESS_MAIN(TestProgramOptions)
#include "tst_program_options.moc"
