/*
 * Turns a path into a canonical spelling plus a device and inode, and compares two such
 * identities. IdentifyPath gets both from the name; IdentifyFile starts from that result and lets
 * the status of an open handle replace the device and inode. SameFile goes by device and inode
 * first and by spelling when they cannot decide.
 */
#include "Engine/storage/shared/FileIdentity.h"

#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "Engine/storage/shared/OsFile.h"
#include "Engine/storage/shared/OsFileFaults.h"

namespace norvane {

namespace {

std::string realPath(const std::string& path) {
  char resolved[PATH_MAX];
  if (realpath(path.c_str(), resolved) == nullptr) return std::string();
  return resolved;
}

std::string canonicalPathOf(const std::string& path) {
  std::string full = realPath(path);
  if (!full.empty()) return full;
  // realpath fails when the last component is missing, so the folder is resolved alone and the
  // name appended.
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) {
    full = realPath(".");
    return full.empty() ? path : full + "/" + path;
  }
  std::string folder = realPath(slash == 0 ? "/" : path.substr(0, slash));
  if (folder.empty()) return path;
  if (folder != "/") folder += '/';
  return folder + path.substr(slash + 1);
}

void setDeviceAndInode(FileIdentity& identity, const struct stat& st) {
  identity.exists = true;
  // Clears what a failed status read of the name may have set before the open handle answered.
  identity.unreadable = false;
  identity.device = st.st_dev;
  identity.inode = st.st_ino;
}

}  // namespace

FileIdentity IdentifyPath(const std::string& path) {
  std::string bare = SkipUtf8Mark(path.c_str());
  FileIdentity identity;
  identity.canonicalPath = canonicalPathOf(bare);
  struct stat st;
  if (bare.empty()) return identity;
  if (OsStat(bare.c_str(), &st) == 0) {
    setDeviceAndInode(identity, st);
  } else if (errno != ENOENT && errno != ENOTDIR) {
    identity.unreadable = true;
  }
  return identity;
}

FileIdentity IdentifyFile(const OsFile* osFile, const std::string& path) {
  FileIdentity identity = IdentifyPath(path);
  struct stat st;
  if (osFile != nullptr && OsFileStat(osFile->handle_, &st) == 0) setDeviceAndInode(identity, st);
  return identity;
}

bool SameFile(const FileIdentity& a, const FileIdentity& b) {
  if (a.exists && b.exists) return a.device == b.device && a.inode == b.inode;
  // One file exists and the other is known to be absent, so equal spelling no longer counts.
  if ((a.exists || b.exists) && !a.unreadable && !b.unreadable) return false;
  return !a.canonicalPath.empty() && a.canonicalPath == b.canonicalPath;
}

}  // namespace norvane
