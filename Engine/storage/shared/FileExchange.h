#pragma once
// Putting a rewritten copy of a file in the file's place, keeping the old
// contents under a backup name: what re-encipherment and the rebuilds of
// databases and format files do at their end.
//
// The main name never goes missing on the way. The copy and its folder are
// synced first; then the old file gets the backup name as a second link
// (link(2)), and only then the copy is renamed over the main name
// (rename(2) replaces atomically). A crash at any point leaves the main name
// on either the old or the new contents. On failure the backup link just
// made is removed again, so the file stands as before. An older file of the
// backup name is removed only while the main name exists.
//
// REQUIRES: no OS file of the process holds the main name's share lock
// that a caller still needs (callers close their OS files first).

#include <string>

#include "Engine/storage/shared/Status.h"

namespace norvane {

// Makes replacement the file at path and the old file the file at backup.
// 0; 49 when the main name is missing or a link or rename failed (nothing
// changed then; the OS error is set); 5 when the copy could not be synced.
Status ExchangeFiles(const std::string& path, const std::string& replacement,
                     const std::string& backup);

}  // namespace norvane
