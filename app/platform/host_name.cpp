/*
 * Asks the host-name service over D-Bus and falls back to the machine's host name. KeptHostName
 * runs that blocking call on a thread and completes the kept value back on its own thread through
 * a queued call.
 */
#include "host_name.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QMetaObject>
#include <QSysInfo>

namespace HostName {

QString pretty(int timeoutMs)
{
    QDBusConnection bus = QDBusConnection::systemBus();
    if (bus.isConnected()) {
        QDBusMessage get = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.hostname1"),
            QStringLiteral("/org/freedesktop/hostname1"),
            QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
        get << QStringLiteral("org.freedesktop.hostname1") << QStringLiteral("PrettyHostname");
        const QDBusMessage reply = bus.call(get, QDBus::Block, timeoutMs);
        if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
            // Properties.Get wraps its result in a variant, so it is unwrapped before the text is
            // read.
            const QString name =
                reply.arguments().constFirst().value<QDBusVariant>().variant().toString().trimmed();
            if (!name.isEmpty())
                return name;
        }
    }
    return QSysInfo::machineHostName().trimmed();
}

} // namespace HostName

KeptHostName::~KeptHostName()
{
    // The thread uses this object, so it must end first.
    if (m_reader.joinable())
        m_reader.join();
}

QCoro::Task<QString> KeptHostName::name()
{
    // A finished thread stays joinable until joined, so no second read starts while the answer is
    // still queued.
    if (!m_name.isDone() && !m_reader.joinable()) {
        m_reader = std::thread([this] {
            const QString name = HostName::pretty(busTimeoutMs);
            // Queued with this object as the context: dropped when it is gone.
            QMetaObject::invokeMethod(
                this, [this, name] { m_name.complete(name); }, Qt::QueuedConnection);
        });
    }
    const Completion<QString> kept = m_name;
    co_return co_await kept;
}
