#include "desktop_entry.h"

#include "config.h"

#include <QProcess>

namespace DesktopEntry {

QString fileName()
{
    return Config::bundleIdentifier() + QStringLiteral(".desktop");
}

QStringList telHandlerCommand()
{
    return {QStringLiteral("xdg-mime"), QStringLiteral("default"), fileName(),
            QStringLiteral("x-scheme-handler/tel")};
}

void makeDefaultTelHandler()
{
    const QStringList command = telHandlerCommand();
    QProcess::startDetached(command.first(), command.mid(1));
}

} // namespace DesktopEntry
