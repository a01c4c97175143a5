#include "app_paths.h"
#include "app_runtime.h"
#include "sip/sip_commands.h"
#include "state/app_model.h"
#include "store/account_folders.h"
#include "store/disk_cache.h"
#include "store/keychain_store.h"

#include <QGuiApplication>
#include <QMutex>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>

#include <atomic>
#include <memory>

namespace {
// A Secret Service holding these items.
class StoredItems final : public SecretItems
{
public:
    QHash<QString, QString> items;
    std::optional<QString> lookUp(const QString &, const QString &key) override
    {
        QMutexLocker locker(&m_lock);
        const auto it = items.constFind(key);
        return it == items.cend() ? std::nullopt : std::optional<QString>(*it);
    }
    std::optional<QHash<QString, QString>> lookUpAll(const QString &) override
    {
        QMutexLocker locker(&m_lock);
        return items;
    }
    void store(const QString &, const QString &key, const QString &value) override
    {
        QMutexLocker locker(&m_lock);
        items.insert(key, value);
    }
    void clear(const QString &, const QString &key) override
    {
        QMutexLocker locker(&m_lock);
        items.remove(key);
    }

private:
    QMutex m_lock;
};
} // namespace

// The start of a stored session with its window, as the program makes it.
class TestAppRuntimeStart : public QObject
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
        QCoreApplication::setApplicationName(QStringLiteral("runtime-start"));
    }

    // The SIP stack's libraries start loading on a worker as the runtime is made, while the
    // window is made and drawn: the registration does not wait for the first frame before their
    // loading (most of its time) begins. Without one, they would start only with the first frame
    // (here a window not exposed yet, whose first frame comes after a second at most).
    void theSipLibrariesLoadBesideTheFirstWindow()
    {
        AccountProfile julie;
        julie.id = 1042;
        julie.name = QStringLiteral("Julie Tremblay");
        julie.extensionNumber = QStringLiteral("204");
        DiskCache(
            AccountFolders::of(AppPaths::productFolder() + QStringLiteral("/cache"), julie.id))
            .save(julie, QStringLiteral("profile"), QDateTime::currentDateTimeUtc());
        auto items = std::make_shared<StoredItems>();
        items->items = {
            {QStringLiteral("access_token"), QStringLiteral("A1")},
            {QStringLiteral("refresh_token"), QStringLiteral("R1")},
            {QStringLiteral("access_expires_at"),
             KeychainTokenStore::expiryText(QDateTime::currentDateTimeUtc().addSecs(3600))},
            {QStringLiteral("account_id"), QStringLiteral("1042")}};
        QTemporaryDir secretsFolder;
        // Set on the worker, which may outlive this test's frame.
        const auto loaded = std::make_shared<std::atomic<bool>>(false);
        AppRuntime::Service service{QUrl(QStringLiteral("https://127.0.0.1:9/api")),
                                    {},
                                    nullptr,
                                    [](SipEvents &) { return std::unique_ptr<SipCommands>(); },
                                    [loaded] { *loaded = true; }};
        AppRuntime runtime(nullptr, service, nullptr,
                           std::make_unique<KeychainStore>(QStringLiteral("brivane-test"),
                                                           secretsFolder.path(), items));
        QVERIFY(runtime.model().session().signedIn());
        QWindow window;
        window.resize(320, 240);
        runtime.setMainWindow(&window);
        bool firstFrame = false;
        runtime.afterFirstFrame([&firstFrame] { firstFrame = true; });
        QTRY_VERIFY(*loaded || firstFrame);
        QVERIFY2(!firstFrame, "the libraries' loading waited for the first frame");
        window.show();
        QTRY_VERIFY(firstFrame);
    }
};

QTEST_MAIN(TestAppRuntimeStart)
#include "tst_runtime_start.moc"
