// The desktop session's authority for the audio rig's private system bus: answers the real-time
// service's questions (org.freedesktop.PolicyKit1.Authority.CheckAuthorization) as a desktop's
// polkit does for a user of the active session, for the actions whose names start with the
// prefix given, and refuses every other action. The real-time service then applies its own
// limits, as on a desktop.
//
// Usage: polkit_stand_in <action prefix>, on the bus DBUS_SYSTEM_BUS_ADDRESS names; runs until
// ended.

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QMap>

#include <cstdio>

namespace {

class Authority : public QDBusVirtualObject
{
public:
    explicit Authority(QString prefix) : prefix_(std::move(prefix)) {}

    QString introspect(const QString &) const override { return {}; }

    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        if (message.member() != QLatin1String("CheckAuthorization") ||
            message.arguments().size() < 2)
            return false;
        const QString action = message.arguments().at(1).toString();
        const bool allowed = action.startsWith(prefix_);
        QDBusArgument result;
        result.beginStructure();
        result << allowed << false << QMap<QString, QString>();
        result.endStructure();
        std::fprintf(stderr, "polkit_stand_in: %s %s\n", qPrintable(action),
                     allowed ? "allowed" : "refused");
        connection.send(message.createReply(QVariant::fromValue(result)));
        return true;
    }

private:
    QString prefix_;
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: polkit_stand_in <action prefix>\n");
        return 2;
    }
    Authority authority(QString::fromUtf8(argv[1]));
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected() ||
        !bus.registerVirtualObject(QStringLiteral("/org/freedesktop/PolicyKit1/Authority"),
                                   &authority) ||
        !bus.registerService(QStringLiteral("org.freedesktop.PolicyKit1"))) {
        std::fprintf(stderr, "polkit_stand_in: cannot serve on the system bus\n");
        return 1;
    }
    return app.exec();
}
