// One program per user: the first launch owns the name on the private session bus of this test,
// and a later launch of the real program hands its links over and exits.
#include "config.h"
#include "platform/single_instance.h"

#include <QDBusConnection>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

// The first instance lives in this process, on the test's own session connection. Its rivals are
// either a second connection or real child processes, which reach it through the same bus.
class TestSingleInstance : public QObject
{
    Q_OBJECT

    QString id = QStringLiteral("com.brivane.test.instance");

    // A launch of the real program on a loaded machine can take several seconds.
    static constexpr int launchPatience = 30000;

    // The real program, launched as a second instance with its own home folder.
    static std::unique_ptr<QProcess> launch(const QStringList &arguments, QTemporaryDir &home)
    {
        auto process = std::make_unique<QProcess>();
        // Starting from the test's own environment lets the child inherit the session bus address
        // and so find the first instance. The entries below keep its settings, data and cache
        // inside the temporary folder, and the offscreen platform spares it a display.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache")));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        process->setProcessEnvironment(env);
        // Returns without waiting for the child. The caller must hold on to the returned pointer
        // while the child runs, because destroying a QProcess kills its process.
        process->start(QStringLiteral(BRIVANE_PROGRAM), arguments);
        return process;
    }

private Q_SLOTS:
    void objectPath()
    {
        // Dots become slashes, and the hyphen becomes an underscore because D-Bus object paths do
        // not allow hyphens.
        QCOMPARE(SingleInstance::objectPath(QStringLiteral("com.brivane.soft-phone")),
                 QStringLiteral("/com/brivane/soft_phone"));
    }

    void busAddresses_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("local");
        QTest::newRow("socket file") << "unix:path=/run/user/1000/bus" << true;
        QTest::newRow("abstract socket") << "unix:abstract=/tmp/dbus-x,guid=0123" << true;
        QTest::newRow("tcp") << "tcp:host=127.0.0.1,port=5555" << false;
        QTest::newRow("nonce tcp") << "nonce-tcp:host=127.0.0.1,port=5555" << false;
        // A bus address may list alternatives separated by semicolons; a single one that is not a
        // unix socket makes the whole list not local.
        QTest::newRow("socket then tcp") << "unix:path=/run/bus;tcp:host=10.0.0.1" << false;
        QTest::newRow("empty") << "" << false;
    }
    void busAddresses()
    {
        QFETCH(QString, address);
        QFETCH(bool, local);
        QCOMPARE(SingleInstance::localBusAddress(address), local);
    }

    void secondClaimFails()
    {
        SingleInstance first(id);
        QVERIFY(first.claim());
        // The bus grants a name to a connection, so the rival needs one of its own to count as
        // another program.
        SingleInstance second(id, QDBusConnection::connectToBus(QDBusConnection::SessionBus,
                                                                QStringLiteral("second")));
        QVERIFY(!second.claim());
        QDBusConnection::disconnectFromBus(QStringLiteral("second"));
        // The shared session connection outlives this test, so the object and the name are given
        // back by hand.
        QDBusConnection::sessionBus().unregisterObject(SingleInstance::objectPath(id));
        QDBusConnection::sessionBus().unregisterService(id);
    }

    void tcpBusIsNotUsed()
    {
        const QByteArray saved = qgetenv("DBUS_SESSION_BUS_ADDRESS");
        qputenv("DBUS_SESSION_BUS_ADDRESS", "tcp:host=127.0.0.1,port=1");
        SingleInstance instance(id);
        const bool claimed = instance.claim();
        const bool handed = instance.handOver({QStringLiteral("tel:1")});
        // Restored before the checks, because a failed QVERIFY returns at once and would leave the
        // tcp address in place for the tests that follow.
        qputenv("DBUS_SESSION_BUS_ADDRESS", saved);
        QVERIFY(!claimed);
        QVERIFY(!handed);
    }

    void secondLaunchHandsItsLinksOver()
    {
        // Claims the program's real identifier, not the test one, since that is the name the
        // launched program looks for.
        SingleInstance first(Config::bundleIdentifier());
        QVERIFY(first.claim());
        QList<QStringList> opened;
        int activations = 0;
        first.onOpen = [&](const QStringList &links) { opened << links; };
        first.onActivate = [&] { ++activations; };

        // Declared before the processes and so destroyed after them: the folder exists for as long
        // as they do.
        QTemporaryDir home;
        const QStringList links{QStringLiteral("tel:+1-514-555-0199"),
                                QStringLiteral("redevovavir://pair?code=abcde12345")};
        auto second = launch(links, home);
        QTRY_COMPARE_WITH_TIMEOUT(opened.size(), 1, launchPatience);
        QCOMPARE(opened.first(), links);
        // Handing links over also activates the first instance, once for the whole list.
        QCOMPARE(activations, 1);
        QTRY_COMPARE_WITH_TIMEOUT(second->state(), QProcess::NotRunning, launchPatience);
        // Checked before the exit code, which means nothing after a crash.
        QCOMPARE(second->exitStatus(), QProcess::NormalExit);
        QCOMPARE(second->exitCode(), 0);

        // Without links: an activation only.
        auto third = launch({}, home);
        QTRY_COMPARE_WITH_TIMEOUT(activations, 2, launchPatience);
        QTRY_COMPARE_WITH_TIMEOUT(third->state(), QProcess::NotRunning, launchPatience);
        QCOMPARE(third->exitCode(), 0);
        // A launch without links must not report an empty list, so the count stays at 1.
        QCOMPARE(opened.size(), 1);
    }
};

QTEST_GUILESS_MAIN(TestSingleInstance)
#include "tst_single_instance.moc"
