#pragma once

#include <QDBusConnection>
#include <QDBusContext>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

#include <functional>

// One running program per user. The first launch owns the application's name on the user's
// session bus and answers org.freedesktop.Application there; a later launch hands its links (or
// a plain activation) to it and exits.
//
// Only the user's own session bus counts: a bus reached over TCP is refused (the program then
// runs on its own), and calls from a peer of another user are refused.
class SingleInstance : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Application")

public:
    // `applicationID`: a reverse-DNS name, also the name of the desktop entry.
    explicit SingleInstance(QString applicationID,
                            QDBusConnection bus = QDBusConnection::sessionBus(),
                            QObject *parent = nullptr);

    // Owns the name and serves the interface; false when another instance already owns it or
    // there is no usable session bus.
    bool claim();
    // Gives the links to the running instance (an activation when there are none); true when it
    // answered.
    bool handOver(const QStringList &links);

    // The object path of an application ID: "/" then the ID with "." turned into "/" and "-"
    // into "_".
    static QString objectPath(const QString &applicationID);
    // Whether the bus address names a local transport (a socket file, not TCP).
    static bool localBusAddress(const QString &address);

    // Called on the main thread with each request.
    std::function<void()> onActivate;
    std::function<void(const QStringList &links)> onOpen;

public Q_SLOTS:
    Q_SCRIPTABLE void Activate(const QVariantMap &platformData);
    Q_SCRIPTABLE void Open(const QStringList &uris, const QVariantMap &platformData);
    Q_SCRIPTABLE void ActivateAction(const QString &name, const QVariantList &parameter,
                                     const QVariantMap &platformData);

private:
    bool usableBus() const;
    bool callerIsOwner();

    const QString m_id;
    QDBusConnection m_bus;
};
