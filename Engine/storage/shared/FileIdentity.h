#pragma once
// Which file a name or an open file is: its device and inode, with its
// canonical path (symbolic links, "." and ".." resolved). Two names are the
// same file when they lead to the same device and inode, whatever their
// spelling; names compare exactly, since Linux file names are case-sensitive.
// A name that leads to no file is known only by its canonical path, and so
// is one whose status cannot be read (an error other than its absence).

#include <sys/types.h>

#include <cstdint>
#include <string>

namespace norvane {

class OsFile;

struct FileIdentity {
  bool exists = false;  // device and inode are known
  // The status could not be read for another reason than that there is no
  // such file (EIO, EACCES on the way, ENOMEM): it may exist.
  bool unreadable = false;
  dev_t device = 0;
  ino_t inode = 0;
  std::string canonicalPath;
};

// The identity of the file the path names (a leading UTF-8 mark is
// skipped). For a missing file the canonical path is that of its folder
// with the last component appended, or the path as given when the folder is
// missing too.
FileIdentity IdentifyPath(const std::string& path);

// The identity of a file that may be open: what the open OS file is (the
// name may meanwhile lead elsewhere), else what the path names.
FileIdentity IdentifyFile(const OsFile* osFile, const std::string& path);

// True when both name the same file: equal device and inode when both
// exist, else equal canonical paths when neither exists or one of them could
// not be read (so a name whose status read failed still finds the open file
// it names, rather than counting as another file).
bool SameFile(const FileIdentity& a, const FileIdentity& b);

}  // namespace norvane
