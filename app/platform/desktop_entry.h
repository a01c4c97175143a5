#pragma once

#include <QString>
#include <QStringList>

// The program's desktop entry ("<application ID>.desktop", installed with the program), which
// declares the "tel" and pairing link schemes.
namespace DesktopEntry {
// The entry's file name.
QString fileName();
// The command that makes the program the default handler of "tel" links, as program and fixed
// arguments.
QStringList telHandlerCommand();
// Starts `command` (a program looked for in PATH, and its arguments) without waiting for it and
// without copying this process; its status is collected on the main thread's loop once it ends.
// False when it could not be started.
bool startCommand(const QStringList &command);
// Starts the tel handler's command; its result is not awaited and a failure changes nothing.
void makeDefaultTelHandler();
} // namespace DesktopEntry
