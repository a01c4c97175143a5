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
// Starts that command detached; its result is not awaited and a failure changes nothing.
void makeDefaultTelHandler();
} // namespace DesktopEntry
