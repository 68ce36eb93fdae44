#include "Engine/storage/shared/FileIdentity.h"

#include <sys/stat.h>

#include <climits>
#include <cstdlib>

#include "Engine/storage/shared/OsFile.h"

namespace norvane {

namespace {

bool resolve(const std::string& path, std::string& out) {
  char buffer[PATH_MAX];
  if (realpath(path.c_str(), buffer) == nullptr) return false;
  out = buffer;
  return true;
}

// The canonical form of a path whose last component may not exist yet.
std::string canonicalOf(const std::string& path) {
  std::string out;
  if (resolve(path, out)) return out;
  const size_t slash = path.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
  const std::string last = slash == std::string::npos ? path : path.substr(slash + 1);
  if (last.empty() || !resolve(folder, out)) return std::string();
  return out == "/" ? out + last : out + "/" + last;
}

}  // namespace

FileIdentity IdentifyPath(const std::string& path) {
  const std::string name = SkipUtf8Mark(path.c_str());
  FileIdentity identity;
  identity.canonicalPath = canonicalOf(name);
  struct stat st;
  if (stat(name.c_str(), &st) == 0) {
    identity.device = st.st_dev;
    identity.inode = st.st_ino;
    identity.onDisk = true;
  }
  return identity;
}

FileIdentity IdentifyDescriptor(int fd, const std::string& canonicalPath) {
  FileIdentity identity;
  identity.canonicalPath = canonicalPath;
  struct stat st;
  if (fd >= 0 && fstat(fd, &st) == 0) {
    identity.device = st.st_dev;
    identity.inode = st.st_ino;
    identity.onDisk = true;
  }
  return identity;
}

bool SameFile(const FileIdentity& a, const FileIdentity& b) {
  if (a.onDisk && b.onDisk) return a.device == b.device && a.inode == b.inode;
  return !a.canonicalPath.empty() && a.canonicalPath == b.canonicalPath;
}

}  // namespace norvane
