/*
 * Loads a library at run time and fills a caller's table of function pointers in two passes, first
 * finding every address and then storing them.
 */
#include "library_functions.h"

#include <QFileInfo>
#include <QLibrary>

#include <vector>

bool loadLibraryFunctions(const QString &name, int version,
                          std::initializer_list<LibraryFunction> functions,
                          const QLoggingCategory &category, const char *failure)
{
    // Clears pointers left from an earlier call, so that each failure return below leaves the
    // table null.
    for (const LibraryFunction &function : functions)
        function.set(function.slot, nullptr);
    // Kept loaded until the process ends: the handle is not unloaded as it goes.
    QLibrary library(name, version);
    if (!library.load()) {
        qCWarning(category, "%s: %s", failure, qPrintable(library.errorString()));
        return false;
    }
    std::vector<QFunctionPointer> found;
    found.reserve(functions.size());
    // Names are collected instead of stopping at the first, so one warning lists everything the
    // library lacks.
    QStringList missing;
    for (const LibraryFunction &function : functions) {
        found.push_back(library.resolve(function.name));
        if (!found.back())
            missing << QString::fromLatin1(function.name);
    }
    if (!missing.isEmpty()) {
        qCWarning(category, "%s: %s has no %s", failure,
                  qPrintable(QFileInfo(library.fileName()).fileName()),
                  qPrintable(missing.join(QStringLiteral(", "))));
        return false;
    }
    // Reached only with every address found; both passes use the same order, which pairs each
    // address with its slot.
    auto at = found.begin();
    for (const LibraryFunction &function : functions)
        function.set(function.slot, *at++);
    return true;
}
