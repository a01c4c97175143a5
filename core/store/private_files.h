#pragma once

#include <QByteArray>
#include <QSet>
#include <QString>

// How private files are written (the folders themselves are in AppPaths).
namespace PrivateFiles {

// Creates the folder and its missing parents; every folder it creates has mode 0700 (folders
// that already exist are left as they are). True when the folder exists afterwards.
bool makeFolder(const QString &path);

// Replaces the file in one step: the bytes go to a new temporary file in the same folder,
// created with mode 0600, flushed to disk, then renamed over the target (a symbolic link at the
// target is replaced, never followed). On failure the old file stays and `error` tells why.
bool writeAtomically(const QString &path, const QByteArray &data, QString *error = nullptr);

// Deletes every entry of the folder (hidden ones and sub-folders included), going on after a
// failure; the folder itself stays.
void removeContents(const QString &folder);

// How old a temporary file of `writeAtomically` must be before it counts as left by a write that
// was killed: a write in progress keeps its file's modification time current.
inline constexpr int staleTemporaryAgeSeconds = 600;

// True for a name that `writeAtomically` gives its temporary files: ".<name>.XXXXXX".
bool isTemporaryName(const QString &fileName);

// Deletes the folder's temporary files of `writeAtomically` that are plain files not modified for
// `staleTemporaryAgeSeconds`, except those named in `keep` (files the caller knows as its own).
// Returns how many it deleted.
int removeStaleTemporaries(const QString &folder, const QSet<QString> &keep = {});

} // namespace PrivateFiles
