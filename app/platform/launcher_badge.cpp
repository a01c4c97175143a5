#include "launcher_badge.h"

#include <QDBusMessage>
#include <QVariantMap>

UnityLauncherBadge::UnityLauncherBadge(QString desktopID, QDBusConnection bus)
    : m_desktopID(std::move(desktopID)), m_bus(std::move(bus))
{}

QString UnityLauncherBadge::appURI() const
{
    return QStringLiteral("application://") + m_desktopID + QStringLiteral(".desktop");
}

QString UnityLauncherBadge::objectPath() const
{
    // The path docks expect: a fixed prefix and a number made from the entry's address (the
    // listeners read the address from the signal, the path only has to be valid and stable).
    quint32 hash = 5381;
    for (const char c : appURI().toUtf8())
        hash = hash * 33 + quint8(c);
    return QStringLiteral("/com/canonical/unity/launcherentry/") + QString::number(hash);
}

void UnityLauncherBadge::show(qint64 count)
{
    QDBusMessage signal = QDBusMessage::createSignal(
        objectPath(), QStringLiteral("com.canonical.Unity.LauncherEntry"),
        QStringLiteral("Update"));
    const bool visible = count > 0;
    QVariantMap properties;
    properties.insert(QStringLiteral("count"), qint64(visible ? count : 0));
    properties.insert(QStringLiteral("count-visible"), visible);
    signal << appURI() << properties;
    m_bus.send(signal);
}
