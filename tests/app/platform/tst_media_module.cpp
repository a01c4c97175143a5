#include "platform/media_module.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

// The media module is loaded on first need, from where the build or the installation put it; a
// missing module or one of another build gives no camera, a clear line in the log, and no crash.
class TestMediaModule : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void theModuleIsLookedForWhereTheBuildOrInstallationPutIt_data()
    {
        const QString build = QStringLiteral(BRIVANE_PROGRAM_DIR);
        const QString installed = QStringLiteral(BRIVANE_INSTALLED_MODULE_DIR);
        QTest::addColumn<QString>("programFolder");
        QTest::addColumn<QStringList>("folders");
        QTest::newRow("the build's program") << build << QStringList{build};
        QTest::newRow("the build's program, by another path")
            << build + QStringLiteral("/../app") << QStringList{build};
        QTest::newRow("installed") << QStringLiteral("/usr/bin") << QStringList{installed};
        QTest::newRow("a copy elsewhere") << QStringLiteral("/tmp/x/bin") << QStringList{installed};
    }
    void theModuleIsLookedForWhereTheBuildOrInstallationPutIt()
    {
        QFETCH(QString, programFolder);
        QFETCH(QStringList, folders);
        QCOMPARE(MediaModule::folders(programFolder), folders);
    }

    // Missing, or of another build (which would end this process if anything of it ran): no
    // backend, the reason in the log once, and the program's uses of it give nothing.
    void aMissingOrStaleModuleGivesNothing_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("reason");
        QTest::newRow("missing") << QString() << "no media module \\(brivane-media.so\\) in ";
        QTest::newRow("another version")
            << "old_version"
            << "media module \\S+ is version 0.9.0\\+stale, this program needs ";
        QTest::newRow("no version") << "unversioned"
                                    << "media module \\S+ names no version, this program needs ";
    }
    void aMissingOrStaleModuleGivesNothing()
    {
        QFETCH(QString, folder);
        QFETCH(QString, reason);
        QTemporaryDir empty;
        const QStringList folders{folder.isEmpty()
                                      ? empty.path()
                                      : QStringLiteral(BRIVANE_STALE_MEDIA_MODULES "/") + folder};
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(reason));
        QCOMPARE(MediaModule::backend(folders), nullptr);
        // Asked again: the same answer, without another line in the log (an unexpected one fails).
        QCOMPARE(MediaModule::backend(folders), nullptr);
    }

    // The build's module: loaded once, at the first question.
    void theBuildsModuleIsLoadedOnce()
    {
        MediaBackend *media = MediaModule::backend({QStringLiteral(BRIVANE_MEDIA_MODULE_DIR)});
        QVERIFY(media);
        QCOMPARE(MediaModule::backend({QStringLiteral(BRIVANE_MEDIA_MODULE_DIR)}), media);
    }
};

QTEST_MAIN(TestMediaModule)
#include "tst_media_module.moc"
