/*
 * Checks the signals UnityLauncherBadge sends on the session bus when its count changes. A Dock
 * object on a second connection subscribes to the launcher-entry Update signal and keeps what it
 * receives; the test then shows four counts, waits for four records and compares them in sending
 * order. The subscription has to be in force before the first count is shown, because the bus does
 * not replay earlier signals.
 */
#include "platform/launcher_badge.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QTest>

// Listens to the launcher-entry signal on the test's private session bus, as a dock does.
class Dock : public QObject
{
    Q_OBJECT
public:
    struct Update {
        QString path, uri;
        QVariantMap properties;
    };
    QList<Update> updates;

public Q_SLOTS:
    // Ignores a signal that does not carry exactly two arguments. A map inside a message arrives
    // still marshalled, hence the qdbus_cast for the second one.
    void update(const QDBusMessage &message)
    {
        const QVariantList arguments = message.arguments();
        if (arguments.size() != 2)
            return;
        updates.append(
            {message.path(), arguments[0].toString(), qdbus_cast<QVariantMap>(arguments[1])});
    }
};

class TestLauncherBadge : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void sendsTheCountAndHidesItAtZero()
    {
        QVERIFY2(QDBusConnection::sessionBus().isConnected(),
                 "the test needs a session bus (dbus-run-session)");
        // The dock has a connection of its own, as another program would.
        QDBusConnection bus =
            QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("dock"));
        Dock dock;
        // The empty service and path match any sender and any object, so the path is recorded and
        // compared later.
        QVERIFY(bus.connect(QString(), QString(),
                            QStringLiteral("com.canonical.Unity.LauncherEntry"),
                            QStringLiteral("Update"), &dock, SLOT(update(QDBusMessage))));
        // A round trip to the bus: the dock's match rule is in place from here on.
        QVERIFY(bus.call(QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                                        QStringLiteral("/org/freedesktop/DBus"),
                                                        QStringLiteral("org.freedesktop.DBus"),
                                                        QStringLiteral("GetId")))
                    .type() == QDBusMessage::ReplyMessage);
        UnityLauncherBadge badge(QStringLiteral("org.example.Phone"));
        badge.show(3);
        badge.show(150);
        badge.show(0);
        // A negative count still sends an update, with the same content as zero: count 0, not
        // visible.
        badge.show(-2);
        QTRY_COMPARE(dock.updates.size(), 4);
        const QList<qint64> counts{3, 150, 0, 0};
        const QList<bool> visible{true, true, false, false};
        for (int i = 0; i < 4; ++i) {
            const auto &update = dock.updates[i];
            QCOMPARE(update.uri, QStringLiteral("application://org.example.Phone.desktop"));
            QVERIFY(update.path.startsWith(QStringLiteral("/com/canonical/unity/launcherentry/")));
            QCOMPARE(update.path, badge.objectPath());
            QCOMPARE(update.properties.value(QStringLiteral("count")).toLongLong(), counts[i]);
            // toLongLong would also accept a 32-bit value, so the type is checked separately: the
            // count must travel as a 64-bit integer.
            QCOMPARE(update.properties.value(QStringLiteral("count")).metaType(),
                     QMetaType::fromType<qint64>());
            QCOMPARE(update.properties.value(QStringLiteral("count-visible")).toBool(), visible[i]);
        }
    }
};

QTEST_GUILESS_MAIN(TestLauncherBadge)
#include "tst_launcher_badge.moc"
