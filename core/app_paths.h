#pragma once

#include <QString>

// The program's folders. Each is created on demand with mode 0700; a failure to create one is
// ignored (reads of missing files count as absent).
namespace AppPaths {

// "Brivane" in the user's data folder (XDG_DATA_HOME); the per-user runtime folder when no data
// folder can be had. Holds the log, the secret store's file, the disk cache and the root
// certificates for SIP.
QString productFolder();

// The user's cache folder for downloaded media (XDG_CACHE_HOME), "Brivane" inside it.
QString cacheFolder();

} // namespace AppPaths
