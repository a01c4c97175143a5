// A stored session's start: the service's first requests wait for the SIP libraries' load without
// holding the window's thread. Their making of threads (Qt's proxy lookup, its HTTP thread) would
// wait for the dynamic loader while that load holds it, and the window's thread with them. A
// process of its own: Qt's first proxy lookup is made once per process.
#include "app_delegate.h"
#include "app_paths.h"
#include "app_runtime.h"
#include "sip_commands.h"
#include "state/app_model.h"
#include "store/account_folders.h"
#include "store/disk_cache.h"
#include "store/keychain_store.h"
#include "stored_secret_items.h"
#include "util/clock.h"

#include <QDateTime>
#include <QDir>
#include <QNetworkProxy>
#include <QScopeGuard>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

class TestFirstRequests : public QObject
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
        QCoreApplication::setApplicationName(QStringLiteral("first-requests"));
    }

    // The SIP stack's loading is a test library that holds the dynamic loader until the test
    // lets it go: as its constructor runs, or as it is relocated, when the loader also holds the
    // lock that the making of a thread needs.
    void theFirstRequestsLeaveTheWindowsThreadFreeWhileTheSipLibrariesLoad_data()
    {
        QTest::addColumn<QString>("library");
        QTest::addColumn<bool>("relocation");
        QTest::newRow("held as its constructor runs")
            << QStringLiteral(BRIVANE_LOADER_HOLD) << false;
        QTest::newRow("held as it is relocated")
            << QStringLiteral(BRIVANE_LOADER_HOLD_RELOCATION) << true;
    }
    void theFirstRequestsLeaveTheWindowsThreadFreeWhileTheSipLibrariesLoad()
    {
        QFETCH(QString, library);
        QFETCH(bool, relocation);
        const QString snapshots = AppPaths::productFolder() + QStringLiteral("/cache");
        AccountProfile julie;
        julie.id = 1042;
        julie.name = QStringLiteral("Julie Tremblay");
        DiskCache(AccountFolders::of(snapshots, julie.id))
            .save(julie, QStringLiteral("profile"), QDateTime::currentDateTimeUtc());
        auto items = StoredSecretItems::signedIn(julie.id);
        QTemporaryDir secretsFolder;

        int entered[2];
        int release[2];
        QCOMPARE(::pipe(entered), 0);
        QCOMPARE(::pipe(release), 0);
        qputenv("BRIVANE_LOADER_HOLD_ENTERED", QByteArray::number(entered[1]));
        qputenv("BRIVANE_LOADER_HOLD_RELEASE", QByteArray::number(release[0]));
        // The relocated one cannot read the environment: its descriptors are fixed.
        if (relocation) {
            QCOMPARE(::dup2(release[0], 500), 500);
            QCOMPARE(::dup2(entered[1], 501), 501);
        }
        const auto letGo = [&release] {
            const char byte = 1;
            return ::write(release[1], &byte, 1) == 1;
        };
        std::atomic<void *> held = nullptr;
        // The service, at an address that is not a loopback one (Qt asks no proxy for those)
        // but reaches this machine: its connections are counted, nothing more.
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::AnyIPv4));
        int connections = 0;
        connect(&server, &QTcpServer::newConnection, &server, [&] {
            while (QTcpSocket *socket = server.nextPendingConnection()) {
                ++connections;
                socket->setParent(&server);
            }
        });
        const QUrl serviceURL(QStringLiteral("https://0.0.0.0:%1/api").arg(server.serverPort()));
        AppRuntime::Service service{
            serviceURL,
            {},
            nullptr,
            [](SipEvents &) { return std::unique_ptr<SipCommands>(); },
            [&held, library] { held = ::dlopen(library.toLocal8Bit().constData(), RTLD_NOW); }};
        bool waited = false;
        // Should this thread wait for the loader, it is let go after a while once armed, so that
        // the test fails rather than hangs. Made first: making a thread waits while the loader is
        // held as a library is relocated.
        std::mutex lock;
        std::condition_variable changed;
        bool armed = false;
        bool done = false;
        std::thread watchdog([&] {
            std::unique_lock<std::mutex> locker(lock);
            changed.wait(locker, [&] { return armed || done; });
            if (!changed.wait_for(locker, std::chrono::seconds(20), [&done] { return done; })) {
                waited = true;
                letGo();
            }
        });
        const auto stopWatchdog = [&] {
            {
                std::lock_guard<std::mutex> locker(lock);
                done = true;
            }
            changed.notify_all();
            if (watchdog.joinable())
                watchdog.join();
        };
        const auto stopped = qScopeGuard(stopWatchdog);
        {
            AppRuntime runtime(nullptr, service, nullptr,
                               std::make_unique<KeychainStore>(QStringLiteral("brivane-test"),
                                                               secretsFolder.path(), items));
            QVERIFY(runtime.model().session().signedIn());
            // As the program starts its work.
            AppDelegate delegate(runtime.model(), runtime.commands(), SystemClock::shared());
            bool firstFrame = false;
            runtime.afterFirstFrame([&firstFrame, &delegate] {
                firstFrame = true;
                delegate.didFinishLaunching();
            });
            QTRY_VERIFY(firstFrame);
            char byte = 0;
            QCOMPARE(::read(entered[0], &byte, 1), ssize_t(1)); // the loader is held from here on

            {
                std::lock_guard<std::mutex> locker(lock);
                armed = true;
            }
            changed.notify_all();
            // The session's first requests are made from the first frame on; this thread keeps
            // turning meanwhile.
            int rounds = 0;
            std::function<void()> again = [&] {
                if (++rounds < 20)
                    QTimer::singleShot(1, again);
            };
            QTimer::singleShot(0, again);
            QTRY_VERIFY_WITH_TIMEOUT(rounds == 20, 60000);
            stopWatchdog();
            if (!waited)
                QVERIFY(letGo());
            QTRY_VERIFY_WITH_TIMEOUT(held.load() != nullptr, 60000);
            // Once the libraries are in, the requests go.
            QTRY_VERIFY_WITH_TIMEOUT(connections > 0, 60000);
        }
        for (int fd : {entered[0], entered[1], release[0], release[1]})
            ::close(fd);
        QDir(snapshots).removeRecursively();
        QVERIFY2(!waited, "the window's thread waited for the SIP libraries' load");
    }
};

QTEST_GUILESS_MAIN(TestFirstRequests)
#include "tst_first_requests.moc"
