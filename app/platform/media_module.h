#pragma once

#include "media_backend.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

// The media module: Qt Multimedia's camera, loaded from its file when the program first opens the
// camera. Main thread.
namespace MediaModule {
// The file name of the module.
QString fileName();
// The version of the module this program takes: made by the build from the program's version and
// the interface the two share. A module names its own in the exported text
// "brivane_media_version".
QString version();
// The folders a program in `programFolder` looks in: the build folder when it runs from there
// (the module is built beside it), else the installation's library folder, both fixed at build
// time.
QStringList folders(const QString &programFolder);
// The folders of this program.
QStringList programFolders();

// The backend of the module in the first of `folders` that holds one, loaded at the first call
// and kept until the process ends. Null when the module is missing, cannot be loaded or is of
// another version (then nothing of it is called); the log says why, once.
MediaBackend *backend(const QStringList &folders);

} // namespace MediaModule
