#pragma once
// Which file a path names. File names compare exactly on this system, so
// two spellings that differ in letter case are two files, while a symbolic
// link and its target, or "x/../a.fil" and "a.fil", are one. An existing
// file is known by its device and inode; a file that does not exist yet by
// its canonical path (the canonical folder followed by the last component).

#include <sys/types.h>

#include <string>

namespace norvane {

struct FileIdentity {
  std::string canonicalPath;  // empty when even the folder cannot be resolved
  dev_t device = 0;
  ino_t inode = 0;
  bool onDisk = false;  // device and inode are known
};

// The identity of the file that path names now.
FileIdentity IdentifyPath(const std::string& path);
// The identity of an open descriptor, with the canonical path given.
FileIdentity IdentifyDescriptor(int fd, const std::string& canonicalPath);

// The same file: by device and inode when both are on disk, otherwise by
// exact comparison of the canonical paths.
bool SameFile(const FileIdentity& a, const FileIdentity& b);

}  // namespace norvane
