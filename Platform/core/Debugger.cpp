/*
 * Looks up the TracerPid field in the process's own status text; each failure on the way counts as
 * no debugger.
 */
#include "Platform/core/Debugger.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>

namespace norvane::platform {

bool DebuggerAttached() {
  const int fd = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char text[4096];
  const ssize_t n = ::read(fd, text, sizeof text - 1);
  ::close(fd);
  if (n <= 0) return false;
  text[n] = '\0';
  const char* field = std::strstr(text, "TracerPid:");
  if (field == nullptr) return false;
  field += std::strlen("TracerPid:");
  while (*field == ' ' || *field == '\t') ++field;
  // Process ids are printed without leading zeros, so the first digit decides: 0 means untraced.
  return *field >= '1' && *field <= '9';
}

}  // namespace norvane::platform
