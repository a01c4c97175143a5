#include "platform/media_module.h"

#include <QCoroTask>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QThreadPool>

namespace {
QCoro::Task<> loadInto(MediaBackend *backend, QString path, std::unique_ptr<AudioClip> &out)
{
    out = co_await MediaModule::loadAudio(backend, std::move(path));
}
} // namespace

// The media module is loaded on first need, from where the build or the installation put it; a
// missing module or one of another build gives no sound, recording or camera, a
// clear line in the log, and no crash.
class TestMediaModule : public QObject
{
    Q_OBJECT

    static bool mapped(const QByteArray &name)
    {
        QFile maps(QStringLiteral("/proc/self/maps"));
        return maps.open(QIODevice::ReadOnly) && maps.readAll().contains(name);
    }

private Q_SLOTS:
    // Loaded at its first need: the module, Qt Multimedia and its sound back end are loaded by a
    // worker and the answer comes on the main thread, later, so that the main thread loads
    // nothing; a missing module answers nothing to play with, and the log says why.
    void loadedOffTheMainThreadAtFirstNeed_data()
    {
        QTest::addColumn<bool>("present");
        QTest::newRow("missing") << false;
        QTest::newRow("the build's") << true;
    }
    void loadedOffTheMainThreadAtFirstNeed()
    {
        QFETCH(bool, present);
        QTemporaryDir empty;
        const QStringList folders{present ? QStringLiteral(BRIVANE_MEDIA_MODULE_DIR)
                                          : empty.path()};
        if (!present)
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("no media module"));
        else
            QVERIFY(!mapped("mediaplugin.so"));
        bool answered = false;
        bool onMainThread = false;
        bool playerPluginsLoaded = false;
        MediaBackend *loaded = nullptr;
        auto load = [&]() -> QCoro::Task<> {
            MediaBackend *backend = co_await MediaModule::loadBackend(folders);
            answered = true;
            onMainThread = QThread::currentThread() == QCoreApplication::instance()->thread();
            loaded = backend;
            // What a player and its sound output are made of (no player is made yet): loaded by
            // the worker.
            playerPluginsLoaded = mapped("libgstplayback.so") && mapped("libgstautodetect.so") &&
                                  mapped("libgstaudioconvert.so") && mapped("libgstapp.so");
        };
        QCoro::Task<> task = load();
        QVERIFY(!answered);
        // A first start of the media back end may read its plugins anew (a fresh home folder).
        QTRY_VERIFY_WITH_TIMEOUT(answered, 40000);
        QVERIFY(onMainThread);
        QCOMPARE(loaded != nullptr, present);
        QCOMPARE(MediaModule::backend(folders), loaded);
        if (present) {
            QVERIFY(mapped("libQt6Multimedia.so"));
            QVERIFY(mapped("mediaplugin.so"));
            QVERIFY(playerPluginsLoaded);
            // Only what a player needs: no camera, no device providers of other kinds.
            QVERIFY(!mapped("libgstvideo4linux2.so"));
        }
    }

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
        std::unique_ptr<AudioClip> clip;
        QCoro::waitFor(
            loadInto(MediaModule::backend(folders), empty.filePath(QStringLiteral("vm-1")), clip));
        QVERIFY(!clip);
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
