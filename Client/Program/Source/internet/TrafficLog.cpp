/*
 * Writes the traffic of connections to an owner-only file, with credentials replaced before they
 * get there. TrafficMask decides line by line what may be shown, and remembers between calls
 * whether an authentication exchange is open: sent lines open it, received lines close it.
 * TrafficLog writes the bytes it is given without masking them, so sent text has to pass through
 * maskSent first.
 */
#include "Client/Program/Source/internet/TrafficLog.h"

#include <mutex>

#include "Client/Program/Source/services/files/FileUtilities.h"
#include "Client/Program/Source/services/settings/PrivateIniFile.h"
#include "Engine/storage/shared/FileDescriptors.h"
#include "Platform/core/AsciiCase.h"
#include "Platform/core/AtomicReplace.h"
#include "Platform/core/IniFile.h"
#include "Platform/core/KnownFolders.h"

namespace norvane {

namespace {

// One lock for all TrafficLog objects, not one for each.
std::mutex g_trafficLock;

// The word must be given in upper case, since only the line's letters are folded. It has to end at
// a space, a CR or the end of the line, so "PASSWORD" does not match "PASS".
bool StartsWithWord(std::string_view line, std::string_view word) {
  if (line.size() < word.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i) {
    char c = line[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != word[i]) return false;
  }
  return line.size() == word.size() || line[word.size()] == ' ' || line[word.size()] == '\r';
}

// One line (its end included) as it may be logged.
std::string MaskLine(std::string_view line, bool* inAuthentication) {
  // The line end is split off so that a masked line keeps its own.
  std::size_t body = line.size();
  while (body > 0 && (line[body - 1] == '\r' || line[body - 1] == '\n')) --body;
  const std::string_view ending = line.substr(body);
  const std::string_view text = line.substr(0, body);
  if (StartsWithWord(text, "PASS")) {
    return std::string(text.substr(0, 4)) + " " + kMaskedText + std::string(ending);
  }
  if (StartsWithWord(text, "AUTH")) {
    // "AUTH mechanism [initial response]": the mechanism stays readable.
    *inAuthentication = true;
    // In "AUTH PLAIN abc" the search from 5 finds the space at 10, and the first ten characters
    // stay. "AUTH LOGIN" has no second space and is kept whole.
    const std::size_t mechanismEnd = text.find(' ', 5);
    if (text.size() <= 5 || mechanismEnd == std::string_view::npos) return std::string(line);
    return std::string(text.substr(0, mechanismEnd)) + " " + kMaskedText + std::string(ending);
  }
  if (*inAuthentication && !text.empty()) return kMaskedText + std::string(ending);
  return std::string(line);
}

}  // namespace

std::string TrafficMask::maskSent(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t start = 0;
  while (start < bytes.size()) {
    std::size_t end = bytes.find('\n', start);
    // A last piece without LF is treated as a line of its own.
    end = end == std::string_view::npos ? bytes.size() : end + 1;
    out += MaskLine(bytes.substr(start, end - start), &inAuthentication_);
    start = end;
  }
  return out;
}

void TrafficMask::received(std::string_view line) {
  if (!inAuthentication_) return;
  // A reply such as "235 ok" is no challenge, so the lines sent after it are readable again.
  const bool challenge = line.substr(0, 3) == "334" || line.substr(0, 2) == "+ " || line == "+";
  if (!challenge) inAuthentication_ = false;
}

TrafficLog* TrafficLog::checked() {
  // Opened once, even when several threads arrive together. A null result is kept as well, so a
  // later change of the ini file has no effect on the running process.
  static TrafficLog* const log = openFromSettings(GetPrivateIniPath(), platform::StateFolder());
  return log;
}

TrafficLog* TrafficLog::openFromSettings(const char* iniPath, const std::string& stateFolder) {
  if (iniPath == nullptr || *iniPath == 0 || ReadIniInt("Debug", "Received", 0, iniPath) == 0) {
    return nullptr;
  }
  if (stateFolder.empty() || MakeFolders(stateFolder, 0700) != 0) return nullptr;
  return openAt(stateFolder + "/" + kTrafficLogFileName);
}

TrafficLog* TrafficLog::openAt(const std::string& path) {
  const int fd = CreateOwnerOnlyFile(path);
  if (fd < 0) return nullptr;
  // The object takes over the descriptor and closes it when destroyed; the object itself belongs
  // to the caller.
  return new TrafficLog(fd, path);
}

TrafficLog::~TrafficLog() { CloseDescriptor(fd_); }

void TrafficLog::write(const void* bytes, std::size_t length) {
  // Held across all chunks, so that another thread's bytes cannot land inside a long buffer.
  std::lock_guard<std::mutex> guard(g_trafficLock);
  const auto* at = static_cast<const std::uint8_t*>(bytes);
  while (length > 0) {
    const auto chunk = static_cast<std::uint32_t>(length > 65536 ? 65536 : length);
    int status = 0;
    const std::uint32_t written = WriteFileBytes(fd_, at, chunk, &status);
    // A failure drops the rest silently; stopping at zero bytes also prevents an endless loop.
    if (status != 0 || written == 0) return;
    at += written;
    length -= written;
  }
}

}  // namespace norvane
