#include "platform/host_name.h"

#include <QCoroTask>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QSysInfo>
#include <QTest>

#include <optional>

// The host-name service of the system bus, played on the test's private bus by a connection of
// its own, whose calls are handled on this (the window's) thread: it can answer only while that
// thread turns. Silent, it never answers.
class HostNameService : public QDBusVirtualObject
{
public:
    HostNameService(const QString &address, bool silent)
        : m_bus(QDBusConnection::connectToBus(address, QStringLiteral("hostname-service"))),
          m_silent(silent)
    {}
    ~HostNameService() override
    {
        m_bus.unregisterObject(QStringLiteral("/org/freedesktop/hostname1"));
        m_bus.unregisterService(QStringLiteral("org.freedesktop.hostname1"));
        QDBusConnection::disconnectFromBus(QStringLiteral("hostname-service"));
    }

    bool publish()
    {
        return m_bus.isConnected() &&
               m_bus.registerVirtualObject(QStringLiteral("/org/freedesktop/hostname1"), this) &&
               m_bus.registerService(QStringLiteral("org.freedesktop.hostname1"));
    }

    QString introspect(const QString &) const override { return {}; }
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        if (message.member() != QLatin1String("Get"))
            return false;
        ++asked;
        if (!m_silent)
            connection.send(message.createReply(
                QVariant::fromValue(QDBusVariant(QStringLiteral("  Kitchen Laptop ")))));
        return true;
    }

    int asked = 0;

private:
    QDBusConnection m_bus;
    bool m_silent;
};

class TestHostName : public QObject
{
    Q_OBJECT

    QString address;

    // Waits, with the event loop turning, for the name `kept` gives.
    static QCoro::Task<> fetch(KeptHostName &kept, std::optional<QString> &into)
    {
        into = co_await kept.name();
    }

private Q_SLOTS:
    void initTestCase()
    {
        address = qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
        QVERIFY2(!address.isEmpty(), "the test needs a private bus (dbus-run-session)");
        // The private bus stands for the system bus.
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", address.toUtf8());
        QVERIFY(QDBusConnection::systemBus().isConnected());
    }

    // The name comes from the system bus, read off the window's thread (the service answers on
    // that thread, which therefore turns meanwhile), trimmed, and is kept: the bus is asked once
    // however often the name is needed.
    void theNameIsReadOffTheWindowsThreadOnceAndKept()
    {
        HostNameService service(address, false);
        QVERIFY(service.publish());
        KeptHostName kept;
        QCOMPARE(service.asked, 0); // nothing is read before it is needed
        std::optional<QString> first;
        fetch(kept, first);
        QTRY_VERIFY_WITH_TIMEOUT(first.has_value(), 20000);
        QCOMPARE(*first, QStringLiteral("Kitchen Laptop"));
        std::optional<QString> second;
        fetch(kept, second);
        QTRY_VERIFY(second.has_value());
        QCOMPARE(*second, QStringLiteral("Kitchen Laptop"));
        QCOMPARE(service.asked, 1);
    }

    // A service that never answers holds nothing: the window's thread handles the question while
    // the name is still awaited, and the machine's host name comes once the bus gives up.
    void aSilentServiceLeavesTheWindowTurning()
    {
        HostNameService service(address, true);
        QVERIFY(service.publish());
        KeptHostName kept;
        std::optional<QString> name;
        fetch(kept, name);
        QTRY_COMPARE(service.asked, 1);
        QVERIFY(!name.has_value());
        QTRY_VERIFY_WITH_TIMEOUT(name.has_value(), 20000 + KeptHostName::busTimeoutMs);
        QCOMPARE(*name, QSysInfo::machineHostName().trimmed());
    }
};

QTEST_GUILESS_MAIN(TestHostName)
#include "tst_host_name.moc"
