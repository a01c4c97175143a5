#include "system_settings.h"

#include <QProcess>
#include <QStandardPaths>

namespace SystemSettings {

std::optional<QStringList> commandFor(const QString &anchor)
{
    static const QString program = QStringLiteral("gnome-control-center");
    if (anchor == QLatin1String("com.apple.preference.security?Privacy_Microphone"))
        return QStringList{program, QStringLiteral("sound")};
    if (anchor == QLatin1String("com.apple.preference.notifications"))
        return QStringList{program, QStringLiteral("notifications")};
    return std::nullopt;
}

bool open(const QString &anchor,
          const std::function<bool(const QString &, const QStringList &)> &start)
{
    const auto command = commandFor(anchor);
    if (!command)
        return false;
    const QString program = command->first();
    const QStringList arguments = command->mid(1);
    if (start)
        return start(program, arguments);
    const QString path = QStandardPaths::findExecutable(program);
    if (path.isEmpty())
        return false;
    return QProcess::startDetached(path, arguments);
}

} // namespace SystemSettings
