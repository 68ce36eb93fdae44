/*
 * Works out the user's folders from environment variables and their fallbacks, and returns an
 * empty string when nothing is known. Documents and desktop share UserDirsFolder, which tries the
 * variable, then the user-dirs.dirs file, then a fixed name below HOME. The other three build on
 * an XDG base variable and accept it only when it is absolute. Nothing is cached: each call reads
 * the environment again, and no folder is checked for existence.
 */
#include "Platform/core/KnownFolders.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string_view>

namespace norvane::platform {
namespace {

std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? std::string(value) : std::string();
}

// The size check keeps the root from becoming empty: "/data//" gives "/data", but "/" stays "/".
std::string WithoutFinalSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// The value of one user-dirs.dirs line `NAME="..."` (name is the variable
// with its '=' and opening quote), with "$HOME" expanded; empty when the
// line is not of that form.
std::string UserDirsLineValue(std::string_view line, std::string_view name,
                              const std::string& home) {
  while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
  // The name carries its '=' and opening quote, so a line with an unquoted value does not match.
  if (line.substr(0, name.size()) != name) return {};
  line.remove_prefix(name.size());
  const size_t close = line.find('"');
  if (close == std::string_view::npos) return {};
  std::string_view value = line.substr(0, close);
  if (value.substr(0, 6) == "$HOME/") {
    if (home.empty()) return {};
    // Dropping five characters keeps the slash: "$HOME/Papers" with home "/home/ann" gives
    // "/home/ann/Papers".
    return home + std::string(value.substr(5));
  }
  if (value.substr(0, 1) == "/") return std::string(value);
  return {};
}

std::string FromUserDirsFile(std::string_view name, const std::string& home) {
  std::string config = Environment("XDG_CONFIG_HOME");
  if (config.empty()) {
    if (home.empty()) return {};
    config = home + "/.config";
  }
  std::ifstream file(config + "/user-dirs.dirs");
  std::string line;
  std::string found;
  // The last assignment wins, as when the shell reads the file.
  while (std::getline(file, line)) {
    std::string value = UserDirsLineValue(line, name, home);
    // A line that does not count yields an empty value and leaves an earlier match in place.
    if (!value.empty()) found = std::move(value);
  }
  return found;
}

// The user folder of an XDG variable: the variable, else its user-dirs.dirs
// line, else fallback below HOME; empty without HOME.
std::string UserDirsFolder(const char* variable, std::string_view line, const char* fallback) {
  std::string folder = Environment(variable);
  if (!folder.empty()) return WithoutFinalSlashes(folder);
  const std::string home = WithoutFinalSlashes(Environment("HOME"));
  folder = FromUserDirsFile(line, home);
  if (!folder.empty()) return WithoutFinalSlashes(folder);
  if (home.empty()) return {};
  return home + fallback;
}

}  // namespace

std::string DocumentsFolder() {
  return UserDirsFolder("XDG_DOCUMENTS_DIR", "XDG_DOCUMENTS_DIR=\"", "/Documents");
}

std::string DesktopFolder() {
  return UserDirsFolder("XDG_DESKTOP_DIR", "XDG_DESKTOP_DIR=\"", "/Desktop");
}

std::string ApplicationsFolder() {
  const std::string data = Environment("XDG_DATA_HOME");
  if (!data.empty() && data[0] == '/') return WithoutFinalSlashes(data) + "/applications";
  const std::string home = WithoutFinalSlashes(Environment("HOME"));
  if (home.empty()) return {};
  return home + "/.local/share/applications";
}

std::string ConfigurationFolder() {
  const std::string config = Environment("XDG_CONFIG_HOME");
  if (!config.empty() && config[0] == '/') return WithoutFinalSlashes(config) + "/norvane";
  const std::string home = Environment("HOME");
  if (!home.empty() && home[0] == '/') return WithoutFinalSlashes(home) + "/.config/norvane";
  struct passwd entry;
  struct passwd* found = nullptr;
  char buffer[4096];
  // The call returns 0 with a null found when the user has no entry, so both are checked. pw_dir
  // points into buffer, so the path is copied out before returning.
  if (::getpwuid_r(::getuid(), &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr &&
      found->pw_dir[0] == '/') {
    return WithoutFinalSlashes(found->pw_dir) + "/.config/norvane";
  }
  return {};
}

// Has no passwd fallback: without an absolute HOME it gives empty where ConfigurationFolder may
// still find a folder.
std::string StateFolder() {
  const std::string state = Environment("XDG_STATE_HOME");
  if (!state.empty() && state[0] == '/') return WithoutFinalSlashes(state) + "/norvane";
  const std::string home = Environment("HOME");
  if (!home.empty() && home[0] == '/') return WithoutFinalSlashes(home) + "/.local/state/norvane";
  return {};
}

}  // namespace norvane::platform
