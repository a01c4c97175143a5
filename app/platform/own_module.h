#pragma once

#include <QLoggingCategory>
#include <QString>
#include <QStringList>

// A module of this program's own build (the SIP engine, the media players), loaded when first
// needed. It is looked for only where the build or the installation put it, and refused when it
// names another version than the one this program was built with, before any of its code runs: a
// module left by an older installation may not match this program's interface.
struct OwnModule {
    QString what;                               // as the log names it: "SIP engine module"
    QString fileName;                           // brivane-....so
    QString version;                            // the version this program takes
    QString buildFolder;                        // where the build puts it, beside the program
    QString installFolder;                      // where the installation puts it
    const char *versionSymbol = nullptr;        // the exported text naming the module's version
    const char *entrySymbol = nullptr;          // the function that makes what the module serves
    const QLoggingCategory &(*log)() = nullptr; // where to say why a module is not used

    // The folders a program in `programFolder` looks in: the build folder when it runs from there,
    // else the installation's.
    QStringList folders(const QString &programFolder) const;
    // The module's path in the first of `folders` that holds it; empty when none does.
    QString find(const QStringList &folders) const;
    // Loads the module at `path` (found in `folders`; kept loaded until the process ends, as what
    // it makes runs its code), checks its version and gives its entry point. Null, with a warning
    // saying why, when it is missing, cannot be loaded or names another version.
    QFunctionPointer entry(const QString &path, const QStringList &folders) const;
};
