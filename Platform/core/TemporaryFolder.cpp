/*
 * Makes a private folder with mkdtemp, writes copies into it and removes both in the destructor.
 * path_ ties the steps together: it stays empty until create succeeds, writeFile answers ENOENT
 * while it is empty, and the destructor then has nothing to remove.
 */
#include "Platform/core/TemporaryFolder.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <vector>

namespace norvane::platform {

TemporaryFolder::~TemporaryFolder() {
  if (path_.empty()) return;
  // Only plain names were made here: the folder holds no subfolders.
  if (DIR* folder = ::opendir(path_.c_str())) {
    // The names are gathered first, so that no entry is unlinked while readdir is still walking
    // the folder.
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(folder)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(folder);
    for (const std::string& name : names) ::unlink((path_ + "/" + name).c_str());
  }
  ::rmdir(path_.c_str());
}

bool TemporaryFolder::create() {
  if (!path_.empty()) return true;
  const char* base = std::getenv("TMPDIR");
  std::string pattern = (base != nullptr && base[0] == '/') ? base : "/tmp";
  pattern += "/norvane-XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  if (::mkdtemp(name.data()) == nullptr) return false;  // mkdtemp makes it 0700
  path_ = name.data();
  return true;
}

int TemporaryFolder::writeFile(const std::string& extension, const void* bytes, std::size_t count,
                               std::string* path) {
  if (path_.empty()) return ENOENT;
  std::string name = "copy";
  std::string kept;
  // Without dots and slashes the name cannot leave the folder: "p/../df" gives copy.pdf.
  for (char c : extension) {
    if (std::isalnum(static_cast<unsigned char>(c)) != 0) kept += c;
  }
  if (!kept.empty()) name += "." + kept;
  *path = path_ + "/" + name;
  const int fd = ::open(path->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return errno;
  const auto* at = static_cast<const char*>(bytes);
  std::size_t left = count;
  int error = 0;
  while (left > 0) {
    const ssize_t written = ::write(fd, at, left);
    // An interrupted call wrote nothing, so the same bytes are tried again.
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      // A write that returns 0 sets no errno, so ENOSPC is reported for it.
      error = written < 0 ? errno : ENOSPC;
      break;
    }
    at += written;
    left -= static_cast<std::size_t>(written);
  }
  // close can report a late write failure; an error from the loop takes precedence.
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error != 0) ::unlink(path->c_str());
  return error;
}

}  // namespace norvane::platform
