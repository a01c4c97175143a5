/*
 * Runs the app model's local wipe against a disk snapshot cache, a media cache and a REST client,
 * each given something to lose first. StoreLocalData joins the three and reports through a
 * callback, and the model reaches it through its services. The files and the badge callback are
 * checked as soon as the wipe returns, while the client's session goes only once posted events are
 * delivered.
 */
#include "api/api_client.h"
#include "app_harness.h"
#include "state/store_local_data.h"
#include "store/disk_cache.h"
#include "store/media_cache.h"

#include <QTemporaryDir>
#include <QTest>

// The local wipe over the real snapshot cache, media cache and REST client.
class TestAppModelWipeStores : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void wipeEmptiesTheStoresAndForgetsTheSession()
    {
        QTemporaryDir dir;
        DiskCache cache(dir.filePath(QStringLiteral("cache")));
        MediaCache media(dir.filePath(QStringLiteral("media")), 1 << 20);
        MemoryTokenStore tokens;
        APIClient client(
            QUrl(QStringLiteral("https://pbx.invalid/api/mobile/v1")), 20, 60, &tokens,
            [] { return QStringLiteral("fr"); }, nullptr);
        client.setTokens(QStringLiteral("access"), QStringLiteral("refresh"), 3600);
        const QDateTime now = QDateTime::currentDateTimeUtc();
        cache.save(QString(QStringLiteral("Ann")), QStringLiteral("profile"), now);
        // Taken before the wipe, so that the file itself can be looked for afterwards, apart from
        // what load() answers.
        const QString profile = cache.fileName(QStringLiteral("profile"));
        QVERIFY(QFile::exists(profile));
        const auto file = media.store(QByteArray("audio"), QStringLiteral("vm-1"), now);
        QVERIFY(file);
        // Declared before the callback that captures it by reference, so it outlives that
        // callback.
        int badges = 0;
        StoreLocalData data(nullptr, &client, &cache, &media, dir.filePath(QStringLiteral("cache")),
                            dir.filePath(QStringLiteral("media")), [&badges] { ++badges; });

        AppHarness h;
        AppServices services;
        services.sip = &h.sip;
        services.clock = &h.clock;
        services.defaults = &h.defaults;
        services.localData = &data;
        services.preferredLanguages = [] { return QStringList{QStringLiteral("fr-CA")}; };
        AppModel model(services);
        seed(model).setSignedIn(true);
        seed(model).wipeLocal(std::nullopt);

        QVERIFY(!cache.load<QString>(QStringLiteral("profile")));
        QVERIFY(!QFile::exists(profile));
        QVERIFY(!media.file(QStringLiteral("vm-1")));
        QVERIFY(!QFile::exists(*file));
        QCOMPARE(badges, 1);
        QVERIFY(client.hasSession()); // forgotten later, on the main thread
        // Delivers the queued work by hand, since no event loop runs here; without it the session
        // would still be held.
        QCoreApplication::sendPostedEvents();
        QVERIFY(!client.hasSession());
        QCOMPARE(tokens.peek(), std::nullopt);
    }
};

QTEST_GUILESS_MAIN(TestAppModelWipeStores)
#include "tst_app_model_wipe_stores.moc"
