#pragma once
// A folder of the process's own for short-lived copies of files: made with
// a new name under $TMPDIR (/tmp without it), readable by its owner only,
// and removed with every file in it when the object ends. Files in it are
// new ones: never an existing name, never through a symbolic link.
//
// One object, one thread.

#include <cstddef>
#include <string>

namespace norvane::platform {

class TemporaryFolder {
 public:
  TemporaryFolder() = default;
  ~TemporaryFolder();
  TemporaryFolder(const TemporaryFolder&) = delete;
  TemporaryFolder& operator=(const TemporaryFolder&) = delete;

  // Makes the folder (mode 0700); false, with errno set, when it cannot.
  bool create();
  // Writes count bytes to a new file in the folder, "copy" with the
  // extension given (without its dot; characters other than letters and
  // digits left out, none for an empty one), made 0600 with O_EXCL and
  // O_NOFOLLOW; its path goes to *path. 0, or the errno of the failure
  // (ENOSPC for a short write), the file then removed.
  int writeFile(const std::string& extension, const void* bytes, std::size_t count,
                std::string* path);
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace norvane::platform
