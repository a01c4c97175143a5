/*
 * Keeps one running instance per session bus by owning a D-Bus name. The process whose `claim`
 * succeeds exports this object; another can pass its links on with `handOver`, which calls
 * Activate or Open on the owner. Those slots check the caller's user before they run the handlers.
 */
#include "single_instance.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QProcessEnvironment>

#include <unistd.h>

namespace {
const QString interfaceName = QStringLiteral("org.freedesktop.Application");
constexpr int handOverTimeoutMs = 5000;
} // namespace

SingleInstance::SingleInstance(QString applicationID, QDBusConnection bus, QObject *parent)
    : QObject(parent), m_id(std::move(applicationID)), m_bus(std::move(bus))
{}

// "com.example.my-app" becomes "/com/example/my_app": a hyphen is not allowed in an object path.
QString SingleInstance::objectPath(const QString &applicationID)
{
    QString path = QLatin1Char('/') + applicationID;
    path.replace(QLatin1Char('.'), QLatin1Char('/'));
    path.replace(QLatin1Char('-'), QLatin1Char('_'));
    return path;
}

// "unix:path=/run/a;tcp:host=b" is refused at its second entry, whose transport is "tcp".
bool SingleInstance::localBusAddress(const QString &address)
{
    if (address.isEmpty())
        return false;
    // Several addresses may be listed; every one must be a local socket.
    for (const QString &entry : address.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QString transport = entry.section(QLatin1Char(':'), 0, 0);
        if (transport != QLatin1String("unix"))
            return false;
    }
    return true;
}

bool SingleInstance::usableBus() const
{
    if (!m_bus.isConnected())
        return false;
    // The session bus as this process reached it (the variable Qt reads for it).
    const QString address =
        QProcessEnvironment::systemEnvironment().value(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    // An unset variable is accepted, as the connection already stands and there is no address to
    // judge.
    if (!address.isEmpty() && !localBusAddress(address))
        return false;
    return true;
}

// False covers a name already taken as well as an unusable bus, so by itself it does not prove
// that another instance runs.
bool SingleInstance::claim()
{
    if (!usableBus())
        return false;
    QDBusConnectionInterface *bus = m_bus.interface();
    if (!bus)
        return false;
    // Without queueing, a taken name is answered at once; a queued process could become the owner
    // later, unnoticed.
    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply =
        bus->registerService(m_id, QDBusConnectionInterface::DontQueueService,
                             QDBusConnectionInterface::DontAllowReplacement);
    if (!reply.isValid() || reply.value() != QDBusConnectionInterface::ServiceRegistered)
        return false;
    if (!m_bus.registerObject(objectPath(m_id), interfaceName, this,
                              QDBusConnection::ExportScriptableSlots)) {
        // The name is given back, or later processes would hand their links to an owner with no
        // object to answer them.
        bus->unregisterService(m_id);
        return false;
    }
    return true;
}

bool SingleInstance::handOver(const QStringList &links)
{
    if (!usableBus())
        return false;
    QDBusMessage call;
    if (links.isEmpty()) {
        call = QDBusMessage::createMethodCall(m_id, objectPath(m_id), interfaceName,
                                              QStringLiteral("Activate"));
        // The empty map still has to be sent: it is part of the method's signature.
        call << QVariantMap();
    } else {
        call = QDBusMessage::createMethodCall(m_id, objectPath(m_id), interfaceName,
                                              QStringLiteral("Open"));
        call << links << QVariantMap();
    }
    // Blocks for up to five seconds. An error reply, such as the refusal in `callerIsOwner`, and a
    // timeout both give false.
    const QDBusMessage reply = m_bus.call(call, QDBus::Block, handOverTimeoutMs);
    return reply.type() == QDBusMessage::ReplyMessage;
}

bool SingleInstance::callerIsOwner()
{
    // A direct call from within the process has no D-Bus message to take a sender from.
    if (!calledFromDBus())
        return true;
    QDBusConnectionInterface *bus = connection().interface();
    if (!bus)
        return false;
    const QDBusReply<uint> uid = bus->serviceUid(message().service());
    if (uid.isValid() && uid.value() == uint(::getuid()))
        return true;
    // This replaces the normal reply, so the caller sees an error instead of an apparent success.
    sendErrorReply(QDBusError::AccessDenied, QStringLiteral("Not the owner of this program"));
    return false;
}

void SingleInstance::Activate(const QVariantMap &platformData)
{
    Q_UNUSED(platformData);
    if (!callerIsOwner())
        return;
    if (onActivate)
        onActivate();
}

void SingleInstance::Open(const QStringList &uris, const QVariantMap &platformData)
{
    Q_UNUSED(platformData);
    if (!callerIsOwner())
        return;
    // Activation comes first and happens even when the list of links is empty.
    if (onActivate)
        onActivate();
    if (onOpen && !uris.isEmpty())
        onOpen(uris);
}

void SingleInstance::ActivateAction(const QString &name, const QVariantList &parameter,
                                    const QVariantMap &platformData)
{
    Q_UNUSED(name);
    Q_UNUSED(parameter);
    // Named actions are treated as a plain activation, and the caller check in `Activate` still
    // applies, as it runs within the same D-Bus call.
    Activate(platformData);
}
