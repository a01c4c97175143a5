#pragma once

#include <QDBusConnection>
#include <QString>

// The unread count on the program's launcher entry (dock, task bar).
class LauncherBadge
{
public:
    virtual ~LauncherBadge() = default;
    // Shows the count when it is 1 or more; hides the badge for 0 or less.
    virtual void show(qint64 count) = 0;
};

// The badge through the launcher-entry signal that docks and task bars listen to
// (com.canonical.Unity.LauncherEntry "Update" on the session bus), for the program's desktop
// entry. Every call sends the signal, 0 included: a dock that missed the last count (it started
// later, or the count fell to 0) is told the current one. Never blocks.
class UnityLauncherBadge final : public LauncherBadge
{
public:
    // `desktopID`: the desktop entry's name without ".desktop".
    explicit UnityLauncherBadge(QString desktopID,
                                QDBusConnection bus = QDBusConnection::sessionBus());

    void show(qint64 count) override;

    // "application://<desktop id>.desktop"
    QString appURI() const;
    // The object path the signal is sent from.
    QString objectPath() const;

private:
    QString m_desktopID;
    QDBusConnection m_bus;
};
