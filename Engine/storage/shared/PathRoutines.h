#pragma once
// Names of files and folders: searching a folder by pattern, creating
// folders, spelling and normalising paths, and deleting a file nobody has
// open. Paths are the system's 8-bit texts; a leading UTF-8 mark is dropped.

#include <string>
#include <vector>

#include "Engine/storage/shared/Status.h"

namespace norvane {

struct FolderEntry {
  std::string name;  // the entry's name within its folder
  bool isFolder = false;
};

// The entries of the pattern's folder whose names match its last component
// ('*' and '?' wildcards), sorted by name so that every enumeration gives
// the same order; "." and ".." are left out. False, with the OS error set,
// when the folder cannot be read.
bool SearchFolder(const std::string& pattern, std::vector<FolderEntry>& entries);

// 1 when a search for the pattern finds an entry. With log set, a failure
// writes "FindFirstFile(%s)=%08.8X" to the log (mask 1).
int FileExists(const char* pattern, bool log);

// The path with its last component spelled as on disk. Names compare
// exactly on this system, so the spelling found is the spelling given.
std::string GetActualFileName(const std::string& path);

// Replaces an existing file's path by its full form (absolute, with "."
// and ".." resolved by name; links are kept). A path that names nothing
// stays as given.
void NormalisePath(std::string& path);

// Creates one folder, owner only (0700); 0, or -1 with errno.
int MakeFolderRaw(const char* path);
// The same as a status: 0, 17 when a folder on the way is missing, 39 when
// the folder exists, 4 otherwise.
Status MakeFolder(const char* path);

// Creates the folder and any missing folders above it; 0, or -1 with errno.
int MakeFolderPath(const char* path);
// Creates the missing folders above the path's last component. A failure
// shows when the caller then creates the file or folder.
void MakeParentFolders(const char* path);

// Deletes the file unless somebody has it open: 4 when access is denied,
// 54 when it is in use, 0 otherwise (also when it does not exist).
Status DeleteIfUnused(const char* path);

}  // namespace norvane
