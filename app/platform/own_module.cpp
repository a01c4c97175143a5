/*
 * Finds one of the program's own shared libraries and gets its factory function. `folders` picks
 * where to look, `find` turns that into a path, and `entry` loads the library, compares versions
 * and only then resolves the entry symbol. A failure in `entry` gives null and one warning through
 * the module's log category.
 */
#include "own_module.h"

#include <QFileInfo>
#include <QLibrary>

#include <optional>

namespace {
// The longest version text read from a module.
constexpr qsizetype versionMaxLength = 128;

// The version a loaded module names, read from its data before any of its code runs; nothing
// when it names none.
std::optional<QString> versionOf(QLibrary &module, const char *symbol)
{
    // The symbol's address is taken as the text itself, so the module must export a char array;
    // for an exported pointer variable, the pointer's own bytes would be read as text.
    const auto text = reinterpret_cast<const char *>(module.resolve(symbol));
    if (!text)
        return std::nullopt;
    return QString::fromUtf8(text, qstrnlen(text, versionMaxLength));
}
} // namespace

QStringList OwnModule::folders(const QString &programFolder) const
{
    const QString here = QFileInfo(programFolder).canonicalFilePath();
    // A path that does not exist has an empty canonical form, so without the first test two
    // missing folders would count as the same one.
    if (!here.isEmpty() && here == QFileInfo(buildFolder).canonicalFilePath())
        return {buildFolder};
    return {installFolder};
}

QString OwnModule::find(const QStringList &folders) const
{
    for (const QString &folder : folders) {
        const QString path = folder + QLatin1Char('/') + fileName;
        if (QFileInfo::exists(path))
            return path;
    }
    return {};
}

QFunctionPointer OwnModule::entry(const QString &path, const QStringList &folders) const
{
    if (path.isEmpty()) {
        qCWarning(log, "no %s (%s) in %s", qPrintable(what), qPrintable(fileName),
                  qPrintable(folders.join(QStringLiteral(", "))));
        return nullptr;
    }
    // QLibrary's destructor does not unload, so the returned function stays valid after this local
    // object is gone.
    QLibrary module(path);
    if (!module.load()) {
        qCWarning(log, "cannot load the %s: %s", qPrintable(what),
                  qPrintable(module.errorString()));
        return nullptr;
    }
    const std::optional<QString> found = versionOf(module, versionSymbol);
    // An empty optional never equals a string, so a module that names no version is refused here
    // too.
    if (found != version) {
        if (found)
            qCWarning(log, "the %s %s is version %s, this program needs %s", qPrintable(what),
                      qPrintable(path), qPrintable(*found), qPrintable(version));
        else
            qCWarning(log, "the %s %s names no version, this program needs %s", qPrintable(what),
                      qPrintable(path), qPrintable(version));
        return nullptr;
    }
    const QFunctionPointer make = module.resolve(entrySymbol);
    if (!make)
        qCWarning(log, "cannot load the %s: %s", qPrintable(what),
                  qPrintable(module.errorString()));
    return make;
}
