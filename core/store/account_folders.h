#pragma once

#include <QString>

#include <cstdint>

// Each account's files (its snapshots, its downloaded media) live in a folder of their own below
// the store's folder, named after the account's identifier, so that another account signing in
// on the same computer never reads them and the account finds them again when it comes back.
namespace AccountFolders {

// "<root>/account-<id>".
QString of(const QString &root, std::int64_t account);

// Deletes every entry of `root` that is not an account's folder: files written before each
// account had its own folder belong to an account nobody can tell, and are shown to none. An
// empty `root` names no folder: nothing is deleted.
void removeUnowned(const QString &root);

} // namespace AccountFolders
