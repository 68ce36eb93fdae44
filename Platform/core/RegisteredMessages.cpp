// Registered message numbers. The names live one a line in "messages.table"
// in the runtime folder; a name's number is kMsgRegisteredFirst plus its
// line's index, so every process of the user that asks for a name gets the
// same number. New names are appended under a lock on the file.

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>

#include "Platform/core/AsciiCase.h"
#include "Platform/core/MessageLoop.h"
#include "Platform/core/RuntimeFolder.h"

namespace norvane {
namespace {

constexpr size_t kMaxNameLength = 255;
constexpr size_t kCapacity = kMsgRegisteredLast - kMsgRegisteredFirst + 1;

std::string lowerAscii(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return text;
}

// The index of name in the table, appending it when missing; -1 on failure.
long indexInTable(int fd, const std::string& name) {
  std::string bytes;
  char buffer[65536];
  for (;;) {
    ssize_t got = ::pread(fd, buffer, sizeof buffer, static_cast<off_t>(bytes.size()));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return -1;
    if (got == 0) break;
    bytes.append(buffer, static_cast<size_t>(got));
  }
  size_t index = 0;
  size_t start = 0;
  while (start < bytes.size()) {
    size_t end = bytes.find('\n', start);
    if (end == std::string::npos) {
      // An unfinished last line (a writer that died): ended here, so that
      // the next name starts a line of its own.
      bytes += '\n';
      end = bytes.size() - 1;
      if (::pwrite(fd, "\n", 1, static_cast<off_t>(end)) != 1) return -1;
    }
    if (EqualsIgnoringAsciiCase(std::string_view(bytes).substr(start, end - start), name)) {
      return static_cast<long>(index);
    }
    ++index;
    start = end + 1;
  }
  if (index >= kCapacity) return -1;
  std::string line = name + "\n";
  if (::pwrite(fd, line.data(), line.size(), static_cast<off_t>(bytes.size())) !=
      static_cast<ssize_t>(line.size())) {
    return -1;
  }
  return static_cast<long>(index);
}

}  // namespace

uint32_t RegisterWindowMessage(const char* name) {
  if (name == nullptr) return 0;
  size_t length = std::strlen(name);
  if (length == 0 || length > kMaxNameLength || std::strchr(name, '\n') != nullptr) return 0;
  static std::mutex mutex;
  static std::unordered_map<std::string, uint32_t> known;
  std::string key = lowerAscii(name);
  std::lock_guard<std::mutex> lock(mutex);
  if (auto it = known.find(key); it != known.end()) return it->second;

  std::string folder;
  if (RuntimeFolder(&folder) != kPlatformOk) return 0;
  std::string path = folder + "/messages.table";
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return 0;
  long index = -1;
  if (::flock(fd, LOCK_EX) == 0) index = indexInTable(fd, name);
  ::close(fd);
  if (index < 0) return 0;
  uint32_t number = kMsgRegisteredFirst + static_cast<uint32_t>(index);
  known[key] = number;
  return number;
}

bool RegisteredMessageName(uint32_t number, std::string* name) {
  if (name == nullptr || number < kMsgRegisteredFirst || number > kMsgRegisteredLast) return false;
  std::string folder;
  if (RuntimeFolder(&folder) != kPlatformOk) return false;
  const int fd = ::open((folder + "/messages.table").c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  std::string bytes;
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::pread(fd, buffer, sizeof buffer, static_cast<off_t>(bytes.size()));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    bytes.append(buffer, static_cast<size_t>(got));
  }
  ::close(fd);
  size_t start = 0;
  for (uint32_t index = number - kMsgRegisteredFirst; index > 0; --index) {
    start = bytes.find('\n', start);
    if (start == std::string::npos) return false;
    ++start;
  }
  const size_t end = bytes.find('\n', start);
  if (end == std::string::npos || end == start || end - start > kMaxNameLength) return false;
  name->assign(bytes, start, end - start);
  return true;
}

}  // namespace norvane
