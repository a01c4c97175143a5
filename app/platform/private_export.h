#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// Files that only the user may read, for exports handed on to another program or folder.
namespace PrivateExport {

// The user's private export folder: "brivane" in the per-user runtime folder, or in the cache
// folder when there is none.
QString defaultFolder();

// Writes `data` as `name` in `folder`: the folder is created with mode 0700 and must be a real
// folder (not a link) owned by the user with no access for others; the file is created anew with
// mode 0600, replacing an earlier file or a link planted at its name without following it.
// Gives the file's path, or nothing when any step failed.
std::optional<QString> write(const QString &folder, const QString &name, const QByteArray &data);

} // namespace PrivateExport
