#include "app_paths.h"
#include "app_runtime.h"
#include "call_presenter.h"
#include "fake_clock.h"
#include "sip_commands.h"
#include "state/app_model.h"
#include "store/account_folders.h"
#include "store/disk_cache.h"
#include "store/keychain_store.h"
#include "stored_secret_items.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QLockFile>
#include <QMutex>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>
#include <QTimer>
#include <QWaitCondition>

#include <functional>

namespace {
// Stores the language another run chose ("de") in the user defaults; true once their file, as
// `onDisk` reads it, has it.
bool languageSetBefore(const std::function<QByteArray()> &onDisk)
{
    {
        QSettings defaults;
        defaults.setValue(QStringLiteral("languagePreference"), QStringLiteral("de"));
    }
    return onDisk().contains("languagePreference=de\n");
}

} // namespace

// The application's own services and state object, built in private folders: the construction
// reads the stored choices and snapshots, and starts nothing.
class TestAppRuntime : public QObject
{
    Q_OBJECT

    QTemporaryDir home;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(home.isValid());
        for (const char *name : {"XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME"})
            qputenv(name, home.filePath(QString::fromLatin1(name)).toUtf8());
        qputenv("XDG_RUNTIME_DIR", home.path().toUtf8());
        QCoreApplication::setOrganizationName(QStringLiteral("brivane-test"));
        QCoreApplication::setApplicationName(QStringLiteral("runtime"));
    }

    void constructionReadsStoredStateAndStartsNothing()
    {
        {
            QSettings defaults;
            defaults.setValue(QStringLiteral("audioOutput"), 4);
            defaults.setValue(QStringLiteral("languagePreference"), QStringLiteral("de"));
        }

        AppRuntime runtime;
        AppModel &model = runtime.model();
        QCOMPARE(model.audio().outputID(), 4);
        QCOMPARE(model.audio().inputID(), 0);
        QCOMPARE(model.settings().preference(), LanguagePreference::System);
        QTRY_COMPARE(QSettings().value(QStringLiteral("languagePreference")).toString(),
                     QStringLiteral("system"));
        QVERIFY(!model.settings().hideNumber());
        QVERIFY(!model.session().signedIn());
        QCOMPARE(model.session().registration(), Registration::Offline);
        QVERIFY(model.call().calls().isEmpty());
    }

    // With a stored session the first window shows the copy of the account the session belongs
    // to, from that account's own folder; what was stored before each account had a folder of its
    // own (here favourites and a profile) belongs to nobody anyone can tell, and is never shown.
    void theStoredSessionShowsItsOwnAccountsCopyOnly_data()
    {
        QTest::addColumn<bool>("accountStored"); // the account of the session is known
        QTest::newRow("the session's account known") << true;
        QTest::newRow("a session of an earlier version") << false;
    }
    void theStoredSessionShowsItsOwnAccountsCopyOnly()
    {
        QFETCH(bool, accountStored);
        const QString snapshots = AppPaths::productFolder() + QStringLiteral("/cache");
        const QDateTime saved = QDateTime::currentDateTimeUtc().addYears(-1);
        AccountProfile julie;
        julie.id = 1042;
        julie.name = QStringLiteral("Julie Tremblay");
        julie.extensionNumber = QStringLiteral("204");
        {
            DiskCache legacy(snapshots);
            legacy.save(QList<QString>{QStringLiteral("999")}, QStringLiteral("favorites"), saved);
            AccountProfile other = julie;
            other.name = QStringLiteral("Someone Else");
            legacy.save(other, QStringLiteral("profile"), saved);
            DiskCache own(AccountFolders::of(snapshots, julie.id));
            own.save(QList<QString>{QStringLiteral("204"), QStringLiteral("310")},
                     QStringLiteral("favorites"), saved);
            own.save(julie, QStringLiteral("profile"), saved);
        }
        auto items = StoredSecretItems::signedIn(accountStored ? julie.id : 0);
        QTemporaryDir secretsFolder;
        {
            AppRuntime runtime(
                nullptr,
                AppRuntime::Service{
                    QUrl(QStringLiteral("https://127.0.0.1:9/api")), {}, nullptr, {}},
                nullptr,
                std::make_unique<KeychainStore>(QStringLiteral("brivane-test"),
                                                secretsFolder.path(), items));
            AppModel &model = runtime.model();
            QCOMPARE(model.session().signedIn(), accountStored);
            if (accountStored)
                QCOMPARE(model.session().profile()->name, julie.name);
            QCOMPARE(model.directory().favorites(),
                     accountStored ? (QSet<QString>{QStringLiteral("204"), QStringLiteral("310")})
                                   : QSet<QString>{});
        }
        // The files of no known account went when the account's folder was opened.
        QCOMPARE(QFile::exists(snapshots + QStringLiteral("/favorites.json")), !accountStored);
        QVERIFY(QFile::exists(AccountFolders::of(snapshots, julie.id) +
                              QStringLiteral("/favorites.json")));
        QDir(snapshots).removeRecursively();
    }

    // What the start stores in the user defaults (here the language preference "system" over a
    // value no longer offered) waits for the first window (here, without one, the first turn of
    // the event loop), then is written off the window's thread: the loop turns on while another
    // writer holds the settings file, and the file has it once that writer is done. A quit right
    // after the start loses nothing either.
    void theStartsWritesLeaveTheWindowsThreadAndSurviveAQuickQuit_data()
    {
        QTest::addColumn<bool>("quitAtOnce");
        QTest::newRow("runs on") << false;
        QTest::newRow("quits at once") << true;
    }
    void theStartsWritesLeaveTheWindowsThreadAndSurviveAQuickQuit()
    {
        QFETCH(bool, quitAtOnce);
        const QString file = QSettings().fileName();
        const auto onDisk = [&file] {
            QFile text(file);
            return text.open(QIODevice::ReadOnly) ? text.readAll() : QByteArray();
        };
        QVERIFY(languageSetBefore(onDisk));
        QLockFile lock(file + QStringLiteral(".lock"));
        QVERIFY(lock.lock());
        {
            AppRuntime runtime;
            QCOMPARE(runtime.model().settings().preference(), LanguagePreference::System);
            if (!quitAtOnce) {
                bool firstFrame = false;
                runtime.afterFirstFrame([&firstFrame] { firstFrame = true; });
                QTRY_VERIFY(firstFrame);
                bool turned = false;
                QTimer::singleShot(0, &runtime.model(), [&turned] { turned = true; });
                QTRY_VERIFY(turned);
            }
            QVERIFY(onDisk().contains("languagePreference=de\n"));
            lock.unlock();
            if (!quitAtOnce)
                QTRY_VERIFY(onDisk().contains("languagePreference=system\n"));
        }
        QVERIFY(onDisk().contains("languagePreference=system\n"));
    }

    // With a stored session the SIP libraries load on a worker from the first window on, and the
    // start's writes to the user defaults wait for them (a worker thread's making would wait for
    // the dynamic loader meanwhile): the file has them once the libraries are in, and a quit
    // while they are still loading loses nothing either.
    void theStartsWritesWaitForTheSipLibrariesAndSurviveAQuitMeanwhile_data()
    {
        QTest::addColumn<bool>("quitWhileLoading");
        QTest::newRow("loaded") << false;
        QTest::newRow("quit while loading") << true;
    }
    void theStartsWritesWaitForTheSipLibrariesAndSurviveAQuitMeanwhile()
    {
        QFETCH(bool, quitWhileLoading);
        const QString file = QSettings().fileName();
        const auto onDisk = [&file] {
            QFile text(file);
            return text.open(QIODevice::ReadOnly) ? text.readAll() : QByteArray();
        };
        QVERIFY(languageSetBefore(onDisk));
        const QString snapshots = AppPaths::productFolder() + QStringLiteral("/cache");
        AccountProfile julie;
        julie.id = 1042;
        julie.name = QStringLiteral("Julie Tremblay");
        DiskCache(AccountFolders::of(snapshots, julie.id))
            .save(julie, QStringLiteral("profile"), QDateTime::currentDateTimeUtc());
        auto items = StoredSecretItems::signedIn(julie.id);
        QTemporaryDir secretsFolder;
        // The libraries' loading, held until the test lets it go.
        struct Loading {
            QMutex lock;
            QWaitCondition changed;
            bool begun = false;
            bool letGo = false;
        };
        auto loading = std::make_shared<Loading>();
        const auto letGo = [loading] {
            QMutexLocker locker(&loading->lock);
            loading->letGo = true;
            loading->changed.wakeAll();
        };
        AppRuntime::Service service{QUrl(QStringLiteral("https://127.0.0.1:9/api")),
                                    {},
                                    nullptr,
                                    [](SipEvents &) { return std::unique_ptr<SipCommands>(); },
                                    [loading] {
                                        QMutexLocker locker(&loading->lock);
                                        loading->begun = true;
                                        loading->changed.wakeAll();
                                        while (!loading->letGo)
                                            loading->changed.wait(&loading->lock);
                                    }};
        {
            AppRuntime runtime(nullptr, service, nullptr,
                               std::make_unique<KeychainStore>(QStringLiteral("brivane-test"),
                                                               secretsFolder.path(), items));
            QVERIFY(runtime.model().session().signedIn());
            QCOMPARE(runtime.model().settings().preference(), LanguagePreference::System);
            bool firstFrame = false;
            runtime.afterFirstFrame([&firstFrame] { firstFrame = true; });
            QTRY_VERIFY(firstFrame);
            {
                // Begun on the worker.
                const QDeadlineTimer bound(60000);
                QMutexLocker locker(&loading->lock);
                while (!loading->begun && loading->changed.wait(&loading->lock, bound)) {
                }
                QVERIFY(loading->begun);
            }
            // The loop turns on, and the writes wait.
            bool turned = false;
            QTimer::singleShot(0, &runtime.model(), [&turned] { turned = true; });
            QTRY_VERIFY(turned);
            // Many times the time a write takes, and none lands while the libraries load.
            QVERIFY(!QTest::qWaitFor(
                [&] { return onDisk().contains("languagePreference=system\n"); }, 1000));
            QVERIFY(onDisk().contains("languagePreference=de\n"));
            if (!quitWhileLoading) {
                letGo();
                QTRY_VERIFY(onDisk().contains("languagePreference=system\n"));
            }
        }
        QVERIFY(onDisk().contains("languagePreference=system\n"));
        letGo();
        QVERIFY(QThreadPool::globalInstance()->waitForDone(60000));
        QCoreApplication::sendPostedEvents();
        QDir(snapshots).removeRecursively();
    }

    // Nothing of the media module is loaded at start, not even once the first window is up and
    // the start's workers are done: a missing module is not looked for, and sound is not said to
    // be unavailable (the ringtone is the engine's).
    void nothingOfTheMediaModuleIsLoadedAtStart()
    {
        AppRuntime::Service service{
            QUrl(QStringLiteral("https://127.0.0.1:9/api")), {}, nullptr, {}};
        AppRuntime runtime(nullptr, service);
        bool firstFrame = false;
        runtime.afterFirstFrame([&firstFrame] { firstFrame = true; });
        QTRY_VERIFY(firstFrame);
        bool turned = false;
        QTimer::singleShot(0, &runtime.model(), [&turned] { turned = true; });
        QTRY_VERIFY(turned);
        QVERIFY(QThreadPool::globalInstance()->waitForDone(60000));
        QCoreApplication::sendPostedEvents();
        QVERIFY(!runtime.model().audio().soundUnavailable());
        QFile maps(QStringLiteral("/proc/self/maps"));
        QVERIFY(maps.open(QIODevice::ReadOnly));
        const QByteArray mapped = maps.readAll();
        QVERIFY(!mapped.contains("libQt6Multimedia"));
        QVERIFY(!mapped.contains("libgstreamer"));
    }

    // Once the first window is up the call window is made, hidden, once, in a turn of its own,
    // so that the first ring only shows it.
    void theCallWindowIsMadeOnceAfterTheFirstWindow()
    {
        struct Presenter final : CallPresenter {
            int prepared = 0;
            void present() override {}
            void hide() override {}
            void prepare() override { ++prepared; }
        } presenter;
        AppRuntime::Service service{
            QUrl(QStringLiteral("https://127.0.0.1:9/api")), {}, nullptr, {}};
        AppRuntime runtime(&presenter, service);
        QCOMPARE(presenter.prepared, 0);
        QTRY_COMPARE(presenter.prepared, 1);
        bool turned = false;
        QTimer::singleShot(0, &runtime.model(), [&turned] { turned = true; });
        QTRY_VERIFY(turned);
        QCOMPARE(presenter.prepared, 1);
    }

    // Another service's clock is the one of the state object's time rules; else the system's.
    void serviceClockReachesTheStateObject()
    {
        FakeClock clock;
        {
            AppRuntime runtime(
                nullptr, AppRuntime::Service{
                             QUrl(QStringLiteral("https://127.0.0.1:9/api")), {}, &clock, {}});
            QCOMPARE(&runtime.model().clock(), &clock);
            QCOMPARE(runtime.model().clock().now(), clock.now());
        }
        AppRuntime runtime;
        QCOMPARE(&runtime.model().clock(), static_cast<Clock *>(&SystemClock::shared()));
    }

    // Qt's own dialogs and buttons speak the program's language, and follow it when it changes.
    void qtTextsFollowTheLanguage()
    {
        const auto cancel = [] { return QCoreApplication::translate("QPlatformTheme", "Cancel"); };
        AppRuntime runtime;
        AppModel &model = runtime.model();
        model.settings().setPreference(LanguagePreference::Fr);
        model.applyLanguage();
        QCOMPARE(model.settings().language(), QStringLiteral("fr"));
        QCOMPARE(cancel(), QStringLiteral("Annuler"));
        model.settings().setPreference(LanguagePreference::Es);
        model.applyLanguage();
        QCOMPARE(cancel(), QStringLiteral("Cancelar"));
        model.settings().setPreference(LanguagePreference::En);
        model.applyLanguage();
        QCOMPARE(cancel(), QStringLiteral("Cancel"));
    }
};

QTEST_GUILESS_MAIN(TestAppRuntime)
#include "tst_app_runtime.moc"
